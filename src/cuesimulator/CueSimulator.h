#pragma once

#include "foundation/Clock.h"
#include "model/AppStateTypes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace corvallet {

class AppState;
class CueManager;
class NetworkTimecodeManager;
class OSCManager;
enum class CueSource;

// Fires test cues and a running LTC timecode into the very intakes the
// consoles, media servers and the LTC decoder use, without opening a port:
// a lighting cue goes out as OSCManager::cueReceived (so it is recorded and tracked
// like a console's), a media cue to CueManager::addCue, the timecode to the
// LTC fields of NetworkTimecodeManager. Main thread only. The generator's
// ticks run on the given scheduler, whose clock is the media clock the frame
// count follows; a late tick skips frames instead of drifting.
class CueSimulator : public QObject {
    Q_OBJECT

public:
    enum class LXConsole { ma3, ma2, eos };
    enum class MediaServer { qlab, millumin, pixera, disguise };

    struct ActiveMediaCue {
        QString id;
        QString label;
        bool operator==(const ActiveMediaCue&) const = default;
    };

    explicit CueSimulator(Scheduler& scheduler, QObject* parent = nullptr);
    // Cancels a running generator (the LTC intake is left as it is).
    ~CueSimulator() override;

    bool tcRunning() const { return m_tcRunning; }
    QString tcNow() const { return m_tcNow; }
    std::optional<ActiveMediaCue> activeMediaCue() const { return m_activeMediaCue; }

    // Stops the generator; with `reset` and a manager the LTC intake is set
    // to no timecode, no signal and no rate.
    void stopTimecode(NetworkTimecodeManager* manager, bool reset);
    // Starts the generator from `startText` (restarting one that runs) and
    // returns the message to log; an unreadable start changes nothing.
    QString startTimecode(const QString& startText, double fps, bool dropFrame, LTCStatus status,
                          NetworkTimecodeManager* manager);

    QString fireLightingCue(LXConsole console, const QString& numberText, const QString& label,
                            const QString& sequenceText, const QString& sequenceName, const QString& fadeText,
                            OSCManager& osc);
    QString fireMediaCue(MediaServer server, const QString& numberText, const QString& label, AppState& state,
                         CueManager& cues);
    // None when no media cue is active.
    std::optional<QString> stopMediaCue(AppState& state, CueManager& cues);

    // The text after `text` for "Fire + Advance": the number plus 1, or "1"
    // when the whole text is not a number.
    static QString steppedNumber(const QString& text);
    // 25 reads "25", 29.97 "29.970", 23.976 "23.976".
    static QString rateLabel(double fps);
    // The "%g" of messages and identifiers in the C locale, every digit kept
    // (std::to_chars general form): 1234567 reads "1.234567e+06".
    static QString numberText(double value);
    // A cue number as typed: spaces and tabs trimmed, the whole rest a finite
    // C-locale number, else 0. Not limited.
    static double readCueNumber(QStringView text);
    // A sequence or cue list: trimmed, an optionally signed whole number.
    static std::optional<qint64> readSequenceNumber(QStringView text);
    // Drop-frame only counts at 29.97 and 59.94 (within 0.01).
    static bool dropFrameApplies(double fps);
    // The generator's wait between ticks: 1.5 ticks per frame, truncated.
    static std::chrono::nanoseconds tickPeriod(double fps);

    static QString consoleName(LXConsole console);
    static QString serverName(MediaServer server);
    static CueSource serverSource(MediaServer server);

signals:
    void tcRunningChanged();
    void tcNowChanged();
    void activeMediaCueChanged();

private:
    struct Generator;

    static void tick(const std::shared_ptr<Generator>& generator);
    void setTcRunning(bool running);
    void setTcNow(const QString& text);
    void setActiveMediaCue(const std::optional<ActiveMediaCue>& cue);

    Scheduler& m_scheduler;
    std::shared_ptr<Generator> m_tcTask;
    bool m_tcRunning = false;
    QString m_tcNow;
    std::optional<ActiveMediaCue> m_activeMediaCue;
};

}  // namespace corvallet
