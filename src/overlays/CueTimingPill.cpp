/*
 * Supplies the texts and the drawing for the cue timing widgets. The text functions work from
 * times passed in and never read the clock themselves; the caller picks a computed text or the
 * placeholder and hands it to paint(). pillRect() sizes the capsule around that text, and paint()
 * draws into exactly that rectangle, so both must derive font and scale in the same way.
 */
#include "overlays/CueTimingPill.h"

#include "overlays/OverlayDrawBounds.h"
#include "overlays/OverlayFont.h"
#include "overlays/OverlayShadow.h"
#include "overlays/OverlayWidgetValues.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvallet {

std::optional<double> CueTimingPill::elapsedSeconds(const ElapsedInputs& in, const QDateTime& now)
{
    if (in.lightingCueUpdatedAt)
        return double(in.lightingCueUpdatedAt->msecsTo(now)) / 1000.0;
    if (!in.lastLightingCue)
        return std::nullopt;
    // Measured on the take's own time rather than the wall clock: at 95.5 s into the take, a cue
    // placed at 92 s gives 3.5.
    if (in.isRecording)
        return std::max(in.recordingTimestamp - in.lastLightingCue->videoTimestamp, 0.0);
    // Without a valid time there is nothing to measure from, so the result is none rather than
    // zero.
    if (!in.lastLightingCue->wallClockTime.isValid())
        return std::nullopt;
    return double(in.lastLightingCue->wallClockTime.msecsTo(now)) / 1000.0;
}

QString CueTimingPill::previousDurationText(const QList<QDateTime>& fires)
{
    if (fires.size() < 2)
        return QString();
    const double d = double(fires.at(fires.size() - 2).msecsTo(fires.last())) / 1000.0;
    if (!(d >= 0))
        return QString();
    // Rounding to whole seconds before splitting keeps the seconds below 60: 119.6 s becomes 120
    // and reads 2:00, not 1:60.
    const qint64 s = qint64(std::llround(d));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString CueTimingPill::placeholder(OverlayWidgetKind kind, bool showBackground)
{
    if (!showBackground)
        return QStringLiteral("\u2013");
    // Every kind other than the previous cue's duration gets the elapsed sample.
    return kind == OverlayWidgetKind::prevCueDuration ? QStringLiteral("3:42") : QStringLiteral("1.4s");
}

double CueTimingPill::fontSize(double canvasHeight, double fontScale)
{
    // A picture 500 high would give 9, so 10 is used, and the scale is applied after that.
    return fontScale * std::max(canvasHeight * 0.018, 10.0);
}

// Only the left edge and vertical centre of the rectangle are used; the width follows the text and
// may run past its right edge. At a height of 1000 and scale 1 the padding is 10 at the sides and
// 4 above and below.
QRectF CueTimingPill::pillRect(const QRectF& rect, const QString& text, const OverlayWidgetConfig& widget, double h)
{
    const double s = drawnFontScale(widget.fontScale);
    const QFont font = overlayWidgetFont(widget.fontFamily, fontSize(h, s), QFont::Bold);
    const QFontMetricsF metrics(font);
    const double padH = std::max(s * h * 0.01, 6.0);
    const double padV = std::max(s * h * 0.004, 3.0);
    const double width = overlayTextWidth(text, font) + 2 * padH;
    const double height = std::ceil(metrics.height()) + 2 * padV;
    return QRectF(rect.left(), rect.center().y() - height / 2, width, height);
}

void CueTimingPill::paint(QPainter& p, const QRectF& rect, const QString& text, const OverlayWidgetConfig& widget,
                          double h)
{
    if (text.isEmpty())
        return;
    const double s = drawnFontScale(widget.fontScale);
    const QFont font = overlayWidgetFont(widget.fontFamily, fontSize(h, s), QFont::Bold);
    const QRectF pill = pillRect(rect, text, widget, h);
    const double radius = pill.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(pill, radius, radius);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    QColor colour = textColor(widget);
    // Replaces whatever alpha the widget's colour carried.
    colour.setAlphaF(0.96f);
    // The colour is part of the key because the text is drawn with it inside the cached layer.
    const QString key = QStringLiteral("timing|%1|%2|%3|%4,%5")
                            .arg(text, font.toString())
                            .arg(colour.rgba(), 8, 16)
                            .arg(pill.width(), 0, 'f', 3)
                            .arg(pill.height(), 0, 'f', 3);
    OverlayShadow::paintCached(p, pill.adjusted(-1, -1, 1, 1), QColor::fromRgbF(0, 0, 0, 0.55f), 3, QPointF(0, 1), key,
                         [&](QPainter& layer) {
                             // Capsule, outline and text go into one layer, so the shadow belongs
                             // to the pill as a whole.
                             layer.setRenderHint(QPainter::Antialiasing, true);
                             layer.fillPath(capsule, QColor::fromRgbF(0, 0, 0, 0.58f));
                             layer.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1));
                             layer.setBrush(Qt::NoBrush);
                             layer.drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
                             layer.setFont(font);
                             layer.setPen(colour);
                             layer.drawText(pill, Qt::AlignCenter | Qt::TextSingleLine, text);
                         });
    p.restore();
}

}  // namespace corvallet
