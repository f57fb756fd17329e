#pragma once

#include <QString>

#include <functional>

namespace corvallet {

// The one-shot flags the views take up to start or stop a take.
enum class RaisedRequest { record, stop };

// Raises the record and stop flags so that each fires now or never. With the
// main window's views present, or with a taker of the requests listening
// while the window is closed, a flag is raised at once (a closed window is
// asked for only after it, so a take arms without waiting for a window);
// with neither, the window is asked for and the flag raised 0.9 s later. A
// flag no view took up (lowered) within 4 s is lowered again and the drop
// logged, so it cannot fire at a later, unexpected moment. Main thread only.
class RequestRaiser {
public:
    struct Hooks {
        // Whether the main window's views exist to take a flag up.
        std::function<bool()> viewsPresent;
        // Whether something takes the flags up while the window is closed.
        std::function<bool()> takersPresent;
        std::function<bool(RaisedRequest)> isRaised;
        std::function<void(RaisedRequest, bool)> setRaised;
        // Runs `step` on the main thread `seconds` from now. Steps must be
        // dropped once the raiser is gone.
        std::function<void(double seconds, std::function<void()> step)> schedule;
    };

    explicit RequestRaiser(Hooks hooks);

    // `callSite` ("File.cpp:12") names the caller in the log.
    void raise(RaisedRequest which, const QString& callSite);
    // A record request waits for the window and will not be raised; a raised
    // record flag is lowered.
    void withdrawRecord();
    // A record request waiting for the main window to come back.
    bool isRecordPending() const { return m_recordPending; }

private:
    Hooks m_hooks;
    // Tells a delayed record raise whether it was withdrawn or superseded.
    int m_recordGeneration = 0;
    bool m_recordPending = false;
};

}  // namespace corvallet
