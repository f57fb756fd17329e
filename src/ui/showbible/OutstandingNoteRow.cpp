/*
 * Draws one carried-over note as a list row and works out where its two buttons lie, keeping no
 * state of its own. content turns a note into plain display values, and height, partAt and paint
 * work from those values and a width or rectangle. height and paint break the text with the same
 * helper, so for equal widths they count the same lines. doneRect and openRect place the buttons
 * for both drawing and hit testing, so a change there moves both together.
 */
#include "ui/showbible/OutstandingNoteRow.h"

#include "model/CrewLabels.h"
#include "model/NoteCategory.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/notes/DepartmentColors.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace corvallet {

namespace {

constexpr int kNoteRowPad = 2;
constexpr int kNoteRowSpacing = 8;
constexpr int kNoteRowButton = 22;
constexpr int kNoteRowDot = 8;

QFont noteRowMainFont()
{
    return Typography::systemFont(13);
}

QFont noteRowDetailFont(Typography::Weight weight = Typography::Weight::Regular)
{
    return Typography::font(Typography::TextStyle::Caption2, weight);
}

// The main text's lines at `width`, two at most, the second elided.
QStringList noteRowLines(const QString& text, int width)
{
    QStringList lines;
    QTextLayout layout(text, noteRowMainFont());
    layout.beginLayout();
    for (int n = 0; n < 2; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how many characters the line takes, so it must be set before the
        // line's start and length are read or the next line is created.
        line.setLineWidth(width);
        // The second line takes everything after the first, not just its own laid-out part. A text
        // of four lines thus shows lines two to four run together and cut with an ellipsis.
        if (n == 1) {
            const QFontMetrics metrics(noteRowMainFont());
            lines.append(metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
        } else {
            lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        }
    }
    layout.endLayout();
    // height multiplies by the number of lines, so there must be at least one even for an empty
    // text.
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

// Takes off the dot, three gaps, two buttons and the left margin of 4. A row 300 wide leaves 300 -
// 8 - 24 - 44 - 4 = 220, so the text covers 20 to 239 and the open button starts at 245.
int noteRowTextWidth(const QRect& rect)
{
    return std::max(40, rect.width() - kNoteRowDot - 3 * kNoteRowSpacing - 2 * kNoteRowButton - 4);
}

}  // namespace

OutstandingNoteRow::Content OutstandingNoteRow::content(const OutstandingBibleNote& item, bool hasFile)
{
    Content c;
    c.department = displayName(item.note.category);
    // A note without text shows its department here and again in the detail line below.
    c.mainLine = item.note.text.isEmpty() ? c.department : item.note.text;
    c.departmentColor = departmentColor(item.note.category);
    c.hasStill = item.note.snapshotFilename.has_value();
    c.authorLabel = formatAuthorAndRole(item.note.author, item.note.authorRole);
    c.hasFile = hasFile;
    return c;
}

int OutstandingNoteRow::height(const Content& content, int width)
{
    // Only the probe's width is read; its height of 100 has no effect.
    const QRect probe(0, 0, width, 100);
    const int lines = int(noteRowLines(content.mainLine, noteRowTextWidth(probe)).size());
    const int main = QFontMetrics(noteRowMainFont()).lineSpacing() * lines;
    const int detail = QFontMetrics(noteRowDetailFont()).lineSpacing();
    // The pads and the 4 leave 4 pixels above and below the content, which is why paint starts at
    // the same offset. With line spacings of 16 and 13, two text lines give 32 + 2 + 13 + 8 = 55.
    return std::max(kNoteRowButton, main + 2 + detail) + 2 * kNoteRowPad + 4;
}

QRect OutstandingNoteRow::doneRect(const QRect& rect)
{
    // QRect::right() is the last column inside the rectangle, so in a row 300 wide starting at 0
    // this button covers 275 to 296.
    return QRect(rect.right() - kNoteRowButton - 2, rect.top() + kNoteRowPad + 2, kNoteRowButton, kNoteRowButton);
}

QRect OutstandingNoteRow::openRect(const QRect& rect)
{
    return doneRect(rect).translated(-(kNoteRowButton + kNoteRowSpacing), 0);
}

OutstandingNoteRow::Part OutstandingNoteRow::partAt(const QRect& rect, const Content& content, const QPoint& point)
{
    if (doneRect(rect).contains(point))
        return Part::done;
    // Without a file the open symbol counts as plain row, and the caller sees no button there.
    if (content.hasFile && openRect(rect).contains(point))
        return Part::open;
    return Part::none;
}

QString OutstandingNoteRow::openHelp(bool hasFile)
{
    return hasFile ? QStringLiteral("Open the recording at this moment")
                   : QStringLiteral("Recording not in this computer's Library");
}

void OutstandingNoteRow::paint(QPainter& p, const QRect& rect, const Content& c, Part hovered)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const int top = rect.top() + kNoteRowPad + 2;
    int x = rect.left() + 4;
    p.setPen(Qt::NoPen);
    p.setBrush(c.departmentColor);
    const QFontMetrics mainMetrics(noteRowMainFont());
    p.drawEllipse(QRectF(x, top + 4, kNoteRowDot, kNoteRowDot));
    x += kNoteRowDot + kNoteRowSpacing;

    const int textWidth = noteRowTextWidth(rect);
    const QStringList lines = noteRowLines(c.mainLine, textWidth);
    p.setFont(noteRowMainFont());
    p.setPen(Palette::primary());
    int y = top;
    for (const QString& line : lines) {
        p.drawText(QRect(x, y, textWidth, mainMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += mainMetrics.lineSpacing();
    }
    y += 2;
    const QFont semibold = noteRowDetailFont(Typography::Weight::Semibold);
    const QFontMetrics detailMetrics(semibold);
    const int detailHeight = detailMetrics.lineSpacing();
    int dx = x;
    p.setFont(semibold);
    p.setPen(c.departmentColor);
    p.drawText(QRect(dx, y, textWidth, detailHeight), Qt::AlignLeft | Qt::AlignVCenter, c.department);
    dx += detailMetrics.horizontalAdvance(c.department) + 6;
    if (c.hasStill) {
        const int size = detailHeight - 2;
        SymbolIcon::paint(p, QRectF(dx, y + 1, size, size), QStringLiteral("photo"), Palette::tertiary());
        dx += size + 6;
    }
    if (!c.authorLabel.isEmpty()) {
        p.setFont(noteRowDetailFont());
        p.setPen(Palette::secondary());
        const QString text = QStringLiteral("\u00B7 ") + c.authorLabel;
        // The author gets what the department and still mark leave: with 220 in all, a department
        // 60 wide and a mark of 11, that is 220 - 66 - 17 = 137. A long department can make it
        // negative, hence the clamps to 0.
        const int room = x + textWidth - dx;
        p.drawText(QRect(dx, y, std::max(0, room), detailHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(noteRowDetailFont()).elidedText(text, Qt::ElideRight, std::max(0, room)));
    }

    const QRect open = openRect(rect);
    const QRect done = doneRect(rect);
    const auto hoverFill = [&](const QRect& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::withOpacity(Palette::white(), 0.08));
        p.drawRoundedRect(r, 5, 5);
    };
    if (c.hasFile && hovered == Part::open)
        hoverFill(open);
    if (hovered == Part::done)
        hoverFill(done);
    // The symbol is inset by 3 on each side, so it is 16 pixels wide while the full 22 take
    // clicks.
    SymbolIcon::paint(p, QRectF(open).adjusted(3, 3, -3, -3), QStringLiteral("play.rectangle"),
                      c.hasFile ? Palette::primary() : Palette::tertiary());
    SymbolIcon::paint(p, QRectF(done).adjusted(3, 3, -3, -3), QStringLiteral("checkmark.circle"), Palette::primary());
    p.restore();
}

}  // namespace corvallet
