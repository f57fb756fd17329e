/*
 * Puts a real LiveView on real application state, with the TimeWarp player and both picture
 * sources replaced by objects the test holds. The scripted buffer answers the view with values the
 * test sets and logs what the view asks of it. Pictures enter through `camera` or `ndi` and reach
 * the view's preview on a thread other than the test's. The view is handed raw pointers and
 * callbacks into the rig, so the window has to be destroyed before the other members.
 */
#pragma once

// A live recording screen on private settings, a manual scheduler, its own
// notice centre and scripted TimeWarp neighbours, in a top-level window on the
// offscreen platform.

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "log/AlertCenter.h"
#include "platform/media/VideoFrame.h"
#include "platform/media/VideoSample.h"
#include "support/TestSupport.h"
#include "ui/environment/Environment.h"
#include "ui/live/LivePreview.h"
#include "ui/live/LiveTimeWarpBuffer.h"
#include "ui/live/LiveTimeWarpCoordinator.h"
#include "ui/live/LiveView.h"

#include <QColor>
#include <QVBoxLayout>
#include <QWidget>

#include "support/ScriptedTimeWarpCoordinator.h"

#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace corvallet::test {

// `time`, `fps`, `rate` and `muted` are answers the test sets; the other fields log calls, the
// lists in call order. Calls don't feed the answers: after play() `rate` is still 0, and
// seek(12.5) leaves `time` alone, so a test moves them itself. Muting is the exception, since
// userMuted() reads back what setUserMuted() stored.
class ScriptedBuffer : public LiveTimeWarpBuffer {
public:
    double time = 0;
    double fps = 25;
    double rate = 0;
    bool muted = false;
    QList<int> steps;
    QList<double> seeks;
    int plays = 0;
    int pauses = 0;

    double currentTakeTime() const override { return time; }
    double segmentFrameRate() const override { return fps; }
    void stepFrames(int frames) override { steps.append(frames); }
    void seek(double takeTime) override { seeks.append(takeTime); }
    double playerRate() const override { return rate; }
    void play() override { ++plays; }
    void pause() override { ++pauses; }
    bool userMuted() const override { return muted; }
    void setUserMuted(bool m) override { muted = m; }
};

// A frame source whose taps are fed from a thread of its own, as the capture
// and NDI delivery queues feed them.
class ScriptedFrameSource {
public:
    // Taps are keyed by owner, so a second attach by the same owner replaces its handler and
    // tapCount() doesn't grow. Both functions capture `this`, so the source must outlive whoever
    // holds them.
    LivePreview::Source source()
    {
        return {[this](const void* owner, LivePreview::FrameHandler handler) {
                    std::lock_guard guard(m_lock);
                    m_taps[owner] = std::move(handler);
                },
                [this](const void* owner) {
                    std::lock_guard guard(m_lock);
                    m_taps.erase(owner);
                }};
    }
    int tapCount()
    {
        std::lock_guard guard(m_lock);
        return static_cast<int>(m_taps.size());
    }
    // Returns after each tap has run, because the thread is joined; a tap that waited for the
    // calling thread would hang here.
    void deliverFromThread(const VideoSample& sample)
    {
        std::thread([this, sample] {
            std::map<const void*, LivePreview::FrameHandler> taps;
            {
                // The taps are copied and then called without the lock, so a handler may attach or
                // detach without deadlocking on this non-recursive mutex.
                std::lock_guard guard(m_lock);
                taps = m_taps;
            }
            for (auto& [owner, tap] : taps)
                tap(sample);
        }).join();
    }

private:
    std::mutex m_lock;
    std::map<const void*, LivePreview::FrameHandler> m_taps;
};

// A BGRA picture of four coloured quarters: `tl`, `tr`, `bl`, `br`.
inline VideoSample quadrantSample(QColor tl, QColor tr, QColor bl, QColor br, int width = 640, int height = 360)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by the frame's own stride, which may be larger than `width * 4`.
        std::uint8_t* row = frame.mutableData(0) + y * frame.bytesPerLine(0);
        for (int x = 0; x < width; ++x) {
            // Integer halves: at 640 x 360 the pixel (320, 179) is in `tr` and (320, 180) in `br`.
            // With an odd size the middle column goes right and the middle row down.
            const QColor& c = y < height / 2 ? (x < width / 2 ? tl : tr) : (x < width / 2 ? bl : br);
            row[x * 4 + 0] = static_cast<std::uint8_t>(c.blue());
            row[x * 4 + 1] = static_cast<std::uint8_t>(c.green());
            row[x * 4 + 2] = static_cast<std::uint8_t>(c.red());
            row[x * 4 + 3] = 255;
        }
    }
    VideoSample sample;
    sample.image = frame;
    return sample;
}

struct LiveRig {
    ManualScheduler scheduler;
    QString folder = makeTempDir(QStringLiteral("live-view"));
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<CueManager> cues;
    AlertCenter alerts;
    Environment env;
    std::unique_ptr<ScriptedCoordinator> coordinator;
    std::unique_ptr<ScriptedBuffer> buffer;
    ScriptedFrameSource camera;
    ScriptedFrameSource ndi;
    std::unique_ptr<QWidget> window;
    LiveView* view = nullptr;

    explicit LiveRig(QSize size = QSize(960, 540), const std::function<void(UserDefaults&)>& settings = {})
    {
        defaults = std::make_unique<UserDefaults>(folder + QStringLiteral("/defaults.json"));
        // The settings are written before AppState is built on them, so it starts with the test's
        // values.
        if (settings)
            settings(*defaults);
        appState = std::make_unique<AppState>(*defaults, scheduler);
        cues = std::make_unique<CueManager>(scheduler);
        coordinator = std::make_unique<ScriptedCoordinator>(*appState);
        buffer = std::make_unique<ScriptedBuffer>();
        env.appState = appState.get();
        env.defaults = defaults.get();
        env.alerts = &alerts;
        env.cueManager = cues.get();
        makeView(size);
    }
    ~LiveRig()
    {
        // The view goes while the state, buffer and sources it points to still exist, and the
        // events its going leaves behind run before they are destroyed too.
        window.reset();
        processEvents();
    }

    void makeView(QSize size)
    {
        // A further call replaces the old window, and the view it owns, with a new one on the same
        // state; pointers to the old view are then dangling.
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new LiveView(env, window.get());
        view->setTimeWarp(coordinator.get(), buffer.get());
        view->preview()->setSources(camera.source(), ndi.source());
        layout->addWidget(view);
        window->resize(size);
        window->show();
        processEvents();
    }

    // The newest notice handed to the centre.
    std::optional<NoticeRecord> lastNotice() const
    {
        if (alerts.history().isEmpty())
            return std::nullopt;
        return alerts.history().first();
    }
};

}  // namespace corvallet::test
