#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvallet {

// The quick note being typed on the live screen, frozen at the moment its
// sheet opened: whatever the operator types later, the note keeps this time.
struct PendingNoteDraft {
    QString ltc;
    QString lockedTime;
    double videoTimestamp = 0;
    QDateTime wallClock;
    std::optional<QString> lastCueLabel;

    bool operator==(const PendingNoteDraft&) const = default;
};

}  // namespace corvallet
