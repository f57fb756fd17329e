#include "ui/timeline/TimelineCards.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/notes/DepartmentColors.h"
#include "ui/notes/DepartmentSnapshot.h"
#include "ui/timeline/TimelinePaint.h"
#include "ui/timeline/TimelineText.h"

#include <QFontMetricsF>
#include <QPainterPath>

#include <algorithm>

namespace corvallet {

namespace {
using W = Typography::Weight;
using TP = TimelinePaint;

QFont cardsFont(double size, W weight, bool mono)
{
    return TP::font(size, int(weight), mono);
}

void cardsBackground(QPainter& p, const QRectF& r, double radius, const QColor& fill, const QColor& stroke,
                     double strokeWidth)
{
    p.setPen(Qt::NoPen);
    p.setBrush(TP::black(0.25));
    p.drawRoundedRect(r.translated(0, 2), radius, radius);
    p.setBrush(fill);
    p.setPen(QPen(stroke, strokeWidth));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}
}  // namespace

QSize TimelineCards::hoverCardSize(const std::optional<QImage>& thumb, const QString& readout)
{
    const QFontMetricsF fm(cardsFont(10, W::Semibold, true));
    double w = fm.horizontalAdvance(readout);
    double h = fm.height();
    if (thumb) {
        w = std::max(w, 160.0);
        h += 90 + 3;
    }
    return QSize(int(std::ceil(w + 10)), int(std::ceil(h + 10)));
}

void TimelineCards::paintHoverCard(QPainter& p, QSize size, const std::optional<QImage>& thumb, const QString& readout)
{
    const QRectF r(QPointF(0, 0), QSizeF(size));
    cardsBackground(p, r, 8, TP::black(0.88), TP::white(0.2), 0.5);
    double y = 5;
    if (thumb && !thumb->isNull()) {
        const QRectF frame((r.width() - 160) / 2, y, 160, 90);
        QSizeF s = QSizeF(thumb->size()).scaled(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center().x() - s.width() / 2, frame.center().y() - s.height() / 2, s.width(),
                            s.height());
        QPainterPath clip;
        clip.addRoundedRect(frame, 6, 6);
        p.save();
        p.setClipPath(clip);
        p.drawImage(target, *thumb);
        p.restore();
        y += 93;
    }
    p.setFont(cardsFont(10, W::Semibold, true));
    p.setPen(Qt::white);
    p.drawText(QRectF(0, y, r.width(), r.height() - y - 5), Qt::AlignHCenter | Qt::AlignTop, readout);
}

double TimelineCards::cueTooltipWidth(const CueEvent& cue, bool showTimecode)
{
    double d = measuredTextWidth(cue.displayTitle() + QLatin1Char(' ') + cue.cleanLabel(),
                                 Typography::monospacedFont(12, W::Semibold));
    if (showTimecode)
        d = std::max(d, measuredTextWidth(cue.ltcTimecode, Typography::monospacedFont(11)));
    return std::min(std::max(d + 18, 120.0), 280.0);
}

QSize TimelineCards::cueTooltipSize(const CueEvent& cue, bool showTimecode)
{
    double h = 10;
    int lines = 0;
    if (showTimecode) {
        h += QFontMetricsF(cardsFont(11, W::Regular, true)).height();
        ++lines;
    }
    if (cue.source == CueSource::qlab && cue.cueNumber != 0) {
        h += QFontMetricsF(cardsFont(10, W::Semibold, true)).height();
        ++lines;
    }
    if (lines == 2)
        h += 3;
    return QSize(int(std::ceil(cueTooltipWidth(cue, showTimecode))), int(std::ceil(h)));
}

void TimelineCards::paintCueTooltip(QPainter& p, QSize size, const CueEvent& cue, bool showTimecode)
{
    const QRectF r(QPointF(0, 0), QSizeF(size));
    cardsBackground(p, r, 6, TP::withOpacity(Palette::windowBackground(), 0.97),
                    TP::withOpacity(Palette::accentBlue(), 0.45), 1);
    double y = 5;
    if (showTimecode) {
        const QFont f = cardsFont(11, W::Regular, true);
        p.setFont(f);
        p.setPen(Palette::accentBlue());
        p.drawText(QRectF(9, y, r.width() - 18, QFontMetricsF(f).height()), Qt::AlignLeft | Qt::AlignVCenter,
                   cue.ltcTimecode);
        y += QFontMetricsF(f).height() + 3;
    }
    if (cue.source == CueSource::qlab && cue.cueNumber != 0) {
        const QFont f = cardsFont(10, W::Semibold, true);
        p.setFont(f);
        p.setPen(TimelineText::mediaSourceColor(CueSource::qlab));
        p.drawText(QRectF(9, y, r.width() - 18, QFontMetricsF(f).height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("QLab Q") + cue.numberText());
    }
}

QSize TimelineCards::spanCardSize(const CueEvent& span, bool)
{
    double h = 12;
    h += QFontMetricsF(cardsFont(8, W::Bold, true)).height() + 2;
    if (!span.cleanLabel().isEmpty()) {
        const QFontMetricsF fm(cardsFont(10, W::Semibold, false));
        const QRectF b = fm.boundingRect(QRectF(0, 0, 224, 1000), Qt::TextWordWrap, span.cleanLabel());
        h += std::min(b.height(), fm.height() * 2) + 4;
    }
    h += QFontMetricsF(cardsFont(9, W::Regular, true)).height() + 4;
    return QSize(240, int(std::ceil(h)));
}

void TimelineCards::paintSpanCard(QPainter& p, QSize size, const CueEvent& span, bool psn, double fps)
{
    const QRectF r(QPointF(0, 0), QSizeF(size));
    cardsBackground(p, r, 6, TP::black(0.86), TP::white(0.16), 0.6);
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
    if (psn)
        chip = TimelineText::wholeNumberText(span.cueNumber);
    else if (span.cueNumber != 0)
        chip = QStringLiteral("Q") + span.numberText();
    if (chip)
        TP::pill(p, *chip, cardsFont(8, W::Black, true), TP::black(0.85), c, QPointF(8 + bw + 6, y), 4, 1, 3);
    y += bh + 4;
    const QString label = span.cleanLabel();
    if (!label.isEmpty()) {
        const QFont f = cardsFont(10, W::Semibold, false);
        const QFontMetricsF fm(f);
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

QStringList TimelineCards::noteDetailTexts(const NoteEvent& note)
{
    QStringList parts;
    if (note.author && !note.author->isEmpty()) {
        QString a = *note.author;
        if (note.authorRole)
            a += QStringLiteral(" · ") + *note.authorRole;
        parts << a;
    }
    if (const auto lx = note.lastLXCueText())
        parts << *lx;
    parts << note.displayTimecode();
    return parts;
}

QSize TimelineCards::noteCardSize(const NoteEvent& note)
{
    const QFontMetricsF text(cardsFont(13, W::Regular, false));
    const QRectF b = text.boundingRect(QRectF(0, 0, 300, 10000), Qt::TextWordWrap, note.text);
    const QFontMetricsF chip(cardsFont(9, W::Bold, true));
    const QFontMetricsF detail(cardsFont(10, W::Medium, true));
    double chipsW = 0;
    const DepartmentSnapshot departments = DepartmentSnapshot::inEffect();
    for (NoteCategory c : note.allCategories())
        chipsW += chip.horizontalAdvance(departments.label(c).toUpper()) + 12 + 6;
    const double detailW = detail.horizontalAdvance(noteDetailTexts(note).join(QStringLiteral("      ")));
    const double w = std::max({200.0, b.width(), chipsW + (note.isDone ? 50 : 0), detailW});
    const double h = 12 + chip.height() + 4 + 8 + b.height() + 8 + detail.height() + 12;
    return QSize(int(std::ceil(w + 24)), int(std::ceil(h + noteArrowHeight)));
}

void TimelineCards::paintNoteCard(QPainter& p, QSize size, const NoteEvent& note, double arrowX)
{
    const QRectF r(0, 0, size.width(), size.height() - noteArrowHeight);
    // One outline around the body and its arrow, the arrow kept clear of the
    // rounded corners.
    const double radius = 10;
    const double half = noteArrowWidth / 2;
    const double tipX = std::clamp(arrowX, radius + half, std::max(radius + half, r.width() - radius - half));
    QPainterPath body;
    body.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    QPainterPath arrow;
    arrow.moveTo(tipX - half, r.bottom() - 1);
    arrow.lineTo(tipX, r.bottom() + noteArrowHeight - 0.5);
    arrow.lineTo(tipX + half, r.bottom() - 1);
    arrow.closeSubpath();
    const QPainterPath shape = body.united(arrow);
    p.setPen(Qt::NoPen);
    p.setBrush(TP::black(0.25));
    p.drawPath(shape.translated(0, 2));
    p.setBrush(TP::withOpacity(Palette::windowBackground(), 0.97));
    p.setPen(QPen(TP::white(0.12), 1));
    p.drawPath(shape);
    double x = 12;
    double y = 12;
    const QFont chipFont = cardsFont(9, W::Bold, true);
    const double chipH = QFontMetricsF(chipFont).height() + 4;
    const DepartmentSnapshot departments = DepartmentSnapshot::inEffect();
    for (NoteCategory c : note.allCategories()) {
        const QRectF chip = TP::pill(p, departments.label(c).toUpper(), chipFont, Qt::black, resolvedColor(c, {}),
                                     QPointF(x, y), 6, 2, chipH / 2);
        x = chip.right() + 6;
    }
    if (note.isDone) {
        const QFont f = cardsFont(10, W::Semibold, false);
        SymbolIcon::paint(p, QRectF(x, y + 1, chipH - 2, chipH - 2), QStringLiteral("checkmark.circle.fill"),
                          Palette::secondary());
        p.setFont(f);
        p.setPen(Palette::secondary());
        p.drawText(QRectF(x + chipH, y, 60, chipH), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Done"));
    }
    y += chipH + 8;
    const QFont textFont = cardsFont(13, W::Regular, false);
    const QRectF tb = QFontMetricsF(textFont).boundingRect(QRectF(0, 0, 300, 10000), Qt::TextWordWrap, note.text);
    p.setFont(textFont);
    p.setPen(Palette::primary());
    p.drawText(QRectF(12, y, 300, tb.height()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, note.text);
    y += tb.height() + 8;
    const QFont detailFont = cardsFont(10, W::Medium, true);
    p.setFont(detailFont);
    p.setPen(Palette::secondary());
    x = 12;
    for (const QString& part : noteDetailTexts(note)) {
        p.drawText(QPointF(x, y + QFontMetricsF(detailFont).ascent()), part);
        x += QFontMetricsF(detailFont).horizontalAdvance(part) + 6;
    }
}

}  // namespace corvallet
