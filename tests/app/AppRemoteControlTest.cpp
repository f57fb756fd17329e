// The remote commands in the running application: what each one does to the
// managers and which line it leaves, as tables; the playback engine, the
// time-shift buffer and the stage display server as recording stand-ins; and
// record and stop sent by liblo's oscsend to the remote-control input.
#include "LiveTakeCapture.h"

#include "app/live/AppLiveScreen.h"
#include "app/links/RemoteCommandActions.h"
#include "app/links/RemoteCommandNeighbours.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "library/ExtraLibraryFiles.h"
#include "log/AppLogManager.h"
#include "log/AppNotifications.h"
#include "model/SessionRecord.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "project/ProjectManager.h"
#include "support/BackgroundWork.h"
#include "support/TestSupport.h"
#include "timecode/NetworkTimecodeManager.h"
#include "timecode/TimecodeRecordTrigger.h"
#include "support/JackDummyServer.h"
#include "ui/live/LiveTakeController.h"
#include "WiredApp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QProcess>
#include <QTimeZone>
#include <QStandardPaths>
#include <QUdpSocket>

namespace AppRemoteControlTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

using Cmd = OSCControlCommand;
using C = OSCControlCommand::Case;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Records every call as one line.
struct RemoteTestPlayer final : RemotePlayer {
    QStringList calls;
    bool playing = false;
    std::optional<QUrl> loaded;
    double time = 0;
    std::optional<double> in, out;

    bool isPlaying() const override { return playing; }
    std::optional<QUrl> loadedURL() const override { return loaded; }
    double currentTime() const override { return time; }
    QString timecodeString(double seconds) const override { return s("TC@") + QString::number(seconds); }
    void play() override { calls << s("play"); }
    void pause() override { calls << s("pause"); }
    void skip(double seconds) override { calls << s("skip ") + QString::number(seconds); }
    void seek(double seconds, bool announce) override
    {
        calls << s("seek ") + QString::number(seconds) + (announce ? s(" announced") : QString());
    }
    bool checkSourceAvailable() override { return true; }
    void stepFrames(int frames) override { calls << s("step ") + QString::number(frames); }
    void jumpToNextCue(const QList<CueEvent>& cues) override { calls << s("next cue of %1").arg(cues.size()); }
    void jumpToPreviousCue(const QList<CueEvent>& cues) override
    {
        calls << s("previous cue of %1").arg(cues.size());
    }
    void jumpToNextNote(const QList<NoteEvent>&) override { calls << s("next note"); }
    void jumpToPreviousNote(const QList<NoteEvent>&) override { calls << s("previous note"); }
    void jumpToNextTimecodeSegment() override { calls << s("next segment"); }
    void jumpToPreviousTimecodeSegment() override { calls << s("previous segment"); }
    std::optional<double> loopIn() const override { return in; }
    std::optional<double> loopOut() const override { return out; }
    void setLoopIn(double t) override { calls << s("loop in ") + QString::number(t); }
    void setLoopOut(double t) override { calls << s("loop out ") + QString::number(t); }
    void toggleLoop() override { calls << s("toggle loop"); }
    void setLooping(bool on) override { calls << (on ? s("looping on") : s("looping off")); }
    void stopLooping() override { calls << s("looping off"); }
    void clearLoop() override { calls << s("clear loop"); }
};

struct RemoteTestTimeshift final : RemoteTimeshift {
    QStringList calls;
    std::optional<QString> refusal;
    std::optional<QString> beginScrub() override
    {
        calls << s("begin");
        return refusal;
    }
    void endScrub() override { calls << s("end"); }
    void scrubBy(double seconds) override { calls << s("scrub ") + QString::number(seconds); }
    void play() override { calls << s("play"); }
    void pause() override { calls << s("pause"); }
    void jumpToCue(int direction, const QList<CueEvent>&) override { calls << s("cue ") + QString::number(direction); }
};

struct RemoteTestStage final : RemoteStageDisplay {
    QStringList calls;
    bool masked = false;
    void clearOperatorMessage() override { calls << s("clear"); }
    void showOperatorMessage(const QString& text, const std::optional<QString>& color,
                             const std::optional<QDateTime>& expiry) override
    {
        calls << s("show %1 colour %2 expiry %3")
                     .arg(text, color.value_or(s("kept")),
                          expiry ? expiry->toString(Qt::ISODate) : s("none"));
    }
    void applyOperatorMessagePreset(const QString& id) override { calls << s("preset ") + id; }
    void toggleOperatorMessagePreset(const QString& id) override { calls << s("toggle preset ") + id; }
    bool outputMasked() const override { return masked; }
    void setOutputMasked(bool on) override
    {
        masked = on;
        calls << (on ? s("masked") : s("shown"));
    }
};

class AppRemoteControl : public ::testing::Test {
public:
    void SetUp() override
    {
        app = std::make_unique<WiredApp>();
        QObject::connect(&app->log, &AppLogManager::entryAdded, &context, [this](const AppLogEntry& e) {
            if (e.category == QLatin1String("osc"))
                lines.append(e.level + u' ' + e.message);
        });
        actions().setClock([] { return QDateTime(QDate(2026, 3, 14), QTime(19, 30), QTimeZone::utc()); });
        // As with the main window open: requests are raised at once.
        state().setViewsPresent([] { return true; });
    }
    void TearDown() override
    {
        actions().player = nullptr;
        actions().timeshift = nullptr;
        actions().stageDisplay = nullptr;
    }

    RemoteCommandActions& actions() { return app->delegate->remoteCommands(); }
    AppState& state() { return app->managers->appState(); }

    // One command's turn; the lines it left.
    QStringList run(const Cmd& command)
    {
        lines.clear();
        app->delegate->applyRemoteCommand(command);
        // Library questions are answered once the project's takes are found
        // and the listing is done: each a turn on the pool, then one here.
        for (int turn = 0; turn < 2; ++turn) {
            test::waitForBackgroundWork();
        }
        app->log.flush();
        test::processEvents();
        app->log.flush();
        test::processEvents();
        return lines;
    }

    std::unique_ptr<WiredApp> app;
    QObject context;
    QStringList lines;
};

// The takes and sessions: record, stop and the session commands, in the
// states that decide them.
TEST_F(AppRemoteControl, TakeAndSessionCommands)
{
    RemoteTestPlayer player;
    struct Row {
        const char* name;
        std::function<void(AppRemoteControl&)> before;
        Cmd command;
        QStringList lines;
        std::function<void(AppRemoteControl&)> check;
    };
    const auto techShow = [](AppRemoteControl& t) {
        t.state().setShowName(s("Hamlet"));
        t.state().setSessionType(SessionType::techRehearsal);
    };
    const Row rows[] = {
        {"recordFromPlayback", [](AppRemoteControl& t) {
             t.state().switchMode(AppMode::playback);
             t.state().setShowSessionSetup(true);
         },
         Cmd::make(C::record), {},
         [](AppRemoteControl& t) {
             EXPECT_EQ(t.state().modeState(), AppMode::live);
             EXPECT_FALSE(t.state().showSessionSetup());
             EXPECT_TRUE(t.state().requestRecord());
         }},
        {"recordDuringATake", [](AppRemoteControl& t) { t.state().setRecording(true); }, Cmd::make(C::record),
         {s("INFO Ignored desk record: a take is already recording")},
         [](AppRemoteControl& t) {
             EXPECT_FALSE(t.state().requestRecord());
         }},
        {"stopBeforeTheTakeStarts", [](AppRemoteControl& t) { t.run(Cmd::make(C::record)); }, Cmd::make(C::stop),
         {s("INFO Stop cancelled a Record that was still waiting to start")},
         [](AppRemoteControl& t) {
             EXPECT_FALSE(t.state().requestRecord());
         }},
        {"stopInLive", {}, Cmd::make(C::stop),
         {s("INFO Ignored desk stop: nothing recording, not in Playback (mode live)")}, {}},
        {"stopInDirector", [](AppRemoteControl& t) { t.state().switchMode(AppMode::director); }, Cmd::make(C::stop),
         {s("INFO Ignored desk stop: nothing recording, not in Playback (mode director)")}, {}},
        {"stopInPlayback",
         [&player](AppRemoteControl& t) {
             t.actions().player = &player;
             t.state().switchMode(AppMode::playback);
         },
         Cmd::make(C::stop), {},
         [&player](AppRemoteControl&) { EXPECT_EQ(player.calls, (QStringList{s("pause"), s("seek 0")})); }},
        {"stopInPlaybackWithoutAPlayer",
         [](AppRemoteControl& t) {
             t.actions().player = nullptr;
             t.state().switchMode(AppMode::playback);
         },
         Cmd::make(C::stop),
         {s("INFO Remote command not carried out (nothing on this computer handles it yet): stop")}, {}},
        {"stopDuringAShowTake",
         [](AppRemoteControl& t) {
             t.state().setSessionType(SessionType::show);
             t.state().setRecording(true);
         },
         Cmd::make(C::stop), {}, [](AppRemoteControl& t) { EXPECT_TRUE(t.state().requestStop()); }},
        {"sessionNumberDuringATake", [](AppRemoteControl& t) { t.state().setRecording(true); },
         Cmd::setSessionNumber(3), {s("INFO Ignored session command while recording: setSessionNumber(3)")},
         [](AppRemoteControl& t) { EXPECT_FALSE(SessionRecord::load(SessionType::techRehearsal, t.app->defaults)); }},
        {"sessionTypeByNumber", techShow, Cmd::setSessionType(s(" 3 ")),
         {s("INFO Session type set to Dress Rehearsal")},
         [](AppRemoteControl& t) { EXPECT_EQ(t.state().sessionType(), SessionType::dressRehearsal); }},
        {"sessionTypeByName", techShow, Cmd::setSessionType(s("SHOW")), {s("INFO Session type set to Show")},
         [](AppRemoteControl& t) { EXPECT_EQ(t.state().sessionType(), SessionType::show); }},
        {"sessionTypeUnknown", techShow, Cmd::setSessionType(s(" Matinee")),
         {s("WARN Session type ' Matinee' not recognised; no change")},
         [](AppRemoteControl& t) { EXPECT_EQ(t.state().sessionType(), SessionType::techRehearsal); }},
        {"sessionNumber", techShow, Cmd::setSessionNumber(7), {s("INFO Next Tech Rehearsal number set to 7")},
         [](AppRemoteControl& t) {
             const auto record = SessionRecord::load(SessionType::techRehearsal, t.app->defaults);
             ASSERT_TRUE(record);
             EXPECT_EQ(record->showName, s("Hamlet"));
         }},
        {"newSession", techShow, Cmd::make(C::startNewSession),
         {s("INFO Next Tech Rehearsal recording starts a new session")}, {}},
        {"encoderFaultHook", {}, Cmd::make(C::debugEncoderFault), {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        app.reset();
        SetUp();
        player.calls.clear();
        if (row.before)
            row.before(*this);
        EXPECT_EQ(run(row.command), row.lines) << lines.join(u'\n').toStdString();
        if (row.check)
            row.check(*this);
        TearDown();
    }
}

// Notes and flags go into the live take against the standing lighting cue;
// in Playback into the open recording; otherwise nowhere.
TEST_F(AppRemoteControl, NotesAndFlags)
{
    CueManager& cues = app->managers->cueManager();
    EXPECT_EQ(run(Cmd::recordNote(s("Late on the spot"), s("sound"))),
              QStringList{s("INFO Note ignored: nothing is recording and no recording is open in Playback")});
    EXPECT_TRUE(run(Cmd::dropFlag(s("Here"))).isEmpty());
    EXPECT_TRUE(cues.notes().isEmpty());

    CueEvent eos;
    eos.source = CueSource::eos;
    eos.cueNumber = 12;
    eos.videoTimestamp = 40;
    CueEvent qlab = eos;
    qlab.source = CueSource::qlab;
    qlab.cueNumber = 99;
    qlab.videoTimestamp = 45;
    cues.setLiveCues({eos, qlab});
    state().setRecording(true);
    state().recordingTimestamp = 50;
    state().timecodeClock().setCurrentLTC(s("10:00:50:00"));

    EXPECT_TRUE(run(Cmd::recordNote(s("Late on the spot"), s("Sound"))).isEmpty());
    EXPECT_TRUE(run(Cmd::recordNote(s("Door"), s("catering"))).isEmpty());
    EXPECT_TRUE(run(Cmd::dropFlag(std::nullopt)).isEmpty());
    const QList<NoteEvent> notes = cues.liveNotes();
    ASSERT_EQ(notes.size(), 3);
    EXPECT_EQ(notes[0].text, s("Late on the spot"));
    EXPECT_EQ(notes[0].category, NoteCategory::sound);
    EXPECT_EQ(notes[0].author, s("grandMA3"));
    EXPECT_EQ(notes[0].ltcTimecode, s("10:00:50:00"));
    EXPECT_DOUBLE_EQ(notes[0].videoTimestamp, 50);
    // The QLab cue is not the standing cue.
    ASSERT_TRUE(notes[0].timeSinceLastLXCue);
    EXPECT_DOUBLE_EQ(*notes[0].timeSinceLastLXCue, 10);
    EXPECT_EQ(notes[0].lastLXCueLabel, s("12"));
    EXPECT_TRUE(cues.notesCreatedOnThisMac.contains(notes[0].id));
    EXPECT_EQ(notes[1].category, NoteCategory::general);
    EXPECT_TRUE(notes[2].isMarker);
    EXPECT_EQ(notes[2].markerKind, MarkerKind::marker);
    EXPECT_DOUBLE_EQ(notes[2].videoTimestamp, 50);

    // Before any lighting cue: no standing cue.
    state().recordingTimestamp = 30;
    run(Cmd::recordNote(s("Early"), std::nullopt));
    EXPECT_FALSE(cues.liveNotes().last().timeSinceLastLXCue);
    EXPECT_FALSE(cues.liveNotes().last().lastLXCueLabel);
}

TEST_F(AppRemoteControl, NoteIntoTheRecordingOpenInPlayback)
{
    RemoteTestPlayer player;
    actions().player = &player;
    player.loaded = QUrl::fromLocalFile(app->folder + s("/Show_1.mp4"));
    player.time = 12.34;
    state().switchMode(AppMode::playback);
    const QStringList logged = run(Cmd::recordNote(s("Check"), std::nullopt));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith(s("INFO Note added to the open recording at 12.3 s"))) << logged[0].toStdString();
    ASSERT_EQ(app->managers->cueManager().notes().size(), 1);
    EXPECT_EQ(app->managers->cueManager().notes()[0].ltcTimecode, s("TC@12.34"));
}

// Playback and navigation with the player stand-in: the mode switch, the
// player call, and the refusals of the two recording steps.
TEST_F(AppRemoteControl, PlaybackCommands)
{
    RemoteTestPlayer player;
    actions().player = &player;
    struct Row {
        Cmd command;
        QStringList calls;
    };
    const Row rows[] = {
        {Cmd::forward(-5), {s("skip 5")}},
        {Cmd::back(-5), {s("skip -5")}},
        {Cmd::make(C::pause), {s("pause")}},
        {Cmd::make(C::play), {s("play")}},
        {Cmd::make(C::nextCue), {s("next cue of 0")}},
        {Cmd::make(C::previousNote), {s("previous note")}},
        {Cmd::make(C::nextTimecodeSegment), {s("next segment")}},
        {Cmd::make(C::previousFrame), {s("step -1")}},
        {Cmd::make(C::setLoopIn), {s("loop in 8")}},
        {Cmd::make(C::goLoopIn), {}},  // no loop in point
        {Cmd::make(C::stopLoop), {s("looping off")}},
        {Cmd::make(C::disableLoop), {s("looping off")}},
        {Cmd::make(C::enableLoop), {s("looping on")}},
        {Cmd::make(C::clearLoop), {s("clear loop")}},
    };
    player.time = 8;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command.description().toStdString());
        state().switchMode(AppMode::live);
        player.calls.clear();
        EXPECT_TRUE(run(row.command).isEmpty());
        EXPECT_EQ(state().modeState(), AppMode::playback);
        EXPECT_EQ(player.calls, row.calls);
    }
    player.out = 20;
    player.calls.clear();
    run(Cmd::make(C::goLoopOut));
    EXPECT_EQ(player.calls, QStringList{s("seek 20 announced")});

    // Zoom only in Playback, without a mode switch.
    QStringList zooms;
    QObject::connect(&AppNotifications::shared(), &AppNotifications::timelineZoom, &context,
                     [&](const QString& action) { zooms << action; });
    run(Cmd::make(C::zoomIn));
    run(Cmd::make(C::zoomFit));
    state().switchMode(AppMode::live);
    run(Cmd::make(C::zoomOut));
    EXPECT_EQ(zooms, (QStringList{s("in"), s("fit")}));
    EXPECT_EQ(state().modeState(), AppMode::live);

    // Refusals: an ignored latestRecording still leaves Playback on.
    player.playing = true;
    EXPECT_EQ(run(Cmd::latestRecording(true)),
              QStringList{s("INFO Ignored latestRecording(play: true): playing, or no recordings in the Library")});
    EXPECT_EQ(state().modeState(), AppMode::playback);
    EXPECT_EQ(run(Cmd::make(C::nextRecording)),
              QStringList{s("INFO Ignored nextRecording: recordings step from Playback while stopped")});
    EXPECT_FALSE(state().requestPlaybackFileURL());

    // Leaving the time shift from Playback with nothing recording.
    player.calls.clear();
    run(Cmd::make(C::exitTimeshift));
    EXPECT_EQ(player.calls, QStringList{s("pause")});
    EXPECT_EQ(state().modeState(), AppMode::live);

    // During a take the playback group is refused, zoom is not.
    state().setRecording(true);
    player.calls.clear();
    EXPECT_EQ(run(Cmd::make(C::nextFrame)),
              QStringList{s("INFO Ignored playback command while recording: nextFrame")});
    EXPECT_TRUE(player.calls.isEmpty());
}

TEST_F(AppRemoteControl, WithoutAPlayerPlaybackCommandsSaySoAndPlayCanOpenTheNewestTake)
{
    actions().player = nullptr;
    EXPECT_EQ(run(Cmd::make(C::pause)),
              QStringList{s("INFO Remote command not carried out (nothing on this computer handles it yet): pause")});
    EXPECT_EQ(state().modeState(), AppMode::playback);
    EXPECT_EQ(run(Cmd::latestRecording(false)),
              QStringList{s("INFO Ignored latestRecording(play: false): playing, or no recordings in the Library")});
}

// The library's answers come from a folder listing off the main thread: the
// newest file and a step from nothing loaded both reach the listed folder's file.
TEST_F(AppRemoteControl, LatestAndNextRecordingReachTheFilesOfTheLibrarysFolders)
{
    RemoteTestPlayer player;
    actions().player = &player;
    const QString folder = makeTempDir(s("remotelibrary"));
    const QString clip = folder + s("/Clip.mov");
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("movie");
    file.close();
    app->managers->defaults().set(ExtraLibraryFiles::searchFoldersKey(), QStringList{folder});

    state().switchMode(AppMode::live);
    EXPECT_TRUE(run(Cmd::latestRecording(true)).isEmpty());
    EXPECT_EQ(state().modeState(), AppMode::playback);
    EXPECT_EQ(state().requestPlaybackFileURL(), QUrl::fromLocalFile(clip));
    EXPECT_TRUE(state().requestPlayAfterOpen);

    state().setRequestPlaybackFileURL(std::nullopt);
    EXPECT_TRUE(run(Cmd::make(C::nextRecording)).isEmpty());
    EXPECT_EQ(state().requestPlaybackFileURL(), QUrl::fromLocalFile(clip));
}

// Scrubbing back into the live take: time-shift entry and its refusal text,
// transport on the buffer, stop returning to live while the take goes on.
TEST_F(AppRemoteControl, TimeShiftCommands)
{
    RemoteTestTimeshift timeshift;
    actions().timeshift = &timeshift;
    run(Cmd::make(C::enterTimeshift));
    EXPECT_TRUE(timeshift.calls.isEmpty());  // nothing records

    state().setRecording(true);
    timeshift.refusal = s("Time shift needs a few seconds of the take first.");
    EXPECT_TRUE(run(Cmd::make(C::enterTimeshift)).isEmpty());
    EXPECT_EQ(state().scrubEntryError(), timeshift.refusal);

    state().setTimeshiftScrubbing(true);
    timeshift.calls.clear();
    for (const Cmd& command : {Cmd::forward(-3), Cmd::back(2), Cmd::make(C::play), Cmd::make(C::pause),
                               Cmd::make(C::previousCue), Cmd::make(C::stop)})
        EXPECT_TRUE(run(command).isEmpty());
    EXPECT_EQ(timeshift.calls,
              (QStringList{s("scrub 3"), s("scrub -2"), s("play"), s("pause"), s("cue -1"), s("end")}));
    EXPECT_TRUE(state().isRecording());
    EXPECT_FALSE(state().requestStop());
    // Not a transport command: refused as playback.
    EXPECT_EQ(run(Cmd::make(C::nextFrame)),
              QStringList{s("INFO Ignored playback command while recording: nextFrame")});
}

TEST_F(AppRemoteControl, StageDisplayCommands)
{
    RemoteTestStage stage;
    actions().stageDisplay = &stage;
    const std::pair<Cmd, QString> rows[] = {
        {Cmd::setLiveMessage(s("  \n"), std::nullopt, std::nullopt), s("clear")},
        {Cmd::setLiveMessage(s(" Hold "), s("red"), 0.0), s("show Hold colour kept expiry none")},
        {Cmd::setLiveMessage(s("Go"), s("#FF8800"), -4.0), s("show Go colour #FF8800 expiry none")},
        {Cmd::setLiveMessage(s("Five"), s("#FF88001"), 300.0), s("show Five colour kept expiry 2026-03-14T19:35:00+00:00")},
        {Cmd::setLiveMessagePreset(s("beginners")), s("preset beginners")},
        {Cmd::toggleLiveMessagePreset(s("beginners")), s("toggle preset beginners")},
        {Cmd::make(C::clearLiveMessage), s("clear")},
        {Cmd::setLiveOutputMasked(true), s("masked")},
        {Cmd::make(C::toggleLiveOutputMask), s("shown")},
        {Cmd::make(C::toggleLiveOutputMask), s("masked")},
    };
    for (const auto& [command, call] : rows) {
        stage.calls.clear();
        EXPECT_TRUE(run(command).isEmpty());
        EXPECT_EQ(stage.calls.join(u';').toStdString(), call.toStdString())
            << command.description().toStdString();
    }
    actions().stageDisplay = nullptr;
    EXPECT_EQ(run(Cmd::make(C::clearLiveMessage)),
              QStringList{s("INFO Remote command not carried out (nothing on this computer handles it yet): "
                            "clearLiveMessage")});
}

// The switches, the overlay widgets, the main list and the show state.
TEST_F(AppRemoteControl, OutputsOverlaysAndShowState)
{
    // Absent values toggle.
    const bool monitorOnly = state().monitorOnly();
    run(Cmd::setMonitorOnly(std::nullopt));
    EXPECT_EQ(state().monitorOnly(), !monitorOnly);
    run(Cmd::setMonitorOnly(std::nullopt));
    EXPECT_EQ(state().monitorOnly(), monitorOnly);
    run(Cmd::setOutputsArmed(true));
    run(Cmd::setOutputsArmed(std::nullopt));
    EXPECT_FALSE(state().outputsArmed());

    EXPECT_EQ(run(Cmd::setTimecodeTrigger(true)), QStringList{s("INFO Record When Timecode Runs on")});
    EXPECT_TRUE(app->managers->timecodeRecordTrigger().enabled());
    EXPECT_EQ(run(Cmd::setTimecodeTrigger(std::nullopt)), QStringList{s("INFO Record When Timecode Runs off")});

    EXPECT_EQ(run(Cmd::setArtNetStream(5)), QStringList{s("INFO Art-Net timecode stream set to 5")});
    EXPECT_EQ(app->managers->networkTimecode().artnetStreamID(), 5);
    EXPECT_EQ(run(Cmd::setArtNetStream(std::nullopt)), QStringList{s("INFO Art-Net timecode stream set to any")});
    EXPECT_EQ(app->managers->networkTimecode().artnetStreamID(), -1);

    state().setTimeWarpLayout(TimeWarpLayout::full);
    QStringList layouts;
    for (int i = 0; i < 3; ++i)
        layouts += run(Cmd::setTimeWarpLayout(std::nullopt));
    layouts += run(Cmd::setTimeWarpLayout(TimeWarpLayout::corner));
    EXPECT_EQ(layouts, (QStringList{s("INFO TimeWarp layout set to side"), s("INFO TimeWarp layout set to corner"),
                                    s("INFO TimeWarp layout set to full"), s("INFO TimeWarp layout set to corner")}));
    EXPECT_EQ(app->defaults.stringValue(s("corvallet.timeWarpLayout")), s("corner"));

    // The main lighting list among the tracks seen.
    ProjectManager& project = app->managers->projectManager();
    project.setLxTracksSeen({SeenLXTrack{s("eos:3"), s("List 3"), {}, CueSource::eos},
                             SeenLXTrack{s("ma3:3"), s("Seq 3"), {}, CueSource::grandMA3},
                             SeenLXTrack{s("eos:7"), s("List 7"), {}, CueSource::eos}});
    EXPECT_EQ(run(Cmd::setMainList(s("EOS:7"))), QStringList{s("INFO Main show list set to eos:7")});
    EXPECT_EQ(project.mainLXTrackKey(), s("eos:7"));
    EXPECT_EQ(run(Cmd::setMainList(s("3"))),
              QStringList{s("WARN Main list '3' fits several lists (eos:3, ma3:3); send the key, e.g. 'eos:3'")});
    EXPECT_EQ(run(Cmd::setMainList(s("Front"))), QStringList{s("WARN Main list 'Front' not recognised; no change")});
    EXPECT_EQ(project.mainLXTrackKey(), s("eos:7"));
    EXPECT_EQ(run(Cmd::setMainList(std::nullopt)), QStringList{s("INFO Main show list set to automatic")});
    EXPECT_FALSE(project.mainLXTrackKey());

    // Show phase and curtain.
    const QDateTime now(QDate(2026, 3, 14), QTime(19, 30), QTimeZone::utc());
    run(Cmd::setShowPhaseAct(2));
    EXPECT_EQ(state().oscManualShowPhase(), ShowPhase::act(2, now));
    run(Cmd::setShowPhaseAct(qint64(1) << 40));
    EXPECT_EQ(state().oscManualShowPhase(), ShowPhase::act(2147483647, now));
    run(Cmd::setShowPhaseInterval(1, 900.0));
    EXPECT_EQ(state().oscManualShowPhase(), ShowPhase::interval(1, now, 900.0));
    run(Cmd::make(C::setShowPhasePreshow));
    EXPECT_EQ(state().oscManualShowPhase(), ShowPhase::preshow());
    run(Cmd::make(C::setShowPhaseFinished));
    EXPECT_EQ(state().oscManualShowPhase(), ShowPhase::finished(0, now));
    run(Cmd::make(C::setShowPhaseReset));
    EXPECT_FALSE(state().oscManualShowPhase());

    for (const Cmd& outOfRange : {Cmd::setShowStart(25, 0), Cmd::setShowStart(-1, 30), Cmd::setShowStart(19, 60),
                                  Cmd::setShowStart(qint64(1) << 32, 0)})
        EXPECT_TRUE(run(outOfRange).isEmpty());
    EXPECT_FALSE(project.nextCurtainOverride());
    run(Cmd::setShowStart(19, 45));
    ASSERT_TRUE(project.nextCurtainOverride());
    EXPECT_EQ(project.nextCurtainOverride()->time(), QTime(19, 45));

    // Overlay widgets of an editable layout.
    state().duplicateOverlayPreset(state().activeOverlayPreset().id);
    ASSERT_FALSE(state().activeOverlayPreset().isDefault);
    const auto widget = [&]() -> std::optional<OverlayWidgetConfig> {
        for (const OverlayWidgetConfig& w : state().activeOverlayPreset().widgets)
            if (w.kind == OverlayWidgetKind::wallClock)
                return w;
        return std::nullopt;
    };
    if (!widget())
        state().addOverlayWidget(OverlayWidgetKind::wallClock);
    ASSERT_TRUE(widget());
    run(Cmd::setWidgetVisible(s("WALLCLOCK"), false));
    EXPECT_FALSE(widget()->isVisible);
    run(Cmd::toggleWidgetVisible(s("wallClock")));
    EXPECT_TRUE(widget()->isVisible);
    run(Cmd::setWidgetColor(s("wallclock"), s("#00ff00")));
    EXPECT_EQ(widget()->color, s("#00ff00"));
    run(Cmd::setWidgetColor(s("wallclock"), s("#WHITE")));
    EXPECT_FALSE(widget()->color);
}

// Record and stop sent by oscsend to the remote-control input: the record
// request is raised; during the take a session command is refused on its
// turn, and the stop raises the stop request.
TEST(AppRemoteControlOverOSC, RecordAndStopFromOscsend)
{
    const QString oscsend = QStandardPaths::findExecutable(s("oscsend"));
    if (oscsend.isEmpty())
        CORVALLET_MISSING() << "liblo-tools (oscsend) is not installed";
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    const int port = probe.localPort();
    probe.close();
    WiredApp app([&](UserDefaults& d) {
        d.set(s("corvallet.osc.control.enabled"), true);
        d.set(s("corvallet.osc.control.port"), port);
    });
    OSCManager& osc = app.managers->oscManager();
    ASSERT_TRUE(test::waitUntil([&] { return osc.isRemoteControlListening(); }));
    AppState& state = app.managers->appState();
    const auto send = [&](QStringList arguments) {
        QProcess process;
        process.start(oscsend, QStringList{s("127.0.0.1"), QString::number(port)} + arguments);
        ASSERT_TRUE(process.waitForFinished(10000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    };

    state.switchMode(AppMode::playback);
    send({s("/corvallet/record")});
    ASSERT_TRUE(test::waitUntil([&] { return state.requestRecord(); }));
    EXPECT_EQ(state.modeState(), AppMode::live);

    // The live screen takes the request up and the take starts.
    state.setRequestRecord(false);
    state.setRecording(true);
    send({s("/corvallet/session/number"), s("i"), s("3")});
    EXPECT_TRUE(app.logHas(s("Ignored session command while recording: setSessionNumber(3)")));
    send({s("/corvallet/stop")});
    ASSERT_TRUE(test::waitUntil([&] { return state.requestStop(); }));
}

// "Stop, record the next scene" from a desk: the two datagrams back to back.
// The record arrives while the stop is still under way; it waits for the
// take to end and then starts the next one, never dropped. The live screen
// is played by its part here: it takes the stop up and ends the take on a
// later turn, as its controller does.
TEST(AppRemoteControlOverOSC, ARecordRightBehindAStopStartsTheNextTakeOnceTheStopHasEndedTheLast)
{
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    const int port = probe.localPort();
    probe.close();
    WiredApp app([&](UserDefaults& d) {
        d.set(s("corvallet.osc.control.enabled"), true);
        d.set(s("corvallet.osc.control.port"), port);
    });
    OSCManager& osc = app.managers->oscManager();
    ASSERT_TRUE(test::waitUntil([&] { return osc.isRemoteControlListening(); }));
    AppState& state = app.managers->appState();
    state.setViewsPresent([] { return true; });
    state.setSessionType(SessionType::techRehearsal);
    state.setRecording(true);
    QObject screen;
    QList<bool> recordingWhenRecordRaised;
    // The screen ends the take on a later turn, once the record behind the
    // stop has reached the application: on a busy machine the second
    // datagram can be read some turns after the first.
    QTimer endTake;
    endTake.setInterval(5);
    QObject::connect(&endTake, &QTimer::timeout, &screen, [&] {
        app.log.flush();
        if (!app.log.recentEntriesText(200, 200000).contains(s("Record waits for the stop before it to end the take")))
            return;
        endTake.stop();
        state.setRecording(false);
    });
    QObject::connect(&state, &AppState::requestStopChanged, &screen, [&] {
        if (!state.requestStop())
            return;
        state.setRequestStop(false);
        endTake.start();
    });
    QObject::connect(&state, &AppState::requestRecordChanged, &screen, [&] {
        if (!state.requestRecord())
            return;
        state.setRequestRecord(false);
        recordingWhenRecordRaised.append(state.isRecording());
    });

    QUdpSocket desk;
    const QHostAddress local(QHostAddress::LocalHost);
    ASSERT_GT(desk.writeDatagram(OSCPacket::encodeStringMessage(s("/corvallet/stop")), local, quint16(port)), 0);
    ASSERT_GT(desk.writeDatagram(OSCPacket::encodeStringMessage(s("/corvallet/record")), local, quint16(port)), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !recordingWhenRecordRaised.isEmpty(); }));
    EXPECT_EQ(recordingWhenRecordRaised, QList<bool>{false});
    EXPECT_FALSE(state.isRecording());
    EXPECT_TRUE(app.logHas(s("Record waits for the stop before it to end the take")));
    test::processEvents();
    EXPECT_EQ(recordingWhenRecordRaised.size(), 1);
}

// Stop and record from a desk back to back, faster than the live screen ends
// the take (played by its part: it takes the stop up and ends the take on a
// later turn): the last command wins. A record behind a stop starts the next
// take once the take has ended; a stop after it calls it off, also when the
// take has just ended and the record is about to start.
TEST(AppRemoteControlBackToBack, TheLastOfStopAndRecordWins)
{
    enum class Step { stop, record, takeEnds };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        QList<bool> recordsRaised;  // whether the take still recorded, for each record raised
        QStringList lines;
    };
    const Row rows[] = {
        {"stopRecord", {Step::stop, Step::record}, {false},
         {s("INFO Record waits for the stop before it to end the take")}},
        {"stopRecordStop", {Step::stop, Step::record, Step::stop}, {},
         {s("INFO Record waits for the stop before it to end the take"),
          s("INFO Stop cancelled the Record that waited for the stop before it")}},
        {"stopRecordStopRecord", {Step::stop, Step::record, Step::stop, Step::record}, {false},
         {s("INFO Record waits for the stop before it to end the take"),
          s("INFO Stop cancelled the Record that waited for the stop before it"),
          s("INFO Record waits for the stop before it to end the take")}},
        {"stopRecordTakeEndsStop", {Step::stop, Step::record, Step::takeEnds, Step::stop}, {},
         {s("INFO Record waits for the stop before it to end the take"),
          s("INFO Stop cancelled the Record that waited for the stop before it")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WiredApp app;
        QStringList lines;
        QObject screen;
        QObject::connect(&app.log, &AppLogManager::entryAdded, &screen, [&](const AppLogEntry& e) {
            if (e.category == QLatin1String("osc"))
                lines.append(e.level + u' ' + e.message);
        });
        AppState& state = app.managers->appState();
        state.setViewsPresent([] { return true; });
        state.setSessionType(SessionType::techRehearsal);
        state.setRecording(true);
        QList<bool> recordsRaised;
        QObject::connect(&state, &AppState::requestStopChanged, &screen, [&] {
            if (!state.requestStop())
                return;
            state.setRequestStop(false);
            QTimer::singleShot(0, &screen, [&] { state.setRecording(false); });
        });
        QObject::connect(&state, &AppState::requestRecordChanged, &screen, [&] {
            if (!state.requestRecord())
                return;
            state.setRequestRecord(false);
            recordsRaised.append(state.isRecording());
        });
        // All in one turn of the main thread, as one batch of datagrams.
        for (const Step step : row.steps) {
            if (step == Step::takeEnds)
                state.setRecording(false);
            else
                app.delegate->applyRemoteCommand(Cmd::make(step == Step::stop ? C::stop : C::record));
        }
        ASSERT_TRUE(test::waitUntil([&] { return !state.isRecording() || !recordsRaised.isEmpty(); }));
        for (int turn = 0; turn < 3; ++turn) {
            app.log.flush();
            test::processEvents();
        }
        EXPECT_EQ(recordsRaised, row.recordsRaised);
        EXPECT_FALSE(state.requestRecord());
        QStringList remote;
        for (const QString& line : lines)
            if (line.startsWith(s("INFO Record ")) || line.startsWith(s("WARN Record "))
                || line.startsWith(s("INFO Stop cancelled")))
                remote.append(line);
        EXPECT_EQ(remote, row.lines) << lines.join(u'\n').toStdString();
    }
}

// "Stop", "record", "stop" back to back from a desk while a take of the
// running application records: the last command wins. The record that
// waited behind the first stop is called off by the second, so the take is
// finished and no other starts.
using AppRemoteControlJack = JackServerSuite;

// The running application recording from the JACK server into a folder of
// its own, its remote-control input on a port of its own, and a desk that
// sends it OSC from 127.0.0.1.
struct DeskTakes {
    std::unique_ptr<WiredApp> app;
    int port = 0;
    QString folder;
    LiveTakeController* controller = nullptr;
    std::unique_ptr<QSignalSpy> started;
    std::unique_ptr<QSignalSpy> ended;
    QUdpSocket desk;

    bool send(const char* address)
    {
        return desk.writeDatagram(OSCPacket::encodeStringMessage(s(address)), QHostAddress(QHostAddress::LocalHost),
                                  quint16(port))
            > 0;
    }
};

void openDeskTakes(DeskTakes& t)
{
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    t.port = probe.localPort();
    probe.close();
    t.app = std::make_unique<WiredApp>(
        [&](UserDefaults& d) {
            d.set(s("corvallet.osc.control.enabled"), true);
            d.set(s("corvallet.osc.control.port"), t.port);
        },
        WiredApp::Windows::shownMainWindow);
    AppManagers& m = *t.app->managers;
    ASSERT_TRUE(test::waitUntil([&] { return m.oscManager().isRemoteControlListening(); }));
    ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
    AppState& state = m.appState();
    t.folder = t.app->folder + s("/Takes");
    QDir().mkpath(t.folder);
    state.setRecordingFolder(QUrl::fromLocalFile(t.folder));
    state.setShowName(s("Hamlet"));
    t.controller = t.app->delegate->liveScreen()->takeController();
    ASSERT_NE(t.controller, nullptr);
    t.started = std::make_unique<QSignalSpy>(t.controller, &LiveTakeController::startFinished);
    t.ended = std::make_unique<QSignalSpy>(t.controller, &LiveTakeController::finalizationFinished);
}

TEST_F(AppRemoteControlJack, AStopRightBehindAQueuedRecordCallsItOff)
{
    DeskTakes t;
    ASSERT_NO_FATAL_FAILURE(openDeskTakes(t));
    WiredApp& app = *t.app;
    AppManagers& m = *app.managers;
    AppState& state = m.appState();
    const QString& folder = t.folder;
    QSignalSpy& started = *t.started;
    QSignalSpy& ended = *t.ended;
    const auto send = [&](const char* address) { return t.send(address); };
    ASSERT_TRUE(send("/corvallet/record"));
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(60)));
    ASSERT_TRUE(started.first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 1.0; }, std::chrono::seconds(60)));

    // Back to back while this thread runs no events: the input reads all
    // three before the main thread takes the first, as on a busy machine.
    ASSERT_TRUE(send("/corvallet/stop"));
    ASSERT_TRUE(send("/corvallet/record"));
    ASSERT_TRUE(send("/corvallet/stop"));
    QThread::msleep(300);
    // Whatever the three came to, it ends with nothing recording: every take
    // that started is finished and no record waits.
    const auto settled = [&] {
        return !state.isRecording() && !state.recordPreparing && !state.requestRecord()
            && ended.count() == started.count() && state.recordingFinalizationTasks().isEmpty();
    };
    ASSERT_TRUE(test::waitUntil(settled, std::chrono::seconds(90)));
    // The turns a record behind the stop would take to start pass.
    for (int turn = 0; turn < 5; ++turn)
        test::processEvents();
    ASSERT_TRUE(test::waitUntil(settled, std::chrono::seconds(90)));
    m.cameraManager().stopSession();

    for (const QList<QVariant>& take : ended) {
        EXPECT_TRUE(take.at(0).toBool());
        EXPECT_GT(QFileInfo(take.at(1).toString()).size(), 0) << take.at(1).toString().toStdString();
    }
    EXPECT_EQ(QDir(folder).entryList({s("*.mp4"), s("*.mov")}, QDir::Files).size(), started.count());
    // The record came while the first stop was under way (the three in one
    // turn): the second stop called it off, so no second take started.
    if (app.logHas(s("Record waits for the stop before it to end the take"))) {
        EXPECT_EQ(started.count(), 1) << "the record behind the first stop started a take";
        EXPECT_TRUE(app.logHas(s("Stop cancelled the Record that waited for the stop before it")));
    }
}

// Record, Stop, Record from a desk over OSC with the gaps of a table
// between them, then ten Stop/Record alternations in one burst during a
// take, into the running application: the last request wins. A Record after
// a Stop starts a take once that stop has done what it must (called off the
// start being prepared, or ended the take), never dropped without a word.
TEST_F(AppRemoteControlJack, TheLastOfRecordStopRecordWinsWhateverTheGapsBetweenThem)
{
    DeskTakes t;
    ASSERT_NO_FATAL_FAILURE(openDeskTakes(t));
    WiredApp& app = *t.app;
    AppManagers& m = *app.managers;
    AppState& state = m.appState();
    QSignalSpy& started = *t.started;
    QSignalSpy& ended = *t.ended;
    QStringList lines;
    QObject context;
    QObject::connect(&app.log, &AppLogManager::entryAdded, &context, [&](const AppLogEntry& e) {
        if (e.category == QLatin1String("osc") || e.category == QLatin1String("recording"))
            lines.append(e.level + u' ' + e.message);
    });

    const auto send = [&](const char* address) { return t.send(address); };
    // The gap between two commands of the desk: the application runs meanwhile.
    const auto gap = [](double seconds) {
        QElapsedTimer since;
        since.start();
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        while (double(since.nsecsElapsed()) / 1e9 < seconds);
    };
    const auto takesStarted = [&] {
        return int(std::count_if(started.cbegin(), started.cend(), [](const QList<QVariant>& a) { return a.at(0).toBool(); }));
    };
    // A take records, started by the last Record, and nothing else is on its way.
    const auto recordsAndSettled = [&] {
        return state.isRecording() && !state.recordPreparing && !state.requestRecord() && state.recordingTimestamp > 0.5
            && ended.count() == takesStarted() - 1;
    };
    const auto idleAndSettled = [&] {
        return !state.isRecording() && !state.recordPreparing && !state.requestRecord()
            && ended.count() == takesStarted() && state.recordingFinalizationTasks().isEmpty();
    };
    const auto stopTake = [&] {
        ASSERT_TRUE(send("/corvallet/stop"));
        ASSERT_TRUE(test::waitUntil(idleAndSettled, std::chrono::seconds(90))) << lines.join(u'\n').toStdString();
    };

    QStringList table;
    for (const double seconds : {0.0, 0.02, 0.05, 0.1, 0.2, 0.3}) {
        SCOPED_TRACE(seconds);
        const int before = takesStarted();
        const qsizetype startsBefore = started.count();
        lines.clear();
        ASSERT_TRUE(send("/corvallet/record"));
        gap(seconds);
        ASSERT_TRUE(send("/corvallet/stop"));
        gap(seconds);
        ASSERT_TRUE(send("/corvallet/record"));
        ASSERT_TRUE(test::waitUntil(recordsAndSettled, std::chrono::seconds(90))) << lines.join(u'\n').toStdString();
        table.append(QStringLiteral("gap %1 s: a take records (%2 started, %3 starts called off)")
                         .arg(QString::number(seconds, 'f', 2))
                         .arg(takesStarted() - before)
                         .arg(int(started.count() - startsBefore) - (takesStarted() - before)));
        ASSERT_NO_FATAL_FAILURE(stopTake());
    }

    // Ten alternations in one burst during a take, read before the main
    // thread takes the first: the last, a Record, starts the next take once
    // the stop has ended this one.
    ASSERT_TRUE(send("/corvallet/record"));
    ASSERT_TRUE(test::waitUntil(recordsAndSettled, std::chrono::seconds(90))) << lines.join(u'\n').toStdString();
    const int before = takesStarted();
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(send("/corvallet/stop"));
        ASSERT_TRUE(send("/corvallet/record"));
    }
    ASSERT_TRUE(test::waitUntil([&] { return recordsAndSettled() && takesStarted() > before; },
                                std::chrono::seconds(90)))
        << lines.join(u'\n').toStdString();
    table.append(QStringLiteral("10 alternations in one burst during a take: a take records (%1 more started)")
                     .arg(takesStarted() - before));
    ASSERT_NO_FATAL_FAILURE(stopTake());
    m.cameraManager().stopSession();
    // Every take that recorded ends whole: each row's last, the one the burst
    // stopped and the one it started. A take a Stop ended before its first
    // picture reached the file (on a loaded machine, at the shortest gaps)
    // may end unfinished; the table counts it among the takes started.
    int whole = 0;
    for (const QList<QVariant>& take : ended) {
        if (!take.at(0).toBool())
            continue;
        ++whole;
        EXPECT_GT(QFileInfo(take.at(1).toString()).size(), 0) << take.at(1).toString().toStdString();
    }
    EXPECT_GE(whole, 8) << table.join(u'\n').toStdString();
    std::printf("%s\n", qPrintable(table.join(u'\n')));
}

// /corvallet/record with the main window closed and the live screen there:
// the take arms at once, and only then is the window asked for.
TEST(AppRemoteControlWindowClosed, ARecordArmsTheTakeFirstAndShowsTheWindowAfter)
{
    WiredApp app({}, WiredApp::Windows::mainWindow);
    AppState& state = app.managers->appState();
    // The main window closed: its views take nothing up.
    state.setViewsPresent([] { return false; });
    app.delegate->liveScreen()->appear();
    QStringList events;
    QObject context;
    QObject::connect(&AppNotifications::shared(), &AppNotifications::ensureMainWindow, &context, [&] {
        events << (state.recordPreparing ? s("window asked for, take arming") : s("window asked for, nothing armed"));
    });
    Cmd record;
    record.kind = C::record;
    app.delegate->applyRemoteCommand(record);
    EXPECT_TRUE(state.recordPreparing);
    EXPECT_EQ(events, QStringList{s("window asked for, take arming")});
    // Called off again: the start ends before its writer exists.
    state.cancelRecordRequest();
    EXPECT_TRUE(test::waitUntil([&] { return !state.recordPreparing; }, std::chrono::seconds(60)));
}

}  // namespace

}  // namespace AppRemoteControlTest_cpp
