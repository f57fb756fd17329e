// MIDI in the running application: a Show Control GO is the current lighting
// cue and, during a take, a grandMA2 cue of the take; a note-on is a quick
// note of the take (or the flag request), placed against the standing
// lighting cue.

#include "WiredApp.h"

#include "app/managers/AppSettingsKeys.h"
#include "app/links/MIDIShowLinks.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "links/MIDIInputManager.h"
#include "model/NoteCategory.h"
#include "platform/midi/MidiOutput.h"
#include "project/ProjectManager.h"
#include "support/JackDummyServer.h"
#include "timecode/NetworkTimecodeManager.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvallet {
namespace AppMIDIShowLinksTest_cpp {

namespace {

using test::WiredApp;

// Calls MIDIShowLinks directly against a wired application and reads the outcome from the app
// state and the cue manager's live lists; the last case sends raw bytes through a MIDI port
// instead. A note is recorded only in a take, so those cases call beginTake first, and the take
// position and LTC text are set by hand because nothing plays. What a stored cue or note carries
// is whatever stood in the state when it was applied. gtest builds a new fixture, and so a new
// WiredApp, for each case.
class MIDIShowLinksTest : public testing::Test {
protected:
    // A take needs both halves: the cue manager's own take and the recording flag, position and
    // LTC in the state. Only the position follows the argument; the LTC stays 01:00:20:00, which
    // matches the default 20.0 after a start at 01:00:00:00.
    void beginTake(double at = 20.0)
    {
        cues().beginTake(SidecarData{}, app.folder + QStringLiteral("/take.recovery.json"),
                         QStringLiteral("01:00:00:00"));
        state().setRecording(true);
        state().recordingTimestamp = at;
        state().timecodeClock().setCurrentLTC(QStringLiteral("01:00:20:00"));
    }
    // The id is that of the recorded note. Empty means no note was recorded, which is also the
    // answer when the number was the flag note.
    std::optional<QUuid> note(int number)
    {
        return MIDIShowLinks::applyNote(state(), &cues(), &app.managers->projectManager(), app.defaults, number);
    }
    AppState& state() { return app.managers->appState(); }
    CueManager& cues() { return app.managers->cueManager(); }

    WiredApp app;
};

TEST_F(MIDIShowLinksTest, AGoOutsideATakeIsTheCurrentCueOnly)
{
    const LXCue cue = makeLXCue(1, 12.5, QString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    MIDIShowLinks::applyCue(state(), &cues(), cue);
    EXPECT_EQ(state().lightingCue(), std::optional<LXCue>(cue));
    EXPECT_TRUE(state().lightingCueUpdatedAt());
    // Stops the test here, since last() must not be called on an empty list.
    ASSERT_FALSE(state().sessionLightingCueFires().isEmpty());
    EXPECT_DOUBLE_EQ(state().sessionLightingCueFires().last().cueNumber, 12.5);
    EXPECT_TRUE(cues().liveCues().isEmpty());

    // Position 31.0 and LTC 01:00:20:00 disagree on purpose of the check below: the stored cue
    // must take each from its own place, not work one out from the other.
    beginTake(31.0);
    MIDIShowLinks::applyCue(state(), &cues(), cue);
    ASSERT_EQ(cues().liveCues().size(), 1);
    const CueEvent& stored = cues().liveCues().first();
    EXPECT_EQ(stored.source, CueSource::grandMA2);
    EXPECT_DOUBLE_EQ(stored.videoTimestamp, 31.0);
    EXPECT_EQ(stored.ltcTimecode, QStringLiteral("01:00:20:00"));
    // A Show Control cue is filed under grandMA2 without a sequence number, and no Eos cue list is
    // made up for it either.
    EXPECT_FALSE(stored.ma3SequenceNumber);
    EXPECT_FALSE(stored.eosCueList);
}

// Which notes become which quick notes, with the settings as stored.
TEST_F(MIDIShowLinksTest, NotesPickQuickNotesOfTheDepartment)
{
    const QStringList lighting = defaultQuickNotes(NoteCategory::lighting);
    const QStringList sound = defaultQuickNotes(NoteCategory::sound);
    // The table reads lighting.at(1), so a shorter list would go out of range before any case ran.
    ASSERT_GE(lighting.size(), 2);
    ASSERT_GE(sound.size(), 2);
    // Empty settings leave the defaults in force. The flag column is the request flag expected
    // after the note, so it is checked in every case, not just the flag one.
    struct Case {
        const char* name;
        std::function<void(UserDefaults&)> settings;
        int note;
        std::optional<QString> text;  // none: nothing recorded
        bool flag = false;
    };
    // The quick note's index is the note minus the first note, 60 unless set: 61 gives 1, and with
    // a first note of 36 so does 37. Note 59 gives -1 and 60 plus the list size is one past the
    // end, so both record nothing. The department is matched with its case, so "Lighting" finds no
    // list, and a flag note wins over a quick note on the same number.
    const Case cases[] = {
        {"first note by default", {}, 60, lighting.at(0)},
        {"second note", {}, 61, lighting.at(1)},
        {"below the first note", {}, 59, std::nullopt},
        {"past the last quick note", {}, 60 + int(lighting.size()), std::nullopt},
        {"another first note", [](UserDefaults& d) { d.set(QLatin1String(AppSettingsKeys::midiNoteBase), 36); }, 37,
         lighting.at(1)},
        {"another department",
         [](UserDefaults& d) { d.set(QLatin1String(AppSettingsKeys::midiNoteDepartment), QStringLiteral("sound")); },
         60, sound.at(0)},
        {"no such department",
         [](UserDefaults& d) { d.set(QLatin1String(AppSettingsKeys::midiNoteDepartment), QStringLiteral("Lighting")); },
         60, std::nullopt},
        {"flag note equal to the first note",
         [](UserDefaults& d) { d.set(QLatin1String(AppSettingsKeys::midiFlagNote), 60); }, 60, std::nullopt, true},
        {"a negative flag note counts for nothing",
         [](UserDefaults& d) { d.set(QLatin1String(AppSettingsKeys::midiFlagNote), -1); }, 60, lighting.at(0)},
        {"an extreme first note",
         [](UserDefaults& d) {
             // 60 minus this value is 60 + 2^63, which does not fit in a qint64. The expected
             // result is simply no note, so the index cannot rest on a plain signed subtraction.
             d.set(QLatin1String(AppSettingsKeys::midiNoteBase), std::numeric_limits<qint64>::min());
         },
         60, std::nullopt},
    };
    beginTake();
    for (const Case& c : cases) {
        // All cases share one application and one take, so a setting left by one case would change
        // the next.
        for (const char* key : {AppSettingsKeys::midiNoteBase, AppSettingsKeys::midiNoteDepartment,
                                AppSettingsKeys::midiFlagNote})
            app.defaults.removeObject(QLatin1String(key));
        // Calling an empty std::function throws, and several cases have no settings.
        if (c.settings)
            c.settings(app.defaults);
        // The flag case leaves the flag up, which would fail the cases after it.
        state().setRequestFlag(false);
        // Notes pile up over the cases, so each is judged by the change in the count.
        const qsizetype before = cues().liveNotes().size();
        const std::optional<QUuid> id = note(c.note);
        EXPECT_EQ(state().requestFlag(), c.flag) << c.name;
        // Must hold before *id and *c.text are read below.
        ASSERT_EQ(id.has_value(), c.text.has_value()) << c.name;
        if (!c.text) {
            EXPECT_EQ(cues().liveNotes().size(), before) << c.name;
            continue;
        }
        ASSERT_EQ(cues().liveNotes().size(), before + 1) << c.name;
        const NoteEvent& added = cues().liveNotes().last();
        EXPECT_EQ(added.id, *id);
        EXPECT_EQ(added.text, *c.text) << c.name;
        EXPECT_EQ(added.author, std::optional<QString>(QStringLiteral("grandMA2")));
        EXPECT_TRUE(cues().notesCreatedOnThisMac.contains(*id));
    }
}

TEST_F(MIDIShowLinksTest, TheProjectsQuickNotesWinUnlessEmpty)
{
    ProjectManager& project = app.managers->projectManager();
    beginTake();
    // The index rule is the same for a project list: 61 minus 60 gives 1, hence "Late".
    project.setQuickNotes({{QStringLiteral("lighting"), {QStringLiteral("Too bright"), QStringLiteral("Late")}}});
    ASSERT_TRUE(note(61));
    EXPECT_EQ(cues().liveNotes().last().text, QStringLiteral("Late"));
    // An empty list under the department's key counts as no list, so the defaults come back
    // instead of nothing being recorded.
    project.setQuickNotes({{QStringLiteral("lighting"), {}}});
    ASSERT_TRUE(note(60));
    EXPECT_EQ(cues().liveNotes().last().text, defaultQuickNotes(NoteCategory::lighting).first());
}

TEST_F(MIDIShowLinksTest, NotesOutsideATakeRecordNothingAndRaiseNoFlag)
{
    // During a take both notes below would act, 60 as the first quick note and 10 as the flag;
    // without beginTake neither may.
    app.defaults.set(QLatin1String(AppSettingsKeys::midiFlagNote), 10);
    EXPECT_FALSE(note(60));
    EXPECT_FALSE(note(10));
    EXPECT_FALSE(state().requestFlag());
    EXPECT_TRUE(cues().liveNotes().isEmpty());
}

// The standing cue is the last desk cue at or before the note: a QLab cue
// after it is passed over; before any desk cue there is none.
TEST_F(MIDIShowLinksTest, ANoteIsPlacedAgainstTheStandingLightingCue)
{
    beginTake(10.0);
    std::vector<QUuid> created;
    // A functor connected without a context object runs directly inside the emit, so the list can
    // be read without running an event loop.
    QObject::connect(&cues(), &CueManager::noteCreated, [&](const QUuid& id) { created.push_back(id); });
    ASSERT_TRUE(note(60));
    EXPECT_FALSE(cues().liveNotes().last().timeSinceLastLXCue);
    EXPECT_FALSE(cues().liveNotes().last().lastLXCueLabel);

    const auto lx = [](double number) {
        return makeLXCue(1, number, QString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    };
    // At 22.5 the standing cue is 7, and 22.5 - 10.0 gives 12.5. Taking the QLab cue at 11.0 would
    // give 11.5, and cue 9 at 30.0 lies after the note although it was added last.
    cues().addCue({.cue = lx(7), .timecode = QStringLiteral("01:00:10:00"), .source = CueSource::eos,
                   .videoTime = 10.0});
    cues().addCue({.cue = lx(3), .timecode = QStringLiteral("01:00:11:00"), .source = CueSource::qlab,
                   .videoTime = 11.0});
    cues().addCue({.cue = lx(9), .timecode = QStringLiteral("01:00:30:00"), .source = CueSource::eos,
                   .videoTime = 30.0});
    state().recordingTimestamp = 22.5;
    // The blanks tell the two time fields apart: ltcTimecode keeps the text as it came, lockedTime
    // is trimmed.
    state().timecodeClock().setCurrentLTC(QStringLiteral(" 01:00:22:12 "));
    const std::optional<QUuid> id = note(60);
    ASSERT_TRUE(id);
    const NoteEvent& added = cues().liveNotes().last();
    // The -1 makes a missing value fail the comparison instead of being dereferenced.
    EXPECT_DOUBLE_EQ(added.timeSinceLastLXCue.value_or(-1), 12.5);
    EXPECT_EQ(added.lastLXCueLabel, std::optional<QString>(QStringLiteral("7")));
    EXPECT_DOUBLE_EQ(added.videoTimestamp, 22.5);
    EXPECT_EQ(added.ltcTimecode, QStringLiteral(" 01:00:22:12 "));
    EXPECT_EQ(added.lockedTime, QStringLiteral("01:00:22:12"));
    EXPECT_EQ(added.category, NoteCategory::lighting);
    // One signal for each of the two notes, the first included.
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created.back(), *id);
}

// Through another program's MIDI port into the running application (its
// MIDI client opens with MTC input on).
class AppMIDIShowJack : public test::JackServerSuite {};

TEST_F(AppMIDIShowJack, ShowControlAndNotesFromADeskReachTheTake)
{
    MidiOutput desk(QStringLiteral("corvallet-test-desk"), QStringLiteral("Desk MSC"), MidiSystem::chooseBackend());
    ASSERT_TRUE(desk.isAvailable()) << desk.problem().toStdString();
    WiredApp app([](UserDefaults& d) { d.set(QStringLiteral("corvallet.tc.mtcEnabled"), true); });
    MIDIInputManager& midi = app.managers->midiInput();
    // Nothing is sent until the input listens; on failure the status message tells why.
    ASSERT_TRUE(test::waitUntil([&] { return midi.isListening(); })) << midi.statusMessage().toStdString();
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    cues.beginTake(SidecarData{}, app.folder + QStringLiteral("/take.recovery.json"), QStringLiteral("01:00:00:00"));
    state.setRecording(true);
    state.recordingTimestamp = 4.0;

    // GO cue 12.5; the port connection settles within a cycle or two.
    const std::vector<std::uint8_t> go{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '1', '2', '.', '5', 0xF7};
    // A GO sent before the ports are connected is lost, so it is repeated until a cue shows up.
    // More than one copy may arrive, which is why the number of live cues is not checked
    // afterwards.
    ASSERT_TRUE(test::waitUntil([&] {
        if (cues.liveCues().isEmpty())
            desk.send(go);
        return !cues.liveCues().isEmpty();
    }));
    EXPECT_EQ(cues.liveCues().first().source, CueSource::grandMA2);
    EXPECT_DOUBLE_EQ(cues.liveCues().first().cueNumber, 12.5);
    EXPECT_DOUBLE_EQ(state.lightingCue().value_or(LXCue{}).cueNumber, 12.5);

    // MIDI keeps the order of one port: once cue 99 is in, no earlier GO is
    // still on its way.
    const std::vector<std::uint8_t> sync{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '9', '9', 0xF7};
    ASSERT_TRUE(desk.send(sync));
    ASSERT_TRUE(test::waitUntil([&] { return cues.liveCues().last().cueNumber == 99; }));

    // Moved on only after cue 99 was stored at 4.0; moved earlier, the cue could carry 6.0 as well
    // and the 2.0 expected below would shrink to 0.
    state.recordingTimestamp = 6.0;
    // Note-on on the first channel, note 60, velocity 100; 60 is the default first note, so the
    // first lighting quick note is expected.
    const std::vector<std::uint8_t> noteOn{0x90, 60, 100};
    ASSERT_TRUE(desk.send(noteOn));
    ASSERT_TRUE(test::waitUntil([&] { return !cues.liveNotes().isEmpty(); }));
    const NoteEvent& added = cues.liveNotes().first();
    EXPECT_EQ(added.text, defaultQuickNotes(NoteCategory::lighting).first());
    EXPECT_EQ(added.lastLXCueLabel, std::optional<QString>(QStringLiteral("99")));
    EXPECT_DOUBLE_EQ(added.timeSinceLastLXCue.value_or(-1), 2.0);
}

}  // namespace

}  // namespace AppMIDIShowLinksTest_cpp
}  // namespace corvallet
