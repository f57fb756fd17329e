/*
 * Draws a scaled-down handout page with a shadow around it: setContent() keeps the content and
 * asks for a repaint, and paintEvent() draws it and keeps the layout the page returns.
 */
#include "ui/stagedisplay/CrewGuidePreview.h"

#include <QPainter>

#include <cmath>

namespace corvallet {

namespace {
constexpr int kPreviewMargin = 20;
}

CrewGuidePreview::CrewGuidePreview(QWidget* parent) : QWidget(parent)
{
    // Rounded up so the page's edge is not cut off: 379.44 by 491.04 becomes 380 by 492, and the
    // margins make it 420 by 532.
    const int width = int(std::ceil(CrewGuidePage::pageWidth * scale));
    const int height = int(std::ceil(CrewGuidePage::pageHeight * scale));
    setFixedSize(width + 2 * kPreviewMargin, height + 2 * kPreviewMargin);
}

void CrewGuidePreview::setContent(const CrewGuidePage::Content& content)
{
    m_content = content;
    update();
}

void CrewGuidePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF frame(kPreviewMargin, kPreviewMargin, CrewGuidePage::pageWidth * scale,
                       CrewGuidePage::pageHeight * scale);
    // The shadow: black at 30%, 2 down, softened over a few rings.
    for (int ring = 6; ring >= 1; --ring) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, int(0.3 * 255 / 6)));
        painter.drawRoundedRect(frame.translated(0, 2).adjusted(-ring, -ring, ring, ring), ring, ring);
    }
    // The clip comes before translate() and scale() because the frame is in widget coordinates.
    painter.setClipRect(frame);
    painter.translate(frame.topLeft());
    painter.scale(scale, scale);
    m_layout = CrewGuidePage::paint(painter, m_content);
}

}  // namespace corvallet
