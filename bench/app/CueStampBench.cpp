// Cue stamp error in the running application: Eos cue packets sent on
// 127.0.0.1 at known instants (CLOCK_MONOTONIC, taken just before each send
// call) into a real Test Pattern take, each CueEvent's video time against the
// movie time of its send instant. The movie time of an instant is read off the
// frames the writer wrote (each frame's capture time and movie time): the
// frame on screen then plus the time since its capture. Beside it, the error
// the take time published with each frame would have had (the newest frame
// time that had reached the main thread when the cue was stamped), the way
// the recording time was kept before it was read off the take's clock.
//
// Two runs: idle, and with the machine loaded on purpose (three busy threads
// per core). Each prints p50, p99 and the largest absolute error in
// milliseconds, the frame period, and how long after the take was armed its
// first frame was captured. The machine may be shared: run it alone.
#include "app/delegate/AppDelegate.h"
#include "app/managers/AppManagers.h"
#include "app/WiredApp.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "model/CueEvent.h"
#include "model/SidecarData.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "recorder/RecordingManager.h"
#include "support/BusyLoad.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"
#include "video/CameraManager.h"

#include <QApplication>
#include <QDateTime>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace corvallet;

namespace {

using namespace std::chrono_literals;

// At 150 ms apart, the last of the 40 packets is due 39 * 150 = 5850 ms after the first.
constexpr int kCues = 40;
constexpr auto kInterval = 150ms;

// The frames of the current take, in the order the recorder's handler adds them. The lock lets
// that handler append while the bench reads, so the readers return copies, not references into the
// vector.
struct FrameLog {
    struct Frame {
        std::chrono::nanoseconds capture;
        double movie = 0;
    };
    std::mutex lock;
    std::vector<Frame> frames;

    void clear()
    {
        std::lock_guard guard(lock);
        frames.clear();
    }
    void add(std::chrono::nanoseconds capture, double movie)
    {
        std::lock_guard guard(lock);
        frames.push_back({capture, movie});
    }
    std::optional<Frame> first()
    {
        std::lock_guard guard(lock);
        return frames.empty() ? std::nullopt : std::optional(frames.front());
    }
    // -1 stands for no frame yet, which keeps a wait for a movie time of 0 or more from ending
    // early.
    double newestMovie()
    {
        std::lock_guard guard(lock);
        return frames.empty() ? -1 : frames.back().movie;
    }
    // Gives no value until a frame captured after the instant is logged, because until then a
    // later frame could still turn out to be the one on screen. With frames captured at 1000 ms
    // (movie 2.00 s) and 1040 ms (movie 2.04 s), the instant 1025 ms gives 2.025 s, while 1040 ms
    // gives none yet.
    std::optional<double> movieTimeAt(std::chrono::nanoseconds at)
    {
        std::lock_guard guard(lock);
        if (frames.empty() || frames.back().capture <= at)
            return std::nullopt;
        const Frame* shown = nullptr;
        // The last match wins, so this relies on frames being logged in order of capture.
        for (const Frame& frame : frames)
            if (frame.capture <= at)
                shown = &frame;
        // An instant before the first frame counts as the start of the movie.
        if (!shown)
            return 0.0;
        return shown->movie + Clock::toSeconds(at - shown->capture);
    }
    // The median gap in seconds, so a few dropped frames don't shift it: gaps of 40, 40 and 80 ms
    // give 40 ms. Fewer than two frames give 0.
    double period()
    {
        std::lock_guard guard(lock);
        std::vector<double> gaps;
        for (std::size_t i = 1; i < frames.size(); ++i)
            gaps.push_back(Clock::toSeconds(frames[i].capture - frames[i - 1].capture));
        if (gaps.empty())
            return 0;
        std::sort(gaps.begin(), gaps.end());
        return gaps[gaps.size() / 2];
    }
};

// Nearest-rank percentile on a sorted copy, so the caller's order is kept. An empty list gives 0,
// which reads the same as a perfect result.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The rank counts from 1 and the index from 0, hence the subtraction, which p = 0 must skip to
    // avoid wrapping below zero. For 40 values, p50 takes index 19 and p99 takes ceil(39.6) - 1 =
    // 39, the largest, so p99 equals the maximum with fewer than 100 values.
    const auto index = std::min(values.size() - 1, std::size_t(std::ceil(p * double(values.size()))) - (p > 0 ? 1 : 0));
    return values[index];
}

struct Figures {
    const char* name = "";
    int sent = 0;
    // Cues that could be compared with a movie time; lower than the number sent when cues were
    // missed.
    int stamped = 0;
    // This and the next field are in seconds and become milliseconds when printed; the error
    // figures are already in milliseconds.
    double period = 0;
    double firstFrameAfterArm = 0;
    double p50 = 0, p99 = 0, max = 0;              // |stamp - movie time of send|, ms
    double oldP50 = 0, oldP99 = 0, oldMax = 0;     // the same for the published frame time
    // Positive when the stamp lies later than the movie time of the send. The sums build on these
    // zeros, so each run needs fresh Figures.
    double meanSigned = 0, oldMeanSigned = 0;      // ms
};

int freePort()
{
    test::UdpTestSocket held("0.0.0.0");
    return held.port();
}

struct Bench {
    // Must stay declared before the application: members are initialised in declaration order, and
    // the settings callback reads this port.
    int cuePort = freePort();
    test::WiredApp app{[this](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
        d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
    }};
    FrameLog written;
    // Negative until the current take publishes its first frame time.
    double lastPublished = -1;
    // By cue index: the newest published frame time when it was stamped.
    std::vector<double> publishedAtStamp;
    int takes = 0;

    // Brings the application up to live video and hooks the handlers. Call it once, before the
    // first take: the hooks stay in place for both runs, which only reset the data behind them.
    bool ready()
    {
        OSCManager& osc = app.managers->oscManager();
        CameraManager& camera = app.managers->cameraManager();
        RecordingManager& recorder = app.managers->recordingManager();
        if (!test::waitUntil([&] { return osc.isCueInputListening(); })
            || !test::waitUntil([&] { return camera.selectedCamera() != nullptr; }))
            return false;
        camera.startSession();
        if (!test::waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(20)))
            return false;
        // The handler already installed is fetched before it is replaced, and is called after
        // logging, so the application's own use of the pictures goes on.
        recorder.setOnCompositedPixelBuffer([this, next = recorder.compositedPixelBufferHandler()](
                                                const VideoFrame& picture, MediaTime time) {
            // Nanoseconds, so that capture times compare directly with the send instants.
            written.add(
                std::chrono::nanoseconds(picture.presentationTime().convertedTo(MediaTime::kNanosecondScale).value),
                time.seconds());
            if (next)
                next(picture, time);
        });
        QObject::connect(&recorder, &RecordingManager::timestampAccepted,
                         [this](double seconds) { lastPublished = seconds; });
        QObject::connect(&app.managers->cueManager(), &CueManager::cuesChanged, [this] {
            for (const CueEvent& cue : app.managers->cueManager().liveCues()) {
                // Cue numbers start at 1, indexes at 0. Number 0 wraps to a huge index, which the
                // bounds check rejects.
                const auto index = std::size_t(std::llround(cue.cueNumber)) - 1;
                // The signal goes through the whole list again at each change, so only a slot
                // still at -1 is filled; otherwise a later cue would overwrite the time seen when
                // this one was stamped.
                if (index < publishedAtStamp.size() && publishedAtStamp[index] < -0.5)
                    publishedAtStamp[index] = lastPublished;
            }
        });
        return true;
    }

    // Records one take, fires the cues into it from a second thread and compares each stamp with
    // the frame log. It fails only if the take doesn't get going; cues that never arrive just
    // lower the stamped count.
    bool run(Figures& figures)
    {
        AppState& state = app.managers->appState();
        CueManager& cues = app.managers->cueManager();
        RecordingManager& recorder = app.managers->recordingManager();
        ++takes;
        // Cleared before the recorder starts, so no frame or time of the previous take is measured
        // against this one.
        written.clear();
        lastPublished = -1;
        publishedAtStamp.assign(kCues, -1.0);
        recorder.setZoom(4.0, QPointF(0.5, 0.5));
        RecordingManager::TakeSettings take;
        take.outputPath = app.folder + QStringLiteral("/Stamps_%1.mp4").arg(takes);
        take.codec = VideoCodec::h264;
        take.quality = VideoQuality::low;
        // Taken before the start call, so the time that call needs is part of the first-frame
        // figure.
        const std::chrono::nanoseconds armed = monotonicNow();
        recorder.start(take);
        SidecarData fresh;
        fresh.recordingDate = QDateTime::currentDateTimeUtc();
        cues.beginTake(fresh, app.folder + QStringLiteral("/Stamps_%1.recovery.json").arg(takes),
                       QStringLiteral("01:00:00:00"));
        state.setRecording(true);
        // Half a second of movie puts the cues well inside the take, and guarantees that the log
        // has a first frame to read below.
        if (!test::waitUntil([&] { return written.newestMovie() >= 0.5; }, std::chrono::seconds(60)))
            return false;
        figures.firstFrameAfterArm = Clock::toSeconds(written.first()->capture - armed);

        // Sized before the thread starts, so the sender only fills existing elements; they are
        // read after the join.
        std::vector<std::chrono::nanoseconds> sendTimes(kCues);
        std::atomic<bool> done{false};
        std::thread sender([&] {
            const test::UdpTestSocket cueSender;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kCues; ++i) {
                // Encoded before the sleep, so that building the packet doesn't fall between the
                // noted instant and the send.
                const QByteArray packet = OSCPacket{QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(i + 1),
                                                    {OSCArgument::string(QStringLiteral("Stamp %1").arg(i + 1))}}
                                              .encoded();
                // Deadlines count from the common start, so one late wake-up doesn't push back all
                // the later cues.
                std::this_thread::sleep_until(start + i * kInterval);
                sendTimes[std::size_t(i)] = monotonicNow();
                cueSender.sendTo(packet, std::uint16_t(cuePort));
            }
            done = true;
        });
        // Lost packets end this wait by its timeout, and the run goes on with the cues that did
        // arrive.
        test::waitUntil([&] { return done.load() && cues.liveCues().size() >= kCues; }, std::chrono::seconds(120));
        sender.join();
        // The last cue's movie time is settled only once a frame captured after its send has been
        // logged.
        test::waitUntil([&] { return written.movieTimeAt(sendTimes.back()).has_value(); }, std::chrono::seconds(60));

        std::vector<double> errors, oldErrors, signedErrors, oldSigned;
        for (const CueEvent& cue : cues.liveCues()) {
            const auto index = std::size_t(std::llround(cue.cueNumber)) - 1;
            if (index >= sendTimes.size())
                continue;
            const std::optional<double> truth = written.movieTimeAt(sendTimes[index]);
            if (!truth)
                continue;
            // A stamp of 3.212 s against a movie time of 3.200 s gives +12 ms.
            const double error = (cue.videoTimestamp - *truth) * 1e3;
            errors.push_back(std::abs(error));
            signedErrors.push_back(error);
            // Cues stamped with no published time are left out here, so the old figures may rest
            // on fewer values than the new ones.
            if (publishedAtStamp[index] >= 0) {
                const double old = (publishedAtStamp[index] - *truth) * 1e3;
                oldErrors.push_back(std::abs(old));
                oldSigned.push_back(old);
            }
        }
        figures.sent = kCues;
        figures.stamped = int(errors.size());
        figures.period = written.period();
        figures.p50 = percentile(errors, 0.5);
        figures.p99 = percentile(errors, 0.99);
        figures.max = percentile(errors, 1.0);
        figures.oldP50 = percentile(oldErrors, 0.5);
        figures.oldP99 = percentile(oldErrors, 0.99);
        figures.oldMax = percentile(oldErrors, 1.0);
        // Dividing inside the loop leaves the mean at 0 for an empty list, with no division by
        // zero.
        for (double e : signedErrors)
            figures.meanSigned += e / double(signedErrors.size());
        for (double e : oldSigned)
            figures.oldMeanSigned += e / double(oldSigned.size());

        state.setRecording(false);
        bool finished = false;
        // Stopping reports through a callback, so the take is given up to a minute to close before
        // the next one begins.
        recorder.stop([&](std::optional<QString>) { finished = true; });
        test::waitUntil([&] { return finished; }, std::chrono::seconds(60));
        return true;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    test::isolateEnvironment();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared outside the block so the results outlive the application and are printed after its
    // teardown.
    Figures idle{"idle"};
    Figures loaded{"loaded (3 busy threads/core)"};
    bool ran = false;
    {
        QApplication application(argc, argv);
        application.setOrganizationName(QStringLiteral("Corvallet"));
        application.setApplicationName(QStringLiteral("Corvallet"));
        auto bench = std::make_unique<Bench>();
        if (bench->ready()) {
            ran = bench->run(idle);
            if (ran) {
                // The load lasts only for this scope, so it covers the second run and not the
                // teardown.
                test::BusyThreads load(3);
                ran = bench->run(loaded);
            }
        } else {
            std::fprintf(stderr, "the cue input or the camera did not start\n");
        }
        bench->app.managers->cameraManager().stopSession();
        // The bench must go before the QApplication, which is destroyed at the end of this block.
        bench.reset();
    }
    test::removeIsolatedRoot();
    // If either run fails, no figures are printed, not even those of a finished idle run.
    if (!ran)
        return 1;

    std::printf("\nCue stamp error: |CueEvent video time - movie time of the packet's send instant|\n");
    for (const Figures* f : {&idle, &loaded}) {
        std::printf("  %-30s %d/%d cues, frame period %.1f ms, first frame captured %.0f ms after arming\n", f->name,
                    f->stamped, f->sent, f->period * 1e3, f->firstFrameAfterArm * 1e3);
        std::printf("  %-30s take clock:           p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  (mean %+7.2f ms)\n", "",
                    f->p50, f->p99, f->max, f->meanSigned);
        std::printf("  %-30s published frame time: p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  (mean %+7.2f ms)\n", "",
                    f->oldP50, f->oldP99, f->oldMax, f->oldMeanSigned);
    }
    return 0;
}
