/*
 * Draws the show-state box in one pass: backing and border, then label, timer and optional
 * subtitle as a stack centred on the box, then the progress bar near the bottom edge. Text sizes
 * start from the box height, and each line is then shrunk by itself until it fits the width
 * between the side insets. The accent colour runs through the border, the timer and the bar's
 * fill. The timer alone goes through the shadow helper, under a key that describes its look; the
 * other lines are drawn directly.
 */
#include "overlays/ShowStateWidgetView.h"

#include "overlays/CueProgressPillView.h"
#include "overlays/OverlayFont.h"
#include "overlays/OverlayShadow.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// One line's font: `size`, or smaller down to 0.4 of it so `text` fits `width`.
QFont showStateLineFont(const QString& text, const std::optional<QString>& family, double size, QFont::Weight weight,
                        double width, double letterSpacing)
{
    QFont font = overlayWidgetFont(family, fitOverlayFontSize(text, family, size, weight, width, 0.4, letterSpacing),
                                   weight);
    // The same spacing was handed to the fit above, so the size found already leaves room for it;
    // a different value here would make the measured width wrong.
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

}  // namespace

ShowStateWidgetView::Sizes ShowStateWidgetView::sizes(double height, double fontScale)
{
    // The floors apply before the scale, so a scale below 1 goes beneath them. Height 100 at scale
    // 1 gives 18, 55 and 12; height 40 gives 8, 22 and 7, and at scale 0.5 that becomes 4, 11 and
    // 3.5.
    return {std::max(0.18 * height, 8.0) * fontScale, std::max(0.55 * height, 14.0) * fontScale,
            std::max(0.12 * height, 7.0) * fontScale};
}

QColor ShowStateWidgetView::accentColor(ShowStateDisplay::Accent accent)
{
    switch (accent) {
    case ShowStateDisplay::Accent::green: return QColor::fromRgbF(0.3f, 0.85f, 0.4f);
    case ShowStateDisplay::Accent::yellow: return QColor::fromRgbF(1.0f, 0.8f, 0.1f);
    case ShowStateDisplay::Accent::red: return QColor::fromRgbF(1.0f, 0.3f, 0.25f);
    case ShowStateDisplay::Accent::neutral: break;
    }
    return Qt::white;
}

void ShowStateWidgetView::paint(QPainter& painter, const QRectF& box, const ShowStateDisplay& display,
                                   double fontScale, const std::optional<QString>& fontFamily)
{
    if (display.hidden || box.width() <= 0 || box.height() <= 0)
        return;
    const double h = box.height();
    const QColor accent = accentColor(display.accent);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);

    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.4f));
    QColor border = accent;
    // Only the copy is made translucent; the timer and the bar still need the accent itself at
    // full strength.
    border.setAlphaF(0.45f);
    painter.setPen(QPen(border, 1));
    // drawPath also fills with the current brush, so one left set by the caller would cover the
    // backing.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    const Sizes s = sizes(h, fontScale);
    const double sideInset = std::max(0.04 * h, 4.0);
    const double room = std::max(0.0, box.width() - 2 * sideInset);
    const double gap = std::max(0.02 * h, 1.0);
    // An absent subtitle and an empty one end up the same: no line, and no gap counted for it.
    const QString subtitle = display.subtitle ? display.subtitle->toUpper() : QString();

    const QFont labelFont = showStateLineFont(display.label, fontFamily, s.label, QFont::Black, room, 1);
    // The overlay's default face is monospaced, so a running timer keeps its width.
    const QFont timerFont = showStateLineFont(display.timerText, fontFamily, s.timer, QFont::Bold, room, 0);
    const QFont subtitleFont = showStateLineFont(subtitle, fontFamily, s.subtitle, QFont::DemiBold, room, 0);
    const QFontMetricsF labelMetrics(labelFont);
    const QFontMetricsF timerMetrics(timerFont);
    const QFontMetricsF subtitleMetrics(subtitleFont);
    double total = labelMetrics.height() + gap + timerMetrics.height();
    if (!subtitle.isEmpty())
        total += gap + subtitleMetrics.height();
    double y = box.center().y() - total / 2;

    // Takes `y` by reference, so a line lands wherever `y` stands at the call; it has to be moved
    // on between calls.
    const auto line = [&](const QString& text, const QFont& font, const QColor& colour, double lineHeight) {
        const QRectF rect(box.left() + sideInset, y, room, lineHeight);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, text);
    };
    line(display.label, labelFont, QColor::fromRgbF(1, 1, 1, 0.78f), labelMetrics.height());
    y += labelMetrics.height() + gap;
    const QRectF timerRect(box.left() + sideInset, y, room, timerMetrics.height());
    // Holds what changes the timer's look: text, font, colour and size. Position is left out, so
    // the same timer elsewhere gives the same key. The shadow's own settings are constants here;
    // if one starts to vary, it belongs in the key too.
    const QString key = QStringLiteral("showstate|%1|%2|%3|%4,%5")
                            .arg(display.timerText, timerFont.toString())
                            .arg(accent.rgba(), 8, 16)
                            .arg(timerRect.width(), 0, 'f', 3)
                            .arg(timerRect.height(), 0, 'f', 3);
    OverlayShadow::paintCached(painter, timerRect, QColor::fromRgbF(0, 0, 0, 0.8f), 4, QPointF(1, 1), key, [&](QPainter& layer) {
        layer.setFont(timerFont);
        layer.setPen(accent);
        layer.drawText(timerRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, display.timerText);
    });
    y += timerMetrics.height() + gap;
    if (!subtitle.isEmpty())
        line(subtitle, subtitleFont, QColor::fromRgbF(1, 1, 1, 0.55f), subtitleMetrics.height());

    if (display.progress) {
        // Fixed distances whatever the box height: with its bottom at 100 the bar runs from 89 to
        // 94. It is not part of `total`, so the text does not move when progress appears.
        const QRectF track(box.left() + 6, box.bottom() - 6 - 5, std::max(0.0, box.width() - 12), 5);
        QPainterPath capsule;
        capsule.addRoundedRect(track, 2.5, 2.5);
        painter.fillPath(capsule, QColor::fromRgbF(1, 1, 1, 0.1f));
        const double share = overlayProgressShare(*display.progress);
        if (share > 0) {
            QPainterPath filled;
            filled.addRoundedRect(QRectF(track.left(), track.top(), track.width() * share, track.height()), 2.5, 2.5);
            QColor fill = accent;
            fill.setAlphaF(0.9f);
            painter.fillPath(filled, fill);
        }
    }
    painter.restore();
}

}  // namespace corvallet
