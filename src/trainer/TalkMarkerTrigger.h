#pragma once

#include "trainer/TalkMarkerFeed.h"
#include "trainer/TrainerSettingsKeys.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace corvallet {

class UserDefaults;

// Talk marking while a take records: the three persisted settings (on or
// off, the watched track's position, the talk level), whether a take is
// recording, and the feed armed only while both hold. Each recognised talk
// start is announced as talkStarted on the main thread with the seconds
// since the talk began, measured when it is delivered.
//
// Settings and state on the main thread; the level handler runs on capture
// threads.
class TalkMarkerTrigger : public QObject {
    Q_OBJECT
public:
    static inline const QString kEnabledKey = QString::fromLatin1(TrainerSettingsKeys::talkMarkerEnabled);
    static inline const QString kTrackIndexKey = QString::fromLatin1(TrainerSettingsKeys::talkMarkerTrackIndex);
    static inline const QString kLevelKey = QString::fromLatin1(TrainerSettingsKeys::talkMarkerLevel);

    // Reads the settings: off when absent, track 2 unless an integer is
    // stored, level 0.05 when absent or not above 0, else within 0.01...0.5.
    explicit TalkMarkerTrigger(UserDefaults* defaults, QObject* parent = nullptr);
    ~TalkMarkerTrigger() override;

    bool enabled() const { return m_enabled; }
    int trackIndex() const { return m_trackIndex; }
    float threshold() const { return m_threshold; }
    bool recording() const { return m_recording; }
    TalkMarkerFeed& feed() { return *m_feed; }

    void setEnabled(bool on);
    void setTrackIndex(int index);
    // Clamped to 0.01...0.5 before it is published and stored.
    void setThreshold(float level);
    void setRecording(bool recording);
    // Arms the feed for recording and enabled; any call forgets a talk.
    void configure();

    // The handler for the audio setup's raw level tap: (track position,
    // level, media time) on capture threads. Holds the feed, not the trigger.
    std::function<void(int, float, double)> levelHandler();

    // The media clock the delivery measures against (seconds); the
    // monotonic clock unless set.
    void setClock(std::function<double()> now) { m_now = std::move(now); }

signals:
    void changed();
    // A recognised talk start, with the seconds since the talk began.
    void talkStarted(double age);

private:
    std::function<double()> m_now;
    UserDefaults* m_defaults = nullptr;
    std::shared_ptr<TalkMarkerFeed> m_feed;
    // Cleared when the trigger goes, so late deliveries are dropped.
    std::shared_ptr<TalkMarkerTrigger*> m_self;
    bool m_enabled = false;
    int m_trackIndex = 2;
    float m_threshold = 0.05f;
    bool m_recording = false;
};

}  // namespace corvallet
