/*
 * Takes cues and scenes arriving from lighting and audio consoles into the application state and,
 * while a take is being recorded, into the cue manager. A lighting arrival is reduced to an intake
 * record, noted under its track, possibly made the current cue, and then recorded and logged. It
 * may carry a stamp made earlier through a live lane, whose timecode and video time then replace
 * the ones read here. Batch gathers arrivals and hands them over in order in one scheduled turn,
 * holding the change batches of state and cues around them when it was given both.
 */
#include "cues/ConsoleCueIntake.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "model/LXTrackKey.h"
#include "model/RecordText.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace corvallet::consolecues {

// The cue's own numbers win over the effective ones. With effective sequence 5, a cue that has
// neither number nor name gets 5, but one that has only a sequence name gets no number, since 5
// might belong to a differently named sequence. The Eos list has no such exception.
Track matchTrack(const LXCue& cue, std::optional<int> effectiveMA3Sequence, std::optional<int> effectiveEosCueList)
{
    Track track;
    if (cue.ma3SequenceNumber)
        track.ma3Sequence = cue.ma3SequenceNumber;
    else if (!cue.ma3SequenceName && effectiveMA3Sequence)
        track.ma3Sequence = *effectiveMA3Sequence;
    if (cue.eosCueList)
        track.eosCueList = cue.eosCueList;
    else if (effectiveEosCueList)
        track.eosCueList = *effectiveEosCueList;
    return track;
}

// Fills only the fields of the console the cue came from, so an Eos cue never carries a sequence
// and a grandMA3 cue never carries a list. Both stamp and take build their intake here, which
// keeps the track identity the same on either path.
CueIntake intakeOf(const ConsoleCue& arrival)
{
    const bool isEos = arrival.isEos;
    return {.cue = arrival.cue,
            .source = isEos ? CueSource::eos : CueSource::grandMA3,
            .sequenceNumber = isEos ? std::nullopt : arrival.ma3Sequence,
            .cueList = isEos ? arrival.eosCueList : std::nullopt,
            .sequenceName = isEos ? std::nullopt : arrival.cue.ma3SequenceName};
}

LiveCueLane::Stamped stamp(LiveCueLane& lane, const ConsoleCue& arrival, bool wakeJournalLater)
{
    return lane.take(intakeOf(arrival), arrival.arrivedAt, wakeJournalLater);
}

// Updates the state whether or not a take is recording; only the last part depends on it. In the
// outcome, becameCurrent and recorded are therefore independent: a cue can be recorded without
// becoming current, and the other way round.
Outcome take(AppState& state, CueManager& cues, const ConsoleCue& arrival, const InputState& input,
             const std::function<void(const QString& line)>& log)
{
    const bool isEos = arrival.isEos;
    const LXCue& cue = arrival.cue;
    Outcome outcome;

    // The start of its log line, made only for a line the intake's limiter
    // lets through.
    const auto lineStart = [&] {
        const QString kind = isEos ? QStringLiteral("Eos") : QStringLiteral("GrandMA3");
        const auto detected = isEos ? input.detectedEosCueList : input.detectedMA3Sequence;
        const QString listName = (isEos ? QStringLiteral("List ") : QStringLiteral("Seq "))
            + (detected ? QString::number(*detected) : QStringLiteral("?"));
        const QString labelPart =
            cue.label.isEmpty() ? QString() : QStringLiteral(" \"") + cue.label + QLatin1Char('"');
        return kind + QLatin1Char(' ') + listName + QStringLiteral(" \u2192 Cue ") + formatG(cue.cueNumber) + labelPart;
    };

    const CueIntake intake = intakeOf(arrival);
    const CueSource source = intake.source;
    const std::optional<qint64> trackSequence = intake.sequenceNumber;
    const std::optional<qint64> trackList = intake.cueList;
    const std::optional<QString> trackName = intake.sequenceName;
    const std::optional<QString> trackKey = lxTrackKey(source, trackSequence, trackList, trackName);

    QString displayName;
    if (trackKey && input.trackNames)
        displayName = input.trackNames->value(*trackKey);
    // Must come before the reads of seenLXTracks below, which look this track up for its name and
    // count the tracks. A name from the input goes first; without one, grandMA3 falls back to its
    // sequence name and Eos to an empty string.
    cues.noteLXTrackSeen(source, trackSequence, trackList, trackName,
                         !displayName.isEmpty() ? displayName : (isEos ? QString() : trackName.value_or(QString())),
                         cue.cueNumber, cue.label);

    if (trackKey) {
        auto byTrack = state.lightingCueByTrack();
        byTrack.insert(*trackKey, cue);
        state.setLightingCueByTrack(byTrack);
        for (const LXTrackInfo& track : cues.seenLXTracks()) {
            if (track.key != *trackKey)
                continue;
            // Copied (and announced) only when the track's name changed.
            const QString& name = track.name.isEmpty() ? track.label : track.name;
            const QHash<QString, QString> known = state.lxTrackDisplayNames();
            if (const auto kept = known.constFind(*trackKey); kept == known.cend() || *kept != name) {
                QHash<QString, QString> names = known;
                names.insert(*trackKey, name);
                state.setLxTrackDisplayNames(names);
            }
            break;
        }
    }

    // With two or more tracks and a chosen main track, only that track's
    // cues are the current cue.
    bool isMainTrack = true;
    if (cues.seenLXTracks().size() >= 2) {
        // Once a main track is chosen, a cue without a track key cannot match it and so does not
        // become current. With a single track seen, or no choice made, every cue does.
        if (const auto mainKey = cues.liveMainLXTrackKey())
            isMainTrack = trackKey && *trackKey == *mainKey;
    }
    if (isMainTrack) {
        // One reading of the clock serves both the update time and the fire record, so the two
        // agree.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        state.setLightingCue(cue);
        state.setLightingCueUpdatedAt(now);
        state.recordLightingCueFire(cue.cueNumber, now);
        outcome.becameCurrent = true;
    }

    const auto logLine = [&](const std::function<QString()>& line) {
        cues.logIntake(QStringLiteral("console cue lines"), line, log);
    };
    // Whether a take recorded it is what its input's thread found as the
    // cue arrived, when that thread stamped it.
    const bool recording = arrival.stamped ? arrival.stamped->kind != LiveCueLane::Stamped::Kind::notRecording
                                           : state.isRecording();
    if (!recording) {
        logLine([&] { return lineStart() + QStringLiteral(" (not recording)"); });
        return outcome;
    }

    QString ltc;
    double videoTime = 0;
    // A stamped cue is handed on with its stamp, and the log line shows the stamp's values, not
    // ones read now, which would be later by the time spent waiting. Without a stamp the video
    // time still goes by the arrival instant when there is one; the timecode is read at this
    // moment.
    if (arrival.stamped) {
        ltc = arrival.stamped->timecode;
        videoTime = arrival.stamped->videoTime;
        cues.takeStampedCue(*arrival.stamped);
    } else {
        ltc = state.timecodeClock().currentLTC();
        videoTime =
            arrival.arrivedAt ? state.recordingTimestamp.at(*arrival.arrivedAt) : state.recordingTimestamp.seconds();
        CueIntake stamped = intake;
        stamped.timecode = ltc;
        stamped.videoTime = videoTime;
        cues.addCue(stamped);
    }
    outcome.recorded = true;
    logLine([&] {
        return lineStart() + QStringLiteral(" | LTC ") + ltc + QStringLiteral(" +") + QString::number(videoTime, 'f', 1)
            + QLatin1Char('s');
    });
    return outcome;
}

// The current scene changes even when nothing is recording; the return value tells only whether
// the scene went into the take.
bool takeAudioScene(AppState& state, CueManager& cues, double number, const QString& name,
                    std::optional<std::chrono::nanoseconds> arrivedAt,
                    const std::function<void(const QString& line)>& log)
{
    const QString numberText = formatG(number);
    state.setCurrentAudioScene(name.isEmpty() ? QStringLiteral("Scene ") + numberText
                                              : QStringLiteral("Scene ") + numberText + QStringLiteral(", ") + name);
    if (!state.isRecording())
        return false;

    // The take's record keeps a number its readers can hold; the log shows
    // the number as received.
    LXCue cue;
    cue.page = 1;
    // The finite check has to come first, because clamp passes NaN through. An infinity also
    // becomes 0 rather than the limit, while a finite number beyond the limit is held at it.
    cue.cueNumber = std::isfinite(number) ? std::clamp(number, -sceneNumberLimit, sceneNumberLimit) : 0;
    cue.label = singleLineLabel(name);
    const QString ltc = state.timecodeClock().currentLTC();
    const double videoTime = arrivedAt ? state.recordingTimestamp.at(*arrivedAt) : state.recordingTimestamp.seconds();
    cues.addCue({.cue = cue, .timecode = ltc, .source = CueSource::audioConsole, .videoTime = videoTime});
    const QString labelPart = name.isEmpty() ? QString() : QStringLiteral(" \"") + name + QLatin1Char('"');
    cues.logIntake(QStringLiteral("audio console scene lines"),
                   QStringLiteral("Audio console \u2192 Scene ") + numberText + labelPart + QStringLiteral(" | LTC ")
                       + ltc + QStringLiteral(" +") + QString::number(videoTime, 'f', 1) + QLatin1Char('s'),
                   log);
    return true;
}

Batch::Batch(Scheduler& main, Take take) : m_main(main), m_take(std::move(take)) {}

Batch::Batch(Scheduler& main, AppState& state, CueManager& cues, Take take)
    : m_main(main), m_state(&state), m_cues(&cues), m_take(std::move(take))
{
}

// Clears the flag that a posted drain checks, so a turn still waiting in the scheduler does
// nothing once the batch is gone.
Batch::~Batch()
{
    *m_alive = false;
}

void Batch::add(ConsoleCue arrival)
{
    // Only the arrival that finds the list empty posts a turn: three cues added before it runs
    // cost one post and are taken together.
    const bool first = m_pending.empty();
    m_pending.push_back(std::move(arrival));
    if (!first)
        return;
    // The turn can outlive this object, so the flag is looked at before any member. The list may
    // also be empty by then, when takeNow has already drained it.
    m_main.post([alive = std::weak_ptr<bool>(m_alive), this] {
        if (const auto held = alive.lock(); held && *held && !m_pending.empty())
            drain();
    });
}

// Takes the waiting cues at once, on the caller's turn. The turn already posted stays queued and
// finds nothing, or takes whatever has been added since.
void Batch::takeNow()
{
    if (!m_pending.empty())
        drain();
}

void Batch::drain()
{
    // Cues that arrive while these are taken in wait for the next turn, in
    // the room the last batch left.
    std::vector<ConsoleCue> batch = std::exchange(m_pending, std::move(m_spare));
    // A moved-from vector is only promised to be valid, not empty, so it is cleared before new
    // arrivals go in. That emptiness is also what makes the next add post its own turn.
    m_pending.clear();
    // A take may destroy this object. The weak pointer is a local, so it can still be asked
    // afterwards, and it is asked before each further use of a member; the batch itself is local
    // too and outlives the loop.
    const std::weak_ptr<bool> alive = m_alive;
    // Both holds last until the function returns, early returns included, so they span every cue
    // of the batch. They refer to the state and the cue manager, not to this object.
    std::optional<AppState::ChangeBatch> stateHold;
    std::optional<CueManager::ChangeBatch> cuesHold;
    if (m_state)
        stateHold.emplace(*m_state);
    if (m_cues)
        cuesHold.emplace(*m_cues);
    for (const ConsoleCue& arrival : batch) {
        if (alive.expired())
            return;
        m_take(arrival);
    }
    // The room is kept for the batch after next (the cues are let go of
    // here, as before).
    if (alive.expired())
        return;
    // Clearing destroys the cues but keeps the vector's capacity, which is what the next drain
    // swaps in as its pending list.
    batch.clear();
    m_spare = std::move(batch);
}

}  // namespace corvallet::consolecues
