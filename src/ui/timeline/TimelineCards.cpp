/*
 * Measures the timeline's floating cards and paints them with the caller's painter. The hover card
 * and the note card each have a size function and a paint function, and the size must be worked
 * out first because the painting lays itself out inside it. The two repeat the same fonts, margins
 * and wrap width, so a change in one needs the same change in the other or text no longer fits.
 */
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
}  // namespace

QFont TimelineCards::cardsFont(double size, Typography::Weight weight, bool mono)
{
    return TP::font(size, int(weight), mono);
}

void TimelineCards::cardsBackground(QPainter& p, const QRectF& r, double radius, const QColor& fill,
                                    const QColor& stroke, double strokeWidth)
{
    // The shadow is the same shape two pixels lower and goes first, so the fill covers all but its
    // lower edge.
    p.setPen(Qt::NoPen);
    p.setBrush(TP::black(0.25));
    p.drawRoundedRect(r.translated(0, 2), radius, radius);
    p.setBrush(fill);
    p.setPen(QPen(stroke, strokeWidth));
    // The half-pixel inset keeps a one-pixel outline inside the rectangle and on whole pixels.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

QSize TimelineCards::hoverCardSize(const std::optional<QImage>& thumb, const QString& readout)
{
    const QFontMetricsF fm(cardsFont(10, W::Semibold, true));
    double w = fm.horizontalAdvance(readout);
    double h = fm.height();
    if (thumb) {
        // A readout 70 wide and 12 high gives a card of 80 by 22; with a thumbnail it is 170 by
        // 115, from the width of 160, the picture's 90, the gap of 3 and 5 of padding on each
        // edge.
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
        // The picture keeps its proportions: a square image becomes 90 by 90, centred with 35 free
        // on either side of it in the frame.
        QSizeF s = QSizeF(thumb->size()).scaled(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center().x() - s.width() / 2, frame.center().y() - s.height() / 2, s.width(),
                            s.height());
        QPainterPath clip;
        clip.addRoundedRect(frame, 6, 6);
        // The clip must end with the picture, since the readout is drawn below the frame and would
        // be cut away.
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

QStringList TimelineCards::noteDetailTexts(const NoteEvent& note)
{
    QStringList parts;
    // The role follows an author's name only, so a note without an author shows no role either.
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
    // Text wraps at 300; the great height only leaves boundingRect free to report as many lines as
    // it needs.
    const QRectF b = text.boundingRect(QRectF(0, 0, 300, 10000), Qt::TextWordWrap, note.text);
    const QFontMetricsF chip(cardsFont(9, W::Bold, true));
    const QFontMetricsF detail(cardsFont(10, W::Medium, true));
    double chipsW = 0;
    const DepartmentSnapshot departments = DepartmentSnapshot::inEffect();
    for (NoteCategory c : note.allCategories())
        chipsW += chip.horizontalAdvance(departments.label(c).toUpper()) + 12 + 6;
    const double detailW = detail.horizontalAdvance(noteDetailTexts(note).join(QStringLiteral("      ")));
    const double w = std::max({200.0, b.width(), chipsW + (note.isDone ? 50 : 0), detailW});
    // From the top: margin, chip row, gap, text, gap, detail line, margin. Heights of 11, 32 and
    // 12 give 99, and the arrow makes it 108.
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
    // The tip keeps the corner radius plus half the arrow, 19, from either side: on a card 224
    // wide an arrowX of 5 becomes 19 and 220 becomes 205. The inner max stops the upper bound
    // falling below the lower one, which std::clamp does not allow.
    const double tipX = std::clamp(arrowX, radius + half, std::max(radius + half, r.width() - radius - half));
    QPainterPath body;
    body.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    QPainterPath arrow;
    // The arrow's base lies half a pixel inside the body, so the paths overlap and united gives
    // one outline with no line between them.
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
    // The chip row takes its height even when it holds no chip, just as noteCardSize counts it.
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
        // Drawing at a point places the baseline there, so the ascent is added to put the top of
        // the text at y.
        p.drawText(QPointF(x, y + QFontMetricsF(detailFont).ascent()), part);
        x += QFontMetricsF(detailFont).horizontalAdvance(part) + 6;
    }
}

}  // namespace corvallet
