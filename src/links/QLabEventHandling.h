#pragma once

#include "model/QLabRunningCue.h"

#include <QString>

namespace corvallet {

// What a QLab link tells the recording about cues, on the main thread. The
// link holds its handler weakly (std::weak_ptr) and relies on nothing it does.
class QLabEventHandling {
public:
    virtual ~QLabEventHandling() = default;

    // A cue was added to the link's running cues (as stored).
    virtual void qlabCueStarted(const QLabRunningCue& cue) = 0;
    // A cue left the running cues: it stopped or finished.
    virtual void qlabCueStopped(const QString& id) = 0;
    // A running cue's name or number became known after it was added; both
    // are its values after the change, either may be empty.
    virtual void qlabCueNameResolved(const QString& id, const QString& name, const QString& number) = 0;
};

}  // namespace corvallet
