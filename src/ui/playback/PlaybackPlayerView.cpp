/*
 * Shows the player's current frame with a note's drawn shapes on a transparent layer above it. A
 * ticker polls the player and converts a frame to an image only when it differs from the last one
 * shown. The shapes go another way: setAnnotation() stores them and asks the layer to repaint, and
 * the layer reads shapes and opacity back from its owner. Video and layer are both sized to the
 * whole view, and the layer must stay on top.
 */
#include "ui/playback/PlaybackPlayerView.h"

#include "platform/media/StillImageEncoder.h"
#include "playback/PlayerManager.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/VideoView.h"
#include "ui/notes/AnnotationDrawing.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>

namespace corvallet {

// Draws above the picture and lets every click through to it.
class PlaybackPlayerView::AnnotationLayer : public QWidget {
public:
    explicit AnnotationLayer(PlaybackPlayerView* owner) : QWidget(owner), m_owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // At zero opacity nothing could be seen, so the path isn't built at all.
        if (m_owner->m_opacity <= 0)
            return;
        const QPainterPath path = m_owner->annotationPathNow();
        if (path.isEmpty())
            return;
        // Uses the same frame and width rules as annotationPathNow(), which works as the layer
        // covers the whole view and so has the same size.
        const double width = annotationLineWidth(annotationFrame(size()));
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(m_owner->m_opacity);
        painter.setBrush(Qt::NoBrush);
        // A soft dark edge keeps red strokes readable on a bright picture.
        painter.setPen(QPen(QColor(0, 0, 0, int(0.55 * 255)), width + 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The dark stroke is 3 wider than the red, so 1.5 shows on each side. It has to go first,
        // or it would darken the red stroke.
        painter.drawPath(path);
        painter.setPen(QPen(QColor::fromRgbF(1.0, 0.176, 0.176, 1.0), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }

private:
    PlaybackPlayerView* m_owner;
};

PlaybackPlayerView::PlaybackPlayerView(PlayerManager* player, QWidget* parent) : QWidget(parent), m_player(player)
{
    setObjectName(QStringLiteral("playbackPlayerView"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    // Created before the layer because later siblings stack above earlier ones.
    m_video = new VideoView(this);
    m_video->setBackgroundColor(Qt::black);
    m_video->setContentMode(VideoView::ContentMode::Fit);
    m_layer = new AnnotationLayer(this);
    m_ticker = new Ticker(std::chrono::milliseconds(33), [this](std::chrono::nanoseconds) { refreshPicture(); },
                          nullptr, this);
    m_ticker->attach(this);
    m_ticker->start();
}

PlaybackPlayerView::~PlaybackPlayerView() = default;

void PlaybackPlayerView::setAnnotation(const QList<AnnotationShape>& shapes, double opacity)
{
    const double clamped = std::clamp(opacity, 0.0, 1.0);
    // The clamped value is compared, so going from 1.0 to 1.5 counts as no change and causes no
    // repaint.
    if (shapes == m_shapes && clamped == m_opacity)
        return;
    m_shapes = shapes;
    m_opacity = clamped;
    m_layer->update();
}

QRectF PlaybackPlayerView::annotationFrame(const QSizeF& bounds)
{
    const double w = bounds.width();
    const double h = bounds.height();
    const double fittedHeight = w / (16.0 / 9.0);
    // The smaller fit wins and is centred. A 2000x900 view has a fitted height of 1125, which is
    // too tall, so the frame is 1600x900 at x 200; a 1000x1000 view gets 1000x562.5 at y 218.75.
    QSizeF size = h < fittedHeight ? QSizeF(h * 16.0 / 9.0, h) : QSizeF(w, fittedHeight);
    return QRectF(QPointF((w - size.width()) / 2, (h - size.height()) / 2), size);
}

double PlaybackPlayerView::annotationLineWidth(const QRectF& frame)
{
    // A 1600 wide frame gives a width of 5; from 640 down the width stays at 2 so strokes remain
    // visible.
    return std::max(frame.width() / 320.0, 2.0);
}

QPainterPath PlaybackPlayerView::annotationPathNow() const
{
    if (m_shapes.isEmpty() || width() <= 0 || height() <= 0)
        return {};
    const QRectF frame = annotationFrame(size());
    return annotationPath(m_shapes, frame, annotationLineWidth(frame));
}

void PlaybackPlayerView::refreshPicture()
{
    if (!m_player)
        return;
    const VideoFrame frame = m_player->player().currentFrame();
    if (frame.isNull()) {
        // A missing frame clears the picture only when no file is loaded; while one is loaded the
        // last picture stays up instead of flashing to black.
        if (!m_player->loadedURL() && m_video->hasImage()) {
            m_video->clear();
            m_lastFrameData = nullptr;
        }
        return;
    }
    const void* data = frame.constData(0);
    // A frame without a valid time is given -1, so two such frames are told apart by their data
    // pointer alone.
    const double time = frame.presentationTime().isValid() ? frame.presentationTime().seconds() : -1;
    // Both pointer and time must match, since a new frame may reuse the old one's buffer. The
    // pointer is only compared, never read through. The image check forces a redraw after a clear.
    if (data == m_lastFrameData && time == m_lastFrameTime && m_video->hasImage())
        return;
    m_lastFrameData = data;
    m_lastFrameTime = time;
    m_video->setImage(StillImageEncoder::toImage(frame));
}

void PlaybackPlayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_video->setGeometry(rect());
    m_layer->setGeometry(rect());
    // Keeps the strokes above the video after each resize.
    m_layer->raise();
}

}  // namespace corvallet
