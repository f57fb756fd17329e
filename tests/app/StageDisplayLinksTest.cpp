// The stage display server's links, as far as this computer's side goes: the
// show phase it sets, operator messages kept with the take and drawn on the
// NDI picture, and the page the live display window opens.

#include "WiredApp.h"

#include "app/links/StageDisplayLinks.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace StageDisplayLinksTest_cpp {

namespace {

using test::WiredApp;

TEST(StageDisplayLinks, TheLiveDisplayPageAddress)
{
    struct Case {
        std::uint32_t display;
        bool enabled;
        std::uint16_t port;
        const char* pin;
        const char* host;
        std::optional<QString> url;  // none: the window closes
    };
    const Case cases[] = {
        {2, true, 8080, "", "", QStringLiteral("http://127.0.0.1:8080/?kind=direct&display=2")},
        {2, true, 8080, "12 34", "", QStringLiteral("http://127.0.0.1:8080/?pin=12%2034&kind=direct&display=2")},
        {7, true, 9000, "", "  stage.local \n", QStringLiteral("http://stage.local:9000/?kind=direct&display=7")},
        // A PIN cannot add to the query or cut it short.
        {3, true, 8080, "1&kind=x#", "", QStringLiteral("http://127.0.0.1:8080/?pin=1%26kind%3Dx%23&kind=direct&display=3")},
        {0, true, 8080, "", "", std::nullopt},
        {2, false, 8080, "", "", std::nullopt},
        {2, true, 8080, "", "bad host/with spaces", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto url = StageDisplayLinks::liveDisplayURL(c.display, c.enabled, c.port, QString::fromUtf8(c.pin),
                                                           QString::fromUtf8(c.host));
        // An ASSERT, because the comparison below dereferences the expected URL: once this passes,
        // a returned URL means there is an expected one too.
        ASSERT_EQ(url.has_value(), c.url.has_value()) << c.display << " " << c.host;
        if (url) {
            // Fully encoded, since the default form of QUrl::toString would show the %20 in the
            // PIN as a plain space and hide whether it was escaped.
            EXPECT_EQ(url->toString(QUrl::FullyEncoded), *c.url);
        }
    }
}

TEST(StageDisplayLinks, TheOperatorMessageOnTheNDIPicture)
{
    // Empty text means no message, even with a colour given and flashing on.
    EXPECT_EQ(StageDisplayLinks::ndiMessage(QString(), QStringLiteral("#ff0000"), true), std::nullopt);
    const auto message = StageDisplayLinks::ndiMessage(QStringLiteral("Hold"), QStringLiteral("#ff0000"), true);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text, QStringLiteral("Hold"));
    EXPECT_EQ(message->colorHex, QStringLiteral("#ff0000"));
    EXPECT_TRUE(message->flashes);
}

// GoogleTest builds a new fixture for each test, so a phase, note or cue left by one test is not
// seen by the next. Both accessors go through the managers of the same wired app, so state and
// cues belong together.
class StageDisplayTakeTest : public testing::Test {
protected:
    AppState& state() { return app.managers->appState(); }
    CueManager& cues() { return app.managers->cueManager(); }
    WiredApp app;
};

TEST_F(StageDisplayTakeTest, TheShowPhaseFromTheServerIsTheManualPhase)
{
    const ShowPhase act = ShowPhase::act(2, QDateTime::currentDateTimeUtc());
    StageDisplayLinks::applyShowPhase(state(), act);
    EXPECT_EQ(state().oscManualShowPhase(), std::optional<ShowPhase>(act));
    // An empty phase clears the manual one set above; it does not leave the last phase standing.
    StageDisplayLinks::applyShowPhase(state(), std::nullopt);
    EXPECT_FALSE(state().oscManualShowPhase());
}

TEST_F(StageDisplayTakeTest, AnOperatorMessageIsANoteAndAShowEventOfTheTake)
{
    // No take has begun and nothing is recording, so the message is refused: no id comes back and
    // no note is added.
    EXPECT_FALSE(StageDisplayLinks::recordOperatorMessage(state(), cues(), QStringLiteral("Not kept")));
    EXPECT_TRUE(cues().liveNotes().isEmpty());

    cues().beginTake(SidecarData{}, app.folder + QStringLiteral("/take.recovery.json"), QStringLiteral("01:00:00:00"));
    state().setRecording(true);
    state().recordingTimestamp = 3.0;
    // An empty timecode stands for no signal, which is what leaves ltcTimecode empty on the note
    // below.
    state().timecodeClock().setCurrentLTC(QString());
    ASSERT_TRUE(StageDisplayLinks::recordOperatorMessage(state(), cues(), QStringLiteral("Early")));
    // No lighting cue has been added to the take yet, so there is neither a time since the last
    // one nor a label to keep.
    EXPECT_FALSE(cues().liveNotes().last().timeSinceLastLXCue);
    EXPECT_FALSE(cues().liveNotes().last().lastLXCueLabel);
    // Without timecode the note still has its time, as a note from the sheet
    // has: the take's time and the date and time it was sent.
    EXPECT_TRUE(cues().liveNotes().last().ltcTimecode.isEmpty());
    // The take time of 3.0 s shows as 0:03.00. What follows the dot is the current date and time,
    // so only the start of the text can be fixed here.
    EXPECT_TRUE(cues().liveNotes().last().displayTimecode().startsWith(QStringLiteral("0:03.00 \u00B7 ")))
        << cues().liveNotes().last().displayTimecode().toStdString();
    // The prefix checked above is exactly 10 characters long, so a greater size proves that
    // something comes after it.
    EXPECT_GT(cues().liveNotes().last().displayTimecode().size(), 10);

    // Cue 7 sits at 5.0 s of the take and gives the next message something to be measured from.
    cues().addCue({.cue = makeLXCue(1, 7, QString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt),
                   .timecode = QStringLiteral("01:00:05:00"), .source = CueSource::eos, .videoTime = 5.0});
    state().recordingTimestamp = 17.5;
    state().timecodeClock().setCurrentLTC(QStringLiteral("01:00:17:12"));
    state().setCurrentWallClock(QStringLiteral("19:42:07"));
    // Counted just before the call, so events the take already holds do not affect the check for
    // one new event.
    const qsizetype eventsBefore = cues().liveShowEvents().size();
    const std::optional<QUuid> id = StageDisplayLinks::recordOperatorMessage(state(), cues(), QStringLiteral("Standby"));
    ASSERT_TRUE(id);
    const NoteEvent& note = cues().liveNotes().last();
    EXPECT_EQ(note.id, *id);
    EXPECT_EQ(note.text, QStringLiteral("Standby"));
    EXPECT_EQ(note.category, NoteCategory::general);
    EXPECT_EQ(note.author, std::optional<QString>(QStringLiteral("Stage Display")));
    // 17.5 s of the take less the cue's 5.0 s gives 12.5. The fallback of -1 turns a missing value
    // into a plain mismatch.
    EXPECT_DOUBLE_EQ(note.timeSinceLastLXCue.value_or(-1), 12.5);
    EXPECT_EQ(note.lastLXCueLabel, std::optional<QString>(QStringLiteral("7")));
    // Built from the take time, 17.5 s as 0:17.50, and the wall clock text set above.
    EXPECT_EQ(note.lockedTime, QStringLiteral("0:17.50 \u00B7 19:42:07"));
    EXPECT_EQ(note.ltcTimecode, QStringLiteral("01:00:17:12"));
    // The note's id is also entered among those created on this machine, which a note added to the
    // list alone would not show.
    EXPECT_TRUE(cues().notesCreatedOnThisMac.contains(*id));

    ASSERT_EQ(cues().liveShowEvents().size(), eventsBefore + 1);
    const ShowEvent& event = cues().liveShowEvents().last();
    EXPECT_EQ(event.source, QStringLiteral("Stage Display"));
    EXPECT_EQ(event.title, QStringLiteral("Operator message"));
    // The event puts the text in curly quotes, while the note keeps it bare.
    EXPECT_EQ(event.detail, QStringLiteral("\u201CStandby\u201D"));
    // Note and event carry the same moment: the take time and timecode that were current when the
    // message was recorded.
    EXPECT_DOUBLE_EQ(event.videoTimestamp, 17.5);
    EXPECT_EQ(event.ltcTimecode, QStringLiteral("01:00:17:12"));
}

}  // namespace

}  // namespace StageDisplayLinksTest_cpp
}  // namespace corvallet
