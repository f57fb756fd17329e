// The video tab of the preferences window against a real application state,
// a real camera manager listing generated test-pattern devices (its capture
// sessions run on their own queues) and an NDI receiver without a runtime.
#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "recording/CaptureStallWatch.h"
#include "support/TestSupport.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/VideoView.h"
#include "ui/preferences/ImageAdjustmentSection.h"
#include "ui/preferences/VideoPreferencesTab.h"
#include "ui/preferences/VideoSourceMenu.h"
#include "ui/preferences/VideoSourceSection.h"
#include "ui/preferences/ZoomFramingPad.h"
#include "ui/preferences/ZoomSection.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace VideoPreferencesTabTest_cpp {

using namespace std::chrono_literals;

}  // namespace VideoPreferencesTabTest_cpp

namespace corvallet {
namespace VideoPreferencesTabTest_cpp {
using namespace ::VideoPreferencesTabTest_cpp;

namespace {

// Decodes as UTF-8 so that the ×, · and … in the expected texts compare equal to what the widgets
// show.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The device gets exactly one format, so the width and height given here alone decide which
// capture qualities it can offer.
CaptureDeviceRef patternCamera(const char* id, const char* name, int width, int height)
{
    return CaptureDevice::testPattern(s(id), s(name), {CaptureFormat{width, height, s("rgb24"), {{1, 30}}}});
}

// Declaration order matters: folder is set in the constructor's initialiser list before defaults
// builds its path from it, and scheduler exists before watch takes its clock. Tear-down does not
// rely on member order alone; the destructor resets the tab and the managers explicitly.
struct VideoTabRig {
    ManualScheduler scheduler;
    CaptureStallWatch watch{&scheduler.clock()};
    QString folder;
    UserDefaults defaults{folder + s("/defaults.json")};
    // cam-hd tops out at 1080p, cam-4k offers a 4K format.
    std::vector<CaptureDeviceRef> devices{patternCamera("cam-hd", "Stage HD", 1920, 1080),
                                          patternCamera("cam-4k", "Wide 4K", 3840, 2160)};
    std::unique_ptr<AppState> state;
    std::unique_ptr<CameraManager> camera;
    std::unique_ptr<NDIManager> ndi;
    // One entry per rebuild the camera manager started, oldest first, each holding the reasons for
    // that rebuild. Tests clear it to count only what follows.
    std::vector<QStringList> rebuilds;
    Environment env;
    std::unique_ptr<VideoPreferencesTab> tab;

    // `existingFolder`: the settings of an earlier run (a relaunch).
    explicit VideoTabRig(const std::function<void(UserDefaults&)>& settings = {}, const QString& existingFolder = {})
        : folder(existingFolder.isEmpty() ? test::makeTempDir(s("video-tab")) : existingFolder)
    {
        // The caller's settings are written before the state, the managers and the tab are made,
        // so each of them starts up as if the values had been stored earlier.
        if (settings)
            settings(defaults);
        state = std::make_unique<AppState>(defaults, scheduler);
        CameraManager::Options options;
        options.defaults = &defaults;
        options.mainScheduler = &scheduler;
        options.hostClock = &scheduler.clock();
        options.stallWatch = &watch;
        options.log = [](const QString&, const QString&, const QString&, bool) {};
        // Both callbacks capture copies, so they do not reach back into the rig. The default
        // device is the first of the list, which makes cam-hd the camera selected at the start.
        options.discoverVideoDevices = [list = devices] { return list; };
        options.defaultVideoDevice = [d = devices.front()] { return d; };
        camera = std::make_unique<CameraManager>(options);
        // There is no context object, so the connection lasts as long as the camera manager. The
        // lambda writes to rebuilds through this, which is why the destructor destroys the camera
        // while rebuilds still exists.
        QObject::connect(camera.get(), &CameraManager::rebuildStarted,
                         [this](const QStringList& reasons) { rebuilds.push_back(reasons); });
        // Listing and selection are not complete when the constructor returns, so the rig waits
        // for both. Without this the tab could be built with no selected camera, and tests that
        // dereference selectedCamera() would depend on timing.
        EXPECT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return camera->availableCameras().size() == devices.size() && camera->selectedCamera();
        }));
        NDIManager::Options ndiOptions;
        ndiOptions.defaults = &defaults;
        ndiOptions.mainScheduler = &scheduler;
        // The only candidate is a path inside the test's own folder, so an NDI runtime installed
        // on the machine cannot change the results.
        ndiOptions.libraryCandidates = QStringList{folder + s("/no-such-runtime.so")};
        ndi = std::make_unique<NDIManager>(ndiOptions);

        env.appState = state.get();
        env.defaults = &defaults;
        env.cameraManager = camera.get();
        env.ndiManager = ndi.get();
        // The tab comes last, once the managers have settled. It must also be shown, because
        // isVisible() is false for every child of a hidden window and many tests rest on it.
        tab = std::make_unique<VideoPreferencesTab>(env);
        tab->resize(700, 900);
        tab->show();
        test::processEvents();
    }
    // The tab goes first because it works on the managers through env. Session work is drained
    // while the camera still exists, and the last event pass delivers what the managers left
    // queued while scheduler and defaults are still alive.
    ~VideoTabRig()
    {
        tab.reset();
        drainSession();
        camera.reset();
        ndi.reset();
        test::processEvents();
    }

    // Posts a marker behind the session work already queued and waits until it has run. As the
    // work runs in order, everything posted earlier is then finished. Events are processed
    // afterwards so that results sent to the main thread have landed too.
    void drainSession()
    {
        if (!camera)
            return;
        // The flag is shared with the work item because that item may still run after a timed-out
        // wait has returned. It is atomic because it is set on the session queue and read here.
        auto done = std::make_shared<std::atomic<bool>>(false);
        camera->runSessionWork(s("test marker"), [done] { *done = true; });
        EXPECT_TRUE(test::waitUntil([&] { return done->load(); }));
        test::processEvents();
    }
    // A requested rebuild waits on the manual scheduler, so real time passing does not start it.
    // Advancing 250 ms makes it due, and the drain then waits for the session work it posted.
    void fireRebuild()
    {
        scheduler.advance(250ms);
        drainSession();
    }
    ImageAdjustmentSection& image() { return *tab->imageAdjustmentSection(); }
    ZoomSection& zoom() { return *tab->zoomSection(); }
    VideoSourceSection& source() { return *tab->sourceSection(); }
    // Returns no value for a key that was never written, which lets a test tell a stored default
    // from an absent one.
    std::optional<double> stored(const char* key) { return defaults.doubleValue(s(key)); }
};

// The text must match exactly. The first match wins, and null is returned when there is none.
QAction* actionNamed(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Section headings are actions as well, so they appear in the result in menu order along with the
// selectable entries.
QStringList menuTexts(QMenu& menu)
{
    QStringList texts;
    for (QAction* action : menu.actions())
        texts.append(action->text());
    return texts;
}

// ---- the rules behind the texts ----

struct StatusCase {
    // Becomes part of the generated test name, so it has to be unique in the suite and may hold
    // only letters, digits and underscores.
    const char* name;
    VideoPreferencesTab::SourceState state;
    const char* text;
    bool hasFrames;
};

class SourceStatusText : public ::testing::TestWithParam<StatusCase> {};

TEST_P(SourceStatusText, ReadsAsTheSourceIsDoing)
{
    const StatusCase& c = GetParam();
    EXPECT_EQ(VideoPreferencesTab::sourceStatusText(c.state), s(c.text));
    EXPECT_EQ(VideoPreferencesTab::sourceHasFrames(c.state), c.hasFrames);
}

// A missing fps means that no rate has been measured, and a size of 0 by 0 means that the picture
// size is unknown.
VideoPreferencesTab::SourceState cameraState(bool running, std::optional<double> fps, QSizeF size)
{
    VideoPreferencesTab::SourceState state;
    state.mode = VideoSourceMode::camera;
    state.cameraRunning = running;
    state.cameraFPS = fps;
    state.cameraSize = size;
    return state;
}

// Camera fields are filled with plausible live values on purpose: a status text that read them
// would show 640×480 or 25 fps and fail the comparison.
VideoPreferencesTab::SourceState ndiState(bool connected, std::optional<QSize> frame)
{
    VideoPreferencesTab::SourceState state;
    state.mode = VideoSourceMode::ndi;
    state.ndiConnected = connected;
    state.ndiFrameSize = frame;
    // The camera's values never leak into NDI mode.
    state.cameraRunning = true;
    state.cameraFPS = 25;
    state.cameraSize = QSizeF(640, 480);
    return state;
}

INSTANTIATE_TEST_SUITE_P(
    VideoPreferences, SourceStatusText,
    ::testing::Values(StatusCase{"cameraStopped", cameraState(false, 30, {1920, 1080}), "stopped", false},
                      StatusCase{"camera2997", cameraState(true, 29.97, {1920, 1080}), "1920×1080 · 30 fps", true},
                      StatusCase{"cameraSizeUnknown", cameraState(true, 25, {0, 0}), "— · 25 fps", true},
                      StatusCase{"cameraNoRate", cameraState(true, std::nullopt, {1280, 720}), "1280×720 · no frames", false},
                      StatusCase{"cameraZeroRate", cameraState(true, 0.0, {1280, 720}), "1280×720 · no frames", false},
                      StatusCase{"ndiNotConnected", ndiState(false, QSize(1280, 720)), "not connected", false},
                      StatusCase{"ndiNoFrames", ndiState(true, std::nullopt), "connected · no frames yet", false},
                      StatusCase{"ndiReceiving", ndiState(true, QSize(1280, 720)), "1280×720 · receiving", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Each side is divided by the zoom, rounded to the nearest whole number and then lowered to an
// even one. For 1.75 on 1920×1080 that is 1097.14 to 1097 to 1096, and 617.14 to 617 to 616. A
// zoom of 1 or less keeps the whole frame, and an unknown source size gives a general text without
// numbers.
TEST(VideoPreferencesRules, ZoomDescriptionAnnouncesTheCropTheRecorderCuts)
{
    struct Case {
        double zoom;
        QSizeF source;
        const char* text;
    };
    const Case cases[] = {
        {1.0, {3840, 2160},
         "Records the whole frame. Zoom crops the sensor 1:1 with no scaling or upscaling, so you get fewer pixels."},
        {0.5, {3840, 2160},
         "Records the whole frame. Zoom crops the sensor 1:1 with no scaling or upscaling, so you get fewer pixels."},
        {2.0, {3840, 2160}, "Source 3840×2160 → records 1920×1080, native 1080p from 4K, no upscaling."},
        {1.75, {1920, 1080}, "Source 1920×1080 → records 1096×616 of native pixels, no scaling."},
        {1.5, {0, 0}, "A 1:1 crop of the sensor with no upscaling. On a 4K source, 2× records a real 1920×1080."},
        {4.0, {1280, 720}, "Source 1280×720 → records 320×180 of native pixels, no scaling."},
        // 1920 ÷ 2.5 = 768; 1080 ÷ 2.5 = 432: already even.
        {2.5, {1920, 1080}, "Source 1920×1080 → records 768×432 of native pixels, no scaling."},
        // 1366 ÷ 2 = 683, odd, made 682; 767 ÷ 2 = 383.5 rounds away from zero to 384.
        {2.0, {1366, 767}, "Source 1366×767 → records 682×384 of native pixels, no scaling."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoPreferencesTab::zoomDescription(c.zoom, c.source), s(c.text)) << c.zoom;
}

// 1080p is on offer in every case here. 4K joins it when either side of the format exceeds
// 1920×1080: the tall camera passes by its 1920 rows, the wide one by its 2560 columns. With no
// camera selected both are offered, since nothing rules 4K out.
TEST(VideoPreferencesRules, CaptureFormatsFollowTheSelectedCamera)
{
    using Q = CameraManager::VideoQuality;
    EXPECT_EQ(VideoPreferencesTab::captureQualityOptions(nullptr), (QList<Q>{Q::hd1080p, Q::uhd4K}));
    EXPECT_EQ(VideoPreferencesTab::captureQualityOptions(patternCamera("a", "HD", 1920, 1080)), (QList<Q>{Q::hd1080p}));
    EXPECT_EQ(VideoPreferencesTab::captureQualityOptions(patternCamera("b", "Tall", 1080, 1920)), (QList<Q>{Q::hd1080p, Q::uhd4K}));
    EXPECT_EQ(VideoPreferencesTab::captureQualityOptions(patternCamera("c", "Wide", 2560, 1080)), (QList<Q>{Q::hd1080p, Q::uhd4K}));
}

// The mode decides which value is read and the other one is ignored, so an NDI name does not stand
// in for a missing camera. An empty NDI name is treated like no name.
TEST(VideoPreferencesRules, SourceMenuLabel)
{
    const CaptureDeviceRef camera = patternCamera("a", "Stage HD", 1920, 1080);
    EXPECT_EQ(VideoSourceMenu::labelText(VideoSourceMode::ndi, std::nullopt, camera), s("Select NDI source…"));
    EXPECT_EQ(VideoSourceMenu::labelText(VideoSourceMode::ndi, s(""), camera), s("Select NDI source…"));
    EXPECT_EQ(VideoSourceMenu::labelText(VideoSourceMode::ndi, s("Stage (CAM 1)"), camera), s("Stage (CAM 1)"));
    EXPECT_EQ(VideoSourceMenu::labelText(VideoSourceMode::camera, s("Stage (CAM 1)"), nullptr), s("Select camera…"));
    EXPECT_EQ(VideoSourceMenu::labelText(VideoSourceMode::camera, std::nullopt, camera), s("Stage HD"));
}

// ---- image adjustments ----

TEST(VideoPreferencesImage, NeutralAtFirstAndTheSlidersWriteAndResetRestores)
{
    VideoTabRig rig;
    using Row = ImageAdjustmentSection::Row;
    ImageAdjustmentSection& image = rig.image();
    EXPECT_EQ(image.valueLabel(Row::brightness)->text(), s("0.00"));
    EXPECT_EQ(image.valueLabel(Row::contrast)->text(), s("1.00"));
    EXPECT_EQ(image.valueLabel(Row::saturation)->text(), s("1.00"));
    EXPECT_FALSE(image.resetButton()->isEnabled());

    // A quarter of the contrast range up from its middle: 1.25.
    QSlider* contrast = image.slider(Row::contrast);
    contrast->setValue(contrast->maximum() * 3 / 4);
    EXPECT_DOUBLE_EQ(rig.state->imageContrast(), 1.25);
    EXPECT_EQ(rig.stored("corvallet.image.contrast"), 1.25);
    // The state and the stored value change within setValue, as the two checks above show. The
    // label and the reset button are read after an event pass, which runs the pending refresh.
    test::processEvents();
    EXPECT_EQ(image.valueLabel(Row::contrast)->text(), s("1.25"));
    EXPECT_TRUE(image.resetButton()->isEnabled());

    // A move of just over 0.001 is no longer neutral: saturation 1.0012.
    contrast->setValue(contrast->maximum() / 2);
    // Contrast has just gone back to its middle, so saturation alone keeps the reset button
    // enabled. One slider step is worth 0.0002 here, and six steps above the middle give 1.0012.
    image.slider(Row::saturation)->setValue(ImageAdjustmentSection::kSliderSteps / 2 + 6);
    EXPECT_NEAR(rig.state->imageSaturation(), 1.0012, 1e-12);
    test::processEvents();
    EXPECT_TRUE(image.resetButton()->isEnabled());

    QTest::mouseClick(image.resetButton(), Qt::LeftButton);
    test::processEvents();
    EXPECT_EQ(rig.stored("corvallet.image.brightness"), 0.0);
    EXPECT_EQ(rig.stored("corvallet.image.contrast"), 1.0);
    EXPECT_EQ(rig.stored("corvallet.image.saturation"), 1.0);
    EXPECT_FALSE(image.resetButton()->isEnabled());
    EXPECT_EQ(image.slider(Row::saturation)->value(), ImageAdjustmentSection::kSliderSteps / 2);
}

TEST(VideoPreferencesImage, ResetWritesAllThreeKeysEvenWhenOneDiffered)
{
    VideoTabRig rig([](UserDefaults& d) { d.set(s("corvallet.image.brightness"), 0.2); });
    ASSERT_TRUE(rig.image().resetButton()->isEnabled());
    // Loading the tab must not write defaults for keys that were absent. This check also proves
    // that the contrast and saturation values found after the click come from the reset.
    EXPECT_FALSE(rig.stored("corvallet.image.contrast").has_value());
    rig.image().resetButton()->click();
    EXPECT_EQ(rig.stored("corvallet.image.brightness"), 0.0);
    EXPECT_EQ(rig.stored("corvallet.image.contrast"), 1.0);
    EXPECT_EQ(rig.stored("corvallet.image.saturation"), 1.0);
}

// Three kinds of stored value are loaded: a number beyond the slider's range, a text where a
// number belongs, and a number a hair off neutral. The label shows the real 0.90 while the slider
// rests at its maximum, and the text falls back to the neutral 1.00.
TEST(VideoPreferencesImage, StoredValuesShowAsLoadedWithoutBeingWrittenBack)
{
    VideoTabRig rig([](UserDefaults& d) {
        d.set(s("corvallet.image.brightness"), 0.9);
        d.set(s("corvallet.image.contrast"), s("bright"));
        d.set(s("corvallet.image.saturation"), 1.0004);
    });
    using Row = ImageAdjustmentSection::Row;
    ImageAdjustmentSection& image = rig.image();
    EXPECT_EQ(image.valueLabel(Row::brightness)->text(), s("0.90"));
    EXPECT_EQ(image.slider(Row::brightness)->value(), image.slider(Row::brightness)->maximum());
    EXPECT_EQ(rig.stored("corvallet.image.brightness"), 0.9);  // not clamped by showing it
    EXPECT_EQ(image.valueLabel(Row::contrast)->text(), s("1.00"));
    EXPECT_TRUE(image.resetButton()->isEnabled());

    // Within 0.001 of neutral counts as neutral.
    rig.state->setImageBrightness(0.0004);
    test::processEvents();
    EXPECT_EQ(image.valueLabel(Row::brightness)->text(), s("0.00"));
    // Saturation is still 1.0004, so two values are slightly off and the button is disabled all
    // the same: each differs from its neutral value by 0.0004, less than 0.001.
    EXPECT_FALSE(image.resetButton()->isEnabled());
}

// ---- zoom ----

TEST(VideoPreferencesZoom, TheSliderWritesTheZoomAndShowsThePad)
{
    VideoTabRig rig;
    ZoomSection& zoom = rig.zoom();
    EXPECT_EQ(zoom.zoomValueLabel()->text(), s("1.00×"));
    EXPECT_FALSE(zoom.resetButton()->isVisible());
    EXPECT_FALSE(zoom.framingRows()->isVisible());
    EXPECT_TRUE(zoom.descriptionLabel()->text().startsWith(s("Records the whole frame.")));

    // Slider position 0 stands for 1.00× and each step adds 0.25, so position 4 gives 1 + 4 × 0.25
    // = 2.
    zoom.zoomSlider()->setValue(4);
    EXPECT_DOUBLE_EQ(rig.state->videoZoom(), 2.0);
    EXPECT_EQ(rig.stored("corvallet.videoZoom"), 2.0);
    test::processEvents();
    EXPECT_EQ(zoom.zoomValueLabel()->text(), s("2.00×"));
    EXPECT_TRUE(zoom.resetButton()->isVisible());
    EXPECT_TRUE(zoom.framingRows()->isVisible());
    EXPECT_DOUBLE_EQ(zoom.framingPad()->zoom(), 2.0);

    // Moves the centre off 0.5 so that the reset has something to restore besides the zoom. The
    // vertical centre was not touched, yet its key is written as well.
    rig.state->setVideoZoomCenterX(0.2);
    QTest::mouseClick(zoom.resetButton(), Qt::LeftButton);
    test::processEvents();
    EXPECT_EQ(rig.stored("corvallet.videoZoom"), 1.0);
    EXPECT_EQ(rig.stored("corvallet.videoZoomCenterX"), 0.5);
    EXPECT_EQ(rig.stored("corvallet.videoZoomCenterY"), 0.5);
    EXPECT_FALSE(zoom.framingRows()->isVisible());
}

// Neither value can be used as a divisor for a crop. Each one gets its own rig because the stored
// zoom is read while the rig is being built.
TEST(VideoPreferencesZoom, AZoomStoredAtOrBelowZeroLoadsAsOne)
{
    for (double stored : {0.0, -2.0}) {
        VideoTabRig rig([stored](UserDefaults& d) { d.set(s("corvallet.videoZoom"), stored); });
        EXPECT_EQ(rig.zoom().zoomValueLabel()->text(), s("1.00×"));
        EXPECT_EQ(rig.zoom().zoomSlider()->value(), 0);
    }
}

TEST(VideoPreferencesZoom, ThePadDragsNudgesAndRecentresTheCrop)
{
    VideoTabRig rig([](UserDefaults& d) { d.set(s("corvallet.videoZoom"), 2.0); });
    ZoomFramingPad& pad = *rig.zoom().framingPad();
    ASSERT_TRUE(pad.isVisible());
    // No source size yet (the pattern has not delivered): 16:9 at 320 wide.
    EXPECT_EQ(pad.size(), QSize(320, 180));
    // At 2× the box is half the pad, 160 by 90, and a centre of 0.5 leaves equal margins: (320 −
    // 160) ÷ 2 = 80 and (180 − 90) ÷ 2 = 45.
    EXPECT_EQ(pad.boxRect(), QRectF(80, 45, 160, 90));

    // A drag far past the right and bottom edges pins the centre at 1.
    const QPoint inside(100, 60);
    QTest::mousePress(&pad, Qt::LeftButton, {}, inside);
    // Built by hand so that the move reports the left button as held, which is what marks it as
    // part of a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(inside + QPoint(900, 900)), pad.mapToGlobal(QPointF(inside + QPoint(900, 900))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&pad, &move);
    EXPECT_EQ(rig.state->videoZoomCenterX(), 1.0);
    EXPECT_EQ(rig.state->videoZoomCenterY(), 1.0);
    QTest::mouseRelease(&pad, Qt::LeftButton, {}, inside + QPoint(900, 900));
    EXPECT_FALSE(pad.dragStart().has_value());
    test::processEvents();

    // A drag moves the box relative to where it was: 40 px left of a box
    // whose room is 160 px wide moves the centre by a quarter.
    QTest::mousePress(&pad, Qt::LeftButton, {}, QPoint(10, 10));
    // The argument is the distance from the press, not a position. The press at (10, 10) lies
    // outside the box, which now sits in the bottom right corner, and still the box does not jump
    // there: x goes from 1.0 to 1.0 − 40 ÷ 160 = 0.75, and y keeps its 1.0.
    pad.dragChanged(QPointF(-40, 0));
    EXPECT_DOUBLE_EQ(rig.state->videoZoomCenterX(), 0.75);
    EXPECT_EQ(rig.state->videoZoomCenterY(), 1.0);
    pad.dragEnded();

    // Arrow keys: 0.02 a press, held at the edges.
    rig.state->setVideoZoomCenterX(0.0);
    test::processEvents();
    QTest::keyClick(&pad, Qt::Key_Left);
    EXPECT_EQ(rig.state->videoZoomCenterX(), 0.0);
    // From 0.0, 51 presses of 0.02 would add up to 1.02, so the last one runs into the edge and
    // the result must be exactly 1.0.
    for (int i = 0; i < 51; ++i)
        QTest::keyClick(&pad, Qt::Key_Right);
    test::processEvents();
    EXPECT_EQ(rig.state->videoZoomCenterX(), 1.0);
    QTest::keyClick(&pad, Qt::Key_Up);
    EXPECT_NEAR(rig.state->videoZoomCenterY(), 0.98, 1e-12);

    QTest::mouseDClick(&pad, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(rig.stored("corvallet.videoZoomCenterX"), 0.5);
    EXPECT_EQ(rig.stored("corvallet.videoZoomCenterY"), 0.5);
}

// ---- source, capture format, flips ----

TEST(VideoPreferencesSource, ChoosingACameraSwitchesTheProgrammeSourceToIt)
{
    VideoTabRig rig([](UserDefaults& d) { d.set(s("corvallet.videoSourceMode"), s("NDI")); });
    ASSERT_EQ(rig.state->videoSourceMode(), VideoSourceMode::ndi);
    VideoSourceMenu& menu = *rig.source().sourceMenu();
    EXPECT_EQ(menu.label()->toolTip(), s("Select NDI source…"));

    // Without the NDI runtime only the cameras are listed; none is checked
    // while the programme is NDI.
    menu.rebuildMenu();
    EXPECT_EQ(menuTexts(*menu.menu()), (QStringList{s("Cameras"), s("Stage HD"), s("Wide 4K")}));
    EXPECT_EQ(actionNamed(*menu.menu(), s("Stage HD"))->property(VideoSourceMenu::kSymbolProperty), s("video"));

    // One menu entry does two things: it switches the programme to camera mode at once and asks
    // the camera manager for the device. The device is checked after fireRebuild, when the switch
    // has gone through the session.
    actionNamed(*menu.menu(), s("Wide 4K"))->trigger();
    EXPECT_EQ(rig.state->videoSourceMode(), VideoSourceMode::camera);
    EXPECT_EQ(rig.defaults.stringValue(s("corvallet.videoSourceMode")), s("Camera"));
    EXPECT_EQ(rig.state->videoSourceGate().mode(), VideoSourceMode::camera);
    rig.fireRebuild();
    // Stops the test before back() is called on an empty vector, which would be undefined
    // behaviour.
    ASSERT_FALSE(rig.rebuilds.empty());
    EXPECT_TRUE(rig.rebuilds.back().contains(s("camera switched")));
    EXPECT_EQ(rig.camera->selectedCamera()->uniqueID(), s("cam-4k"));
    test::processEvents();
    EXPECT_EQ(menu.label()->toolTip(), s("Wide 4K"));

    // The menu's actions are made anew here, so the check mark shows the selection at the time of
    // the call. Action pointers taken before must not be kept across it.
    menu.rebuildMenu();
    EXPECT_EQ(actionNamed(*menu.menu(), s("Wide 4K"))->property(VideoSourceMenu::kSymbolProperty), s("checkmark"));
    EXPECT_EQ(actionNamed(*menu.menu(), s("Stage HD"))->property(VideoSourceMenu::kSymbolProperty), s("video"));
}

// The tooltip carries the full name while the visible text is cut to fit. The start and the end
// both survive, since the end is often what tells two sources apart, and a single … character
// (U+2026) replaces the middle.
TEST(VideoPreferencesSource, ALongNDISourceNameIsShortenedInTheMiddle)
{
    VideoTabRig rig([](UserDefaults& d) { d.set(s("corvallet.videoSourceMode"), s("NDI")); });
    const QString name = s("FOH-LEFT (Very long NDI source name that keeps going on and on past the menu's width) END");
    rig.ndi->setSelectedSourceName(name);
    test::processEvents();
    QLabel& label = *rig.source().sourceMenu()->label();
    EXPECT_EQ(label.toolTip(), name);
    EXPECT_LT(label.text().size(), name.size());
    EXPECT_TRUE(label.text().startsWith(s("FOH-")));
    EXPECT_TRUE(label.text().endsWith(s("END")));
    EXPECT_TRUE(label.text().contains(QChar(0x2026)));
}

TEST(VideoPreferencesSource, NDIWithoutTheRuntimeShowsTheNoticeAndNoSignal)
{
    VideoTabRig rig([](UserDefaults& d) { d.set(s("corvallet.videoSourceMode"), s("NDI")); });
    VideoSourceSection& source = rig.source();
    EXPECT_TRUE(source.ndiRuntimeMissingNotice()->isVisible());
    EXPECT_FALSE(source.ndiStatusRow()->isVisible());
    EXPECT_FALSE(source.cameraControls()->isVisible());
    EXPECT_TRUE(source.noSignalLabel()->isVisible());
    EXPECT_EQ(source.statusLine()->text(), s("not connected"));
    EXPECT_EQ(source.statusLine()->palette().color(QPalette::WindowText), Palette::orange());

    // The mode change alone has to swap the controls: no camera session has been started and no
    // frame is needed for the notice to go and the picture tile to appear.
    rig.state->setVideoSourceMode(VideoSourceMode::camera);
    test::processEvents();
    EXPECT_FALSE(source.ndiRuntimeMissingNotice()->isVisible());
    EXPECT_TRUE(source.cameraControls()->isVisible());
    // In camera mode the tile always holds the camera picture.
    EXPECT_TRUE(source.tileView()->isVisible());
    EXPECT_FALSE(source.noSignalLabel()->isVisible());
}

TEST(VideoPreferencesSource, TheCaptureFormatPickerOffersWhatTheCameraHasAndSetsThePreset)
{
    VideoTabRig rig;
    SegmentedControl& picker = *rig.source().captureFormatPicker();
    ASSERT_EQ(rig.camera->selectedCamera()->uniqueID(), s("cam-hd"));
    // Fatal on purpose, because segments().at(0) needs an entry. The stage camera has only a 1080p
    // format, so 4K is left out and the tooltip gives the reason.
    ASSERT_EQ(picker.count(), 1);
    EXPECT_EQ(picker.segments().at(0).title, s("1080p"));
    EXPECT_EQ(picker.toolTip(), s("This source tops out at 1080p, so there's no 4K format to capture."));

    rig.camera->selectCamera(rig.devices[1]);
    rig.fireRebuild();
    test::processEvents();
    ASSERT_EQ(picker.count(), 2);
    EXPECT_EQ(picker.segments().at(1).title, s("4K"));
    EXPECT_EQ(picker.currentIndex(), 0);  // the selection leaves the preset alone
    EXPECT_EQ(rig.camera->videoQuality(), CameraManager::VideoQuality::hd1080p);

    // Forgets the rebuild caused by the camera switch, so that the size check below counts only
    // what the quality click starts.
    rig.rebuilds.clear();
    // Takes the click point from the picker's own geometry, so the test holds whatever width the
    // segments get.
    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.segmentRect(1).center().toPoint());
    EXPECT_EQ(rig.camera->videoQuality(), CameraManager::VideoQuality::uhd4K);
    rig.fireRebuild();
    ASSERT_EQ(rig.rebuilds.size(), 1u);
    EXPECT_EQ(rig.rebuilds[0], QStringList{s("quality changed")});
}

// The inner scope destroys the first rig before the second one opens the same settings file. The
// folder path is copied out beforehand because it is a member of that rig.
TEST(VideoPreferencesSource, FlipTogglesWriteThroughTheCameraAndSurviveARelaunch)
{
    QString folder;
    {
        VideoTabRig rig;
        folder = rig.folder;
        QTest::mouseClick(rig.source().flipHorizontalToggle(), Qt::LeftButton);
        EXPECT_TRUE(rig.camera->flipHorizontal());
        EXPECT_FALSE(rig.camera->flipVertical());
        EXPECT_EQ(rig.defaults.boolValue(s("camera.flipHorizontal")), true);
        // Two clicks bring the toggle back to off. This makes sure that false is really stored,
        // since an untouched key would have no value to compare with.
        QTest::mouseClick(rig.source().flipVerticalToggle(), Qt::LeftButton);
        QTest::mouseClick(rig.source().flipVerticalToggle(), Qt::LeftButton);
        EXPECT_EQ(rig.defaults.boolValue(s("camera.flipVertical")), false);
        // Puts the settings on disk for the next rig to load. The check is fatal because the rest
        // of the test means nothing without the file.
        ASSERT_TRUE(rig.defaults.synchronize());
    }
    VideoTabRig relaunched({}, folder);
    EXPECT_TRUE(relaunched.camera->flipHorizontal());
    EXPECT_TRUE(relaunched.source().flipHorizontalToggle()->isChecked());
    EXPECT_FALSE(relaunched.source().flipVerticalToggle()->isChecked());
}

TEST(VideoPreferencesSource, TheTileAndTheFramingPadShowTheRunningCamera)
{
    VideoTabRig rig([](UserDefaults& d) { d.set(s("corvallet.videoZoom"), 2.0); });
    rig.camera->startSession();
    rig.fireRebuild();
    VideoSourceSection& source = rig.source();
    // Frames are made on the session's own queue and reach the widgets through the main thread, so
    // the loop has to process events while it waits.
    EXPECT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return source.tileView()->hasImage() && rig.zoom().framingPad()->hasPreview();
    }));
    // The preview is scaled down off the main thread: at most 360 tall.
    EXPECT_LE(source.tileView()->currentImage().height(), 360);
    // Only the start and the end of the line are compared, because the measured rate between them
    // depends on how fast the machine delivers frames.
    EXPECT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return source.statusLine()->text().startsWith(s("1920×1080 · ")) && source.statusLine()->text().endsWith(s(" fps"));
    })) << source.statusLine()->text().toStdString();
    EXPECT_EQ(source.statusLine()->palette().color(QPalette::WindowText), Palette::secondary());
    EXPECT_EQ(rig.zoom().descriptionLabel()->text(), s("Source 1920×1080 → records 960×540 of native pixels, no scaling."));

    // A hidden tab takes no more frames: a tap of the test's own counts the
    // frames the camera goes on delivering meanwhile.
    std::atomic<int> delivered{0};
    // Only the address is used: it is the key under which the tap is added and later removed, so
    // the variable must live until removePreviewTap.
    const int marker = 0;
    rig.camera->addPreviewTap(&marker, [&delivered](const VideoSample&) { ++delivered; });
    rig.tab->hide();
    // Waits for count more frames from the moment of the call, not for a total. It measures by
    // frames the camera delivered and not by elapsed time, so a slow machine does not weaken the
    // check.
    const auto framesPassed = [&](int count) {
        const int from = delivered.load();
        return test::waitUntil([&] {
            test::processEvents();
            return delivered.load() >= from + count;
        });
    };
    ASSERT_TRUE(framesPassed(2));  // a picture already on its way lands
    const int shown = source.tileView()->framesReceived();
    // Ten further frames prove that the camera kept running, so an unchanged framesReceived()
    // means that the hidden tab stopped listening and not that there was nothing to receive.
    ASSERT_TRUE(framesPassed(10));
    EXPECT_EQ(source.tileView()->framesReceived(), shown);
    rig.tab->show();
    EXPECT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return source.tileView()->framesReceived() > shown;
    }));
    // The tap writes to delivered by reference, and delivered is destroyed before the rig and its
    // camera. It therefore has to be removed before the test ends.
    rig.camera->removePreviewTap(&marker);

    rig.camera->stopSession();
    // Waits until the stop has run on the session queue. The status line follows later through
    // main-thread events, hence the second wait below.
    rig.drainSession();
    EXPECT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return source.statusLine()->text() == s("stopped");
    }));
    EXPECT_EQ(source.statusLine()->palette().color(QPalette::WindowText), Palette::orange());
}

}  // namespace

}  // namespace VideoPreferencesTabTest_cpp
}  // namespace corvallet
