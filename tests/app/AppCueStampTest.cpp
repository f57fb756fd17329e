// The recording time of the running application is read off the take's own
// clock: it is the movie time of the moment it is read, also while frames
// wait for the writer, and a cue is stamped with the movie time of its
// datagram's arrival, however late the main thread gets to it. The peer case
// sends Eos cues with liblo's oscsend into a real Test Pattern take while the
// machine is loaded on purpose, and holds every stamp within one frame period
// of the movie time of its packet's arrival, the movie's first frame being 0.
// A remote note or marker is stamped the same way, at its datagram's arrival.
// A console cue from the network is stamped and in the take's journal on the
// cue input's own thread while the main thread is held busy: it gets the cue
// only afterwards, to show it.

#include "WiredApp.h"
#include "app/delegate/AppDelegate.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "cues/CueJournal.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "model/CueEvent.h"
#include "model/NoteEvent.h"
#include "model/SidecarData.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "recorder/RecordingManager.h"
#include "recording/TakeClock.h"
#include "support/BusyLoad.h"
#include "support/TakeTools.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"
#include "video/CameraManager.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace AppCueStampTest_cpp {

using namespace corvallet;

namespace {

using namespace std::chrono_literals;
using test::WiredApp;

// A small grey frame captured at host time `capture`.
VideoSample cueStampSample(std::chrono::nanoseconds capture)
{
    VideoSample sample;
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 64, 48);
    for (int y = 0; y < 48; ++y)
        std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), 120, 64 * 4);
    sample.presentationTime = MediaTime{capture.count(), MediaTime::kNanosecondScale};
    frame.setPresentationTime(sample.presentationTime);
    sample.image = frame;
    return sample;
}

// Holds the recorder's writer queue until released (or destroyed).
struct CueStampWriterHold {
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;

    void hold(RecordingManager& recorder)
    {
        recorder.onWriterQueue([this] {
            std::unique_lock guard(lock);
            holding = true;
            changed.notify_all();
            changed.wait(guard, [this] { return released; });
        });
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return holding; });
    }
    void release()
    {
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    }
    ~CueStampWriterHold() { release(); }
};

double cueStampSeconds(std::chrono::nanoseconds t)
{
    return Clock::toSeconds(t);
}

// Arms a take named `stem` in the application's folder: the recorder writes
// it, the cue manager holds its record and the application records.
void cueStampArmTake(WiredApp& app, const QString& stem)
{
    RecordingManager::TakeSettings take;
    take.outputPath = app.folder + QLatin1Char('/') + stem + QStringLiteral(".mp4");
    take.codec = VideoCodec::h264;
    take.quality = VideoQuality::low;
    app.managers->recordingManager().start(take);
    app.managers->cueManager().beginTake(SidecarData{}, app.folder + QLatin1Char('/') + stem + QStringLiteral(".recovery.json"),
                                         QStringLiteral("01:00:00:00"));
    app.managers->appState().setRecording(true);
}

// Hands the armed take its first frame, captured 20 ms ago, and waits until
// the take's clock runs from it (movie time 0). Its capture time; none when
// the clock never ran.
std::optional<std::chrono::nanoseconds> cueStampFirstFrame(RecordingManager& recorder)
{
    const std::chrono::nanoseconds first = monotonicNow() - 20ms;
    recorder.appendVideo(cueStampSample(first));
    if (!test::waitUntil([&] { return recorder.takeClock()->isRunning(); }, std::chrono::seconds(30)))
        return std::nullopt;
    return first;
}

// The wired application of a cue-stamp test and the managers it reads.
class AppCueStamp : public ::testing::Test {
protected:
    WiredApp app;
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    OSCManager& osc = app.managers->oscManager();
    RecordingManager& recorder = app.managers->recordingManager();
};

TEST_F(AppCueStamp, TheRecordingTimeIsTheTakesTimeWhenReadAndACueIsStampedAtItsDatagramsArrival)
{
    cueStampArmTake(app, QStringLiteral("Stamp_1"));
    // Armed, no frame written yet: the take's time is 0.
    EXPECT_EQ(double(state.recordingTimestamp), 0.0);

    // The take's first frame, captured a moment ago, is movie time 0.
    const std::optional<std::chrono::nanoseconds> firstFrame = cueStampFirstFrame(recorder);
    ASSERT_TRUE(firstFrame);
    const std::chrono::nanoseconds first = *firstFrame;

    // The writer falls behind: no frame reaches the main thread, and the
    // recording time is still the movie time of the moment it is read.
    CueStampWriterHold hold;
    hold.hold(recorder);
    const std::chrono::nanoseconds waitedFrom = monotonicNow();
    ASSERT_TRUE(test::waitUntil([&] { return monotonicNow() - waitedFrom > 300ms; }));
    const std::chrono::nanoseconds before = monotonicNow();
    const double read = state.recordingTimestamp;
    const std::chrono::nanoseconds after = monotonicNow();
    EXPECT_GE(read, cueStampSeconds(before - first));
    EXPECT_LE(read, cueStampSeconds(after - first));

    // A cue whose datagram arrived 250 ms into the take is stamped 0.25,
    // though it reaches the main thread long after.
    const QByteArray datagram =
        OSCPacket{QStringLiteral("/eos/out/event/cue/1/7/fire"), {OSCArgument::string(QStringLiteral("Late"))}}.encoded();
    osc.handleMessage(OSCManager::ListenerKind::cue, datagram, QStringLiteral("127.0.0.1"), first + 250ms);
    ASSERT_TRUE(test::waitUntil([&] { return cues.liveCues().size() == 1; }));
    EXPECT_NEAR(cues.liveCues().first().videoTimestamp, 0.25, 1e-6);
    EXPECT_EQ(osc.messageArrival(), std::nullopt);

    hold.release();
    state.setRecording(false);
    std::optional<std::optional<QString>> finished;
    recorder.stop([&](std::optional<QString> path) { finished = path; });
    // Stopped: the time holds where the take ended.
    const double ended = state.recordingTimestamp;
    EXPECT_GE(ended, cueStampSeconds(after - first));
    ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(double(state.recordingTimestamp), ended);
}

TEST_F(AppCueStamp, RemoteNotesAndMarkersAreStampedAtTheirDatagramsArrivalOnTheTakesClock)
{
    cueStampArmTake(app, QStringLiteral("Remote_1"));
    const std::optional<std::chrono::nanoseconds> firstFrame = cueStampFirstFrame(recorder);
    ASSERT_TRUE(firstFrame);
    const std::chrono::nanoseconds first = *firstFrame;
    // The take runs on well past the datagrams' arrivals before their turn.
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp.seconds() > 1.0; }, std::chrono::seconds(30)));

    // A note and a marker from the remote-control input, whose datagrams
    // arrived 250 ms and 500 ms into the take.
    struct Sent {
        QString address;
        QString text;
        std::chrono::nanoseconds arrival;
    };
    const QList<Sent> sent{{QStringLiteral("/corvallet/note"), QStringLiteral("Spot late"), 250ms},
                           {QStringLiteral("/corvallet/flag"), QStringLiteral("Fly cue"), 500ms}};
    for (const Sent& one : sent)
        osc.handleMessage(OSCManager::ListenerKind::control,
                          OSCPacket{one.address, {OSCArgument::string(one.text)}}.encoded(),
                          QStringLiteral("127.0.0.1"), first + one.arrival);
    const auto notes = [this] {
        const std::optional<SidecarData> record = cues.liveTakeRecord();
        return record ? record->notes.value_or(QList<NoteEvent>{}) : QList<NoteEvent>{};
    };
    ASSERT_TRUE(test::waitUntil([&] { return notes().size() == sent.size(); }, std::chrono::seconds(30)));
    for (const Sent& one : sent) {
        const QList<NoteEvent> taken = notes();
        const auto found = std::find_if(taken.begin(), taken.end(),
                                        [&](const NoteEvent& note) { return note.text == one.text; });
        ASSERT_NE(found, taken.end()) << one.address.toStdString();
        EXPECT_NEAR(found->videoTimestamp, cueStampSeconds(one.arrival), 1e-6) << one.address.toStdString();
    }

    state.setRecording(false);
    std::optional<std::optional<QString>> finished;
    recorder.stop([&](std::optional<QString> path) { finished = path; });
    ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, std::chrono::seconds(30)));
}

// ---- A real take under load, cues from oscsend ----

// The frames the take writer wrote: capture time (host clock) and movie time.
struct CueStampFrameLog {
    struct Frame {
        std::chrono::nanoseconds capture;
        double movie = 0;
    };
    mutable std::mutex lock;
    std::vector<Frame> frames;

    void add(std::chrono::nanoseconds capture, double movie)
    {
        std::lock_guard guard(lock);
        frames.push_back({capture, movie});
    }
    std::vector<Frame> snapshot() const
    {
        std::lock_guard guard(lock);
        return frames;
    }
    // The movie time of host instant `at`: the frame on screen then (the
    // newest captured at or before it) and the time since its capture; none
    // until a frame captured after `at` is written.
    std::optional<double> movieTimeAt(std::chrono::nanoseconds at) const
    {
        std::lock_guard guard(lock);
        if (frames.empty() || frames.back().capture <= at)
            return std::nullopt;
        const Frame* shown = nullptr;
        for (const Frame& frame : frames)
            if (frame.capture <= at)
                shown = &frame;
        if (!shown)
            return 0.0;
        return shown->movie + Clock::toSeconds(at - shown->capture);
    }
    // The median distance between written frames.
    double framePeriod() const
    {
        std::lock_guard guard(lock);
        std::vector<double> gaps;
        for (std::size_t i = 1; i < frames.size(); ++i)
            gaps.push_back(Clock::toSeconds(frames[i].capture - frames[i - 1].capture));
        if (gaps.empty())
            return 0;
        std::nth_element(gaps.begin(), gaps.begin() + long(gaps.size() / 2), gaps.end());
        return gaps[gaps.size() / 2];
    }
};

TEST(AppCueStampPeer, CuesFromOscsendIntoARealTakeUnderLoadAreStampedWithinAFrameOfTheirArrival)
{
    if (QStandardPaths::findExecutable(QStringLiteral("oscsend")).isEmpty())
        CORVALLET_MISSING() << "liblo's oscsend is needed";
    const int cuePort = test::freeUdpPort();
    WiredApp app([&](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
        d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
    });
    OSCManager& osc = app.managers->oscManager();
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    CameraManager& camera = app.managers->cameraManager();
    RecordingManager& recorder = app.managers->recordingManager();
    ASSERT_TRUE(test::waitUntil([&] { return osc.isCueInputListening(); })) << osc.cueInputStatusMessage().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return camera.selectedCamera() != nullptr; }));
    camera.startSession();
    ASSERT_TRUE(test::waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(20)));

    // What the writer writes, frame by frame (set while no take runs: the
    // writer queue does not read it then).
    CueStampFrameLog written;
    recorder.setOnCompositedPixelBuffer([&written, next = recorder.compositedPixelBufferHandler()](
                                            const VideoFrame& picture, MediaTime time) {
        written.add(std::chrono::nanoseconds(picture.presentationTime().convertedTo(MediaTime::kNanosecondScale).value),
                    time.seconds());
        if (next)
            next(picture, time);
    });

    // A few busy threads per core from before the take starts to the end.
    test::BusyThreads load(3);

    recorder.setZoom(4.0, QPointF(0.5, 0.5));
    RecordingManager::TakeSettings take;
    take.outputPath = app.folder + QStringLiteral("/Loaded_1.mp4");
    take.codec = VideoCodec::h264;
    take.quality = VideoQuality::low;
    recorder.start(take);
    SidecarData fresh;
    fresh.recordingDate = QDateTime::currentDateTimeUtc();
    cues.beginTake(fresh, app.folder + QStringLiteral("/Loaded_1.recovery.json"), QStringLiteral("01:00:00:00"));
    state.setRecording(true);

    // The movie's first frame (the first the camera hands over once the take
    // is armed) is movie time 0: the cues' clock starts there.
    ASSERT_TRUE(test::waitUntil([&] { return !written.snapshot().empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(written.snapshot().front().movie, 0.0);

    constexpr int kCues = 4;
    struct Sent {
        std::chrono::nanoseconds before;
        std::chrono::nanoseconds after;
    };
    std::vector<Sent> sent;
    for (int i = 0; i < kCues; ++i) {
        // Each cue leaves once the take has written another 0.7 s of picture.
        const double due = 0.7 * (i + 1);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto frames = written.snapshot();
                return !frames.empty() && frames.back().movie >= due;
            },
            std::chrono::seconds(60)))
            << i;
        Sent one;
        one.before = monotonicNow();
        ASSERT_TRUE(test::oscsendText(cuePort, QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(i + 1),
                                    QStringLiteral("Loaded %1").arg(i + 1)));
        one.after = monotonicNow();
        sent.push_back(one);
        ASSERT_TRUE(test::waitUntil([&] { return cues.liveCues().size() == i + 1; }, std::chrono::seconds(60))) << i;
    }
    // Every send instant has a written frame after it.
    ASSERT_TRUE(test::waitUntil([&] { return written.movieTimeAt(sent.back().after).has_value(); },
                                std::chrono::seconds(60)));
    const double period = written.framePeriod();
    ASSERT_GT(period, 0.0);

    const QList<CueEvent> stamped = cues.liveCues();
    ASSERT_EQ(stamped.size(), kCues);
    for (int i = 0; i < kCues; ++i) {
        // The packet arrived while oscsend ran: its movie time lies between
        // those of the two instants around it.
        const double earliest = *written.movieTimeAt(sent[i].before);
        const double latest = *written.movieTimeAt(sent[i].after);
        EXPECT_GE(stamped.at(i).videoTimestamp, earliest - period) << "cue " << i + 1 << " sent in [" << earliest
                                                                   << ", " << latest << "]";
        EXPECT_LE(stamped.at(i).videoTimestamp, latest + period) << "cue " << i + 1 << " sent in [" << earliest
                                                                 << ", " << latest << "]";
    }

    state.setRecording(false);
    std::optional<std::optional<QString>> finished;
    recorder.stop([&](std::optional<QString> path) { finished = path; });
    ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, std::chrono::seconds(60)));
    camera.stopSession();
    EXPECT_EQ(*finished, take.outputPath);
}

TEST(AppCueStampThreaded, ConsoleCuesAreStampedIntoTheTakesJournalWhileTheMainThreadIsHeldBusy)
{
    const int cuePort = test::freeUdpPort();
    WiredApp app([&](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
        d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
    });
    OSCManager& osc = app.managers->oscManager();
    CueManager& cues = app.managers->cueManager();
    RecordingManager& recorder = app.managers->recordingManager();
    ASSERT_TRUE(test::waitUntil([&] { return osc.isCueInputListening(); })) << osc.cueInputStatusMessage().toStdString();
    cueStampArmTake(app, QStringLiteral("Held_1"));
    ASSERT_TRUE(cueStampFirstFrame(recorder));
    const std::shared_ptr<const TakeClock> clock = recorder.takeClock();
    const QString journal = cues.cueJournalPath();
    ASSERT_FALSE(journal.isEmpty());

    // From here to the journal read back the main thread runs no event:
    // Eos cue 9, its console's echo of it, then cue 10.
    const test::UdpTestSocket desk;
    const auto fire = [](int cue) {
        return OSCPacket{QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(cue),
                         {OSCArgument::string(QStringLiteral("Held %1").arg(cue))}}
            .encoded();
    };
    const std::chrono::nanoseconds before = monotonicNow();
    for (const int cue : {9, 9, 10})
        desk.sendTo(fire(cue), std::uint16_t(cuePort));
    CueJournal::Replay read;
    const auto inJournal = [&] { return read.record ? read.record->cues.size() : 0; };
    for (;;) {
        read = CueJournal::replay(std::nullopt, journal, QStringLiteral("Held_1"));
        if (inJournal() >= 2 || monotonicNow() - before > 20s)
            break;
        std::this_thread::sleep_for(5ms);
    }
    const std::chrono::nanoseconds seen = monotonicNow();
    ASSERT_EQ(inJournal(), 2) << "the take's journal " << journal.toStdString()
                              << " did not get the cues while the main thread was held";
    EXPECT_TRUE(cues.liveCues().isEmpty());
    const QList<CueEvent> journaled = read.record->cues;
    EXPECT_EQ(journaled[0].cueNumber, 9);
    EXPECT_EQ(journaled[0].cueLabel, QStringLiteral("Held 9"));
    EXPECT_EQ(journaled[1].cueNumber, 10);
    for (const CueEvent& cue : journaled) {
        EXPECT_EQ(cue.source, CueSource::eos);
        EXPECT_EQ(cue.eosCueList, 1);
        // Stamped at its datagram's arrival, between its send and the read.
        EXPECT_GE(cue.videoTimestamp, clock->secondsAt(before).value_or(-1));
        EXPECT_LE(cue.videoTimestamp, clock->secondsAt(seen).value_or(-1));
    }

    // The main thread runs again: it shows the cues the journal has, as
    // stamped, and the echo not at all.
    ASSERT_TRUE(test::waitUntil([&] { return cues.liveCues().size() == 2; }));
    test::processEvents(50);
    ASSERT_EQ(cues.liveCues().size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        EXPECT_EQ(cues.liveCues()[i].id, journaled[i].id);
        EXPECT_EQ(cues.liveCues()[i].videoTimestamp, journaled[i].videoTimestamp);
    }
    app.managers->appState().setRecording(false);
    std::optional<std::optional<QString>> finished;
    recorder.stop([&](std::optional<QString> path) { finished = path; });
    ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, std::chrono::seconds(30)));
}

}  // namespace

}  // namespace AppCueStampTest_cpp
