#pragma once

#include "project/RecordingRemoval.h"

#include <QObject>

#include <optional>

namespace corvallet {

// The removal the library currently offers to undo, one for the whole
// process. Main thread only.
class LibraryRemovalCenter : public QObject {
    Q_OBJECT

public:
    static LibraryRemovalCenter& shared();

    const std::optional<RecordingRemoval>& pending() const { return m_pending; }
    void setPending(const RecordingRemoval& removal);
    // Clears the pending removal only when it is the one with `id`: an older
    // removal's timer or restore leaves a newer one alone.
    void dismiss(const QUuid& id);

signals:
    void pendingChanged();

private:
    std::optional<RecordingRemoval> m_pending;
};

}  // namespace corvallet
