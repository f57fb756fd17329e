/*
 * Shows the recorded picture, a live picture, or both side by side. The constructor builds both
 * halves once; after that two things steer them: the layout set from outside, and the live source
 * worked out from the app's source mode and the camera's running state. Both routes end in
 * applyLayout, which sets the frames' visibility, the corner labels and whether the camera preview
 * takes frames. The NDI feed switches its own preview from its show and hide events, so the
 * stack's current page decides for it.
 */
#include "ui/director/DirectorFeedPane.h"

#include "appstate/AppState.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/live/LivePreview.h"
#include "ui/playback/PlaybackPlayerView.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// A picture clipped to a rounded rectangle on black with a faint outline
// and an optional corner label.
class FeedFrame : public QWidget {
public:
    // The caller's label pointer is taken by reference and filled in here, so the pane can restyle
    // a label that the frame owns as its parent.
    FeedFrame(QWidget* content, QLabel*& cornerLabel, QWidget* parent) : QWidget(parent)
    {
        auto* grid = new QGridLayout(this);
        // One point stays free on all sides, so the content doesn't cover the outline painted
        // beneath it.
        grid->setContentsMargins(1, 1, 1, 1);
        // The content arrives with another parent; adding it to this layout makes the frame its
        // parent.
        grid->addWidget(content, 0, 0);
        cornerLabel = new PlainLabel(this);
        QFont font = Typography::systemFont(8, Typography::Weight::Heavy);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        cornerLabel->setFont(font);
        cornerLabel->hide();
        auto* corner = new QHBoxLayout;
        corner->setContentsMargins(6, 6, 6, 6);
        corner->addWidget(cornerLabel, 0, Qt::AlignLeft | Qt::AlignTop);
        corner->addStretch(1);
        // The label shares cell 0,0 with the picture and so floats over it instead of taking space
        // beside it.
        grid->addLayout(corner, 0, 0, Qt::AlignLeft | Qt::AlignTop);
        cornerLabel->raise();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-point inset puts the one-point pen inside the widget, where its outer half
        // isn't cut off.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(shape, Qt::black);
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.06), 1));
        p.drawPath(shape);
    }
};

void showCornerLabel(QLabel* label, const QString& text, const QColor& colour)
{
    // An empty text hides the label, which is how applyLayout says that a frame carries none.
    label->setVisible(!text.isEmpty());
    label->setText(text);
    label->setStyleSheet(QStringLiteral("color: black; background: %1; border-radius: 6px; padding: 2px 5px;")
                             .arg(Palette::cssRgba(colour)));
}

}  // namespace

// ---- NDI feed ----

DirectorNDIFeed::DirectorNDIFeed(NDIManager* ndi, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("directorNDIFeed"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_preview = new LivePreview(this);
    m_preview->setSources({}, LivePreview::ndiSource(ndi));
    m_preview->setMode(VideoSourceMode::ndi);
    m_preview->setZoom(1.0, QPointF(0.5, 0.5));
    m_preview->setImageAdjustment(ImageAdjustment{});
    layout->addWidget(m_preview);
}

void DirectorNDIFeed::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Frames are taken while this page is shown; switching the stack to another page sends a hide
    // event and ends that.
    m_preview->setActive(true);
}

void DirectorNDIFeed::hideEvent(QHideEvent* event)
{
    m_preview->setActive(false);
    QWidget::hideEvent(event);
}

// ---- Feed pane ----

DirectorFeedPane::DirectorFeedPane(Links links, QWidget* parent)
    : QWidget(parent), m_links(links), m_camera(links.camera)
{
    setObjectName(QStringLiteral("directorFeedContent"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto* recorded = new PlaybackPlayerView(m_links.player, this);
    recorded->setObjectName(QStringLiteral("directorRecordedPicture"));
    m_recordedFrame = new FeedFrame(recorded, m_recordedLabel, this);

    auto* live = new QWidget(this);
    m_liveStack = new QStackedLayout(live);
    m_ndiFeed = new DirectorNDIFeed(m_links.ndi, live);
    m_cameraPreview = new LivePreview(live);
    m_cameraPreview->setObjectName(QStringLiteral("directorCameraPreview"));
    m_cameraPreview->setSources(LivePreview::cameraSource(m_links.camera), {});
    m_cameraPreview->setMode(VideoSourceMode::camera);
    m_cameraPreview->setZoom(1.0, QPointF(0.5, 0.5));
    m_cameraPreview->setImageAdjustment(ImageAdjustment{});
    m_placeholder = new QWidget(live);
    auto* column = new QVBoxLayout(m_placeholder);
    column->setSpacing(10);
    column->addStretch(1);
    auto* symbol = new PlainLabel(m_placeholder);
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("video.slash"), 26, Palette::secondary(), devicePixelRatioF()));
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* message = new PlainLabel(QStringLiteral("Live camera isn't running"), m_placeholder);
    message->setFont(Typography::systemFont(12));
    message->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::secondary())));
    column->addWidget(message, 0, Qt::AlignHCenter);
    m_startCamera = new QPushButton(SymbolIcon::icon(QStringLiteral("video.fill"), Palette::white()),
                                    QStringLiteral("Start live camera"), m_placeholder);
    m_startCamera->setObjectName(QStringLiteral("directorStartLiveCamera"));
    m_startCamera->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; padding: 3px 8px; }")
                                     .arg(Palette::cssRgba(Palette::green())));
    connect(m_startCamera, &QPushButton::clicked, this, &DirectorFeedPane::startLiveCamera);
    column->addWidget(m_startCamera, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // The pages are added in the order of LivePicture (ndi 0, camera 1, placeholder 2), because
    // chooseLivePicture uses the enum value as the stack index. A new picture needs the same place
    // in both.
    m_liveStack->addWidget(m_ndiFeed);
    m_liveStack->addWidget(m_cameraPreview);
    m_liveStack->addWidget(m_placeholder);
    m_liveFrame = new FeedFrame(live, m_liveLabel, this);

    row->addWidget(m_recordedFrame, 1);
    row->addWidget(m_liveFrame, 1);

    // App state and camera may both be absent; without them the pane ends up on the placeholder.
    if (m_links.appState)
        connect(m_links.appState, &AppState::videoSourceModeChanged, this, &DirectorFeedPane::chooseLivePicture);
    if (m_camera)
        connect(m_camera.data(), &CameraManager::isRunningChanged, this, &DirectorFeedPane::chooseLivePicture);
    // The signals report later changes, so the first choice has to be made by hand.
    chooseLivePicture();
    applyLayout();
}

void DirectorFeedPane::setFeedLayout(Layout layout)
{
    if (layout == m_layout)
        return;
    m_layout = layout;
    applyLayout();
}

void DirectorFeedPane::chooseLivePicture()
{
    // NDI wins even while the camera is running. The camera counts in the other source modes, and
    // if it isn't running the placeholder with its start button is left.
    if (m_links.appState && m_links.appState->videoSourceMode() == VideoSourceMode::ndi)
        m_live = LivePicture::ndi;
    else if (m_camera && m_camera->isRunning())
        m_live = LivePicture::camera;
    else
        m_live = LivePicture::placeholder;
    m_liveStack->setCurrentIndex(int(m_live));
    applyLayout();
}

void DirectorFeedPane::applyLayout()
{
    // With Layout::both each of the two tests holds, so both frames show and share the row
    // equally. The camera preview also needs the pane itself to be visible, which it isn't yet
    // during construction.
    const bool showsLive = m_layout != Layout::recorded;
    m_recordedFrame->setVisible(m_layout != Layout::live);
    m_liveFrame->setVisible(showsLive);
    // Only the picture on screen takes frames from its source.
    m_cameraPreview->setActive(isVisible() && showsLive && m_live == LivePicture::camera);
    showCornerLabel(m_recordedLabel, m_layout == Layout::both ? QStringLiteral("RECORDED") : QString(), Palette::accentBlue());
    showCornerLabel(m_liveLabel, showsLive ? QStringLiteral("LIVE") : QString(), Palette::green());
}

void DirectorFeedPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The preview's activity depends on isVisible, so it is worked out again once the pane is on
    // screen.
    applyLayout();
}

void DirectorFeedPane::hideEvent(QHideEvent* event)
{
    // Ends the camera's frames while the pane is hidden; the next showEvent brings them back
    // through applyLayout.
    m_cameraPreview->setActive(false);
    QWidget::hideEvent(event);
}

QString DirectorFeedPane::recordedCornerLabel() const
{
    // isHidden looks at the label's own flag, not at its parents, so the text is reported even
    // while the window isn't on screen.
    return m_recordedLabel->isHidden() ? QString() : m_recordedLabel->text();
}

QString DirectorFeedPane::liveCornerLabel() const
{
    return m_liveLabel->isHidden() ? QString() : m_liveLabel->text();
}

void DirectorFeedPane::startLiveCamera()
{
    // Covers a pane built without a camera as well as a camera destroyed since.
    if (!m_camera)
        return;
    m_camera->requestRebuild(QStringLiteral("unspecified"));
    // The picture isn't switched here: when the camera reports isRunningChanged, chooseLivePicture
    // moves from the placeholder to the preview.
    m_camera->startSession();
}

}  // namespace corvallet
