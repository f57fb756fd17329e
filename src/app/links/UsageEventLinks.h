#pragma once

#include "model/AppStateTypes.h"

#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

class UserDefaults;

// The usage events that follow the application state (a take started and
// stopped, playback, the stage display and live notes servers used), and the
// two switches that follow the mode and the signed-in account: the cloud
// notes playback poll and the internal menus. Main thread.
class UsageEventLinks {
public:
    using Properties = QMap<QString, QString>;
    // The usage-event service: `trackOnce` sends an event at most once per
    // run for its once-key.
    struct Analytics {
        std::function<void(const QString& event, const Properties& properties)> track;
        std::function<void(const QString& onceKey, const QString& event, const Properties& properties)> trackOnce;
    };

    explicit UsageEventLinks(Analytics analytics);

    // A change of the recording flag (the value at wiring time and repeats are
    // the caller's to drop), with the monotonic clock in seconds: a start
    // sends "recording_started"; a stop after a start seen here sends
    // "recording_stopped" with the take's duration bucket.
    void recordingChanged(bool recording, double monotonicNow);
    // "playback_used" once per run, the first time the mode is playback.
    void modeChanged(AppMode mode);
    // "stage_display_used" / "live_notes_used" once per run, when switched on.
    void stageDisplayEnabledChanged(bool enabled);
    void liveNotesEnabledChanged(bool enabled);

    // "<1m", "1-5m", "5-15m", "15-30m", "30-60m", "1-3h" or "3h+".
    static QString durationBucket(double seconds);

    // The cloud notes playback poll runs only while a recording is reviewed:
    // in playback with no take recording.
    static bool playbackPollWanted(AppMode mode, bool recording);

    // On for the account whose e-mail, in any letter case, is the internal
    // address (never for an empty address), unless this computer captures
    // screenshots for the documentation.
    static bool internalMenusOn(const std::optional<QString>& email, const QString& internalAddress, bool captureMode);
    // Writes the switch for the account now signed in, every time.
    static void applyInternalMenus(UserDefaults& defaults, const std::optional<QString>& email,
                                   const QString& internalAddress);

private:
    Analytics m_analytics;
    std::optional<double> m_recordingStartedAt;
};

}  // namespace corvallet
