/*
 * Holds one pending removal and signals its changes; a new removal replaces the old one.
 */
#include "project/LibraryRemovalCenter.h"

namespace corvallet {

LibraryRemovalCenter& LibraryRemovalCenter::shared()
{
    static LibraryRemovalCenter center;
    return center;
}

void LibraryRemovalCenter::setPending(const RecordingRemoval& removal)
{
    m_pending = removal;
    emit pendingChanged();
}

void LibraryRemovalCenter::dismiss(const QUuid& id)
{
    if (!m_pending || m_pending->id != id) {
        return;
    }
    // Cleared before the signal, so a slot reading pending() already sees none.
    m_pending.reset();
    emit pendingChanged();
}

}  // namespace corvallet
