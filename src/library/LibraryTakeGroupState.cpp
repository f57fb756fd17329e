/*
 * Keeps the set of opened groups and emits expandedChanged only on a real change, after the set is
 * updated, so slots already read the new state.
 */
#include "library/LibraryTakeGroupState.h"

namespace corvallet {

LibraryTakeGroupState& LibraryTakeGroupState::shared()
{
    static LibraryTakeGroupState* state = new LibraryTakeGroupState;
    return *state;
}

void LibraryTakeGroupState::toggle(const QString& id)
{
    setOpen(id, !m_expanded.contains(id));
}

void LibraryTakeGroupState::setOpen(const QString& id, bool open)
{
    if (open == m_expanded.contains(id))
        return;
    if (open)
        m_expanded.insert(id);
    else
        m_expanded.remove(id);
    emit expandedChanged(id);
}

}  // namespace corvallet
