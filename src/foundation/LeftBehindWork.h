#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

// Work that its owner left running as it went: a call into a device library
// (a sound server's listing, a capture device's open) that did not return in
// time, whose thread is never joined. Such a thread may still be inside the
// library when the process ends; the process's exit handlers (static
// destructors, libraries' own atexit work) must then not run under it, or
// the call goes on into a library torn down around it. So the process ends
// without them while any left-behind work has not yet returned: the
// application's main and the test programs' main ask at their end, and
// exit() from anywhere else asks too (an exit handler set up at the first
// leaving, which runs before the handlers set up earlier). Any thread.
class LeftBehindWork {
public:
    // Held while the work left behind may still be inside a library; let go
    // once it has returned. `what` names it in the line said at the end.
    // Never null.
    static std::shared_ptr<void> leave(const QString& what);
    // Left-behind work not yet returned.
    static int stillRunning();
    // The oldest left-behind work not yet returned, by name.
    static std::optional<QString> oldestRunning();

    // A call into a device library that must not be under way while the
    // process's exit handlers tear that library down (libjack's client open
    // and close take a lock its exit handlers free): held for the call's
    // length as left-behind work, so an exit that comes meanwhile ends the
    // process without its exit handlers. Null, and the call is not to be
    // made, once the process is ending. Any thread.
    static std::shared_ptr<void> enterCall(const QString& what);

    // The process is ending: a look at a device library that comes now (a
    // left-behind call going on to its next step) returns without making it.
    static void processEnding();
    static bool isProcessEnding();

    // A step the process's end must make even when it ends without exit
    // handlers (the crash guard's watchdog ended and its record written, a
    // save queued for the library landed): set up beside the exit handler
    // or the application object's post-routine that makes it otherwise.
    // Such steps run, oldest first, each bounded by its own wait, just
    // before a main's end (endProcessIfStillRunning) ends a process with
    // left-behind work; an exit() from elsewhere, which has already run the
    // handlers of the objects made since, makes none. Any thread.
    static void beforeEndingWithoutExitHandlers(std::function<void()> step);

    // The end of a main: the process is ending; while any left-behind work
    // has not returned, makes the steps set up above, says so on standard
    // error, flushes the standard streams and ends the process with
    // `status` at once, without exit handlers. Returns when there is none.
    static void endProcessIfStillRunning(int status);
};

}  // namespace corvallet
