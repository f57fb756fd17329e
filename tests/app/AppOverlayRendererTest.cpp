#include "WiredApp.h"

#include "app/managers/AppJoinServices.h"
#include "app/links/OverlayRendererLink.h"
#include "app/links/OverlaySnapshotState.h"
#include "overlays/OverlayShadow.h"
#include "platform/media/VideoFrame.h"
#include "platform/media/VideoSample.h"
#include "recorder/RecordingManager.h"
#include "video/PiPFrameStore.h"

#include <QImage>

#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace corvallet {
namespace AppOverlayRendererTest_cpp {

namespace {

// The running application's recorder burns the layout in with its renderer,
// which reads the picture-in-picture feeds' shared store.
TEST(AppOverlayRenderer, TheRecorderBurnsInWithTheRendererThatReadsTheFeeds)
{
    test::WiredApp app;
    const std::shared_ptr<OverlayRendererLink> link = app.managers->overlayRenderer();
    ASSERT_TRUE(link);
    EXPECT_EQ(app.managers->recordingManager().overlay(), link);

    QImage feed(480, 270, QImage::Format_ARGB32_Premultiplied);
    feed.fill(QColor(0, 200, 0));
    PiPFrameStore::shared().store(QStringLiteral("ndi:Wings"), feed);

    OverlayState state;
    OverlayWidgetConfig pip = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::videoSource);
    pip.frame = {0.5, 0.5, 0.25, 0.25};
    pip.pipNDIName = QStringLiteral("Wings");
    pip.pipShowBorder = false;
    state.layoutPreset.widgets = {pip};

    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 1280, 720);
    ASSERT_FALSE(frame.isNull());
    for (int y = 0; y < 720; ++y)
        std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), 0, size_t(1280 * 4));
    const VideoFrame shared = frame;  // another holder of the same pixels
    link->composite(*OverlaySnapshotState::make(state), frame);

    const auto pixel = [](const VideoFrame& f, int x, int y) {
        const std::uint8_t* p = f.constData(0) + y * f.bytesPerLine(0) + x * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};  // B, G, R, A
    };
    EXPECT_EQ(pixel(frame, 800, 450), (std::array<int, 4>{0, 200, 0, 255}));
    EXPECT_EQ(pixel(frame, 100, 100), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(shared, 800, 450), (std::array<int, 4>{0, 0, 0, 0}));  // untouched
    PiPFrameStore::shared().retainOnly({});
}

VideoFrame blackPicture(int width, int height)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
    for (int y = 0; y < height && !frame.isNull(); ++y)
        std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), 0, size_t(width * 4));
    return frame;
}

std::vector<std::uint8_t> pixels(const VideoFrame& frame)
{
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < frame.height(); ++y) {
        const std::uint8_t* row = frame.constData(0) + y * frame.bytesPerLine(0);
        bytes.insert(bytes.end(), row, row + frame.width() * 4);
    }
    return bytes;
}

// When the running application's take has ended, the recorder forgets the
// take's overlay state, so no programme picture is composited until the next
// render: its renderer lets go of the canvas, the widget images and the
// blurred text layers it rendered during the take. Drawn again, the overlay
// is the one a renderer that never rendered draws.
TEST(AppOverlayRenderer, AnEndedTakesRendererKeepsNoImages)
{
    test::WiredApp app;
    const std::shared_ptr<OverlayRendererLink> link = app.managers->overlayRenderer();
    RecordingManager& recorder = app.managers->recordingManager();
    OverlayState state;
    state.showName = QStringLiteral("Hamlet");
    state.cueLabel = QStringLiteral("Cue 1");
    OverlayWidgetConfig name = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::showName);
    name.frame = {0.02, 0.02, 0.5, 0.12};
    OverlayWidgetConfig label = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::cueLabel);
    label.frame = {0.02, 0.8, 0.6, 0.12};
    state.layoutPreset.widgets = {name, label};
    recorder.refreshOverlaySnapshot(OverlaySnapshotState::make(state));

    std::atomic<int> stamped = 0;
    QObject::connect(&recorder, &RecordingManager::timestampAccepted, [&](double) { ++stamped; });
    RecordingManager::TakeSettings take;
    take.outputPath = app.folder + QStringLiteral("/overlay.mp4");
    take.codec = VideoCodec::h264;
    take.quality = VideoQuality::low;
    recorder.start(take);
    for (int i = 0; i < 3; ++i) {
        VideoSample sample;
        sample.presentationTime = MediaTime{i * 24, 600};
        sample.image = blackPicture(640, 360);
        sample.image->setPresentationTime(sample.presentationTime);
        recorder.appendVideo(sample);
    }
    ASSERT_TRUE(test::waitUntil([&] { return stamped == 3; }, std::chrono::seconds(30)));
    // The cue changes during the take: the live screen's refresh renders it.
    state.cueLabel = QStringLiteral("Cue 2");
    const auto shown = OverlaySnapshotState::make(state);
    recorder.refreshOverlaySnapshot(shown);
    // Rendered on the recorder's overlay queue: its widget images come once
    // its canvas is stored.
    ASSERT_TRUE(test::waitUntil([&] { return link->renderer().widgetSnapshotCount() > 0; }, std::chrono::seconds(30)));
    ASSERT_TRUE(link->renderer().hasCanvasSnapshot());
    ASSERT_GT(OverlayShadow::cacheBytes(), 0);
    VideoFrame before = blackPicture(640, 360);
    OverlayRendererLink fresh;
    fresh.composite(*shown, before);

    struct Kept {
        int widgetImages = -1;
        int lastImages = -1;
        qsizetype shadowBytes = -1;
        bool canvas = false;
    };
    std::optional<Kept> kept;
    recorder.stop([&](std::optional<QString>) {
        // As the take is reported finished, before anything draws again.
        const OverlayRenderer& renderer = link->renderer();
        kept = Kept{renderer.widgetSnapshotCount(), renderer.lastWidgetSnapshotCount(), OverlayShadow::cacheBytes(),
                    renderer.hasCanvasSnapshot()};
    });
    ASSERT_TRUE(test::waitUntil([&] { return kept.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(kept->widgetImages, 0);
    EXPECT_EQ(kept->lastImages, 0);
    EXPECT_EQ(kept->shadowBytes, 0);
    EXPECT_FALSE(kept->canvas);
    VideoFrame after = blackPicture(640, 360);
    link->composite(*shown, after);
    EXPECT_TRUE(pixels(after) == pixels(before));
    EXPECT_NE(pixels(after), pixels(blackPicture(640, 360)));  // the overlay is drawn
}

}  // namespace

}  // namespace AppOverlayRendererTest_cpp
}  // namespace corvallet


namespace corvallet {
namespace AppOverlayRendererTest_cpp {

namespace {

// The running application gives joins the cue subsystem's merge: records of
// the second take move by the first take's length.
TEST(AppJoinServices, MergesSidecarsWithTheCueSubsystemsRule)
{
    test::WiredApp app;
    const RecordingJoin::JoinServices services = makeJoinServices(app.managers->projectManager());
    ASSERT_TRUE(services.mergeSidecars);
    SidecarData first;
    first.frameRate = 25;
    CueEvent cue;
    cue.cueNumber = 7;
    cue.videoTimestamp = 2;
    first.cues = {cue};
    const auto merged = services.mergeSidecars({{first, 0.0}, {first, 60.0}});
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->cues.size(), 2);
    EXPECT_DOUBLE_EQ(merged->cues[1].videoTimestamp, 62);
    EXPECT_TRUE(services.stillFolder(QStringLiteral("/shows/Act1_joined.mov"), QStringLiteral("_snapshots"))
                    .endsWith(QStringLiteral("Act1_joined_snapshots")));
}

}  // namespace

}  // namespace AppOverlayRendererTest_cpp
}  // namespace corvallet
