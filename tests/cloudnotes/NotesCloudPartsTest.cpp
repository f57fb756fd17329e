// The cloud client's parts without a network: the tick's schedule on a
// manual clock, the show state payload, the note codec, the signatures and
// the token store.
#include "cloudnotes/NotesCloudNoteCodec.h"
#include "cloudnotes/NotesCloudPayload.h"
#include "cloudnotes/NotesCloudTick.h"
#include "cloudnotes/NotesCloudTokenStore.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "shared-client/CloudService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRegularExpression>

#include <map>
#include <vector>

namespace corvallet {
namespace NotesCloudPartsTest_cpp {

namespace {

using Job = NotesCloudTick::Job;

// The manual scheduler stands in for real time: advancing it by 400 ms brings one tick, in which
// the jobs that are switched on and due run. A job is a switch, an interval and an action. The
// interval is a function, so a change of state also moves the next start of a job that is already
// waiting.
TEST(NotesCloudTick, StartsEachJobAtItsIntervalOnTheMonotonicClock)
{
    ManualScheduler scheduler;
    NotesCloudTick tick(scheduler);
    std::map<Job, std::vector<int>> runs;  // tick numbers (0.4 s each) at which a job ran
    int tickNumber = 0;
    bool enabled = true;
    bool realtime = false;
    // The returned action outlives the call to record, so it copies job. The map and the counter
    // are held by reference, which lets a run note the tick at which it happens.
    auto record = [&](Job job) { return [&, job] { runs[job].push_back(tickNumber); }; };
    tick.setJob(Job::heartbeat, {[&] { return enabled; }, [] { return 5.0; }, record(Job::heartbeat)});
    tick.setJob(Job::presence, {[&] { return enabled; }, [] { return 10.0; }, record(Job::presence)});
    // An empty switch leaves a job on, as here and for the next job.
    tick.setJob(Job::syncPoll, {{}, [&] { return realtime ? 15.0 : 5.0; }, record(Job::syncPoll)});
    tick.setJob(Job::reportModePoll, {{}, [] { return 30.0; }, record(Job::reportModePoll)});
    tick.start();
    for (tickNumber = 1; tickNumber <= 80; ++tickNumber) {  // 32 s
        // The change is made before the clock moves, so it holds for tick 40 itself. At 5 s the
        // sync poll would have been due at that very tick (27 + 13).
        if (tickNumber == 40)
            realtime = true;
        // The presence run due at tick 51 and the heartbeat due at tick 53 fall after this and
        // don't happen.
        if (tickNumber == 50)
            enabled = false;
        scheduler.advance(std::chrono::milliseconds(400));
    }
    // A 5 s job runs every 13 ticks (5.2 s), the first at the first tick.
    EXPECT_EQ(runs[Job::heartbeat], (std::vector<int>{1, 14, 27, 40}));
    // Ten seconds are exactly 25 ticks, so the run at tick 26 shows that an elapsed time equal to
    // the interval is enough.
    EXPECT_EQ(runs[Job::presence], (std::vector<int>{1, 26}));
    // The realtime channel, up from tick 40, stretches the sync poll to 15 s
    // after its run at tick 27 (10.8 s): the next is at tick 65 (26.0 s).
    EXPECT_EQ(runs[Job::syncPoll], (std::vector<int>{1, 14, 27, 65}));
    EXPECT_EQ(runs[Job::reportModePoll], (std::vector<int>{1, 76}));

    // A switch turned on with its start reset runs at the next tick.
    enabled = true;
    tick.resetLastStart(Job::heartbeat);
    scheduler.advance(std::chrono::milliseconds(400));
    // The loop left tickNumber at 81 when its condition failed, and this one further tick records
    // that number.
    EXPECT_EQ(runs[Job::heartbeat].back(), 81);
}

// Members are built in the order written. The folder must come before the defaults file placed in
// it, and the defaults and the scheduler before the state and the cue manager that take them.
struct PayloadRig {
    QString folder = test::makeTempDir(QStringLiteral("cloudpayload"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    CueManager cues{scheduler};
    NotesCloudPayload payload;

    QJsonObject build(std::optional<double> recordingStart = std::nullopt)
    {
        NotesCloudPayload::Sources sources;
        sources.appState = &state;
        sources.cueManager = &cues;
        sources.recordingStartedAtEpoch = recordingStart;
        sources.writerId = QStringLiteral("W1");
        return payload.build(sources, 2000000000.0);
    }
};

TEST(NotesCloudPayload, CarriesTheLastFourHundredNotesTrimmedPinsAndTheStageEntriesBelowItsOwnKeys)
{
    PayloadRig rig;
    // The 450 notes exceed the limit by 50, so n0 to n49 drop out and the first one sent is n50.
    // Wall clocks rise with the index, so the order added and the order in time agree.
    for (int i = 0; i < 450; ++i) {
        NoteEvent note;
        note.id = QUuid::createUuid();
        note.text = QStringLiteral("n%1").arg(i);
        note.wallClock = QDateTime::fromSecsSinceEpoch(1700000000 + i, Qt::UTC);
        rig.cues.addNote(note);
    }
    rig.state.setShowName(QStringLiteral("Hamlet"));
    // Both the pin sent and its hash are expected for 1234 without the blanks, so trimming has to
    // come before hashing.
    rig.payload.setPinProviders([] { return QStringLiteral("  1234 "); }, {});
    // The showName here clashes with a key the payload writes itself and loses to Hamlet from the
    // app state. The phase clashes with nothing and passes through.
    rig.payload.setShowStateProvider([] {
        return QVariantMap{{QStringLiteral("showName"), QStringLiteral("Other")},
                           {QStringLiteral("showStatePhase"), QStringLiteral("act1")}};
    });
    const QJsonObject payload = rig.build();
    const QJsonArray notes = payload.value(QStringLiteral("notes")).toArray();
    ASSERT_EQ(notes.size(), 400);
    EXPECT_EQ(notes.first().toObject().value(QStringLiteral("text")).toString(), QStringLiteral("n50"));
    EXPECT_EQ(payload.value(QStringLiteral("showName")).toString(), QStringLiteral("Hamlet"));
    EXPECT_EQ(payload.value(QStringLiteral("showStatePhase")).toString(), QStringLiteral("act1"));
    EXPECT_EQ(payload.value(QStringLiteral("stagePin")).toString(), QStringLiteral("1234"));
    // SHA-256 of "1234".
    EXPECT_EQ(payload.value(QStringLiteral("messagePinHash")).toString(),
              QStringLiteral("03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4"));
    EXPECT_EQ(payload.value(QStringLiteral("lanPin")).toString(), QString());
    EXPECT_EQ(payload.value(QStringLiteral("ltc")).toString(), QStringLiteral("--:--:--:--"));
    EXPECT_EQ(payload.value(QStringLiteral("fps")).toDouble(), 25.0);
    EXPECT_EQ(payload.value(QStringLiteral("ltcStatus")).toString(), QStringLiteral("NO LTC"));
    // The default of true makes a missing key fail the check: the payload has to say false
    // outright.
    EXPECT_FALSE(payload.value(QStringLiteral("macOffline")).toBool(true));
    EXPECT_EQ(payload.value(QStringLiteral("writerId")).toString(), QStringLiteral("W1"));
    EXPECT_EQ(payload.value(QStringLiteral("deptLabels")).toObject().size(), 12);

    // A provider that answers with an empty text counts as no pin. The hash key is then left out,
    // so a reader doesn't get the hash of an empty text as though a pin were set.
    rig.payload.setPinProviders([] { return QString(); }, {});
    const QJsonObject without = rig.build();
    EXPECT_FALSE(without.contains(QStringLiteral("messagePinHash")));
    EXPECT_EQ(without.value(QStringLiteral("stagePin")).toString(), QString());
}

TEST(NotesCloudPayload, CueFiresDuringATakeStartOneSecondBeforeItAndOtherwiseTheLastSixty)
{
    PayloadRig rig;
    QList<LightingCueFire> fires;
    // One fire per second from 1000 to 1069, with the index as cue number except for 3.5 at index
    // 3. The last sixty of seventy start at index 10, whose whole number is written without a
    // decimal part.
    for (int i = 0; i < 70; ++i)
        fires.append({double(i) + (i == 3 ? 0.5 : 0.0), QDateTime::fromSecsSinceEpoch(1000 + i, Qt::UTC)});
    rig.state.setSessionLightingCueFires(fires);
    const QJsonArray idle = rig.build().value(QStringLiteral("cueFires")).toArray();
    ASSERT_EQ(idle.size(), 60);
    EXPECT_EQ(idle.first().toObject().value(QStringLiteral("cue")).toString(), QStringLiteral("LX 10"));
    // The take is described in two places, the recording flag in the state and the start passed to
    // build. A start of 1060 opens the window at 1059, that second included, which leaves eleven
    // fires.
    rig.state.setRecording(true);
    const QJsonArray recording = rig.build(1060.0).value(QStringLiteral("cueFires")).toArray();
    ASSERT_EQ(recording.size(), 11);  // 1059 .. 1069
    EXPECT_EQ(recording.first().toObject().value(QStringLiteral("epoch")).toDouble(), 1059.0);
}

TEST(NotesCloudPayload, TheSignaturesIgnoreTimecodeAndNoteFieldsThatDoNotMatter)
{
    QJsonObject note{{QStringLiteral("id"), QStringLiteral("A")}, {QStringLiteral("text"), QStringLiteral("t")},
                     {QStringLiteral("department"), QStringLiteral("sound")}, {QStringLiteral("ltc"), QStringLiteral("1")}};
    QJsonObject a{{QStringLiteral("showName"), QStringLiteral("S")}, {QStringLiteral("ltc"), QStringLiteral("01:00:00:00")},
                  {QStringLiteral("notes"), QJsonArray{note}}};
    QJsonObject b = a;
    // Timecode and server time move while the show stays the same. If they counted, an unchanged
    // state would look new at nearly every comparison and be sent again.
    b.insert(QStringLiteral("ltc"), QStringLiteral("02:00:00:00"));
    b.insert(QStringLiteral("serverNowMs"), 5);
    note.insert(QStringLiteral("ltc"), QStringLiteral("2"));
    b.insert(QStringLiteral("notes"), QJsonArray{note});
    EXPECT_EQ(NotesCloudPayload::materialSignature(a), NotesCloudPayload::materialSignature(b));
    EXPECT_EQ(NotesCloudPayload::notesSignature(a), NotesCloudPayload::notesSignature(b));
    // The material signature covers the notes too, so an edit to one note's text changes both
    // signatures.
    note.insert(QStringLiteral("text"), QStringLiteral("changed"));
    b.insert(QStringLiteral("notes"), QJsonArray{note});
    EXPECT_NE(NotesCloudPayload::notesSignature(a), NotesCloudPayload::notesSignature(b));
    EXPECT_NE(NotesCloudPayload::materialSignature(a), NotesCloudPayload::materialSignature(b));
    // Starting from a again undoes the edits to the note, so the lighting cue is the sole
    // difference left.
    b = a;
    b.insert(QStringLiteral("lightingCue"), QStringLiteral("LX 5"));
    EXPECT_NE(NotesCloudPayload::materialSignature(a), NotesCloudPayload::materialSignature(b));
    EXPECT_FALSE(NotesCloudPayload::notesSignature(QJsonObject{}).has_value());
}

TEST(NotesCloudNoteCodec, WritesFourteenKeysAndReadsTheSyncBackByItsRules)
{
    NoteEvent note;
    note.id = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    note.text = QStringLiteral("Door sticks");
    note.category = NoteCategory::lighting;
    // The main category is repeated among the extras. The departments written hold the main one
    // first, then the extras without the repeat.
    note.extraCategories = {NoteCategory::lighting, NoteCategory::sound};
    note.snapshotFilename = QStringLiteral("note_x.jpg");
    // The second argument alone decides hasSnapshot: this note has a snapshot filename, yet false
    // is written.
    const QJsonObject written = NotesCloudNoteCodec::cloudNoteObject(note, false);
    EXPECT_EQ(written.size(), 14);
    EXPECT_EQ(written.value(QStringLiteral("id")).toString(), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(written.value(QStringLiteral("departments")).toArray(),
              (QJsonArray{QStringLiteral("lighting"), QStringLiteral("sound")}));
    // A missing key would read as undefined, for which isNull answers false, so the key must be
    // there with a JSON null.
    EXPECT_TRUE(written.value(QStringLiteral("timeSinceLightingCue")).isNull());
    EXPECT_EQ(written.value(QStringLiteral("lightingCue")).toString(), QString());
    EXPECT_FALSE(written.value(QStringLiteral("hasSnapshot")).toBool(true));
    EXPECT_TRUE(NotesCloudNoteCodec::cloudNoteObject(note, true).value(QStringLiteral("hasSnapshot")).toBool());

    // The departments are read in order: the first becomes the category, the unknown name and the
    // repeat are skipped, and sound is left as the one extra. The blank locked time gives way to
    // the ltc value.
    QJsonObject arrived{{QStringLiteral("id"), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")},
                        {QStringLiteral("text"), QStringLiteral("x")},
                        {QStringLiteral("hasSnapshot"), true},
                        {QStringLiteral("lockedTime"), QStringLiteral("   ")},
                        {QStringLiteral("ltc"), QStringLiteral("01:00:00:00")},
                        {QStringLiteral("departments"),
                         QJsonArray{QStringLiteral("lighting"), QStringLiteral("nope"), QStringLiteral("sound"),
                                    QStringLiteral("lighting")}}};
    const std::optional<NoteEvent> read = NotesCloudNoteCodec::decodeSyncBackNote(arrived);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->category, NoteCategory::lighting);
    EXPECT_EQ(read->extraCategories, QList<NoteCategory>{NoteCategory::sound});
    EXPECT_EQ(read->lockedTime, QStringLiteral("01:00:00:00"));
    EXPECT_EQ(read->snapshotFilename, QStringLiteral("note_0F8FAD5B-D9CB-469F-A165-70867728950E.jpg"));
    // Absent is not the same as blank: without the key the placeholder is read, although ltc is
    // still in the object.
    arrived.remove(QStringLiteral("lockedTime"));
    EXPECT_EQ(NotesCloudNoteCodec::decodeSyncBackNote(arrived)->lockedTime, QStringLiteral("--"));
    // A wall clock no 64-bit count of milliseconds holds reads as no time at
    // all, never as a date the conversion made up.
    for (const double epoch : {1e300, -1e300, 9.3e15}) {
        // The limit applies after the change to milliseconds: 9.3e15 s are 9.3e18 ms, just over
        // the 64-bit maximum of about 9.22e18. The other two values overflow far beyond it in both
        // directions.
        arrived.insert(QStringLiteral("wallClockEpoch"), epoch);
        EXPECT_EQ(NotesCloudNoteCodec::decodeSyncBackNote(arrived)->wallClock.toMSecsSinceEpoch(), 0) << epoch;
    }
    arrived.insert(QStringLiteral("wallClockEpoch"), 1767139200.25);
    EXPECT_EQ(NotesCloudNoteCodec::decodeSyncBackNote(arrived)->wallClock.toMSecsSinceEpoch(), 1767139200250);
    // The sync-back reader refuses a note without text. The same object then goes to the playback
    // reader, which takes it and, although hasSnapshot is still true, gives it no snapshot
    // filename.
    arrived.insert(QStringLiteral("text"), QString());
    EXPECT_FALSE(NotesCloudNoteCodec::decodeSyncBackNote(arrived).has_value());
    // The playback reader takes an empty text, and an unreadable completion as done.
    arrived.insert(QStringLiteral("completedAt"), QStringLiteral("yesterday"));
    const std::optional<NoteEvent> played = NotesCloudNoteCodec::decodePlaybackNote(arrived);
    ASSERT_TRUE(played.has_value());
    EXPECT_TRUE(played->isDone);
    EXPECT_FALSE(played->completedAt.has_value());
    EXPECT_FALSE(played->snapshotFilename.has_value());
}

TEST(NotesCloudNoteCodec, ReadsAnOutstandingNoteWithItsRecordingAndLowerCaseStillName)
{
    // Text and both time keys are missing, and still the note is read: the text is empty and the
    // locked time a placeholder in timecode form. The still's name comes from the id in lower
    // case, not from the path given here.
    const QJsonObject object{{QStringLiteral("id"), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")},
                             {QStringLiteral("department"), QStringLiteral("unknown")},
                             {QStringLiteral("lightingCue"), QString()},
                             {QStringLiteral("snapshot_path"), QStringLiteral("x/y.jpg")},
                             {QStringLiteral("recordingStartedAt"), 1700000000.0},
                             {QStringLiteral("sessionName"), QStringLiteral("  Show 3 ")}};
    const std::optional<OutstandingBibleNote> read = NotesCloudNoteCodec::decodeOutstandingNote(object);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->note.category, NoteCategory::general);
    EXPECT_EQ(read->note.lastLXCueLabel, QString());
    EXPECT_EQ(read->note.text, QString());
    EXPECT_EQ(read->note.lockedTime, QStringLiteral("--:--:--:--"));
    EXPECT_EQ(read->note.snapshotFilename, QStringLiteral("note_0f8fad5b-d9cb-469f-a165-70867728950e.jpg"));
    EXPECT_EQ(read->recordingDate, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_EQ(read->recordingLabel, QStringLiteral("Show 3"));
    // An id that is no UUID makes the whole note unreadable, since nothing else could identify it.
    EXPECT_FALSE(NotesCloudNoteCodec::decodeOutstandingNote({{QStringLiteral("id"), QStringLiteral("x")}}).has_value());
}

TEST(NotesCloudTokenStore, KeepsOneTokenPerCodeInTheSecretStoreAndMakesConsonantCodes)
{
    const QString folder = test::makeTempDir(QStringLiteral("cloudtokens"));
    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    SecretStore secrets;
    NotesCloudTokenStore store(secrets, defaults);
    store.savePushToken(QStringLiteral("t1"), QStringLiteral("ABCDEF"));
    store.savePushToken(QStringLiteral("t2"), QStringLiteral("GHJKLM"));
    // A second token for the same code replaces t1. The lookup is by exact letter case, so the
    // request for abcdef below finds nothing.
    store.savePushToken(QStringLiteral("t3"), QStringLiteral("ABCDEF"));
    // Read on the store's queue, answered on this thread in the order asked.
    QList<std::optional<QString>> loaded;
    for (const char* code : {"ABCDEF", "GHJKLM", "abcdef"})
        store.loadPushToken(QString::fromLatin1(code), nullptr,
                            [&loaded](std::optional<QString> token) { loaded.append(token); });
    // The answers arrive through this thread's event loop, so the test has to keep it running
    // rather than just block.
    ASSERT_TRUE(test::waitUntil([&] { return loaded.size() == 3; }));
    EXPECT_EQ(loaded, (QList<std::optional<QString>>{QStringLiteral("t3"), QStringLiteral("t2"), std::nullopt}));
    EXPECT_FALSE(defaults.contains(QStringLiteral("corvallet.cloud.pushToken.ABCDEF")));

    EXPECT_DOUBLE_EQ(store.lastSyncedAt(QStringLiteral("ABCDEF")), 0.0);
    store.setLastSyncedAt(12.5, QStringLiteral("ABCDEF"));
    EXPECT_DOUBLE_EQ(store.lastSyncedAt(QStringLiteral("ABCDEF")), 12.5);

    // The id is made at first use and kept, so a second call has to return the same one.
    const QString id = store.presenceClientID();
    EXPECT_EQ(store.presenceClientID(), id);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(id).hasMatch());

    // The alphabet has no A, E, I, O or U. The codes are random, so a single draw would prove
    // little; hence two hundred.
    const QRegularExpression code(QStringLiteral("^[BCDFGHJKLMNPQRSTVWXYZ]{6}$"));
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(code.match(NotesCloudTokenStore::newShowCode()).hasMatch());
}

TEST(NotesCloudService, PlainHttpIsTakenOnlyForAServiceOnThisMachine)
{
    // These are the defaults shared by the whole process. The key has to be removed at the end, or
    // later tests would talk to the last address set here.
    UserDefaults& defaults = UserDefaults::standard();
    const QString key = CorvalletKit::CloudService::settingsKey();
    const std::vector<std::pair<QString, bool>> cases{{QStringLiteral("http://127.0.0.1:8123"), true},
                                                      {QStringLiteral("http://localhost:8123"), true},
                                                      {QStringLiteral("https://staging.example.com"), true},
                                                      {QStringLiteral("http://staging.example.com"), false}};
    for (const auto& [text, taken] : cases) {
        defaults.set(key, text);
        // A refused address shows as a base URL that differs from the one set; which address is
        // used instead is left open. The check doesn't stop the test on failure, so the removal
        // below is still reached.
        EXPECT_EQ(CorvalletKit::CloudService::baseURL() == QUrl(text), taken) << text.toStdString();
    }
    defaults.removeObject(key);
}

}  // namespace

}  // namespace NotesCloudPartsTest_cpp
}  // namespace corvallet
