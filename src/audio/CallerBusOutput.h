#pragma once

#include "audio/BusSend.h"
#include "audio/OutputBus.h"

#include <QList>
#include <QString>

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
// when the bus moves to another device or channel; a device that is gone
// plays on the system default output. Failures are written to the log under
// "caller" (with telemetry) and the call is not heard. Main thread.
class CallerBusOutput {
public:
    static constexpr int kCallerRow = 4;
    static constexpr int kSampleRate = 48000;

    struct Route {
        OutputBus bus;
        float level = 1.0f;
    };

    // The first bus the Caller row is on, with its level; none when it is on none.
    static std::optional<Route> route(const QList<QList<bool>>& matrix, const QList<QList<BusSend>>& sends,
                                      const QList<OutputBus>& buses);
    // Channels of the output for a bus: room for both its channels, at least 2.
    static int channelCount(const OutputBus& bus);

    explicit CallerBusOutput(std::shared_ptr<AudioSystem> system);
    ~CallerBusOutput();

    // Plays 48 kHz mono samples; false when nothing could be played.
    bool play(const std::vector<float>& samples, const std::optional<Route>& route);

    // The open output and what it was opened for (tests).
    std::shared_ptr<AudioOutputStream> stream() const { return m_stream; }
    int openedCount() const { return m_opened; }

private:
    void close();

    std::shared_ptr<AudioSystem> m_system;
    std::shared_ptr<AudioOutputStream> m_stream;
    QString m_deviceUID;
    int m_channel = 0;
    std::optional<int> m_right;
    int m_opened = 0;
};

}  // namespace corvallet
