#include "audio/CallerBusOutput.h"

#include "log/AppLog.h"
#include "platform/audio/AudioSystem.h"

#include <algorithm>
#include <limits>

namespace corvallet {

namespace {

const QString kCallerCategory = QStringLiteral("caller");

}  // namespace

std::optional<CallerBusOutput::Route> CallerBusOutput::route(const QList<QList<bool>>& matrix,
                                                             const QList<QList<BusSend>>& sends,
                                                             const QList<OutputBus>& buses)
{
    if (matrix.size() <= kCallerRow)
        return std::nullopt;
    const QList<bool>& row = matrix.at(kCallerRow);
    const auto on = std::find(row.cbegin(), row.cend(), true);
    if (on == row.cend())
        return std::nullopt;
    const qsizetype column = on - row.cbegin();
    if (column >= buses.size())
        return std::nullopt;
    Route route;
    route.bus = buses.at(column);
    float gain = 1.0f;
    if (sends.size() > kCallerRow && column < sends.at(kCallerRow).size())
        gain = sends.at(kCallerRow).at(column).gain;
    route.level = gain * route.bus.volume;
    return route;
}

int CallerBusOutput::channelCount(const OutputBus& bus)
{
    const int count = std::max(bus.channelIndex + 1, bus.rightChannelIndex.value_or(0) + 1);
    return count < 3 ? 2 : count;
}

CallerBusOutput::CallerBusOutput(std::shared_ptr<AudioSystem> system)
    : m_system(std::move(system))
{
}

CallerBusOutput::~CallerBusOutput()
{
    close();
}

void CallerBusOutput::close()
{
    if (m_stream)
        m_stream->stop();
    m_stream.reset();
}

bool CallerBusOutput::play(const std::vector<float>& samples, const std::optional<Route>& route)
{
    if (!route) {
        applog::warn(kCallerCategory, QStringLiteral("Caller row is not routed to any output bus; nothing said"), true);
        return false;
    }
    if (!m_system || samples.empty())
        return false;
    if (samples.size() > std::size_t(std::numeric_limits<std::uint32_t>::max()))
        return false;
    const OutputBus& bus = route->bus;
    // A bus whose device has gone stays silent: a headset's calls must not
    // reach the house through the default output. No device at all is the
    // default output.
    if (!bus.deviceUID.isEmpty() && !m_system->device(bus.deviceUID)) {
        close();
        m_deviceUID.clear();
        applog::warn(kCallerCategory,
                     QStringLiteral("The caller bus's output device is not connected; nothing said"), true);
        return false;
    }
    const bool same = m_stream && m_deviceUID == bus.deviceUID && m_channel == bus.channelIndex && m_right == bus.rightChannelIndex;
    if (!same) {
        close();
        AudioOutputConfig config;
        config.deviceUid = bus.deviceUID;
        config.channelCount = channelCount(bus);
        config.sampleRate = kSampleRate;
        // Room for a long call or two queued behind each other.
        config.queueCapacityFrames = kSampleRate * 30;
        config.clientName = QStringLiteral("Corvallet Caller");
        auto opened = m_system->openOutput(config);
        if (!opened) {
            applog::error(kCallerCategory,
                          QStringLiteral("Could not attach caller to output device (%1)").arg(opened.error().code), true);
            return false;
        }
        std::shared_ptr<AudioOutputStream> stream = std::move(opened).value();
        if (auto started = stream->start(); !started) {
            applog::error(kCallerCategory, QStringLiteral("Caller engine start failed: ") + started.error().message, true);
            return false;
        }
        m_stream = std::move(stream);
        m_deviceUID = bus.deviceUID;
        m_channel = bus.channelIndex;
        m_right = bus.rightChannelIndex;
        ++m_opened;
    }
    if (!m_stream->isRunning()) {
        if (auto started = m_stream->start(); !started) {
            close();
            applog::error(kCallerCategory, QStringLiteral("Caller engine start failed: ") + started.error().message, true);
            return false;
        }
    }
    if (!m_stream->isPlaying()) {
        if (auto playing = m_stream->play(); !playing) {
            applog::error(kCallerCategory,
                          QStringLiteral("Player node not started: its audio engine is not running (output device gone?)"),
                          true);
            close();
            return false;
        }
    }
    std::vector<float> scaled(samples.size());
    std::transform(samples.cbegin(), samples.cend(), scaled.begin(), [level = route->level](float s) { return s * level; });
    const int channels = m_stream->channelCount();
    const int left = std::min(channels - 1, std::max(0, bus.channelIndex));
    if (bus.rightChannelIndex && *bus.rightChannelIndex >= 0 && *bus.rightChannelIndex < channels
        && *bus.rightChannelIndex != left)
        return m_stream->enqueue(scaled, left, scaled, *bus.rightChannelIndex);
    return m_stream->enqueue(scaled, left);
}

}  // namespace corvallet
