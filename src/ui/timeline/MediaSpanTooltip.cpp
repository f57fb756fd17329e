/*
 * Both hover cards share one measuring function and one painting function; the two structs differ
 * just in the flag they pass to the painter. The caller asks for size() first and then hands a
 * size back to paint(), which draws from the top left corner at (0, 0). The two functions hold the
 * same fonts and gaps separately, so a change to a line's font or spacing in one has to be made in
 * the other, or the last line no longer fits the card.
 */
#include "ui/timeline/MediaSpanTooltip.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/timeline/TimelineCards.h"
#include "ui/timeline/TimelinePaint.h"
#include "ui/timeline/TimelineText.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <optional>

namespace corvallet {

namespace {
using W = Typography::Weight;
using TP = TimelinePaint;

QFont cardsFont(double size, W weight, bool mono)
{
    return TimelineCards::cardsFont(size, weight, mono);
}

QSize spanCardSize(const CueEvent& span)
{
    // The 12 is the padding of 6 above and 6 below the lines. The gaps add up to those
    // paintSpanCard leaves: 2 + 4 after the badge and, with a label, another 4 after it.
    double h = 12;
    h += QFontMetricsF(cardsFont(8, W::Bold, true)).height() + 2;
    if (!span.cleanLabel().isEmpty()) {
        const QFontMetricsF fm(cardsFont(10, W::Semibold, false));
        // The wrap width 224 is the card's 240 less 8 on either side. An empty label adds neither
        // height nor gap.
        const QRectF b = fm.boundingRect(QRectF(0, 0, 224, 1000), Qt::TextWordWrap, span.cleanLabel());
        h += std::min(b.height(), fm.height() * 2) + 4;
    }
    h += QFontMetricsF(cardsFont(9, W::Regular, true)).height() + 4;
    return QSize(240, int(std::ceil(h)));
}

void paintSpanCard(QPainter& p, QSize size, const CueEvent& span, bool psn, double fps)
{
    const QRectF r(QPointF(0, 0), QSizeF(size));
    TimelineCards::cardsBackground(p, r, 6, TP::black(0.86), TP::white(0.16), 0.6);
    // The colour serves the badge text and the chip, so the two match.
    const QColor c = psn ? Palette::cyan() : TimelineText::mediaSourceColor(span.source);
    double y = 6;
    const QFont badgeFont = cardsFont(8, W::Bold, true);
    const QString badge = psn ? QStringLiteral("AUTOMATION") : TimelineText::mediaBadge(span.source);
    p.setFont(badgeFont);
    p.setPen(TP::withOpacity(c, 0.95));
    const double bh = QFontMetricsF(badgeFont).height() + 2;
    p.drawText(QRectF(8, y, 200, bh), Qt::AlignLeft | Qt::AlignVCenter, badge);
    const double bw = QFontMetricsF(badgeFont).horizontalAdvance(badge);
    std::optional<QString> chip;
    // An automation span shows its number even when it is 0, while a media span with cue number 0
    // gets no chip at all.
    if (psn)
        chip = TimelineText::wholeNumberText(span.cueNumber);
    else if (span.cueNumber != 0)
        chip = QStringLiteral("Q") + span.numberText();
    // The chip starts 6 to the right of the measured badge text, so it moves with the badge's
    // length.
    if (chip)
        TP::pill(p, *chip, cardsFont(8, W::Black, true), TP::black(0.85), c, QPointF(8 + bw + 6, y), 4, 1, 3);
    y += bh + 4;
    const QString label = span.cleanLabel();
    if (!label.isEmpty()) {
        const QFont f = cardsFont(10, W::Semibold, false);
        const QFontMetricsF fm(f);
        // The same two-line cap as in spanCardSize. drawText clips to its rectangle here, so a
        // longer label is cut off instead of running into the times.
        const double h = std::min(fm.boundingRect(QRectF(0, 0, 224, 1000), Qt::TextWordWrap, label).height(),
                                  fm.height() * 2);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(8, y, 224, h), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, label);
        y += h + 4;
    }
    p.setFont(cardsFont(9, W::Regular, true));
    p.setPen(TP::white(0.7));
    p.drawText(QRectF(8, y, 224, r.height() - y), Qt::AlignLeft | Qt::AlignTop,
               psn ? TimelineText::psnCardTimeText(span, fps) : TimelineText::mediaCardTimeText(span, fps));
}

}  // namespace

QSize MediaSpanTooltip::size() const
{
    return spanCardSize(span);
}

void MediaSpanTooltip::paint(QPainter& p, QSize size, double fps) const
{
    paintSpanCard(p, size, span, false, fps);
}

QSize PSNSpanTooltip::size() const
{
    return spanCardSize(span);
}

void PSNSpanTooltip::paint(QPainter& p, QSize size, double fps) const
{
    paintSpanCard(p, size, span, true, fps);
}

}  // namespace corvallet
