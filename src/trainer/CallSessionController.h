#pragma once

#include "model/CallScorecard.h"
#include "model/CueEvent.h"
#include "model/RecordedCue.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <optional>
#include <utility>

namespace corvallet {

// The scoring side of the show-calling trainer screen: the recorded cues of
// the practised range, the trainee's calls, the scoring parameters and the
// player position. Every accepted call rescores the whole run (scoreCalls).
// The scored run and each department's matched cues are kept per revision of
// the cues, presses and parameters: asking again (a redraw, a rescore after a
// setting that changed nothing) costs no new matching.
// Main thread only; published values notify on every assignment.
class CallSessionController : public QObject {
    Q_OBJECT
public:
    using Range = std::pair<double, double>;

    explicit CallSessionController(QObject* parent = nullptr);

    const QList<RecordedCue>& cues() const { return m_cues; }
    const QList<CallerPress>& presses() const { return m_presses; }
    const CallScorecard& scorecard() const { return m_scorecard; }
    bool finished() const { return m_finished; }
    const CallScoringConfig& config() const { return m_config; }
    double rangeStart() const { return m_rangeStart; }
    bool videoHidden() const { return m_videoHidden; }
    double playhead() const { return m_playhead; }
    double playedSec() const { return m_playedSec; }
    double shownSec() const { return m_shownSec; }

    void setFinished(bool finished);
    void setConfig(const CallScoringConfig& config);
    void setVideoHidden(bool hidden) { m_videoHidden = hidden; }
    // Standby calls go straight in (they are never refused); the caller then
    // rescores with recomputeScorecard().
    void appendPress(const CallerPress& press);

    // The callable cues (from 1 s on) of the events, kept within the closed
    // range when one is given; then a fresh run.
    void load(const QList<CueEvent>& events, std::optional<Range> range = std::nullopt);
    void restart();
    void recomputeScorecard();
    // Sets the playhead and counts played (and shown) time for steps between
    // 0 and 1 s; jumps and backward moves count for nothing.
    void updatePlayhead(double position);
    // A GO call: accepted only while a cue of the type is due and at most one
    // window ahead; then rescored.
    bool press(CallType type, std::optional<double> cueNumber, double at);

    QList<RecordedCue> cues(CallType type) const;
    QSet<QUuid> matchedCueIDs(CallType type) const;
    std::optional<RecordedCue> nextCue(CallType type) const;
    QList<CallType> presentTypes() const;
    std::optional<double> firstCueTime() const;
    std::optional<double> lastCueTime() const;
    bool allCuesCalled() const;
    bool shouldFinish() const;
    // Renewed by every change of the cues, the presses or the parameters.
    quint64 revision() const { return m_revision; }
    // How many times the run was scored from scratch (scoreCalls).
    int scoringCount() const { return m_scoringCount; }

signals:
    void cuesChanged();
    void pressesChanged();
    void scorecardChanged();
    void finishedChanged();
    void configChanged();
    void playheadChanged();

private:
    QList<RecordedCue> m_cues;
    QList<CallerPress> m_presses;
    CallScorecard m_scorecard;
    bool m_finished = false;
    CallScoringConfig m_config;
    double m_rangeStart = 0;
    bool m_videoHidden = false;
    double m_playhead = 0;
    std::optional<double> m_lastPlaybackPos;
    double m_playedSec = 0;
    double m_shownSec = 0;

    void touch() { ++m_revision; }
    const QList<RecordedCue>& typeCues(CallType type) const;
    quint64 m_revision = 1;
    quint64 m_scoredRevision = 0;
    int m_scoringCount = 0;
    // Per department: its cues in time order and the cues its go presses
    // match, each for the revision it was made at.
    struct TypeCache {
        quint64 cuesRevision = 0;
        QList<RecordedCue> cues;
        quint64 matchedRevision = 0;
        QSet<QUuid> matched;
    };
    mutable TypeCache m_typeCache[5];
    quint64 m_cuesRevision = 1;
};

}  // namespace corvallet
