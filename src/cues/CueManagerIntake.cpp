// The cue intake: every cue of every source enters the live take here.

#include "cues/CueManager.h"

#include "foundation/RandomUuid.h"
#include "model/LXTrackKey.h"
#include "model/RecordText.h"
#include "cues/CueLog.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace corvallet {

// Lets a repeat check find the newest matching cue of the live take without scanning the whole
// list. It is built on first use and then brought up to date inside latestLiveCueLike.
struct CueManager::RepeatIndex {
    // Holds positions in liveCues() rather than pointers, so an entry still names its cue after
    // the list has moved its storage to grow.
    std::unordered_map<CueRepeatKey, qsizetype, CueRepeatKey::Hash> latest;
    quint64 revision = 0;
    bool stashed = false;
    // Counts the cues at the front of the live list that are already in latest; reading goes on
    // from this position.
    qsizetype indexed = 0;
};

// Returns the newest live cue whose source, page, number, list, sequence and sequence name all
// give the same repeat key, or null if there is none. The pointer goes into the live list itself,
// so use it before anything changes that list.
const CueEvent* CueManager::latestLiveCueLike(CueSource source, int page, double number,
                                              const std::optional<qint64>& list, const std::optional<qint64>& sequence,
                                              const std::optional<QString>& sequenceName)
{
    const QList<CueEvent>& live = liveCues();
    if (!m_repeats)
        m_repeats = std::make_shared<RepeatIndex>();
    RepeatIndex& index = *m_repeats;
    // The list was replaced (a load, an edit, a stash): read it again.
    if (index.revision != m_liveCuesRevision || index.stashed != hasStash() || index.indexed > live.size()) {
        index.latest.clear();
        index.indexed = 0;
        index.revision = m_liveCuesRevision;
        index.stashed = hasStash();
    }
    // Only cues not read yet are added: with indexed at 3 and five live cues, positions 3 and 4
    // are read. A later cue overwrites the position of an earlier one with the same key, which is
    // what makes the entry the latest.
    for (; index.indexed < live.size(); ++index.indexed)
        index.latest[CueRepeatKey::of(live[index.indexed])] = index.indexed;
    const auto found = index.latest.find(CueRepeatKey{source, qint64(page), number, list, sequence, sequenceName});
    return found == index.latest.end() ? nullptr : &live[found->second];
}

void CueManager::logIntake(const QString& key, const QString& line, const LogRateLimiter::Write& write)
{
    m_intakeLog.log(key, line, write);
}

void CueManager::logIntake(const QString& key, const std::function<QString()>& line,
                           const LogRateLimiter::Write& write)
{
    m_intakeLog.log(key, line, write);
}

// Both ways in, addCue and takeStampedCue, report repeats here under one limiter key, so they
// share one limit on such lines.
void CueManager::logRepeatedCue(const LXCue& cue)
{
    logIntake(QStringLiteral("duplicate cue lines"),
              QStringLiteral("Duplicate suppressed: Page %1 Cue %2").arg(QString::number(cue.page), formatG(cue.cueNumber)),
              [](const QString& line) { cuelog::info(cuelog::kCueCategory, line); });
}

// Takes a cue that has not been stamped yet: it checks for a repeat, builds the event here and
// hands it to recordCue without a ticket, which leaves the journaling to recordCue.
void CueManager::addCue(const CueIntake& intake)
{
    const LXCue& cue = intake.cue;
    const CueSource source = intake.source;
    const double videoTime = intake.videoTime;

    // A repeated fire of the same console, audio or fly cue within 2 s of
    // video time is the same fire (consoles echo GOs); media servers start
    // the same cue again on purpose. The latest earlier fire decides.
    if (!isMediaServerSource(source)) {
        const CueEvent* earlier = latestLiveCueLike(source, cue.page, cue.cueNumber, intake.cueList,
                                                    intake.sequenceNumber, intake.sequenceName);
        const double gap = earlier ? videoTime - earlier->videoTimestamp : -1;
        // With an earlier fire at 10.0 s, one at 11.5 s is dropped and one at 12.0 s is recorded,
        // as the limit itself is outside the window. A dropped fire is not added to the take, so
        // the window runs from the last recorded one: after 10.0 and 11.5, a fire at 12.5 has a
        // gap of 2.5 and is kept. A negative gap, when video time has gone back, counts as a new
        // fire.
        if (earlier && gap >= 0 && gap < 2.0) {
            logRepeatedCue(cue);
            return;
        }
    }
    const CueEvent event = LiveCueLane::eventOf(intake, videoTime, intake.timecode, now());
    // The inputs' threads tell its repeats too.
    if (!isMediaServerSource(source))
        m_lane->noteRecorded(event);
    recordCue(event, std::nullopt, nullptr);
}

// Takes a cue whose outcome was already decided when it was stamped, so no repeat check is made
// here. Only the recorded kind goes on to recordCue, and it brings its ticket and answer along.
void CueManager::takeStampedCue(const LiveCueLane::Stamped& stamped)
{
    switch (stamped.kind) {
    case LiveCueLane::Stamped::Kind::notRecording:
        return;
    case LiveCueLane::Stamped::Kind::repeat:
        logRepeatedCue(stamped.cue);
        return;
    case LiveCueLane::Stamped::Kind::recorded:
        break;
    }
    if (!stamped.event)
        return;
    // A differing generation refuses the cue only while a journal is open; with none open the cue
    // still goes into the live take. The lane is told through takenIn in either case.
    if (stamped.ticket && stamped.ticket->generation != m_journal.generation() && m_journal.isOpen()) {
        // Stamped into the journal of a take that ended before this thread
        // got to it, and another take records now: it stays that take's.
        cuelog::warn(cuelog::kCueCategory,
                     QStringLiteral("Cue %1 came in as its take ended: kept in that take's journal, not in this take")
                         .arg(stamped.event->numberText()));
        m_lane->takenIn(stamped);
        return;
    }
    recordCue(*stamped.event, stamped.ticket, stamped.answer);
    m_lane->takenIn(stamped);
}

// Puts the event into the live take by one of three routes: already journaled under a ticket,
// journaled from here, or with no journal at all. Lighting cues then also update the active cue,
// the timing markers and the check for a cue fired out of order.
void CueManager::recordCue(const CueEvent& event, const std::optional<CueJournal::Ticket>& ticket,
                           const std::shared_ptr<LiveCueLane::Answer>& answer)
{
    const CueSource source = event.source;
    const double videoTime = event.videoTimestamp;
    const QString& timecode = event.ltcTimecode;
    const auto writeCueLine = [](const QString& line) { cuelog::info(cuelog::kCueCategory, line); };

    // The line that calls the cue recorded is logged once the cue is in the
    // take's journal, in the kernel's hands; without a journal (no take
    // keeps one) it is logged at once.
    // Its text is made only for a line the intake's limiter lets through.
    const auto line = [ordinal = liveCues().size() + 1, page = event.pageNumber, number = event.cueNumber,
                       label = event.cueLabel, timecode, videoTime, source] {
        QString text = QStringLiteral("#") + QString::number(ordinal) + QStringLiteral(": Page ")
            + QString::number(page) + QStringLiteral(" Cue ") + formatG(number);
        if (!label.isEmpty())
            text += QStringLiteral(" \"") + label + QStringLiteral("\"");
        text += QStringLiteral(" | LTC ") + timecode + QStringLiteral(" +") + QString::number(videoTime, 'f', 2)
            + QStringLiteral("s [") + rawValue(source) + QStringLiteral("]");
        return text;
    };
    // Runs once the outcome of the write is known. A failed write is logged as a warning with the
    // journal's message, and cueRecorded is not emitted for it, although the cue stays in the live
    // list.
    const auto logRecorded = [this, line, writeCueLine, id = event.id](const Expected<void>& written) {
        if (written) {
            logIntake(QStringLiteral("recorded cue lines"),
                      std::function<QString()>([&line] { return QStringLiteral("RECORDED ") + line(); }),
                      writeCueLine);
            emit cueRecorded(id);
            return;
        }
        logIntake(QStringLiteral("unsaved cue lines"),
                  std::function<QString()>([&line, &written] {
                      return QStringLiteral("HELD IN MEMORY ONLY ") + line() + QStringLiteral(" (")
                          + written.error().message + QStringLiteral(")");
                  }),
                  [](const QString& text) { cuelog::warn(cuelog::kCueCategory, text); });
    };
    // The callbacks below hold this, and the journal may answer after the manager is destroyed.
    // They test this weak pointer first and do nothing once it has expired.
    std::weak_ptr<int> alive = m_alive;
    if (ticket) {
        // The input's thread handed it to the journal already; the journal's
        // answer may have come before it.
        appendLiveCueUnjournaled(event);
        m_journal.takenIn(*ticket);
        // If the outcome is already there it is logged now; otherwise the callback is left in the
        // answer for when it comes.
        if (answer && answer->outcome)
            logRecorded(*answer->outcome);
        else if (answer)
            answer->then = [alive, logRecorded](const Expected<void>& written) {
                if (!alive.expired())
                    logRecorded(written);
            };
    } else if (m_journal.isOpen()) {
        appendLiveCue(event, [alive, logRecorded](const Expected<void>& written) {
            if (!alive.expired())
                logRecorded(written);
        });
    } else {
        appendLiveCue(event);
        logRecorded({});
    }

    if (isLightingSource(source)) {
        // Cues are compared and counted per lighting track. One without a track key is counted
        // under a fixed fallback key, while the comparison further down matches it only with other
        // cues that have no key.
        const std::optional<QString> trackKey = lxTrackKeyOf(event);
        const QString key = trackKey.value_or(QStringLiteral("lx:-"));
        // The cue becomes the active one only if the key that comes back from the count is its
        // own, so a cue of another track does not take over the display of the active cue.
        if (m_liveTracks.countRecordedCue(key, m_mainLXTrackKey) == key)
            setActiveCueID(event.id);

        emitTimingMarkers(timecode, event.cueNumber, videoTime);

        const QList<CueEvent>& after = liveCues();
        // The search starts at size - 2 because the last entry is the cue just added, and a take
        // with a single cue skips the loop. It stops at the nearest earlier cue of the same track:
        // after 5, 10, 3, 4 the 3 is marked as backwards against the 10, but the 4 is compared
        // with the 3 and is not.
        for (qsizetype i = after.size() - 2; i >= 0; --i) {
            const CueEvent& earlier = after[i];
            if (!isLightingSource(earlier.source) || lxTrackKeyOf(earlier) != trackKey)
                continue;
            if (earlier.cueNumber > event.cueNumber) {
                ShowEvent backwards;
                backwards.id = randomUuid();
                backwards.videoTimestamp = videoTime;
                backwards.ltcTimecode = timecode;
                backwards.wallClock = now();
                backwards.source = QStringLiteral("LX");
                backwards.title = QStringLiteral("LX cue went backwards");
                backwards.detail = QStringLiteral("LX ") + formatG(event.cueNumber) + QStringLiteral(" fired after LX ")
                    + earlier.numberText();
                backwards.colour = QStringLiteral("red");
                appendLiveShowEvent(backwards);
            }
            break;
        }
    }
}

// Ends the first run of this cue that has no end yet. If a run from 10 s already ended at 15 s and
// another started at 40 s, an end at 50 s goes to the second. The edit is made on a copy and
// published only when a run was found.
void CueManager::endMediaCue(const QString& uniqueID, double videoTime)
{
    QList<CueEvent> list = liveCues();
    for (CueEvent& cue : list) {
        if (cue.uniqueID != uniqueID || cue.endVideoTimestamp)
            continue;
        cue.endVideoTimestamp = videoTime;
        setLiveCues(list);
        cuelog::info(cuelog::kCueCategory, QStringLiteral("Media cue END uid:") + uniqueID + QStringLiteral(" +")
                                      + QString::number(videoTime, 'f', 2) + QStringLiteral("s"));
        return;
    }
}

void CueManager::setMediaCueDuration(const QString& uniqueID, double duration)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // durations.
    if (!(duration > 0))
        return;
    // The duration belongs to the latest start of that cue: a column or
    // section started again in the same take must not move the end of its
    // earlier, already ended run.
    QList<CueEvent> list = liveCues();
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        CueEvent& cue = list[i];
        if (cue.uniqueID != uniqueID)
            continue;
        const double end = cue.videoTimestamp + duration;
        // The end is the start plus the duration, so a start at 40 s lasting 12.5 s ends at 52.5
        // s. A repeated report of the same duration stops here and the list is not published
        // again.
        if (cue.endVideoTimestamp == end)
            return;
        cue.endVideoTimestamp = end;
        setLiveCues(list);
        return;
    }
}

// Fills in what the first cue with this id still lacks and replaces nothing it already has. The
// list is published, and the line logged, only if something changed.
void CueManager::resolveMediaCueName(const QString& uniqueID, const QString& name,
                                     const std::optional<QString>& numberText)
{
    QList<CueEvent> list = liveCues();
    for (CueEvent& cue : list) {
        if (cue.uniqueID != uniqueID)
            continue;
        bool changed = false;
        const QString trimmed = trimmedText(name);
        if (!trimmed.isEmpty() && cue.cueLabel.isEmpty()) {
            cue.cueLabel = trimmed;
            changed = true;
        }
        if (numberText) {
            const QString number = trimmedText(*numberText);
            // The number text is taken only while the cue has neither a text number nor a numeric
            // one; a cueNumber of 0 counts as having none.
            if (!number.isEmpty() && (!cue.cueNumberText || cue.cueNumberText->isEmpty()) && cue.cueNumber == 0) {
                cue.cueNumberText = number;
                changed = true;
            }
        }
        if (changed) {
            setLiveCues(list);
            cuelog::info(cuelog::kCueCategory, QStringLiteral("Media cue name resolved uid:") + uniqueID + QStringLiteral(" \"")
                                          + trimmed + QStringLiteral("\""));
        }
        return;
    }
}

void CueManager::addNote(const NoteEvent& arrived, const NoteIntake& how)
{
    (void)takeNote(arrived, how, {});
}

// Adds a note and reports through told whether it is saved. With a bound of 500 ms, an answer from
// the journal at 200 ms gives one report, saved. An answer at 800 ms gives two: held at 500 ms,
// then saved.
void CueManager::addNote(const NoteEvent& note, const NoteIntake& how, std::chrono::milliseconds bound, NoteTold told)
{
    if (!told) {
        addNote(note, how);
        return;
    }
    // Told once within the bound; a held note is told again once saved.
    struct Telling {
        bool told = false;
    };
    const auto telling = std::make_shared<Telling>();
    // A repeat of a note whose first copy the journal has not taken is not
    // saved either: told held now, and saved once that copy is.
    if (const auto waiting = m_notesAwaitingJournal.find(note.id); waiting != m_notesAwaitingJournal.end()) {
        told({false, waiting->failed ? QStringLiteral("its first copy could not be written to the take's journal")
                                     : QStringLiteral("its first copy is not in the take's journal yet")});
        // The queue of repeats is bounded; one that arrives when it is full has had its held
        // answer and gets no second one. After a failed write repeats are not queued either, as no
        // answer is on its way.
        if (!waiting->failed && waiting->repeats.size() < kMostNoteRepeatsTold)
            waiting->repeats.push_back(told);
        return;
    }
    const QString journal = m_journal.path();
    const QString line = QStringLiteral("note \"") + note.text.left(60) + QStringLiteral("\" +")
        + QString::number(note.videoTimestamp, 'f', 2) + QStringLiteral("s");
    const std::weak_ptr<int> alive = m_alive;
    const auto hold = [this, alive, telling, told, line](const QString& why) {
        if (telling->told)
            return;
        telling->told = true;
        // The caller is still told when the manager is gone; only the log line, which needs the
        // manager, is left out.
        if (!alive.expired())
            logIntake(QStringLiteral("unsaved note lines"),
                      QStringLiteral("HELD IN MEMORY ONLY ") + line + QStringLiteral(" (") + why + QStringLiteral(")"),
                      [](const QString& text) { cuelog::warn(cuelog::kCueCategory, text); });
        told({false, why});
    };
    const QUuid id = note.id;
    const bool tracked = !m_notesAwaitingJournal.contains(id);
    // The entry goes in before takeNote, so that an answer arriving while takeNote still runs
    // finds it.
    if (tracked)
        m_notesAwaitingJournal.insert(id, {});
    // Closes the wait for this note and hands back the queued repeats. After a failure the entry
    // stays, marked failed, because writeFailedNoteAgain looks for exactly that mark.
    const auto settle = [this, alive, id](bool written) -> std::vector<NoteTold> {
        if (alive.expired())
            return {};
        const auto waiting = m_notesAwaitingJournal.find(id);
        if (waiting == m_notesAwaitingJournal.end())
            return {};
        std::vector<NoteTold> repeats = std::move(waiting->repeats);
        if (written)
            m_notesAwaitingJournal.erase(waiting);
        else
            waiting->failed = true;
        return repeats;
    };
    const bool journaled = takeNote(note, how, [telling, told, hold, settle](const Expected<void>& written) {
        // The entry is settled before anyone is told, so a receiver that calls back in with the
        // same note sees the new state. On failure the repeats are not told again, having heard
        // held when they arrived.
        const std::vector<NoteTold> repeats = settle(bool(written));
        if (!written) {
            hold(written.error().message);
            return;
        }
        telling->told = true;
        told({true, {}});
        for (const NoteTold& repeat : repeats)
            repeat({true, {}});
    });
    // No journal answer will come: the note was there already, is not for the live take, or no
    // journal is open. The entry must go, or later repeats would wait on it for good.
    if (!journaled) {
        if (tracked)
            m_notesAwaitingJournal.remove(id);
        told({true, {}});
        return;
    }
    m_scheduler.schedule(bound, [hold, journal, bound] {
        hold(QStringLiteral("the take's journal %1 has not taken it within %2 s")
                 .arg(journal, QString::number(double(bound.count()) / 1000.0, 'g', 3)));
    });
}

// Hands a note to the journal again after its first write failed. It returns false, without
// calling told, unless the note is marked failed, a journal is open and the live take still has
// the note.
bool CueManager::writeFailedNoteAgain(const QUuid& id, NoteTold told)
{
    const auto waiting = m_notesAwaitingJournal.find(id);
    if (waiting == m_notesAwaitingJournal.end() || !waiting->failed || !m_journal.isOpen())
        return false;
    const QList<NoteEvent>& notes = liveNotes();
    const auto note = std::find_if(notes.cbegin(), notes.cend(), [&](const NoteEvent& n) { return n.id == id; });
    if (note == notes.cend())
        return false;
    // Clearing the mark before the append makes a second call return false while this write is
    // under way, so the note is not queued twice.
    waiting->failed = false;
    if (told && waiting->repeats.size() < kMostNoteRepeatsTold)
        waiting->repeats.push_back(std::move(told));
    const std::weak_ptr<int> alive = m_alive;
    m_journal.appendNote(*note, [this, alive, id](const Expected<void>& written) {
        if (alive.expired())
            return;
        const auto again = m_notesAwaitingJournal.find(id);
        if (again == m_notesAwaitingJournal.end())
            return;
        // The repeats are moved out first because erasing the entry would destroy them, and the
        // vector is cleared because an entry that failed again stays in use. Here the waiting
        // receivers hear of a failure too.
        const std::vector<NoteTold> repeats = std::move(again->repeats);
        again->repeats.clear();
        if (written)
            m_notesAwaitingJournal.erase(again);
        else
            again->failed = true;
        for (const NoteTold& repeat : repeats)
            repeat(written ? NoteSaving{true, {}} : NoteSaving{false, written.error().message});
    });
    return true;
}

// Returns true only if the note was handed to the journal, which is the only case where journaled
// is passed on. A note whose id is already in the target list changes nothing.
bool CueManager::takeNote(const NoteEvent& arrived, const NoteIntake& how, CueJournal::Written journaled)
{
    // A note that arrives without a wall clock is dated on arrival: the time
    // it was made, as near as this computer knows it, and never a gap that
    // sorts it first and leaves its stored record without a date.
    NoteEvent note = arrived;
    if (!note.wallClock.isValid())
        note.wallClock = now();
    // Notes for the take being recorded go to it even while a library
    // recording is reviewed during capture (then to the stashed live take),
    // never into the recording on screen.
    const bool intoLive = how.intoLiveTake;
    const QList<NoteEvent>& current = intoLive ? liveNotes() : m_notes;
    for (const NoteEvent& existing : current) {
        if (existing.id == note.id)
            return false;
    }
    QList<NoteEvent> notes = current;
    notes.append(note);
    // The sort is stable, so notes with equal wall clocks stay in order of arrival. Without this
    // option the note simply stays at the end.
    if (how.inWallClockOrder)
        std::stable_sort(notes.begin(), notes.end(),
                         [](const NoteEvent& a, const NoteEvent& b) { return a.wallClock < b.wallClock; });
    // One publication of the list per note.
    const bool journal = intoLive && m_journal.isOpen();
    // The previous value is kept and put back afterwards, rather than false, so a nested call does
    // not clear the mark of the outer one.
    const bool taking = std::exchange(m_takingNote, true);
    if (intoLive) {
        if (journal)
            m_journal.appendNote(note, std::move(journaled));
        setLiveNotes(notes);
    } else {
        setNotes(notes);
        mirrorNotes();
    }
    m_takingNote = taking;
    if (how.thisStation)
        notesCreatedOnThisMac.insert(note.id);
    // Emitted after the list is published, so a receiver can already find the note by its id. A
    // note with a snapshot file is not announced here.
    if (how.announce && !note.snapshotFilename)
        emit noteCreated(note.id, how.device);
    return journal;
}

}  // namespace corvallet
