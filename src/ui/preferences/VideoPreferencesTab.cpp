/*
 * Builds the video settings page as one scrolling column and works out the texts that describe the
 * programme source. The constructor makes one preview feed and hands it to the source and zoom
 * sections; showEvent and hideEvent switch that feed on and off with the tab. The static functions
 * work from their arguments alone: sourceState copies what the managers report into a value, and
 * the size, status and colour decisions are made from that value. VideoSourceSection calls them on
 * each refresh.
 */
#include "ui/preferences/VideoPreferencesTab.h"

#include "appstate/AppState.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/CodecQualitySection.h"
#include "ui/preferences/DeinterlacePerformanceSection.h"
#include "ui/preferences/FormSection.h"
#include "ui/preferences/ImageAdjustmentSection.h"
#include "ui/preferences/RecordingOutputSection.h"
#include "ui/preferences/SourcePreviewFeed.h"
#include "ui/preferences/VideoSourceSection.h"
#include "ui/preferences/ZoomSection.h"
#include "video/CameraFormatChoice.h"
#include "video/NDIManager.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

namespace {

// Ends the program through qFatal when the environment carries no application state. The managers
// may be null but the state may not: the constructor binds it to a reference, and
// VideoSourceSection dereferences the same pointer without a check.
AppState& requireAppState(const Environment& env)
{
    if (!env.appState)
        qFatal("VideoPreferencesTab needs the application state in its environment");
    return *env.appState;
}

}  // namespace

VideoPreferencesTab::VideoPreferencesTab(Environment& env, QWidget* parent) : QWidget(parent), m_env(env)
{
    setObjectName(QStringLiteral("videoPreferencesTab"));
    AppState& state = requireAppState(env);

    const PreferenceWidgets::Page page = PreferenceWidgets::page(this, QMargins(20, 8, 20, 8), 18, false);
    m_scroll = page.scroll;
    QWidget* content = page.content;
    QVBoxLayout* column = page.column;

    // One feed for the tile and the framing pad, so each frame is taken and
    // scaled once.
    auto* feed = m_feed = new SourcePreviewFeed(env.cameraManager, env.ndiManager, this);
    feed->setMode(state.videoSourceMode());

    m_source = new VideoSourceSection(m_env, *feed, content);
    column->addWidget(m_source);
    m_zoom = new ZoomSection(m_env, *feed, content);
    column->addWidget(m_zoom);
    m_image = new ImageAdjustmentSection(state, content);
    column->addWidget(m_image);

    auto* recording = new FormSection(QStringLiteral("Recording"), content);
    recording->setObjectName(QStringLiteral("recordingSection"));
    m_recordingRows = recording->rows();
    // The recording rows, in this order; each section is its own widget. The
    // quality row sits among the de-interlace rows and still follows the codec.
    m_recordingRows->addWidget(new RecordingOutputSection(m_env, recording));
    auto* codec = new CodecQualitySection(m_env, recording);
    m_recordingRows->addWidget(codec);
    auto* deinterlace = new DeinterlacePerformanceSection(m_env, recording);
    m_recordingRows->addWidget(deinterlace);
    // Both sections must exist by now, because the row belongs to the codec section but is placed
    // among the rows of the other one.
    deinterlace->insertAfterDeinterlace(codec->qualityRow());
    column->addWidget(recording);
    column->addStretch(1);

    // The scroll area takes ownership of the content. It gets it last, since Qt wants the widget's
    // layout in place before setWidget.
    m_scroll->setWidget(content);
}

VideoPreferencesTab::~VideoPreferencesTab() = default;

// Pairs with hideEvent, so the preview is not kept active while the tab is out of sight.
void VideoPreferencesTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_feed->setActive(true);
}

void VideoPreferencesTab::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_feed->setActive(false);
}

// A missing pointer leaves its fields at their defaults. An empty environment therefore reads as a
// stopped camera with the invalid size -1 by -1, which pixelSizeText turns into the dash.
VideoPreferencesTab::SourceState VideoPreferencesTab::sourceState(const Environment& env)
{
    SourceState state;
    if (env.appState)
        state.mode = env.appState->videoSourceMode();
    if (const NDIManager* ndi = env.ndiManager) {
        state.ndiConnected = ndi->isConnected();
        state.ndiFrameSize = ndi->frameSize();
    }
    if (const CameraManager* camera = env.cameraManager) {
        state.cameraRunning = camera->isRunning();
        state.cameraFPS = camera->currentCameraFPS();
        state.cameraSize = camera->activeSourceSize();
    }
    return state;
}

QSizeF VideoPreferencesTab::sourcePixelSize(const SourceState& state)
{
    if (state.mode == VideoSourceMode::ndi)
        return state.ndiFrameSize ? QSizeF(*state.ndiFrameSize) : QSizeF(0, 0);
    return state.cameraSize;
}

QString VideoPreferencesTab::pixelSizeText(QSizeF size)
{
    // The negated test also catches a NaN side. A size of 0.6 by 1080 gives the dash, while 1919.6
    // by 1080 gives 1920×1080.
    if (!(size.width() >= 1 && size.height() >= 1))
        return QStringLiteral("—");
    return QString::number(std::llround(size.width())) + QStringLiteral("×") + QString::number(std::llround(size.height()));
}

QString VideoPreferencesTab::sourceStatusText(const SourceState& state)
{
    const QString dot = QStringLiteral(" · ");
    const QString size = pixelSizeText(sourcePixelSize(state));
    if (state.mode == VideoSourceMode::ndi) {
        if (!state.ndiConnected)
            return QStringLiteral("not connected");
        // Compares with the very dash that pixelSizeText returns, so the two literals have to
        // change together.
        if (size == QStringLiteral("—"))
            return QStringLiteral("connected") + dot + QStringLiteral("no frames yet");
        return size + dot + QStringLiteral("receiving");
    }
    if (!state.cameraRunning)
        return QStringLiteral("stopped");
    if (state.cameraFPS && *state.cameraFPS > 0)
        return size + dot + QString::number(*state.cameraFPS, 'f', 0) + QStringLiteral(" fps");
    return size + dot + QStringLiteral("no frames");
}

bool VideoPreferencesTab::sourceHasFrames(const SourceState& state)
{
    if (state.mode == VideoSourceMode::ndi)
        return state.ndiConnected && state.ndiFrameSize.has_value();
    return state.cameraRunning && state.cameraFPS && *state.cameraFPS > 0;
}

// An odd result goes down by one, not up: 1920 at zoom 1.3 is 1476.92, rounds to 1477 and becomes
// 1476. The zoom is the divisor and must not be 0; zoomDescription calls this just for zooms above
// 1.
int VideoPreferencesTab::evenCropLength(double length, double zoom)
{
    const long long rounded = std::llround(length / zoom);
    return int(rounded % 2 != 0 ? rounded - 1 : rounded);
}

QString VideoPreferencesTab::zoomDescription(double zoom, QSizeF source)
{
    if (!(zoom > 1))
        return QStringLiteral("Records the whole frame. Zoom crops the sensor 1:1 with no scaling or upscaling, so you "
                              "get fewer pixels.");
    if (!(source.width() > 0) || !(source.height() > 0))
        return QStringLiteral("A 1:1 crop of the sensor with no upscaling. On a 4K source, 2× records a real 1920×1080.");
    const int cropWidth = evenCropLength(source.width(), zoom);
    const int cropHeight = evenCropLength(source.height(), zoom);
    const QString text = QStringLiteral("Source ") + pixelSizeText(source) + QStringLiteral(" → records ") +
        QString::number(cropWidth) + QStringLiteral("×") + QString::number(cropHeight);
    // 3840×2160 at zoom 2 gives 1920 and 1080 and ends here; at 1.5 it gives 2560×1440 and falls
    // through to the general text.
    if (cropWidth == 1920 && cropHeight == 1080)
        return text + QStringLiteral(", native 1080p from 4K, no upscaling.");
    return text + QStringLiteral(" of native pixels, no scaling.");
}

QList<CameraManager::VideoQuality> VideoPreferencesTab::captureQualityOptions(const CaptureDeviceRef& selected)
{
    // With no camera selected there is no format list to check, so both caps stay on offer. The
    // length of the returned list later decides which text captureFormatToolTip gives.
    if (!selected || CameraFormatChoice::hasFormatAbove1080p(*selected))
        return {CameraManager::VideoQuality::hd1080p, CameraManager::VideoQuality::uhd4K};
    return {CameraManager::VideoQuality::hd1080p};
}

QString VideoPreferencesTab::captureQualityLabel(CameraManager::VideoQuality quality)
{
    return quality == CameraManager::VideoQuality::uhd4K ? QStringLiteral("4K") : QStringLiteral("1080p");
}

QString VideoPreferencesTab::captureFormatToolTip(int offeredCount)
{
    if (offeredCount >= 2)
        return QStringLiteral("Caps the capture format. The camera's own resolution still decides what's recorded, "
                              "nothing is upscaled.");
    return QStringLiteral("This source tops out at 1080p, so there's no 4K format to capture.");
}

}  // namespace corvallet
