/*
 * Connects the stored talk marker settings and the recording state to a TalkMarkerFeed, and
 * announces recognised talks on the main thread. Every setter passes through configure(), which
 * also restarts detection. The level handler shares ownership of the feed but holds the trigger
 * only weakly, so it can outlive the trigger.
 */
#include "trainer/TalkMarkerTrigger.h"

#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

constexpr float kMinimumLevel = 0.01f;
constexpr float kMaximumLevel = 0.5f;
constexpr float kDefaultLevel = 0.05f;
constexpr int kDefaultTrack = 2;

}  // namespace

TalkMarkerTrigger::TalkMarkerTrigger(UserDefaults* defaults, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_feed(std::make_shared<TalkMarkerFeed>()),
      m_self(std::make_shared<TalkMarkerTrigger*>(this))
{
    m_now = [] { return monotonicSeconds(); };
    if (m_defaults) {
        m_enabled = m_defaults->boolValue(kEnabledKey).value_or(false);
        const auto stored = m_defaults->object(kTrackIndexKey);
        // A value stored as another type, such as text, falls back to the default track.
        if (stored && (stored->typeId() == QMetaType::LongLong || stored->typeId() == QMetaType::Int))
            m_trackIndex = int(stored->toLongLong());
        else
            m_trackIndex = kDefaultTrack;
        const double level = m_defaults->doubleValue(kLevelKey).value_or(0);
        // Zero, negative or missing gives 0.05; a stored 0.8 is cut to 0.5.
        m_threshold = level > 0 ? std::clamp(float(level), kMinimumLevel, kMaximumLevel) : kDefaultLevel;
    }
    configure();
}

TalkMarkerTrigger::~TalkMarkerTrigger()
{
    *m_self = nullptr;
}

void TalkMarkerTrigger::setEnabled(bool on)
{
    m_enabled = on;
    if (m_defaults)
        m_defaults->set(kEnabledKey, on);
    configure();
    emit changed();
}

void TalkMarkerTrigger::setTrackIndex(int index)
{
    m_trackIndex = index;
    if (m_defaults)
        m_defaults->set(kTrackIndexKey, index);
    configure();
    emit changed();
}

void TalkMarkerTrigger::setThreshold(float level)
{
    // std::clamp would pass a NaN through, so non-finite levels are replaced first.
    const float clamped = std::isfinite(level) ? std::clamp(level, kMinimumLevel, kMaximumLevel) : kDefaultLevel;
    m_threshold = clamped;
    if (m_defaults)
        m_defaults->set(kLevelKey, double(clamped));
    configure();
    emit changed();
}

void TalkMarkerTrigger::setRecording(bool recording)
{
    // Neither stored nor announced through changed(), unlike the other setters.
    m_recording = recording;
    configure();
}

void TalkMarkerTrigger::configure()
{
    // Even an unchanged setting forgets a talk in progress; a voice that goes on is then reported
    // as a new talk.
    m_feed->configure({m_recording && m_enabled, m_trackIndex, m_threshold});
}

std::function<void(int, float, double)> TalkMarkerTrigger::levelHandler()
{
    std::shared_ptr<TalkMarkerFeed> feed = m_feed;
    std::weak_ptr<TalkMarkerTrigger*> self = m_self;
    return [feed, self](int track, float level, double time) {
        const std::optional<double> start = feed->ingest(track, level, time);
        if (!start)
            return;
        // Levels are ingested on the calling thread; only a recognised start is handed to the main
        // thread, where the trigger is looked up again because it may be gone by then.
        runOnMain([self, start] {
            auto owner = self.lock();
            if (!owner || !*owner)
                return;
            TalkMarkerTrigger* trigger = *owner;
            // Sends the talk's age, not its time: a start at 100.0 handled at 100.5 gives 0.5. The
            // handler's times must therefore share m_now's clock.
            emit trigger->talkStarted(std::max(0.0, trigger->m_now() - *start));
        });
    };
}

}  // namespace corvallet
