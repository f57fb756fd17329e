// The cloud notes client's show state payload with 400 notes (the most a
// push carries) and 200 lighting cues: one build from the live objects, the
// notes signature and the material signature the push loop compares on every
// tick, and, beside them, what every push costs anyway: the compact JSON
// encoding of the body, and a SHA-256 over it as the plain way to tell two
// payloads apart.
#include "cloudnotes/NotesCloudPayload.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/LXCue.h"
#include "model/NoteEvent.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace corvallet;

constexpr int kBenchNotes = 400;
constexpr int kBenchCues = 200;

// Member order matters here: defaults takes its path from folder, state takes defaults and
// scheduler, and cues takes scheduler, so each must be declared after what it uses. Destruction
// runs in reverse, which removes the folder last. The constructor also stores pointers to this
// object's own state and cues in sources, so the show has to stay where it was built.
struct PayloadBenchShow {
    QTemporaryDir folder;
    // The settings path lies in the temporary folder, so whatever is written there goes away with
    // the show.
    UserDefaults defaults{folder.path() + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    CueManager cues{scheduler};
    NotesCloudPayload payload;
    NotesCloudPayload::Sources sources;

    PayloadBenchShow()
    {
        state.setShowName(QStringLiteral("Hamlet"));
        const QDateTime start = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < kBenchCues; ++i) {
            LXCue cue;
            cue.cueNumber = i + 1;
            cue.eosCueList = 1;
            cue.label = QStringLiteral("Scene %1 wash").arg(i);
            // Timecodes step by one second a cue: i = 75 gives 01:01:15:00, and the last cue, i =
            // 199, gives 01:03:19:00.
            const QString timecode = QStringLiteral("01:%1:%2:00")
                                         .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                         .arg(i % 60, 2, 10, QLatin1Char('0'));
            // Nine seconds between cues and 4.5 between notes spread both over the same half hour:
            // the last cue sits at 199 * 9 = 1791 s, the last note at 399 * 4.5 = 1795.5 s.
            cues.addCue({.cue = cue, .timecode = timecode, .source = CueSource::eos, .videoTime = i * 9.0});
        }
        static const NoteCategory departments[] = {NoteCategory::lighting, NoteCategory::sound, NoteCategory::cast,
                                                   NoteCategory::video};
        for (int i = 0; i < kBenchNotes; ++i) {
            NoteEvent note;
            note.id = QUuid::createUuid();
            note.text = QStringLiteral("Note %1: the follow spot picks up late on the entrance, then drifts left").arg(i);
            // The notes take the four departments in turn, so 400 notes give 100 to each.
            note.category = departments[i % 4];
            note.author = QStringLiteral("Kim");
            note.authorRole = QStringLiteral("LX");
            note.videoTimestamp = i * 4.5;
            note.wallClock = start.addSecs(i * 5);
            cues.addNote(note);
        }
        sources.appState = &state;
        sources.cueManager = &cues;
        sources.snapshotsShared = true;
        // Dividing by 1000.0 keeps the milliseconds as a fraction, in the same epoch seconds that
        // build() passes for the present time.
        sources.recordingStartedAtEpoch = double(start.toMSecsSinceEpoch()) / 1000.0;
        sources.writerId = QStringLiteral("BENCH-WRITER");
    }

    // The clock is read on each call, so builds at different moments are given different times.
    // The signature and encoding benchmarks therefore build once and reuse that payload.
    QJsonObject build() const { return payload.build(sources, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0); }
};

PayloadBenchShow& benchShow()
{
    // Built on the first call and then shared, because the library may enter a benchmark function
    // several times while it settles the iteration count. Callers fetch the show before their
    // loop, which keeps its construction out of the timings.
    static std::unique_ptr<PayloadBenchShow> show = std::make_unique<PayloadBenchShow>();
    return *show;
}

void BM_CloudPayloadBuild(benchmark::State& state)
{
    PayloadBenchShow& show = benchShow();
    qsizetype notes = 0;
    for (auto _ : state) {
        const QJsonObject payload = show.build();
        // The count is taken from the finished payload, so the counter shows whether all 400 notes
        // got through.
        notes = payload.value(QStringLiteral("notes")).toArray().size();
        benchmark::DoNotOptimize(notes);
    }
    state.counters["notes"] = double(notes);
}
BENCHMARK(BM_CloudPayloadBuild)->Unit(benchmark::kMillisecond);

void BM_CloudPayloadNotesSignature(benchmark::State& state)
{
    // Built ahead of the loop, so the signature alone is timed.
    const QJsonObject payload = benchShow().build();
    for (auto _ : state)
        benchmark::DoNotOptimize(NotesCloudPayload::notesSignature(payload));
}
BENCHMARK(BM_CloudPayloadNotesSignature)->Unit(benchmark::kMicrosecond);

void BM_CloudPayloadMaterialSignature(benchmark::State& state)
{
    const QJsonObject payload = benchShow().build();
    for (auto _ : state)
        benchmark::DoNotOptimize(NotesCloudPayload::materialSignature(payload));
}
BENCHMARK(BM_CloudPayloadMaterialSignature)->Unit(benchmark::kMicrosecond);

// Reference: the body as sent.
void BM_CloudPayloadCompactJson(benchmark::State& state)
{
    const QJsonObject payload = benchShow().build();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray body = QJsonDocument(payload).toJson(QJsonDocument::Compact);
        bytes = body.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_CloudPayloadCompactJson)->Unit(benchmark::kMicrosecond);

// Reference: a SHA-256 over the whole body, encoding included.
void BM_CloudPayloadSha256OfBody(benchmark::State& state)
{
    const QJsonObject payload = benchShow().build();
    for (auto _ : state) {
        // Encoding is repeated inside the loop on purpose; subtract the compact JSON figure to get
        // the hash by itself.
        const QByteArray body = QJsonDocument(payload).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(QCryptographicHash::hash(body, QCryptographicHash::Sha256));
    }
}
BENCHMARK(BM_CloudPayloadSha256OfBody)->Unit(benchmark::kMicrosecond);

}  // namespace
