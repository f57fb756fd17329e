#pragma once

#include "cues/CueIntake.h"
#include "cues/LiveCueLane.h"
#include "model/LXCue.h"

#include <QMap>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace corvallet {

class AppState;
class CueManager;
class Scheduler;

// The rules of a cue that a lighting console (Eos, grandMA3) or a sound
// desk's scene recall sends: the lighting track it belongs to is noted as
// seen, the current cue state moves on, and while a take records it becomes a
// cue of that take, stamped with the take's time of the instant its message
// arrived and the current timecode. A console cue is stamped and handed to
// the take's journal on its input's own thread (stamp, through the take's
// LiveCueLane); the main thread takes it in to show it. The wiring hands the
// cues in and carries out what needs the OSC input (the control-surface
// state, the still). Main thread only, but stamp.
namespace consolecues {

// A console cue as the cue input matched it on arrival.
struct ConsoleCue {
    bool isEos = false;
    LXCue cue{};
    // The grandMA3 sequence and the Eos cue list it belongs to (see matchTrack).
    std::optional<qint64> ma3Sequence{};
    std::optional<qint64> eosCueList{};
    // When its message arrived, on the host's monotonic clock; none: now.
    std::optional<std::chrono::nanoseconds> arrivedAt{};
    // Stamped on its input's thread already (then its take time, timecode
    // and whether a take recorded it come from here); none: taken in by
    // the main thread alone.
    std::optional<LiveCueLane::Stamped> stamped{};
};

// The cue a take records for a console cue (before its take time and
// timecode).
CueIntake intakeOf(const ConsoleCue& arrival);
// Any thread: the console cue stamped against the live take and, while a
// take records and it is no repeat, handed to the take's journal.
// With `wakeJournalLater`, see LiveCueLane::take.
LiveCueLane::Stamped stamp(LiveCueLane& lane, const ConsoleCue& arrival, bool wakeJournalLater = false);

// The sequence and list of a console cue: its own; else, for a grandMA3 cue
// that names no sequence, the input's effective sequence, and the input's
// effective Eos list. Without an input (none given) only the cue's own.
struct Track {
    std::optional<qint64> ma3Sequence{};
    std::optional<qint64> eosCueList{};
};
Track matchTrack(const LXCue& cue, std::optional<int> effectiveMA3Sequence, std::optional<int> effectiveEosCueList);

// What the cue input learned about the console, read as the cue is taken in.
struct InputState {
    const QMap<QString, QString>* trackNames = nullptr;
    std::optional<int> detectedEosCueList{};
    std::optional<int> detectedMA3Sequence{};
};

struct Outcome {
    // It is the current cue now (its track is the main one, or there is no
    // choice of track): control surfaces are told its number and label.
    bool becameCurrent = false;
    // A take was recording: the cue went to it (as a new cue, or as a repeat
    // of the one just taken).
    bool recorded = false;
};

// Takes one console cue in. `log` writes an INFO "cue" line of the
// application log; the lines go through the cue manager's intake limiter.
Outcome take(AppState& state, CueManager& cues, const ConsoleCue& arrival, const InputState& input,
             const std::function<void(const QString& line)>& log);

// Scene numbers beyond this are recorded at the limit.
inline constexpr double sceneNumberLimit = 1'000'000'000.0;

// An audio console's scene recall: the current scene and, while a take
// records, a cue of that take (true).
bool takeAudioScene(AppState& state, CueManager& cues, double number, const QString& name,
                    std::optional<std::chrono::nanoseconds> arrivedAt,
                    const std::function<void(const QString& line)>& log);

// Gathers the console cues that arrive during one turn of the main thread
// and takes them in, in arrival order, when their source says its turn's
// cues are all there (takeNow), else on the next turn: one queued call per
// batch, however many cues the input read in between. Given the state and
// the cue manager, their change announcements are held while a batch is
// taken in (AppState::ChangeBatch, CueManager::ChangeBatch), so the screens
// redraw once per batch.
class Batch {
public:
    using Take = std::function<void(const ConsoleCue&)>;
    Batch(Scheduler& main, Take take);
    Batch(Scheduler& main, AppState& state, CueManager& cues, Take take);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Main thread.
    void add(ConsoleCue arrival);
    // Takes in what waits now, in this turn (the source is done with its
    // cues of the turn); the queued call then finds nothing.
    void takeNow();
    // Cues waiting for their turn.
    qsizetype pending() const { return qsizetype(m_pending.size()); }

private:
    void drain();

    Scheduler& m_main;
    QPointer<AppState> m_state;
    QPointer<CueManager> m_cues;
    Take m_take;
    std::vector<ConsoleCue> m_pending;
    // The room of the batch taken in last, for the one after.
    std::vector<ConsoleCue> m_spare;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace consolecues

}  // namespace corvallet
