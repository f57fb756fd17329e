#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace corvallet {

// Follows the device of one JACK capture: the JACK client whose output ports
// the capture client reads. A program that restarts (exits and registers again
// under its name) takes its ports and their connections with it; this hears
// the server's client and port registration notices on a watch client of its
// own, and on each, on a thread of its own (never on JACK's), looks whether
// the device's ports are there and connected, connects them again when they
// are back, and says when the device went and when it came back. The same look
// runs every `kNetInterval` in case a notice was missed, and again soon after
// a connection the server refused (a client not yet active). Following ends,
// with nothing said, once the server went away (its notice, a look no server
// answers, or libjack freeing the watch client): the capture's read ends
// with it, and its owner opens the capture again.
class JackPortFollower {
public:
    static constexpr std::chrono::milliseconds kNetInterval{250};
    static constexpr std::chrono::milliseconds kRetryInterval{50};

    // present: the device is there again with its ports connected (true), or
    // its ports are gone (false). On the follower's thread.
    using Presence = std::function<void(bool present)>;

    // Starts following; the device counts as present and connected from here.
    // Null when no watch client opens (no server answers): nothing is followed.
    static std::unique_ptr<JackPortFollower> start(const QString& deviceClient, const QString& captureClient,
                                                   Presence onChange);
    // Stops the thread, then closes the watch client (left open when its
    // server went away, as the capture's own client is).
    ~JackPortFollower();
    JackPortFollower(const JackPortFollower&) = delete;
    JackPortFollower& operator=(const JackPortFollower&) = delete;

private:
    struct State;
    explicit JackPortFollower(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

}  // namespace corvallet
