/*
 * Shows the zoom and crop centre held by the application state and writes the user's changes back
 * to it. The controls don't update each other: each one calls a state setter, the state's change
 * signals reach refresh through the coalescer, and refresh sets the slider, texts and pad from the
 * state. Pictures take a separate path, from the feed's frameReady to showPreview and on to the
 * pad.
 */
#include "ui/preferences/ZoomSection.h"

#include "appstate/AppState.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/SourcePreviewFeed.h"
#include "ui/preferences/VideoPreferencesTab.h"
#include "ui/preferences/ZoomFramingPad.h"
#include "video/CameraManager.h"
#include "video/ImageAdjustment.h"
#include "video/ImageAdjustmentRenderer.h"
#include "video/NDIManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvallet {

ZoomSection::ZoomSection(const Environment& env, SourcePreviewFeed& feed, QWidget* parent)
    : FormSection(QStringLiteral("Zoom"), parent), m_env(env), m_feed(feed)
{
    setObjectName(QStringLiteral("zoomSection"));
    // The application state must exist for as long as the section does: it is dereferenced without
    // a test, while the camera and NDI managers may be null. The section keeps the environment by
    // reference, so that must outlive it as well.
    AppState& state = *m_env.appState;
    rows()->setSpacing(6);

    auto* zoomRow = new QHBoxLayout;
    zoomRow->setSpacing(12);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("zoomSlider"));
    m_slider->setAccessibleName(QStringLiteral("Zoom"));
    m_slider->setRange(0, kZoomSteps);
    // A page step equals a single step, so Page Up or a click in the groove also moves the zoom by
    // no more than 0.25.
    m_slider->setPageStep(1);
    m_slider->setTickPosition(QSlider::TicksBelow);
    zoomRow->addWidget(m_slider, 1);
    m_value = PreferenceWidgets::label(QString(), Typography::monospacedDigitFont(12), Palette::secondary(), this);
    // The fixed width keeps the slider from changing length as the text changes.
    m_value->setFixedWidth(44);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    zoomRow->addWidget(m_value);
    m_reset = new QPushButton(QStringLiteral("Reset"), this);
    m_reset->setObjectName(QStringLiteral("resetZoom"));
    m_reset->setFont(Typography::systemFont(11));
    zoomRow->addWidget(m_reset);
    rows()->addLayout(zoomRow);

    m_description = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption),
                                             Palette::secondary(), this);
    m_description->setObjectName(QStringLiteral("zoomDescription"));
    m_description->setWordWrap(true);
    rows()->addWidget(m_description);

    // The pad, hint and note share one container, so refresh shows or hides them with a single
    // call.
    m_framing = new QWidget(this);
    auto* framing = new QVBoxLayout(m_framing);
    framing->setContentsMargins(0, 0, 0, 0);
    framing->setSpacing(6);
    m_pad = new ZoomFramingPad(m_framing);
    m_pad->setPadWidth(320);
    framing->addWidget(m_pad, 0, Qt::AlignLeading);
    auto* hintRow = new QHBoxLayout;
    hintRow->addWidget(PreferenceWidgets::label(
        QStringLiteral("Drag the box to pan and tilt. Arrow keys nudge; double-click re-centres."),
        Typography::font(Typography::TextStyle::Caption2), Palette::secondary(), m_framing));
    hintRow->addStretch(1);
    m_centre = new QPushButton(QStringLiteral("Centre"), m_framing);
    m_centre->setObjectName(QStringLiteral("centreZoom"));
    m_centre->setFont(Typography::systemFont(11));
    hintRow->addWidget(m_centre);
    framing->addLayout(hintRow);
    auto* note = PreferenceWidgets::label(
        QStringLiteral("Takes effect on the next recording. The video track is sized on the first frame, so the crop "
                       "can't change mid-take."),
        Typography::font(Typography::TextStyle::Caption2), Palette::tertiary(), m_framing);
    note->setWordWrap(true);
    framing->addWidget(note);
    rows()->addWidget(m_framing);

    // Only the user's moves write: positions set by refresh() are blocked.
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int step) { m_env.appState->setVideoZoom(1.0 + 0.25 * step); });
    connect(m_reset, &QPushButton::clicked, this, &ZoomSection::resetZoom);
    connect(m_centre, &QPushButton::clicked, this, &ZoomSection::centreZoom);
    // The pad reports both axes together, but only one that differs is written: an arrow key to
    // the left sets X and leaves Y alone.
    connect(m_pad, &ZoomFramingPad::centreChanged, this, [this](double x, double y) {
        if (x != m_env.appState->videoZoomCenterX())
            m_env.appState->setVideoZoomCenterX(x);
        if (y != m_env.appState->videoZoomCenterY())
            m_env.appState->setVideoZoomCenterY(y);
    });
    connect(&m_feed, &SourcePreviewFeed::frameReady, this, &ZoomSection::showPreview);

    // Each signal here stands for a value that refresh shows. The source mode and the two frame
    // sizes matter because the description and the pad's aspect are worked out from the source's
    // pixel size.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(&state, &AppState::videoZoomChanged);
    m_refresh->watch(&state, &AppState::videoZoomCenterXChanged);
    m_refresh->watch(&state, &AppState::videoZoomCenterYChanged);
    m_refresh->watch(&state, &AppState::videoSourceModeChanged);
    if (CameraManager* camera = m_env.cameraManager)
        m_refresh->watch(camera, &CameraManager::activeSourceSizeChanged);
    if (NDIManager* ndi = m_env.ndiManager)
        m_refresh->watch(ndi, &NDIManager::frameSizeChanged);
    // The watches react only to later changes, so the first fill has to be made here.
    refresh();
}

void ZoomSection::resetZoom()
{
    // Only the state is written; the slider, the value text and the pad follow through the watched
    // signals.
    m_env.appState->setVideoZoom(1);
    m_env.appState->setVideoZoomCenterX(0.5);
    m_env.appState->setVideoZoomCenterY(0.5);
}

void ZoomSection::centreZoom()
{
    m_env.appState->setVideoZoomCenterX(0.5);
    m_env.appState->setVideoZoomCenterY(0.5);
}

void ZoomSection::refresh()
{
    const AppState& state = *m_env.appState;
    const double zoom = state.videoZoom();
    const bool zoomed = zoom > 1;
    {
        // Without the blocker, showing a zoom that lies between two steps would overwrite it: 1.6
        // gives step 2.4, which rounds to 2, and valueChanged would then store 1.5.
        const QSignalBlocker blocker(m_slider);
        // A non-finite zoom is shown as step 0, and clamping before the rounding keeps a value
        // such as 9 at the last step.
        const double step = std::isfinite(zoom) ? std::clamp((zoom - 1.0) / 0.25, 0.0, double(kZoomSteps)) : 0.0;
        m_slider->setValue(int(std::lround(step)));
    }
    m_value->setText(QString::number(zoom, 'f', 2) + QStringLiteral("×"));
    m_reset->setVisible(zoomed);

    const QSizeF source = VideoPreferencesTab::sourcePixelSize(VideoPreferencesTab::sourceState(m_env));
    m_description->setText(VideoPreferencesTab::zoomDescription(zoom, source));

    m_framing->setVisible(zoomed);
    m_pad->setZoom(zoom);
    m_pad->setCentre(state.videoZoomCenterX(), state.videoZoomCenterY());
    // Until both sides of the source are known and positive the pad uses 16:9, which also avoids a
    // division by zero.
    m_pad->setAspect(source.width() > 0 && source.height() > 0 ? source.width() / source.height() : 16.0 / 9.0);
}

void ZoomSection::showPreview(const QImage& image)
{
    // A null image is passed on to clear the pad. While the pad is hidden the frame is handed over
    // as it is, which saves adjusting pixels that nobody sees.
    if (image.isNull() || !m_framing->isVisible()) {
        m_pad->setPreview(image);
        return;
    }
    // The framing picture carries the current adjustments, as the live
    // preview does; the tile of the source section shows the raw source.
    QImage adjusted = image.convertToFormat(QImage::Format_ARGB32);
    const AppState& state = *m_env.appState;
    ImageAdjustmentRenderer renderer;
    // The adjustments are drawn into the local picture and read from the state for every frame, so
    // a change of brightness, contrast or saturation shows with the next frame and refresh needn't
    // watch them.
    renderer.render(adjusted, ImageAdjustment{state.imageBrightness(), state.imageContrast(), state.imageSaturation()}.clamped());
    m_pad->setPreview(adjusted);
}

}  // namespace corvallet
