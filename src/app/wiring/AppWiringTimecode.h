#pragma once

#include "model/AppStateTypes.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace corvallet {

class AppManagers;
class Subscriptions;
class TimecodeOutputPlaybackLink;

// Timecode links: LTC from audio into the timecode input, the followed
// timecode into the application state and the take, the input paused while
// the timecode output sends, the output stopped when it has nothing to do,
// and "Record When Timecode Runs" starting and stopping takes.
// Holds the timecode output's playback link and what the active-timecode
// handler last reported; its links end with it.
class TimecodeWiring : public QObject {
public:
    TimecodeWiring(AppManagers& managers, Subscriptions& subscriptions, QObject* parent = nullptr);
    ~TimecodeWiring() override;

    void wireTimecode();
    void wireTimecodeTrigger();
    void applyActiveTimecode(const QString& text, LTCStatus status, std::optional<double> fps);
    void recordTimecodeSourceChange(const QString& message);
    // The timecode output's link to the player; none before wireTimecode().
    TimecodeOutputPlaybackLink* playbackLink() const { return m_timecodePlaybackLink.get(); }

private:
    AppManagers& m_managers;
    Subscriptions& m_subscriptions;
    std::unique_ptr<TimecodeOutputPlaybackLink> m_timecodePlaybackLink;
    // What the active-timecode handler last reported, for its status log.
    LTCStatus m_lastReportedStatus = LTCStatus::noSignal;
    double m_lastReportedRate = 0;
    std::optional<TimecodeSource> m_lastReportedSource;
    QString m_lastLockedTimecode;
};

}  // namespace corvallet
