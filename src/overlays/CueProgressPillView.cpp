/*
 * Draws the progress capsule in layers: dark ground, blue fill, percentage with its shadow, then a
 * faint outline. The fill and the number both pass through overlayProgressShare(), so they agree
 * on what an out-of-range progress means.
 */
#include "overlays/CueProgressPillView.h"

#include "overlays/OverlayFont.h"
#include "overlays/OverlayShadow.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvallet {

double overlayProgressShare(double progress)
{
    // NaN needs its own test, since it fails both comparisons and would otherwise be returned as
    // it is.
    if (std::isnan(progress) || progress <= 0)
        return 0;
    return progress >= 1 ? 1 : progress;
}

int CueProgressPillView::percent(double progress)
{
    const double share = overlayProgressShare(progress);
    // For example, 0.125 gives 12.5 and shows as 13.
    return share >= 1 ? 100 : int(std::lround(share * 100));
}

double CueProgressPillView::fillWidth(const QRectF& pill, double progress)
{
    // On a pill 100 wide and 20 high, 10 % still fills 20 and 50 % fills 50. The outer limit
    // matters when the pill is higher than wide.
    return std::min(pill.width(), std::max(pill.height(), pill.width() * overlayProgressShare(progress)));
}

double CueProgressPillView::textSize(double canvasHeight, double fontScale)
{
    // The minimum applies before the scale, so a scale below 1 can still go under 9.
    return std::max(canvasHeight * 0.02, 9.0) * fontScale;
}

void CueProgressPillView::paint(QPainter& painter, const QRectF& pill, double progress, double canvasHeight,
                            double fontScale, const std::optional<QString>& fontFamily)
{
    if (pill.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double radius = std::min(pill.width(), pill.height()) / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(pill, radius, radius);
    painter.setClipPath(capsule);
    painter.fillPath(capsule, QColor::fromRgbF(0, 0, 0, 0.55f));
    const QRectF fill(pill.left(), pill.top(), fillWidth(pill, progress), pill.height());
    QPainterPath filled;
    filled.addRoundedRect(fill, std::min(fill.width(), fill.height()) / 2, std::min(fill.width(), fill.height()) / 2);
    painter.fillPath(filled, QColor::fromRgbF(0.231f, 0.431f, 0.965f));

    const QString text = QString::number(percent(progress)) + QLatin1Char('%');
    const QFont font = overlayWidgetFont(fontFamily, textSize(canvasHeight, fontScale), QFont::Bold);
    // Names what the text drawing varies with, apart from position; a new input to it belongs in
    // the key too.
    const QString key = QStringLiteral("progress|%1|%2|%3,%4")
                            .arg(text, font.toString())
                            .arg(pill.width(), 0, 'f', 3)
                            .arg(pill.height(), 0, 'f', 3);
    OverlayShadow::paintCached(painter, pill, QColor::fromRgbF(0, 0, 0, 0.7f), 2, QPointF(0, 1), key, [&](QPainter& layer) {
        layer.setFont(font);
        layer.setPen(Qt::white);
        layer.drawText(pill, Qt::AlignCenter | Qt::TextSingleLine, text);
    });
    // The outline is stroked without the capsule clip, which would trim its edge; restore() brings
    // back the caller's clip.
    painter.setClipping(false);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.15f), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.restore();
}

}  // namespace corvallet
