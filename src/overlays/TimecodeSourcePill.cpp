/*
 * Measures and draws a capsule holding a coloured dot and a short source name. One helper turns
 * source, scale and font family into sizes, and both the rectangle and the painting use it, so dot
 * and label land inside the rectangle a caller gets for the same arguments. The name and colour
 * come from plain switches on the source.
 */
#include "overlays/TimecodeSourcePill.h"

#include "overlays/OverlayFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvallet {

namespace {

// Stays the same at every scale, unlike the paddings and the dot.
constexpr double kTimecodeSourcePillGap = 5;

struct TimecodeSourcePillMetrics {
    double dot;
    double padX;
    double padY;
    QFont font;
    double labelWidth;
    double labelHeight;
};

TimecodeSourcePillMetrics timecodeSourcePillMetrics(TimecodeSource source, double fontScale,
                                                    const std::optional<QString>& family)
{
    TimecodeSourcePillMetrics m;
    // The floors apply after the scale, so they hold however small it gets: scale 0.5 gives a dot
    // of 6, paddings of 6 and 3 and a font size of 9.
    m.dot = std::max(7.0 * fontScale, 6.0);
    m.padX = std::max(8.0 * fontScale, 6.0);
    m.padY = std::max(4.0 * fontScale, 3.0);
    m.font = overlayWidgetFont(family, std::max(11.0 * fontScale, 9.0), QFont::DemiBold);
    // Measured in the very font that paint sets, so the font has to be chosen first.
    m.labelWidth = overlayTextWidth(TimecodeSourcePill::label(source), m.font);
    m.labelHeight = QFontMetricsF(m.font).height();
    return m;
}

}  // namespace

QString TimecodeSourcePill::label(TimecodeSource source)
{
    switch (source) {
    case TimecodeSource::ltcAudio: return QStringLiteral("LTC");
    case TimecodeSource::sacn: return QStringLiteral("sACN");
    case TimecodeSource::artnet: return QStringLiteral("ArtNet");
    case TimecodeSource::mtc: return QStringLiteral("MTC");
    case TimecodeSource::disguise: return QStringLiteral("d3 TC");
    case TimecodeSource::ndi: return QStringLiteral("NDI");
    }
    // Reached only by a value outside the enum; the pill then shows its dot without text.
    return QString();
}

QColor TimecodeSourcePill::colour(TimecodeSource source)
{
    switch (source) {
    case TimecodeSource::ltcAudio: return QColor(255, 149, 0);
    case TimecodeSource::sacn: return QColor(50, 173, 230);
    case TimecodeSource::artnet: return QColor(52, 199, 89);
    case TimecodeSource::mtc: return QColor(175, 82, 222);
    case TimecodeSource::disguise: return QColor(255, 255, 255);
    case TimecodeSource::ndi: return QColor(48, 176, 199);
    }
    return Qt::white;
}

QRectF TimecodeSourcePill::pillRect(const QRectF& rect, TimecodeSource source, double fontScale,
                                    const std::optional<QString>& fontFamily)
{
    const TimecodeSourcePillMetrics m = timecodeSourcePillMetrics(source, fontScale, fontFamily);
    // At scale 1 a label 30 wide and 14 high gives 16 + 7 + 5 + 30 = 58 by 8 + 14 = 22. The result
    // is centred but not limited to `rect`, so it can be larger.
    const double w = m.padX * 2 + m.dot + kTimecodeSourcePillGap + m.labelWidth;
    const double h = m.padY * 2 + std::max(m.dot, m.labelHeight);
    return QRectF(rect.center().x() - w / 2.0, rect.center().y() - h / 2.0, w, h);
}

void TimecodeSourcePill::paint(QPainter& painter, const QRectF& rect, TimecodeSource source, double fontScale,
                               const std::optional<QString>& fontFamily)
{
    const TimecodeSourcePillMetrics m = timecodeSourcePillMetrics(source, fontScale, fontFamily);
    const QRectF pill = pillRect(rect, source, fontScale, fontFamily);
    const QColor c = colour(source);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
    painter.fillPath(capsule, QColor(0, 0, 0, int(0.58 * 255)));
    QColor outline = c;
    outline.setAlphaF(0.28);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(capsule);
    // Without this the outline pen would also ring the dot and make it wider than measured.
    painter.setPen(Qt::NoPen);
    painter.setBrush(c);
    const QPointF dotCentre(pill.left() + m.padX + m.dot / 2.0, pill.center().y());
    painter.drawEllipse(dotCentre, m.dot / 2.0, m.dot / 2.0);
    painter.setFont(m.font);
    QColor text = Qt::white;
    text.setAlphaF(0.94);
    painter.setPen(text);
    // Starts 8 + 7 + 5 = 20 from the pill's left at scale 1. The extra unit of width is slack for
    // rounding in the text layout and stays within the right padding.
    const QRectF labelRect(pill.left() + m.padX + m.dot + kTimecodeSourcePillGap, pill.top(), m.labelWidth + 1,
                           pill.height());
    painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label(source));
    painter.restore();
}

}  // namespace corvallet
