#pragma once

#include "model/CueEvent.h"
#include "model/SidecarData.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTimer;

namespace corvallet {

// Where a practice run may jump past a stretch with nothing to call: the
// show's intervals (jumped after a countdown) or, without any, the long gaps
// between cues (offered, never taken).
struct SkipSpan {
    double from = 0;  // where the span starts to apply
    double to = 0;    // where a jump lands
    std::optional<int> act;  // the act after an interval; none for gaps
    bool certain = false;    // an interval of the show

    bool operator==(const SkipSpan&) const = default;
};

// The trainer screen's gap skipping and first-cue countdown: the take's skip
// spans, the jump counting down, the gap on offer and the notice of the last
// jump. The screen hands it the playhead on every change; it reads and moves
// the trainer player through the hooks. A declined interval ("Stay here") is
// not counted down again while the playhead stays in it.
//
// Main thread only.
class TrainerGapSkips : public QObject {
    Q_OBJECT
public:
    static constexpr int kSkipWarnSeconds = 3;
    static constexpr double kSkipGapThreshold = 300.0;
    static constexpr double kSkipLeadIn = 12.0;
    static constexpr double kNoticeSeconds = 4.0;

    struct PendingSkip {
        double to = 0;
        std::optional<int> act;
        double secs = 0;  // seconds the jump skips, measured when it began
    };
    struct OfferedSkip {
        double to = 0;
        double secs = 0;  // seconds left in the gap when it was offered
    };

    explicit TrainerGapSkips(QObject* parent = nullptr);

    // The player: its playhead, whether it plays, and an exact seek that
    // shows the target at once. Until it is set: at 0, stopped, no seeking.
    void setPlayer(std::function<double()> currentTime, std::function<bool()> isPlaying,
                   std::function<void(double)> seek);
    // Milliseconds of one countdown step (a second; tests shorten it).
    int countdownStepMs = 1000;

    // Interval spans from the sidecar's timing intervals, or, only when none
    // yields a span, gap spans where cues lie more than 300 s apart.
    static QList<SkipSpan> computeSkipSpans(const std::optional<SidecarData>& sidecar, const QList<CueEvent>& cues);
    void setSkipSpans(QList<SkipSpan> spans);
    const QList<SkipSpan>& skipSpans() const { return m_spans; }

    // The playhead watcher; `enabled` is the screen's "Skip gaps" setting.
    void checkSkip(double x, bool enabled);
    void startSkipCountdown(std::optional<int> act, double from, double to);
    void skipAhead(double to);
    // The countdown card's "Stay here".
    void stayHere();

    const std::optional<PendingSkip>& pendingSkip() const { return m_pending; }
    int skipCountdown() const { return m_countdown; }
    const std::optional<OfferedSkip>& offeredSkip() const { return m_offered; }
    const std::optional<QString>& skipNote() const { return m_note; }
    // The notice while it is less than four seconds old.
    std::optional<QString> visibleNote(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    void setNoteForTest(const QString& note, const QDateTime& at);

    // "%d:%02d" of whole seconds.
    static QString minutesSeconds(double seconds);
    // The first-cue chip ("First cue in 1:05") beyond 5 s, then the large
    // countdown (5 ... 1); both only while playing before any press.
    static std::optional<double> secondsToFirstCue(bool playing, bool anyPress, std::optional<double> firstCueTime,
                                                   double now);
    static std::optional<QString> firstCueChipText(std::optional<double> secondsToFirstCue);
    static std::optional<int> firstCueCountdownValue(std::optional<double> secondsToFirstCue);

signals:
    void changed();

private:
    void countdownStep(double from, double to, int n);
    void setNote(const QString& note);

    std::function<double()> m_currentTime = [] { return 0.0; };
    std::function<bool()> m_isPlaying = [] { return false; };
    std::function<void(double)> m_seek = [](double) {};
    QList<SkipSpan> m_spans;
    std::optional<PendingSkip> m_pending;
    int m_countdown = 0;
    std::optional<OfferedSkip> m_offered;
    std::optional<QString> m_note;
    std::optional<QDateTime> m_noteAt;
    std::optional<double> m_declinedTo;
    int m_countdownGeneration = 0;
};

}  // namespace corvallet
