#include "WiredApp.h"

#include "app/managers/AppJoinServices.h"
#include "app/links/OverlayRendererLink.h"
#include "app/links/OverlaySnapshotState.h"
#include "platform/media/VideoFrame.h"
#include "recorder/RecordingManager.h"
#include "video/PiPFrameStore.h"

#include <QImage>

#include <array>
#include <cstring>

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
