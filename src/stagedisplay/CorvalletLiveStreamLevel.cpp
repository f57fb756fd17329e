/*
 * Slows the preview when the processor is busy and speeds it up again after a run of quiet
 * readings. startQualityTimer schedules a tick that reads the load, passes it to adjustStreamLevel
 * and re-arms itself. The level lives in m_streamLevelIndex and takes effect through
 * m_previewIntervalNs.
 */
#include "stagedisplay/CorvalletLiveServer.h"

#include <QPointer>

#include <array>
#include <memory>

namespace corvallet {

namespace {

// Pictures a second by level; the three slowest share a rate so that a
// machine that stays busy climbs back slowly.
constexpr std::array<int, 5> kLiveStreamLevelRates{15, 10, 5, 5, 5};
constexpr std::chrono::seconds kLiveQualityTick{5};

std::int64_t liveStreamLevelInterval(int level)
{
    // Half the rate is added before dividing to round to the nearest nanosecond: 15 gives
    // 66,666,667.
    const std::int64_t rate = kLiveStreamLevelRates[std::size_t(level)];
    return (std::int64_t(1'000'000'000) + rate / 2) / rate;
}

}  // namespace

void CorvalletLiveServer::adjustStreamLevel(double cpuPercent)
{
    // Stepping up only from 3 or below keeps the index within the five-entry table.
    if (cpuPercent > 75 && m_streamLevelIndex <= 3) {
        ++m_streamLevelIndex;
        m_headroomTicks = 0;
    } else if (cpuPercent < 55) {
        // Three quiet ticks in a row, about 15 seconds, earn one step back; a reading of 55 or
        // more restarts the count.
        if (++m_headroomTicks < 3 || m_streamLevelIndex == 0)
            return;
        --m_streamLevelIndex;
        m_headroomTicks = 0;
    } else {
        m_headroomTicks = 0;
        return;
    }
    m_previewIntervalNs = liveStreamLevelInterval(m_streamLevelIndex);
}

void CorvalletLiveServer::startQualityTimer(std::function<std::optional<double>()> cpuPercent)
{
    m_qualityWork.cancel();
    m_previewIntervalNs = liveStreamLevelInterval(m_streamLevelIndex);
    if (!m_options.mainScheduler || !cpuPercent)
        return;
    QPointer<CorvalletLiveServer> self(this);
    // Re-armed by each tick: the scheduler has no repeating work.
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [self, cpuPercent = std::move(cpuPercent), weakTick = std::weak_ptr<std::function<void()>>(tick)] {
        if (!self)
            return;
        const auto reading = cpuPercent();
        if (!reading)
            return;
        self->adjustStreamLevel(*reading);
        if (const auto again = weakTick.lock())
            self->m_qualityWork = self->m_options.mainScheduler->schedule(kLiveQualityTick, [again] { (*again)(); });
    };
    // The pending work owns the tick, which holds only a weak pointer to itself, so no ownership
    // cycle keeps it alive.
    m_qualityWork = m_options.mainScheduler->schedule(kLiveQualityTick, [tick] { (*tick)(); });
}

}  // namespace corvallet
