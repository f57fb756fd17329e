#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace corvallet {

// The calls of one sound server client (a JACK client, a stream, a device's
// opens) that wait on its server: libjack's open, deactivate and close wait
// for the server's answer on its socket with no bound of their own, so a
// stopped or stalled server would hold the caller for as long as it stays
// so. They are made in order on a thread of their own; a call that overruns
// holds up that thread only, and later calls are queued behind it. What a
// call needs it holds itself (its captures go on that thread, once it has
// returned), so it may end after its owner has gone.
//
// A call that overran is left-behind work (LeftBehindWork) until it returns:
// the process does not run its exit handlers under it.
//
// The main thread never waits on them: there a call is only queued, and what
// it gives comes back as work handed to the main thread. Elsewhere run()
// waits for the call at most kLimit.
class SoundServerCalls {
public:
    static constexpr std::chrono::seconds kLimit{2};

    // True when the call was made within kLimit. On the main thread it is
    // queued only, and false (still under way kLimit from here, it reads as
    // overrun). `keepWaiting`, when given, is asked every kKeepWaitingLook
    // while the call is under way (on the caller's thread, with no lock
    // held): once it says no, the caller waits no longer (false), and the
    // call, still under way kLimit after it was queued, reads as overrun.
    // A look may be dear (a server's standing read from the process table):
    // at most eight are made in a wait.
    static constexpr std::chrono::milliseconds kKeepWaitingLook{250};
    bool run(std::function<void()> call, std::function<bool()> keepWaiting = {});

    // Queues the call and returns at once. `unanswered`, when given, runs on
    // the main thread once kLimit has passed from here with the call not yet
    // returned; on the main loop's next turn when these calls are stalled
    // already. It is not run once the call has returned.
    void post(std::function<void()> call, std::function<void()> unanswered = {});

    // The devices, by name (an ALSA device's, a direct capture's UID), whose
    // close (a reader or a stream let go of) is under way on a thread of its
    // own: the next open of that device waits for it, as a card reopened
    // before its close is done is busy. Held by a close under way; the
    // device's close is done once every holder has let go. Any thread.
    static std::shared_ptr<void> closeUnderWay(const QString& device);
    // False when a close of the device is still under way at `until`.
    static bool awaitClose(const QString& device, std::chrono::steady_clock::time_point until);

    // A call has been under way for kLimit or more, or overran a caller's
    // wait, and has not returned yet.
    bool stalled() const;
    // No call is queued or under way.
    bool idle() const;

private:
    struct Shared {
        mutable std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> queue;
        bool working = false;
        bool overran = false;
        int pending = 0;  // queued or under way
        bool underWay = false;
        std::chrono::steady_clock::time_point callSince;  // of the call under way
        // Held while a call that overran is under way (LeftBehindWork).
        std::shared_ptr<void> leftBehind;
    };

    static void overrun(Shared& shared);

    void queue(std::function<void()> call, std::unique_lock<std::mutex>& guard);
    static bool stalled(const Shared& shared);
    static void work(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

}  // namespace corvallet
