/*
 * Measures and paints the small card shown for a cue. size() and paint() each walk the same two
 * optional lines, timecode then QLab number, with the same conditions, fonts and spacing. A change
 * to one must be made in the other, or text will be cut off or leave a gap.
 */
#include "ui/timeline/CueTooltip.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/timeline/TimelineCards.h"
#include "ui/timeline/TimelinePaint.h"
#include "ui/timeline/TimelineText.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {
using W = Typography::Weight;
using TP = TimelinePaint;
}  // namespace

double CueTooltip::width() const
{
    double d = measuredTextWidth(cue.displayTitle() + QLatin1Char(' ') + cue.cleanLabel(),
                                 Typography::monospacedFont(12, W::Semibold));
    if (showTimecode)
        d = std::max(d, measuredTextWidth(cue.ltcTimecode, Typography::monospacedFont(11)));
    // The 18 is the 9-point margin on each side that paint() uses. Text 200 wide gives 218; 50
    // gives 68, raised to 120; 300 gives 318, cut to 280.
    return std::min(std::max(d + 18, 120.0), 280.0);
}

QSize CueTooltip::size() const
{
    // Five points above the first line, where paint() starts, and five below the last.
    double h = 10;
    int lines = 0;
    if (showTimecode) {
        h += QFontMetricsF(TimelineCards::cardsFont(11, W::Regular, true)).height();
        ++lines;
    }
    // A cue number of 0 counts as unnumbered and gets no line.
    if (cue.source == CueSource::qlab && cue.cueNumber != 0) {
        h += QFontMetricsF(TimelineCards::cardsFont(10, W::Semibold, true)).height();
        ++lines;
    }
    // The gap exists only between two lines.
    if (lines == 2)
        h += 3;
    return QSize(int(std::ceil(width())), int(std::ceil(h)));
}

void CueTooltip::paint(QPainter& p, QSize size) const
{
    const QRectF r(QPointF(0, 0), QSizeF(size));
    TimelineCards::cardsBackground(p, r, 6, TP::withOpacity(Palette::windowBackground(), 0.97),
                                   TP::withOpacity(Palette::accentBlue(), 0.45), 1);
    double y = 5;
    if (showTimecode) {
        const QFont f = TimelineCards::cardsFont(11, W::Regular, true);
        p.setFont(f);
        p.setPen(Palette::accentBlue());
        p.drawText(QRectF(9, y, r.width() - 18, QFontMetricsF(f).height()), Qt::AlignLeft | Qt::AlignVCenter,
                   cue.ltcTimecode);
        y += QFontMetricsF(f).height() + 3;
    }
    if (cue.source == CueSource::qlab && cue.cueNumber != 0) {
        const QFont f = TimelineCards::cardsFont(10, W::Semibold, true);
        p.setFont(f);
        p.setPen(TimelineText::mediaSourceColor(CueSource::qlab));
        p.drawText(QRectF(9, y, r.width() - 18, QFontMetricsF(f).height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("QLab Q") + cue.numberText());
    }
}

}  // namespace corvallet
