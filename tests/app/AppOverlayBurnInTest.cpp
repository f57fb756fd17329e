// A take recorded by the running application looks like the live picture: a
// layout of the widgets a take shows before its first cue (the take number's
// pill, the cue number's dash, the cue timing pills, texts), burnt into an
// NDI programme of one flat grey (the tests' FAKE runtime, not NDI), is
// pulled out of the movie by FFmpeg and set against the live overlay drawn
// from the same overlay state over the same grey: few pixels differ beyond
// what the encoder's loss explains.

#include "WiredApp.h"
#include "app/links/MakeOverlayState.h"
#include "app/links/OverlaySnapshotState.h"
#include "appstate/AppState.h"
#include "overlays/OverlayLayoutLibrary.h"
#include "platform/ndi/NDIRecords.h"
#include "platform/ndi/NDIRuntime.h"
#include "recorder/RecordingManager.h"
#include "support/TestSupport.h"
#include "support/fakendi/FakeNDIControl.h"
#include "ui/overlays/OverlayView.h"
#include "video/NDIManager.h"

#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>

namespace corvallet {
namespace AppOverlayBurnInTest_cpp {

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The picture the take holds at frame `index`, as 8-bit RGB.
QImage takeFrame(const QString& path, int index)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  {"-v", "error", "-i", path, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(index), "-frames:v",
                   "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    const QByteArray data = process.readAllStandardOutput();
    if (data.size() != kWidth * kHeight * 3)
        return {};
    return QImage(reinterpret_cast<const uchar*>(data.constData()), kWidth, kHeight, kWidth * 3,
                  QImage::Format_RGB888)
        .convertToFormat(QImage::Format_RGB32);
}

OverlayWidgetConfig widgetAt(OverlayWidgetKind kind, NormalizedRect frame)
{
    OverlayWidgetConfig widget = OverlayWidgetConfig::defaultWidget(kind);
    widget.id = QUuid::createUuid();
    widget.frame = frame;
    return widget;
}

TEST(AppOverlayBurnIn, AFramePulledFromATakeMatchesTheLiveOverlayOfTheSameState)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        CORVALLET_MISSING() << "ffmpeg is needed";
    const QByteArray library = CORVALLET_FAKE_NDI_DIR "/complete/libndi.so.6";
    void* fake = dlopen(library.constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fake, nullptr);
    reinterpret_cast<FakeNDIResetFn>(dlsym(fake, "fake_ndi_reset"))();
    const char* names[] = {"Stage (CAM 1)"};
    reinterpret_cast<FakeNDISetSourcesFn>(dlsym(fake, "fake_ndi_set_sources"))(names, 1, false);
    qputenv(NDIRuntime::kLibraryPathVariable, library);
    {
        test::WiredApp app;
        AppState& state = app.managers->appState();
        NDIManager& ndi = app.managers->ndiManager();
        RecordingManager& recorder = app.managers->recordingManager();
        ASSERT_TRUE(test::waitUntil([&] { return ndi.isAvailable(); }));
        ndi.connect(QStringLiteral("Stage (CAM 1)"));
        state.setShowName(QStringLiteral("Hamlet"));
        state.setSessionType(SessionType::show);

        OverlayLayoutPreset preset;
        preset.id = QUuid::createUuid();
        preset.name = QStringLiteral("Take");
        // All in the picture's left half, which the fake runtime fills.
        OverlayWidgetConfig custom = widgetAt(OverlayWidgetKind::customText, {0.04, 0.7, 0.3, 0.08});
        custom.customText = QStringLiteral("Stage left");
        preset.widgets = {widgetAt(OverlayWidgetKind::showName, {0.04, 0.04, 0.4, 0.08}),
                          widgetAt(OverlayWidgetKind::showNumber, {0.04, 0.16, 0.4, 0.08}),
                          widgetAt(OverlayWidgetKind::cueNumber, {0.04, 0.3, 0.2, 0.08}),
                          widgetAt(OverlayWidgetKind::cueLabel, {0.26, 0.3, 0.2, 0.08}),
                          widgetAt(OverlayWidgetKind::cueElapsed, {0.04, 0.44, 0.2, 0.06}),
                          widgetAt(OverlayWidgetKind::prevCueDuration, {0.26, 0.44, 0.2, 0.06}),
                          widgetAt(OverlayWidgetKind::wallClock, {0.02, 0.56, 0.45, 0.08}), custom};
        OverlayLayoutLibrary layouts;
        layouts.presets = {preset};
        layouts.selectedPresetID = preset.id;
        state.setOverlayLayoutLibrary(layouts);

        // One state for the whole take, at one instant, as the live screen
        // makes them.
        const QDateTime now(QDate(2026, 5, 13), QTime(19, 42, 10), Qt::LocalTime);
        const OverlayState values = makeOverlayState(state, app.managers->cueManager(),
                                                     &app.managers->projectManager(), OverlayLinks{},
                                                     app.managers->defaults(), now);
        ASSERT_FALSE(values.showNumber.isEmpty());
        recorder.refreshOverlaySnapshot(OverlaySnapshotState::make(values));

        std::atomic<int> stamped = 0;
        QObject::connect(&recorder, &RecordingManager::timestampAccepted, [&](double) { ++stamped; });
        RecordingManager::TakeSettings take;
        take.outputPath = app.folder + QStringLiteral("/take.mp4");
        take.codec = VideoCodec::h264;
        take.quality = VideoQuality::high;
        state.setVideoSourceMode(VideoSourceMode::ndi);
        recorder.start(take);
        const auto pushVideo = reinterpret_cast<FakeNDIPushVideoFn>(dlsym(fake, "fake_ndi_push_video"));
        for (int i = 0; i < 20; ++i) {
            // Every byte 0x50: a flat grey (over the left half: the fake
            // fills the bytes of a row at two a pixel).
            FakeNDIVideo video;
            video.xres = kWidth;
            video.yres = kHeight;
            video.fourCC = ndi::kFourCCUYVY;
            video.marker = 0x50;
            pushVideo("Stage (CAM 1)", &video);
            ASSERT_TRUE(test::waitUntil([&] { return stamped == i + 1; }, std::chrono::seconds(30))) << i;
        }
        std::optional<std::optional<QString>> finished;
        recorder.stop([&](std::optional<QString> path) { finished = path; });
        ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, std::chrono::seconds(30)));
        ASSERT_EQ(*finished, take.outputPath);

        const QImage recorded = takeFrame(take.outputPath, 15);
        ASSERT_FALSE(recorded.isNull());
        recorded.save(app.folder + QStringLiteral("/recorded.png"));

        // The live overlay of the same state over the take's own grey.
        OverlayView view(state, nullptr, [now] { return now; });
        view.setStateSource([&values] { return values; });
        view.resize(kWidth, kHeight);
        view.setAttribute(Qt::WA_DontShowOnScreen, true);
        view.show();
        test::processEvents();
        const QRgb grey = recorded.pixel(4, kHeight - 4);
        QImage live(kWidth, kHeight, QImage::Format_RGB32);
        live.fill(grey);
        {
            QPainter painter(&live);
            view.render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
        }
        live.save(app.folder + QStringLiteral("/live.png"));

        // Per widget: the pixels the live overlay changed, and the pixels
        // the take disagrees on by more than the encoder's loss.
        for (const OverlayWidgetConfig& widget : preset.widgets) {
            const QRect area = QRectF(widget.frame.x * kWidth, widget.frame.y * kHeight, widget.frame.width * kWidth,
                                      widget.frame.height * kHeight)
                                   .toAlignedRect()
                                   .adjusted(-6, -6, 6, 6);
            int drawn = 0;
            int different = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QRgb a = live.pixel(x, y);
                    const QRgb b = recorded.pixel(x, y);
                    drawn += std::abs(qGray(a) - qGray(grey)) > 24 ? 1 : 0;
                    different += std::abs(qGray(a) - qGray(b)) > 32 ? 1 : 0;
                }
            }
            const std::string kind = overlayWidgetKindName(widget.kind).toStdString();
            if (widget.kind != OverlayWidgetKind::cueLabel) {
                EXPECT_GT(drawn, 40) << kind;
            }
            EXPECT_LT(different, std::max(drawn / 50, 10)) << kind << ": " << drawn << " pixels drawn live";
        }
    }
    qunsetenv(NDIRuntime::kLibraryPathVariable);
}

}  // namespace

}  // namespace AppOverlayBurnInTest_cpp
}  // namespace corvallet
