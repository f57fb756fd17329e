#pragma once

#include "audio/BusSend.h"
#include "audio/OutputBus.h"
#include "platform/audio/OutputCallsByDevice.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvallet {

class AudioOutputStream;
class AudioSystem;

// The cuepoint caller's own output: the calls played on the output bus to
// which the mixer's Caller row (row 4) is routed, at that row's send gain
// times the bus volume, on the bus's channel (and its right channel when it
// has one). The output stays open between calls and is opened afresh only
// when the bus moves to another device or channel, or its output stopped
// running. A bus with no device plays on the system default output; one
// whose device is gone stays silent.
// Failures are written to the log under "caller" (with telemetry) and the
// call is not heard.
//
// Threads: play on the main thread, which never waits on the sound server:
// looking the device up and opening, stopping and closing the output are
// sound server calls (SoundServerCalls) of the bus's device, one queue a
// device. Calls played while the output opens wait for it (at most the
// output's queue of them) and are queued on it, in order, once it has; an
// opening that was overtaken by another route or by the output's end is
// closed again. A call is a cue for a moment of the show: one that could not
// start within the sound server calls' bound (SoundServerCalls::kLimit) is
// not said at all, never late and out of its place. So a server that has not
// answered the opening at that bound drops the calls waiting for it, and the
// log says so at once (serverNotAnsweringText()); a call played while that
// opening still waits is dropped at once, and said. Once the server answers
// the output opens for the calls that come after.
class CallerBusOutput {
public:
    static constexpr int kCallerRow = 4;
    static constexpr int kSampleRate = 48000;
    // Room for a long call or two queued behind each other, on the output
    // and while it opens.
    static constexpr std::int64_t kQueueFrames = std::int64_t(kSampleRate) * 30;

    struct Route {
        OutputBus bus;
        float level = 1.0f;
    };

    // The first bus the Caller row is on, with its level; none when it is on none.
    static std::optional<Route> route(const QList<QList<bool>>& matrix, const QList<QList<BusSend>>& sends,
                                      const QList<OutputBus>& buses);
    // Channels of the output for a bus: room for both its channels, at least 2.
    static int channelCount(const OutputBus& bus);
    static QString serverNotAnsweringText();
    static QString serverStillNotAnsweringText();

    explicit CallerBusOutput(std::shared_ptr<AudioSystem> system);
    ~CallerBusOutput();
    CallerBusOutput(const CallerBusOutput&) = delete;
    CallerBusOutput& operator=(const CallerBusOutput&) = delete;

    // Plays 48 kHz mono samples: false when nothing can be played (no route,
    // no audio system, no samples, no room for them, or an opening its server
    // has not answered within the bound); true when they are queued on the
    // output or wait for its opening, whose failure the log says.
    bool play(const std::vector<float>& samples, const std::optional<Route>& route);

    // The open output and what it was opened for (tests).
    std::shared_ptr<AudioOutputStream> stream() const { return m_stream; }
    int openedCount() const { return m_opened; }
    // An opening is under way; the calls played meanwhile wait for it
    // (within the bound; after it they are dropped).
    bool isOpening() const { return m_opening.has_value(); }

private:
    // Where the output plays: a new one opens when this changes.
    struct Target {
        QString deviceUID;
        int channel = 0;
        std::optional<int> right;
        bool operator==(const Target&) const = default;
    };
    // A call's samples at the route's level, with its channels.
    struct Call {
        std::vector<float> samples;
        int left = 0;
        std::optional<int> right;
    };
    struct Opened;

    static Opened open(AudioSystem& system, const Target& target);
    void startOpening(const Target& target);
    void finishOpening(std::uint64_t token, const Target& target, Opened opened);
    bool wait(Call call);
    bool deliver(const Call& call);
    void dropWaiting();
    void openingOverdue(std::uint64_t token);
    void close();

    std::shared_ptr<AudioSystem> m_system;
    std::shared_ptr<AudioOutputStream> m_stream;
    Target m_target;  // of m_stream
    std::optional<Target> m_opening;
    std::uint64_t m_generation = 0;  // of the opening under way
    // The opening under way has not been answered within its bound.
    bool m_openingOverdue = false;
    std::vector<Call> m_waiting;
    std::int64_t m_waitingFrames = 0;
    int m_opened = 0;
    // Work handed back to the main thread holds this weakly: it does nothing
    // once the output is gone (the output lives and dies on the main thread).
    std::shared_ptr<char> m_lifetime = std::make_shared<char>(0);
    // Where each device's outputs open, stop and close.
    OutputCallsByDevice m_deviceCalls;
};

}  // namespace corvallet
