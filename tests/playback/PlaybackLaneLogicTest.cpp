// The playback screen's side panel decisions without widgets: how each cue
// lane is set up and which fire action a row offers, the cuepoints lane's
// rows and rename, the live-notes access banner and the online training
// request's reports.
#include "playback/CuepointLaneModel.h"
#include "playback/LiveNotesAccessBanner.h"
#include "playback/OnlineTrainingRequest.h"
#include "playback/PlaybackCueLaneSetup.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace PlaybackLaneLogicTest_cpp {

using namespace corvallet;

namespace {

// Builds a cue with a fresh random id, so the id comparisons below tell apart two cues that share
// source and number. Fields not set here keep their defaults.
CueEvent laneCue(CueSource source, double time, double number = 1, std::optional<QString> text = std::nullopt)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.source = source;
    cue.videoTimestamp = time;
    cue.cueNumber = number;
    // The text is separate from the number: a QLab cue can carry number 0 and still count as
    // numbered through its text, which the numbered-only filter below relies on.
    cue.cueNumberText = text;
    return cue;
}

// Builds a cuepoint note. Leaving the anchor out is not the same as asking for video: in the lane
// test an unset anchor is placed by timecode, just like MarkerAnchor::ltc.
NoteEvent cuepoint(const QString& name, double time, const QString& timecode,
                   std::optional<MarkerAnchor> anchor = std::nullopt, std::optional<double> fade = std::nullopt)
{
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = name;
    note.videoTimestamp = time;
    note.ltcTimecode = timecode;
    note.isMarker = true;
    // The kind decides whether the cuepoints lane lists the note; the lane test overrides this
    // field on one note to see it left out.
    note.markerKind = MarkerKind::cuepoint;
    note.anchorMode = anchor;
    note.fadeSeconds = fade;
    return note;
}

using Fire = PlaybackCueLaneSetup::Fire;

}  // namespace

// ---- Cue lanes ---------------------------------------------------------------------------

struct LaneFireCase {
    // Becomes the test's name suffix, so it must be unique in the table and hold only letters,
    // digits or underscores, as GoogleTest requires.
    const char* name;
    PlaybackCueLane lane;
    CueSource source;
    bool consoleOut;
    bool qlabConnected;
    Fire expected;
};

class CueLaneFire : public ::testing::TestWithParam<LaneFireCase> {};

// Sets just the lane and the two link flags and leaves the other inputs at their defaults, so a
// row's result can come only from those and the cue's source.
TEST_P(CueLaneFire, ARowOffersTheOneActionItsSourceAndTheLinksAllow)
{
    const LaneFireCase& c = GetParam();
    PlaybackCueLaneSetup::Inputs in;
    in.lane = c.lane;
    in.consoleOutEnabled = c.consoleOut;
    in.qlabAnyLinkConnected = c.qlabConnected;
    const PlaybackCueLaneSetup setup = PlaybackCueLaneSetup::of(in);
    // The cue is not among the inputs' cues: fireFor judges the cue it is handed and does not need
    // it to be listed in the lane.
    EXPECT_EQ(setup.fireFor(laneCue(c.source, 1)), c.expected);
}

// Rows come in contrasting pairs. LxQLabUnlinked has the console on and still expects none, so one
// link never stands in for the other; LxEosConsoleOff is the reverse. The rows expecting none for
// a lane or source that cannot fire have both flags on, so the refusal cannot come from a missing
// link. Millumin, Pixera and disguise have both off and still fire, as they depend on neither.
INSTANTIATE_TEST_SUITE_P(
    Table, CueLaneFire,
    ::testing::Values(
        LaneFireCase{"LxEosConsoleOn", PlaybackCueLane::lx, CueSource::eos, true, false, Fire::consoleGo},
        LaneFireCase{"LxEosConsoleOff", PlaybackCueLane::lx, CueSource::eos, false, true, Fire::none},
        LaneFireCase{"LxMa3ConsoleOn", PlaybackCueLane::lx, CueSource::grandMA3, true, false, Fire::consoleGo},
        LaneFireCase{"LxUnknownConsoleOn", PlaybackCueLane::lx, CueSource::unknown, true, false, Fire::consoleGo},
        LaneFireCase{"LxQLabLinked", PlaybackCueLane::lx, CueSource::qlab, false, true, Fire::qlab},
        LaneFireCase{"LxQLabUnlinked", PlaybackCueLane::lx, CueSource::qlab, true, false, Fire::none},
        LaneFireCase{"MediaQLabLinked", PlaybackCueLane::media, CueSource::qlab, false, true, Fire::qlabByNumber},
        LaneFireCase{"MediaQLabUnlinked", PlaybackCueLane::media, CueSource::qlab, false, false, Fire::none},
        LaneFireCase{"MediaMillumin", PlaybackCueLane::media, CueSource::millumin, false, false, Fire::millumin},
        LaneFireCase{"MediaPixera", PlaybackCueLane::media, CueSource::pixera, false, false, Fire::pixera},
        LaneFireCase{"MediaDisguise", PlaybackCueLane::media, CueSource::disguise, false, false, Fire::disguise},
        LaneFireCase{"MediaServerNeverFires", PlaybackCueLane::media, CueSource::mediaServer, true, true, Fire::none},
        LaneFireCase{"MediaLightingNotHere", PlaybackCueLane::media, CueSource::eos, true, true, Fire::none},
        LaneFireCase{"AudioNeverFires", PlaybackCueLane::audio, CueSource::audioConsole, true, true, Fire::none},
        LaneFireCase{"TheatreMixNeverFires", PlaybackCueLane::audio, CueSource::theatreMix, true, true, Fire::none},
        LaneFireCase{"FlyNeverFires", PlaybackCueLane::fly, CueSource::automation, true, true, Fire::none},
        LaneFireCase{"PsnNeverFires", PlaybackCueLane::fly, CueSource::psn, true, true, Fire::none},
        LaneFireCase{"FlyMilluminNotHere", PlaybackCueLane::fly, CueSource::millumin, true, true, Fire::none}),
    [](const ::testing::TestParamInfo<LaneFireCase>& info) { return std::string(info.param.name); });

// One Inputs value is reused and only its lane is switched, so differences between the setups come
// from the lane. The last block then changes two flags and compares again.
TEST(CueLaneSetup, EachLaneListsItsCuesFollowsItsActiveCueAndOffersItsExtras)
{
    // Loaded first but later in time (5 s against 2 s for lx2), so load order and time order give
    // different first rows.
    const CueEvent lx1 = laneCue(CueSource::eos, 5, 1);
    const CueEvent lx2 = laneCue(CueSource::eos, 2, 2);
    // Both QLab cues have number 0 and differ in the text, so the filter must look at the text
    // too: this one is dropped and qlabFive stays.
    const CueEvent qlabBlank = laneCue(CueSource::qlab, 3, 0);
    const CueEvent qlabFive = laneCue(CueSource::qlab, 4, 0, QStringLiteral("5"));
    const CueEvent fly2 = laneCue(CueSource::automation, 9, 2);
    const CueEvent fly1 = laneCue(CueSource::psn, 1, 1);
    const CueEvent sound = laneCue(CueSource::audioConsole, 7, 3);
    PlaybackCueLaneSetup::Inputs in;
    in.loadedCues = {lx1, lx2};
    // Deliberately mixed and out of time order: fly2 at 9 s stands before fly1 at 1 s, so the fly
    // lane passes only if it sorts, and each lane has foreign cues to leave out.
    in.cues = {lx1, qlabBlank, lx2, fly2, qlabFive, fly1, sound};
    in.qlabNumberedOnly = true;
    in.sourceAvailable = true;
    in.playbackReady = true;
    in.followShowEnabled = true;
    in.revision = QUuid::createUuid();
    // Each lane gets a different active cue, so a scroll target taken from the wrong field shows
    // up as the wrong id.
    in.activeCueID = lx2.id;
    in.activeMediaCueID = qlabFive.id;
    in.activeFlyCueID = fly1.id;
    in.activeAudioCueID = sound.id;

    in.lane = PlaybackCueLane::lx;
    // Not const, unlike the other setups: it is computed again at the end once the flags have
    // changed.
    PlaybackCueLaneSetup lx = PlaybackCueLaneSetup::of(in);
    // An ASSERT, because the lines after it index the list and a short list would be read out of
    // range.
    ASSERT_EQ(lx.cues.size(), 2);
    EXPECT_EQ(lx.cues[0].id, lx1.id);  // as loaded, not by time
    EXPECT_EQ(lx.scrollTargetID, lx2.id);
    EXPECT_TRUE(lx.offersWaveformRebuild);
    EXPECT_TRUE(lx.showsQLabProgress);
    EXPECT_TRUE(lx.canExportCues);
    EXPECT_TRUE(lx.isFollowingShow);
    EXPECT_EQ(lx.revision, in.revision);

    in.lane = PlaybackCueLane::media;
    const PlaybackCueLaneSetup media = PlaybackCueLaneSetup::of(in);
    // Numbered only: the QLab cue numbered 0 with no text goes, "5" stays.
    ASSERT_EQ(media.cues.size(), 1);
    EXPECT_EQ(media.cues[0].id, qlabFive.id);
    EXPECT_EQ(media.scrollTargetID, qlabFive.id);
    EXPECT_FALSE(media.offersWaveformRebuild);

    in.lane = PlaybackCueLane::fly;
    const PlaybackCueLaneSetup fly = PlaybackCueLaneSetup::of(in);
    ASSERT_EQ(fly.cues.size(), 2);
    EXPECT_EQ(fly.cues[0].id, fly1.id);  // by time
    EXPECT_EQ(fly.scrollTargetID, fly1.id);
    EXPECT_FALSE(fly.showsQLabProgress);

    in.lane = PlaybackCueLane::audio;
    EXPECT_EQ(PlaybackCueLaneSetup::of(in).scrollTargetID, sound.id);

    // A missing file: no clip export; not ready: no waveform rebuild.
    in.lane = PlaybackCueLane::lx;
    in.sourceAvailable = false;
    in.playbackReady = false;
    lx = PlaybackCueLaneSetup::of(in);
    EXPECT_FALSE(lx.canExportCues);
    EXPECT_FALSE(lx.offersWaveformRebuild);
    // Equal inputs give equal setups (an unchanged panel is not rebuilt).
    EXPECT_EQ(PlaybackCueLaneSetup::of(in), lx);
}

// ---- Cuepoints lane ----------------------------------------------------------------------

TEST(CuepointLane, PlacedRowsAreNumberedByTimeAndTheOthersListedApart)
{
    // The take ran timecode 01:00:00:00 from video time 10 for 100 s.
    const auto mapped = [](const NoteEvent& note) -> std::optional<double> {
        // A video-anchored note keeps its stored time and its timecode is ignored; every other
        // note, including one without an anchor, goes through the table.
        if (note.anchorMode == MarkerAnchor::video)
            return note.videoTimestamp;
        // Each entry is the offset into the timecode run plus the 10 s start: 01:00:05:00 is 5 s
        // in, so 10 + 5 = 15.
        static const QHash<QString, double> table{{QStringLiteral("01:00:30:00"), 40},
                                                  {QStringLiteral("01:00:05:00"), 15},
                                                  {QStringLiteral("01:00:20:00"), 30}};
        // The explicit check matters because QHash::value returns 0 for a missing key, which would
        // look like a real position at the start of the video.
        if (!table.contains(note.ltcTimecode))
            return std::nullopt;
        return table.value(note.ltcTimecode);
    };
    // Stored at 1 s but mapped to 40 s, so sorting by stored time would wrongly put it ahead of
    // the other placed rows.
    const NoteEvent late = cuepoint(QStringLiteral("Late"), 1, QStringLiteral("01:00:30:00"), MarkerAnchor::ltc, 3.0);
    const NoteEvent early = cuepoint(QString(), 2, QStringLiteral("01:00:05:00"), std::nullopt, 1.5);
    // Its timecode is not in the table, so it can be placed only through its video anchor.
    const NoteEvent video = cuepoint(QStringLiteral("Video"), 30, QStringLiteral("02:02:03:00"), MarkerAnchor::video);
    // Maps to 30 s, the same as the video cuepoint. The stored times break the tie: 30 comes
    // before 31.
    const NoteEvent sameTime = cuepoint(QStringLiteral("Same"), 31, QStringLiteral("01:00:20:00"));
    // 01:02:03:00 is 123 s after the run began, beyond its 100 s, so the mapping has no answer for
    // it.
    const NoteEvent outside = cuepoint(QStringLiteral("Outside"), 3, QStringLiteral("01:02:03:00"));
    // Has no timecode to look up. Its stored time of 0.5 s sorts it ahead of the outside one at 3
    // s.
    const NoteEvent blank = cuepoint(QStringLiteral("Blank"), 0.5, QString());
    // Its timecode can be mapped, so nothing but its kind keeps it out of the rows.
    NoteEvent marker = cuepoint(QStringLiteral("Marker"), 4, QStringLiteral("01:00:05:00"));
    marker.markerKind = MarkerKind::marker;

    const CuepointLaneModel::Rows rows =
        CuepointLaneModel::rows({late, early, video, sameTime, outside, blank, marker}, mapped);
    // Seven notes go in and six are counted: four placed and two not in the recording. The plain
    // marker appears in neither list.
    EXPECT_EQ(rows.count(), 6);
    ASSERT_EQ(rows.placed.size(), 4);
    // 15 (early), 30 (video at 30, then the timecode one at 30: by stored time), 40 (late).
    EXPECT_EQ(rows.placed[0].note.id, early.id);
    EXPECT_EQ(rows.placed[1].note.id, video.id);
    EXPECT_EQ(rows.placed[2].note.id, sameTime.id);
    EXPECT_EQ(rows.placed[3].note.id, late.id);
    EXPECT_EQ(rows.placed[0].number, QStringLiteral("1"));
    EXPECT_EQ(rows.placed[3].number, QStringLiteral("4"));
    // The row's time is the mapped one, 40, not the 1 stored in the note; it is the value a seek
    // would need.
    EXPECT_EQ(*rows.placed[3].time, 40);
    EXPECT_EQ(rows.placed[0].name, QStringLiteral("Unnamed"));
    // The placeholder name comes with a flag, so a caller need not compare the text to know that
    // the note has no name.
    EXPECT_TRUE(rows.placed[0].unnamed);
    EXPECT_EQ(rows.placed[0].fadeText, QStringLiteral("fade 1.5s"));
    EXPECT_EQ(rows.placed[3].fadeText, QStringLiteral("fade 3s"));
    // No fade gives an empty text, whereas a fade of 0 is written out as "fade 0s".
    EXPECT_EQ(rows.placed[1].fadeText, QString());
    // Not in this recording: by stored time, unnumbered, no seek time.
    ASSERT_EQ(rows.notInRecording.size(), 2);
    EXPECT_EQ(rows.notInRecording[0].note.id, blank.id);
    EXPECT_EQ(rows.notInRecording[1].note.id, outside.id);
    EXPECT_EQ(rows.notInRecording[0].number, QStringLiteral("\u2013"));
    EXPECT_EQ(rows.notInRecording[0].timecode, QStringLiteral("--:--:--:--"));
    EXPECT_EQ(rows.notInRecording[1].timecode, QStringLiteral("01:02:03:00"));

    EXPECT_EQ(CuepointLaneModel::rows({}, mapped).count(), 0);
}

// Whole seconds lose their decimal point and fractions keep just the digits they need: 3.0 gives
// "3", 12.125 keeps all three decimals. The fractions used are exact in binary, so no rounding
// blurs the expected text.
TEST(CuepointLane, FadesAreWrittenAsWholeNumbersOrAsShortDecimals)
{
    const QList<std::pair<std::optional<double>, QString>> table{
        {3.0, QStringLiteral("fade 3s")},      {0.25, QStringLiteral("fade 0.25s")}, {2.0, QStringLiteral("fade 2s")},
        {1.5, QStringLiteral("fade 1.5s")},    {0.0, QStringLiteral("fade 0s")},     {std::nullopt, QString()},
        {12.125, QStringLiteral("fade 12.125s")}};
    for (const auto& [fade, text] : table)
        EXPECT_EQ(CuepointLaneModel::fadeText(fade), text);
}

// A single model runs through the whole test, so each step starts from the state the previous one
// left behind.
TEST(CuepointLane, ARenameCommitsOnlyAChangedTrimmedNameAndBlocksSeeksWhileOpen)
{
    CuepointLaneModel model;
    const NoteEvent a = cuepoint(QStringLiteral("Top of show"), 1, QStringLiteral("01:00:00:00"));
    const NoteEvent b = cuepoint(QStringLiteral("Blackout"), 2, QStringLiteral("01:00:01:00"));
    CuepointLaneModel::Row placed;
    // Having a time is what makes a row seekable; the other row is left without one and must
    // refuse the click even with no rename open.
    placed.time = 1;
    CuepointLaneModel::Row unplaced;
    EXPECT_TRUE(model.clickSeeks(placed));
    EXPECT_FALSE(model.clickSeeks(unplaced));

    // Starting a rename loads the note's current name as the text to edit and turns off seeking,
    // even for a row that has a time.
    model.beginRename(a);
    EXPECT_EQ(model.renamingCuepoint(), a.id);
    EXPECT_EQ(model.renamingText(), QStringLiteral("Top of show"));
    EXPECT_FALSE(model.clickSeeks(placed));
    // Moving to another row drops the first without saving.
    model.setRenamingText(QStringLiteral("half typed"));
    model.beginRename(b);
    EXPECT_EQ(model.renamingCuepoint(), b.id);
    EXPECT_EQ(model.renamingText(), QStringLiteral("Blackout"));

    // Unchanged after trimming: nothing to store.
    model.setRenamingText(QStringLiteral("  Blackout\n"));
    // Trimming gives "Blackout", equal to the note's own name, so there is nothing to return. The
    // rename still closes, as the next line checks.
    EXPECT_EQ(model.commitRename(b), std::nullopt);
    EXPECT_EQ(model.renamingCuepoint(), std::nullopt);

    model.beginRename(b);
    model.setRenamingText(QStringLiteral(" Dead black \t"));
    // Only the ends are trimmed; the space between the words stays.
    EXPECT_EQ(model.commitRename(b), QStringLiteral("Dead black"));
    // A blank name is handed on (the cue manager keeps the old name).
    model.beginRename(b);
    model.setRenamingText(QStringLiteral("   "));
    // An empty string is not the same as nullopt here: the optional holds a value, so the caller
    // does receive the blank name and has to deal with it.
    EXPECT_EQ(model.commitRename(b), QString());
    // Escape: idle, the text kept until the next rename starts.
    model.beginRename(a);
    model.setRenamingText(QStringLiteral("draft"));
    model.cancelRename();
    EXPECT_EQ(model.renamingCuepoint(), std::nullopt);
    EXPECT_EQ(model.renamingText(), QStringLiteral("draft"));
    // A cuepoint deleted meanwhile: nothing to store.
    model.beginRename(a);
    model.setRenamingText(QStringLiteral("New"));
    // The commit takes the note as it is at that moment, not as it was when the rename began.
    // Nullopt stands for a note that is gone, and the typed "New" is dropped.
    EXPECT_EQ(model.commitRename(std::nullopt), std::nullopt);
}

// ---- Live-notes access banner ------------------------------------------------------------

TEST(LiveNotesAccessBanner, ShowsOnlyForTheOpenTakesRefusedShow)
{
    // Starts with every condition met, then breaks them one at a time, putting back what a later
    // check needs so that each refusal has a single cause.
    LiveNotesAccessBanner::Inputs in;
    in.denial = CloudAccessDenial{QStringLiteral("ABC123"), 403, 4};
    in.hasMetadata = true;
    in.showCode = QStringLiteral("ABC123");
    EXPECT_TRUE(LiveNotesAccessBanner::shows(in, false));
    // The inputs are unchanged; the second argument alone hides the banner.
    EXPECT_FALSE(LiveNotesAccessBanner::shows(in, true));
    in.showCode = QStringLiteral("abc123");  // character for character
    EXPECT_FALSE(LiveNotesAccessBanner::shows(in, false));
    in.showCode.reset();
    EXPECT_FALSE(LiveNotesAccessBanner::shows(in, false));
    in.showCode = QStringLiteral("ABC123");
    in.hasMetadata = false;
    EXPECT_FALSE(LiveNotesAccessBanner::shows(in, false));
    in.hasMetadata = true;
    // Both codes are now empty and would compare equal, yet the banner stays hidden: an empty code
    // never counts as a match.
    in.denial->code.clear();
    in.showCode = QString();
    EXPECT_FALSE(LiveNotesAccessBanner::shows(in, false));
    in.denial.reset();
    EXPECT_FALSE(LiveNotesAccessBanner::shows(in, false));
}

// One account state with the texts it must give. The strings are UTF-8 because of the curly
// quotes, so they are read with fromUtf8.
struct BannerCase {
    bool signedIn;
    int status;
    int notes;
    const char* show;
    const char* message;
    const char* action;
};

// Signed in, a show name chooses the wording, the note count adds the number, and status 401
// changes the action to "Sign in" while the message keeps its form. Signed out, the action is
// "Sign in" whatever the status, and a count above 0 takes precedence over the show name. The
// count also switches between "1 cloud note" and "2 cloud notes".
TEST(LiveNotesAccessBanner, MessagesAndTheirActionByAccountCountAndShowName)
{
    const QList<BannerCase> table{
        {true, 403, 0, "", "This recording links to a cloud show you don't have access to.", "Request access"},
        {true, 403, 0, "Hamlet",
         "\u201CHamlet\u201D has live cloud notes you don't have access to. The notes saved in this file still show.",
         "Request access"},
        {true, 403, 1, "Hamlet",
         "\u201CHamlet\u201D has 1 cloud note you don't have access to yet, request access to view them. The notes "
         "saved in this file still show.",
         "Request access"},
        {true, 401, 7, "Hamlet",
         "\u201CHamlet\u201D has 7 cloud notes you don't have access to yet, request access to view them. The notes "
         "saved in this file still show.",
         "Sign in"},
        {false, 403, 0, "", "Sign in to see this show's cloud notes.", "Sign in"},
        {false, 403, 0, "Hamlet", "Sign in to see \u201CHamlet\u201D's cloud notes.", "Sign in"},
        {false, 401, 1, "Hamlet", "This recording has 1 cloud note, sign in to view them.", "Sign in"},
        {false, 403, 2, "", "This recording has 2 cloud notes, sign in to view them.", "Sign in"},
    };
    for (const BannerCase& c : table) {
        // A new banner for each row, so no answer or running request from an earlier row can
        // replace the message.
        LiveNotesAccessBanner banner;
        LiveNotesAccessBanner::Inputs in;
        in.denial = CloudAccessDenial{QStringLiteral("X"), c.status, c.notes};
        in.signedIn = c.signedIn;
        in.showName = QString::fromUtf8(c.show);
        EXPECT_EQ(banner.message(in), QString::fromUtf8(c.message)) << c.message;
        EXPECT_EQ(banner.actionTitle(in), QString::fromUtf8(c.action)) << c.message;
    }
}

// Follows one banner through start, answer, dismissal and a change of recording, with the inputs
// fixed, so every change in what it shows comes from its own state.
TEST(LiveNotesAccessBanner, ARequestShowsItsAnswerInsteadOfTheButtonUntilAnotherRecordingOpens)
{
    LiveNotesAccessBanner banner;
    LiveNotesAccessBanner::Inputs in;
    in.denial = CloudAccessDenial{QStringLiteral("X"), 403, 2};
    in.signedIn = true;
    in.showName = QStringLiteral("Hamlet");
    banner.requestStarted();
    EXPECT_EQ(banner.actionTitle(in), QStringLiteral("Requesting\u2026"));
    EXPECT_FALSE(banner.actionEnabled());
    banner.requestAnswered(QStringLiteral("Couldn't reach the show."));
    EXPECT_EQ(banner.message(in), QStringLiteral("Couldn't reach the show."));
    // Once answered there is no action and its title is empty. The enabled flag is true again
    // because it follows the running request, not whether there is a button to press.
    EXPECT_EQ(banner.action(in), LiveNotesAccessBanner::Action::none);
    EXPECT_EQ(banner.actionTitle(in), QString());
    EXPECT_TRUE(banner.actionEnabled());
    banner.dismiss();
    EXPECT_TRUE(banner.dismissed());
    // Switching clears both the dismissal and the stored answer, so the same inputs offer the
    // request again.
    banner.recordingSwitched();
    EXPECT_FALSE(banner.dismissed());
    EXPECT_EQ(banner.answer(), std::nullopt);
    EXPECT_EQ(banner.action(in), LiveNotesAccessBanner::Action::requestAccess);
    // A request still running when the recording switched lands afterwards.
    banner.requestStarted();
    banner.recordingSwitched();
    // A switch does not end a running request. It stays marked as running, and its answer is still
    // shown when it arrives with another recording open.
    EXPECT_TRUE(banner.requesting());
    banner.requestAnswered(QStringLiteral("Request sent. The show owner will get an email to approve you."));
    EXPECT_EQ(banner.message(in), QStringLiteral("Request sent. The show owner will get an email to approve you."));
}

// ---- Online training ---------------------------------------------------------------------

TEST(OnlineTrainingRequest, ReportsEachOutcomeAfterTheEnablingLineAndReadsTheTimingWhenAsked)
{
    // The hooks capture these locals by reference, so the test can change what they return between
    // calls. They are declared before the request and therefore outlive it.
    std::optional<QUrl> loaded;
    double startCue = 1;
    QList<OnlineTrainingRequest::Timing> timings;
    QList<std::optional<QString>> tokens;
    // Keeps the completion callback, so the test decides when the answer arrives and can look at
    // the state in between.
    std::function<void(OnlineTrainingRequest::Result)> pending;
    OnlineTrainingRequest::Hooks hooks;
    hooks.loadedURL = [&] { return loaded; };
    hooks.timing = [&] {
        OnlineTrainingRequest::Timing timing;
        timing.showStartCue = startCue;
        timing.showEndCue = 99;
        return timing;
    };
    hooks.accessToken = [&]() -> std::optional<QString> { return QStringLiteral("token"); };
    // Stands in for the service: it records copies of the token and timing it was given and
    // answers nothing by itself.
    hooks.mint = [&](const QUrl&, const std::optional<QString>& token, const OnlineTrainingRequest::Timing& timing,
                     std::function<void(OnlineTrainingRequest::Result)> done) {
        tokens.append(token);
        timings.append(timing);
        pending = std::move(done);
    };
    OnlineTrainingRequest request(hooks);
    QSignalSpy toasts(&request, &OnlineTrainingRequest::toast);

    request.enableOnlineTraining();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.takeFirst().at(0).toString(), QStringLiteral("Open a recording first."));
    // With no recording loaded the request stops at the toast and never reaches the mint hook.
    EXPECT_TRUE(timings.isEmpty());

    using O = OnlineTrainingRequest::Outcome;
    // The first three outcomes have fixed texts and carry no message; a failure shows the message
    // that came with it, word for word.
    const QList<std::pair<OnlineTrainingRequest::Result, QString>> table{
        {{O::enabled, {}}, QStringLiteral("Online training enabled for this recording.")},
        {{O::alreadyEnabled, {}}, QStringLiteral("Online training is already enabled for this recording.")},
        {{O::noCues, {}}, QStringLiteral("This recording has no cues to train against.")},
        {{O::failed, QStringLiteral("Service says no.")}, QStringLiteral("Service says no.")},
    };
    loaded = QUrl::fromLocalFile(QStringLiteral("/tmp/take.mp4"));
    for (const auto& [result, text] : table) {
        request.enableOnlineTraining();
        ASSERT_EQ(toasts.size(), 1);
        // takeFirst also empties the spy, so each size check of 1 counts only the toasts sent
        // since the previous one.
        EXPECT_EQ(toasts.takeFirst().at(0).toString(), QStringLiteral("Enabling online training\u2026"));
        // The timing is read at the request: a later edit does not reach it.
        startCue = 2;
        // Calling an empty std::function throws, so the test stops here if the request never
        // reached the mint hook.
        ASSERT_TRUE(pending);
        pending(result);
        ASSERT_EQ(toasts.size(), 1);
        EXPECT_EQ(toasts.takeFirst().at(0).toString(), text);
        // Put back so that the next round's request reads 1 again; the check after the loop looks
        // at the last timing recorded.
        startCue = 1;
    }
    EXPECT_EQ(timings.last().showStartCue, 1);
    EXPECT_EQ(timings.last().showEndCue, 99);
    EXPECT_EQ(tokens.last(), QStringLiteral("token"));
    // Asked of the static text function directly, without running a request, and only the start of
    // the sentence is fixed.
    EXPECT_TRUE(OnlineTrainingRequest::outcomeText({O::notSignedIn, {}}).startsWith(QStringLiteral("Sign in")));
}

}  // namespace PlaybackLaneLogicTest_cpp
