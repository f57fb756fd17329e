/*
 * Paints the decoration over the programme picture in two passes, since Qt draws a parent before
 * its children: the layer's own paint event lays down the vignette, then the overlay view draws,
 * then a child widget adds the border and wordmark on top. The take state decides which of these
 * appear, and they take their position from the rectangle fitted into the current size. A resize
 * or a new overlay view runs the layout again, which also puts the border's widget back on top.
 */
#include "ui/live/LivePictureLayer.h"

#include "ui/kit/Typography.h"
#include "ui/live/LiveStyle.h"
#include "ui/live/LiveVignetteOverlay.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace corvallet {

// The border and the wordmark, drawn above the overlays' view.
class LivePictureLayer::Frame : public QWidget {
public:
    explicit Frame(LivePictureLayer* layer) : QWidget(layer), m_layer(layer)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Usable without mapping because layoutChildren() gives this widget the layer's full
        // rectangle, so both share one coordinate system.
        const QRectF picture = m_layer->pictureRect();
        if (m_layer->showsBorder()) {
            // Red wins if both flags are set.
            QColor ink = m_layer->isRecording() ? QColor(255, 0, 0) : LiveStyle::applicationBlue();
            ink.setAlphaF(0.85);
            // Stroked inside the picture's bounds, 4 wide.
            p.setPen(QPen(ink, 4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            p.setBrush(Qt::NoBrush);
            // The inset of 2 is half the pen's width, so the stroke's outer edge meets the
            // picture's edge.
            p.drawRect(picture.adjusted(2, 2, -2, -2));
        }
        if (m_layer->showsWordmark()) {
            QFont font = Typography::interFont(m_layer->wordmarkPointSize(), Typography::Weight::Bold);
            font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
            p.setFont(font);
            QColor ink(Qt::white);
            ink.setAlphaF(0.18);
            p.setPen(ink);
            const QPointF centre = m_layer->wordmarkCentre();
            const QRectF box(centre.x() - width() / 2.0, centre.y() - 20, width(), 40);
            p.drawText(box, Qt::AlignCenter, QStringLiteral("Corvallet"));
        }
    }

private:
    LivePictureLayer* m_layer;
};

LivePictureLayer::LivePictureLayer(QWidget* parent) : QWidget(parent)
{
    // Qt applies this to child widgets as well, so the overlay view gets no mouse events either.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_frame = new Frame(this);
}

// An area of 1600 x 1000 gives a 1600 x 900 picture at y 50; 2000 x 900 gives 1600 x 900 at x 200.
// An empty area gives an empty rectangle, which also keeps the ratio below from dividing by zero.
QRectF LivePictureLayer::pictureRect(const QSizeF& available)
{
    const double w = available.width();
    const double h = available.height();
    if (w <= 0 || h <= 0)
        return {};
    double pw = w;
    double ph = w / LiveStyle::pictureRatio;
    if (w / h > LiveStyle::pictureRatio) {
        pw = h * LiveStyle::pictureRatio;
        ph = h;
    }
    return QRectF((w - pw) / 2.0, (h - ph) / 2.0, pw, ph);
}

void LivePictureLayer::setTakeState(bool recording, bool finalizing)
{
    if (recording == m_recording && finalizing == m_finalizing)
        return;
    m_recording = recording;
    m_finalizing = finalizing;
    update();
    m_frame->update();
}

// The previous view is unparented, not deleted, so this layer no longer destroys it. Null just
// removes the current one.
void LivePictureLayer::setOverlayView(QWidget* view)
{
    if (m_overlay == view)
        return;
    if (m_overlay)
        m_overlay->setParent(nullptr);
    m_overlay = view;
    if (view) {
        view->setParent(this);
        // Changing a widget's parent hides it.
        view->show();
    }
    m_frame->raise();
    layoutChildren();
}

bool LivePictureLayer::showsWordmark() const
{
    if (!showsVignette())
        return false;
    const double band = (height() - pictureRect().height()) / 2.0;
    return band > 8;
}

double LivePictureLayer::wordmarkPointSize() const
{
    const double band = (height() - pictureRect().height()) / 2.0;
    // A band of 50 gives the cap of 16; a band of 10 gives 5.
    return std::min(band / 2.0, 16.0);
}

QPointF LivePictureLayer::wordmarkCentre() const
{
    const double available = height();
    const double pictureHeight = pictureRect().height();
    const double band = (available - pictureHeight) / 2.0;
    // The middle of the lower band.
    return QPointF(width() / 2.0, band / 2.0 + pictureHeight / 2.0 + available / 2.0);
}

void LivePictureLayer::paintEvent(QPaintEvent*)
{
    if (!showsVignette())
        return;
    const QRectF picture = pictureRect();
    if (picture.isEmpty())
        return;
    QPainter p(this);
    LiveVignetteOverlay::paint(p, picture);
}

void LivePictureLayer::resizeEvent(QResizeEvent*)
{
    layoutChildren();
}

void LivePictureLayer::layoutChildren()
{
    // Rounded outwards to whole pixels, so the view covers a fractional picture edge.
    if (m_overlay)
        m_overlay->setGeometry(pictureRect().toAlignedRect());
    m_frame->setGeometry(rect());
    m_frame->raise();
}

}  // namespace corvallet
