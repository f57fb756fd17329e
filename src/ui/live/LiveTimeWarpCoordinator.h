#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace corvallet {

// What the live screen asks of the time-shift coordinator: entering and
// leaving TimeWarp scrub-back. The screen and its key monitor hold it weakly
// (a QPointer), so the coordinator may go first.
class LiveTimeWarpCoordinator : public QObject {
public:
    using QObject::QObject;
    ~LiveTimeWarpCoordinator() override = default;

    // Starts scrubbing; the refusal text when it cannot (busy scrub audio
    // device, no preview footage yet ...), none when scrubbing began.
    virtual std::optional<QString> beginScrub() = 0;
    // Back to live.
    virtual void endScrub() = 0;
};

}  // namespace corvallet
