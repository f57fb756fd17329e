/*
 * Picks colours for cue sources and sections, paints the badges, chips and dividers of a cue list,
 * and computes the look of a landing cue. Source colours come from the descriptor table, section
 * colours from a hash of the name. The paint functions of the badge and chip return the width they
 * used, and their width functions give the same figure ahead of painting, so a caller can lay out
 * a row first. Animation functions hold no clock: the caller passes the time or phase.
 */
#include "ui/cuepanels/CueListDecorations.h"

#include "model/CueSourceDescriptor.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/timeline/TimelineText.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvallet {

namespace {

QFont cueListDecorationFont(qreal pointSize, QFont::Weight weight, bool mono)
{
    QFont font;
    if (mono)
        font.setStyleHint(QFont::Monospace);
    if (mono)
        font.setFamily(QStringLiteral("monospace"));
    // Rounded to the nearest whole pixel and kept at 1 or more, as Qt refuses a pixel size of zero
    // or less.
    font.setPixelSize(std::max(1, int(pointSize + 0.5)));
    font.setWeight(weight);
    return font;
}

// Leaves its pen set on the painter, so callers wrap it in save and restore and set their own pen
// for the text.
void cueListDecorationCapsule(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& stroke)
{
    QPainterPath path;
    path.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    painter.fillPath(path, fill);
    painter.setPen(QPen(stroke, 0.5));
    painter.drawPath(path);
}

constexpr qreal kChipMaxWidth = 110;

}  // namespace

QColor CueListDecorations::qlabViolet() { return QColor::fromRgb(descriptorOf(CueSource::qlab).rgb); }
QColor CueListDecorations::milluminBlue() { return QColor::fromRgb(descriptorOf(CueSource::millumin).rgb); }
QColor CueListDecorations::pixeraGold() { return QColor::fromRgb(descriptorOf(CueSource::pixera).rgb); }
QColor CueListDecorations::disguiseWhite() { return QColor::fromRgb(descriptorOf(CueSource::disguise).rgb); }

std::optional<CueSourceBadge::Style> CueSourceBadge::style(CueSource source)
{
    const CueSourceDescriptor& d = descriptorOf(source);
    // A source without a badge gives no style, and both width and paint then return 0 and draw
    // nothing.
    if (!d.hasBadge())
        return std::nullopt;
    return Style{d.badgeText(), QColor::fromRgb(d.rgb)};
}

QColor CueListDecorations::sectionColor(const QString& name)
{
    // Lower-cased first, so "Act One" and "ACT ONE" share a colour. An empty name takes index 0
    // without hashing.
    const int index = name.isEmpty() ? 0 : TimelineText::stableStringHash(0, name.toLower());
    return TimelineText::sectionPalette(index);
}

QColor CueListDecorations::landingTint(CueSource source)
{
    const CueSourceDescriptor& d = descriptorOf(source);
    return d.isMedia() ? QColor::fromRgb(d.rgb) : Palette::accentBlue();
}

QColor CueListDecorations::runColor(CueSource source)
{
    // A tracked move runs in its source's colour; the rest as they land.
    const CueSourceDescriptor& d = descriptorOf(source);
    // Position sources need this case because landingTint gives a source that is not media the
    // accent blue.
    return d.family == CueSourceFamily::position ? QColor::fromRgb(d.rgb) : landingTint(source);
}

QColor CueListDecorations::rowTint(CueSource source)
{
    return source == CueSource::qlab ? qlabViolet() : Palette::accentBlue();
}

qreal CueSourceBadge::width(CueSource source)
{
    const auto style = CueSourceBadge::style(source);
    if (!style)
        return 0;
    // The font and the 10 of padding must match those in paint, or the space reserved would differ
    // from the badge drawn.
    return QFontMetricsF(cueListDecorationFont(8, QFont::Bold, true)).horizontalAdvance(style->text) + 10;
}

qreal CueSourceBadge::paint(QPainter& painter, qreal x, qreal centerY, CueSource source)
{
    const auto style = CueSourceBadge::style(source);
    if (!style)
        return 0;
    const QFont font = cueListDecorationFont(8, QFont::Bold, true);
    const QFontMetricsF metrics(font);
    const QRectF rect(x, centerY - (metrics.height() + 4) / 2, metrics.horizontalAdvance(style->text) + 10,
                      metrics.height() + 4);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    cueListDecorationCapsule(painter, rect, Palette::withOpacity(style->color, 0.14),
                             Palette::withOpacity(style->color, 0.3));
    painter.setFont(font);
    painter.setPen(style->color);
    painter.drawText(rect, Qt::AlignCenter, style->text);
    painter.restore();
    return rect.width();
}

qreal SectionChip::width(const QString& name)
{
    const QFontMetricsF metrics(cueListDecorationFont(9, QFont::DemiBold, false));
    // The 12 is the 6 of inset that paint leaves on each side. A chip at the 110 limit has 98 for
    // its text, and a longer name is elided there.
    return std::min(kChipMaxWidth, metrics.horizontalAdvance(name) + 12);
}

qreal SectionChip::paint(QPainter& painter, qreal x, qreal centerY, const QString& name)
{
    const QColor color = CueListDecorations::sectionColor(name);
    const QFont font = cueListDecorationFont(9, QFont::DemiBold, false);
    const QFontMetricsF metrics(font);
    const QRectF rect(x, centerY - (metrics.height() + 4) / 2, width(name), metrics.height() + 4);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    cueListDecorationCapsule(painter, rect, Palette::withOpacity(color, 0.16), Palette::withOpacity(color, 0.35));
    painter.setFont(font);
    painter.setPen(color);
    // Drawn as plain text: section names come from the project and from consoles.
    painter.drawText(rect.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(name, Qt::ElideRight, rect.width() - 12));
    painter.restore();
    return rect.width();
}

void SectionDivider::paint(QPainter& painter, const QRectF& rect, const QString& name)
{
    const QColor color = CueListDecorations::sectionColor(name);
    QFont font = cueListDecorationFont(9, QFont::Bold, false);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    const QFontMetricsF metrics(font);
    const QString label = name.toUpper();
    const qreal labelWidth = metrics.horizontalAdvance(label);
    const QRectF inner = rect.adjusted(6, 0, -6, 0);
    // Both rules share what the label and its two gaps of 8 leave. For a `rect` 200 wide, `inner`
    // is 188; a label of 60 gives rules of 56, and 56 + 8 + 60 + 8 + 56 is 188. A label too wide
    // gets rules of zero width and runs past the edges unclipped.
    const qreal ruleWidth = std::max<qreal>(0, (inner.width() - labelWidth - 16) / 2);
    const qreal y = inner.center().y();
    painter.save();
    painter.fillRect(QRectF(inner.left(), y - 0.5, ruleWidth, 1), Palette::withOpacity(color, 0.45));
    const QRectF labelRect(inner.left() + ruleWidth + 8, inner.top(), labelWidth, inner.height());
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(labelRect, Qt::AlignCenter | Qt::TextDontClip, label);
    painter.fillRect(QRectF(labelRect.right() + 8, y - 0.5, ruleWidth, 1), Palette::withOpacity(color, 0.45));
    painter.restore();
}

QColor TransitionShimmer::color(const QColor& tint, double phase)
{
    // The tint peaks at an opacity of 0.1, and a phase outside 0 to 1 is held at the nearer end.
    return Palette::withOpacity(tint, 0.1 * std::clamp(phase, 0.0, 1.0));
}

double CueLanding::glowAt(double t) const
{
    const double u = std::clamp(t / kDuration, 0.0, 1.0);
    // This equals `glow` times (1 - u) squared: a quarter is left halfway through, and nothing
    // from `kDuration` on.
    return glow * (1 - (1 - (1 - u) * (1 - u)));  // ease-out toward 0
}

void CueLanding::apply(QPainter& painter, const QRectF& content, double t) const
{
    const double fade = std::clamp(t / 0.2, 0.0, 1.0);
    // Opacity and transform stay on the painter for the content drawn next, so the caller must
    // save before and restore after. With reduced motion there is only a fade of 0.2 s, with no
    // movement.
    painter.setOpacity(reduceMotion ? fade : std::clamp(Motion::springValue(0.35, kDuration, t), 0.0, 1.0));
    if (reduceMotion)
        return;
    // Allowed past 1, unlike the opacity, so the spring's overshoot shows: 1.2 gives a scale of
    // 1.006.
    const double s = std::clamp(Motion::springValue(0.35, kDuration, t), 0.0, 1.2);
    const double scale = 0.97 + 0.03 * s;
    // Scales about the middle of the bottom edge, which stays put apart from the slide. At `s` 0
    // the content is at 0.97 and about 14 low; at 1 it rests in place.
    painter.translate(content.center().x(), content.bottom());
    painter.scale(scale, scale);
    painter.translate(-content.center().x(), -content.bottom() + 14 * (1 - s));
}

}  // namespace corvallet
