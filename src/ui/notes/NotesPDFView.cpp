/*
 * Turns a recording's notes into one tall page in two passes that have to agree. layOut() fixes
 * the left column's width, then makes a Block per note with its texts, its still and the heights
 * it measured. paint() reads no files and walks the same blocks from top to bottom, drawing with
 * the same font helpers, gaps and text flags. A font, gap or flag changed in one pass must change
 * in the other, or rows overlap and the footer drifts. The blocks, the column width and the
 * content height are the only state the passes share.
 */
#include "ui/notes/NotesPDFView.h"

#include "model/RecordText.h"
#include "ui/kit/Typography.h"
#include "ui/notes/AnnotationDrawing.h"
#include "ui/notes/DepartmentColors.h"

#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

using W = Typography::Weight;

// The light appearance's grey styles, which the page always uses.
QColor notesPdfSecondary()
{
    // Alpha 153 of 255 is 60 % opacity: over the white page the red value comes out at 0.6 × 60 +
    // 0.4 × 255 = 138.
    return QColor(60, 60, 67, 153);
}

QColor notesPdfTertiary()
{
    // Alpha 76 is about 30 %, half as strong as the secondary grey.
    return QColor(60, 60, 67, 76);
}

// The left column: at least this wide, wider for the longest time a note
// carries (a locked time with its wall clock), as long as the right column
// keeps room for a still.
constexpr double kLeftWidth = 104;
// Both the right column's width and the left column's limit subtract this gap, so a change here
// moves them together.
constexpr double kColumnGap = 12;
constexpr double kLeftLineGap = 2;
// Stands between a note's text and its still, and counts towards the row only when there is a
// still.
constexpr double kRightGap = 6;

// The interface face (Inter) turns a colon between digits into an
// alternate glyph that PDF readers cannot map back to text ("19 32"): the
// page sets its proportional text in DejaVu Sans, so a search and a copy of
// the PDF find times as they were written.
QFont notesPdfFont(qreal size, W weight = W::Regular)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // Sizes are set in pixels, so the metrics taken in layOut() don't depend on the resolution of
    // the device drawn on. Qt takes whole pixels above zero here, hence the rounding and the floor
    // of 1.
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(Typography::qtWeight(weight));
    return font;
}

QFont notesPdfMono(qreal size, W weight = W::Regular)
{
    return Typography::monospacedFont(size, weight);
}

// The ascent plus the descent, without the extra leading between lines; every single-line text on
// the page is measured and stepped by this.
double notesPdfLine(const QFont& font)
{
    return QFontMetricsF(font).height();
}

// What the margins, the left column and the gap leave over: at the minimum left width that is 612
// - 40 - 104 - 12 = 456 points.
double notesPdfRightWidth(double leftWidth)
{
    return NotesPDFView::kWidth - 2 * NotesPDFView::kMargin - leftWidth - kColumnGap;
}

// 612 - 40 - 12 - 220 = 340 points. At this width the right column is exactly as wide as a still,
// so a wider left column would push stills into the margin.
constexpr double kMaxLeftWidth = NotesPDFView::kWidth - 2 * NotesPDFView::kMargin - kColumnGap - NotesPDFView::kStillWidth;

QFont notesPdfTimeFont()
{
    return notesPdfMono(10, W::Semibold);
}

QFont notesPdfSinceFont()
{
    return notesPdfMono(10);
}

// A time too long even for the widest column wraps onto more lines.
constexpr int kTimeFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;

// The box is given a height no text reaches, so only the width limits the wrapping and the
// returned height is what the text takes. One line is the least, whatever the text.
double notesPdfTimeHeight(const QString& text, double width)
{
    const QFontMetricsF metrics(notesPdfTimeFont());
    return std::max(metrics.boundingRect(QRectF(0, 0, width, 1e6), kTimeFlags, text).height(), metrics.height());
}

// Has to wrap with the same font, width and flags as the drawing in paintBlock(), since its result
// is both the height of the text box there and the offset of the still below it.
double notesPdfTextHeight(const QString& text, double rightWidth)
{
    const QFontMetricsF metrics(notesPdfFont(11));
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, rightWidth, 1e6),
                                               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    return std::max(bounds.height(), metrics.height());
}

// The cue number's font: 22-point bold, shrunk (to half at most) to fit.
QFont notesPdfCueFont(const QString& number, double width)
{
    // A number 100 points wide at full size in a width of 80 gets 22 × 80 / 100 = 17.6. In a width
    // of 40 the result would be 8.8, so the floor of 11 applies and the number may still be too
    // wide; paintBlock() then elides it.
    QFont font = notesPdfMono(22, W::Bold);
    const double full = QFontMetricsF(font).horizontalAdvance(number);
    if (full > width && full > 0) {
        const double size = std::max(11.0, 22.0 * width / full);
        font = notesPdfMono(size, W::Bold);
    }
    return font;
}

}  // namespace

NotesPDFView::NotesPDFView(Inputs inputs) : m_in(std::move(inputs)) {}

QString NotesPDFView::title() const
{
    return m_in.showName.isEmpty() ? QStringLiteral("Corvallet Notes") : m_in.showName;
}

QString NotesPDFView::subtitle() const
{
    return m_in.sessionType + QStringLiteral(", ") + m_in.locale.toString(m_in.drawnAt.date(), QLocale::LongFormat)
        + QLatin1Char(' ') + m_in.locale.toString(m_in.drawnAt.time(), QLocale::ShortFormat);
}

QString NotesPDFView::footerText() const
{
    // A fixed English locale and an explicit pattern keep this stamp in one form whatever locale
    // the subtitle uses, such as "Generated at 5 Mar 2031 09:07".
    return QStringLiteral("Generated at ")
        + QLocale(QStringLiteral("en_US_POSIX")).toString(m_in.generatedAt, QStringLiteral("d MMM yyyy HH:mm"));
}

// With a snapshot its labels are consulted for the category; without one the category's own
// display name is printed.
QString NotesPDFView::departmentLabel(const NoteEvent& note) const
{
    return m_in.departmentSnapshot ? resolvedLabel(note.category, m_in.departmentSnapshot->labels())
                                   : displayName(note.category);
}

QColor NotesPDFView::departmentColor(const NoteEvent& note) const
{
    // Without a snapshot an empty map is passed, so there is no custom colour to find.
    return resolvedColor(note.category, m_in.departmentSnapshot ? m_in.departmentSnapshot->colors()
                                                                : QMap<QString, QString>());
}

double NotesPDFView::headerHeight() const
{
    // The title line, the subtitle line, 16 points of space, the 1-point rule and 12 points below
    // it. paint() makes the same steps one by one, and the first row starts where they end.
    return notesPdfLine(notesPdfFont(22, W::Bold)) + notesPdfLine(notesPdfFont(11)) + 16 + 1 + 12;
}

// The stamp and the web address share one strip, so the taller of the two fonts sets its height.
double NotesPDFView::footerHeight() const
{
    return std::max(notesPdfLine(notesPdfFont(10)), notesPdfLine(notesPdfMono(9, W::Bold)));
}

double NotesPDFView::leftWidthFor(const QList<NoteEvent>& notes)
{
    // Rounded up so a reader's text extraction finds the time on one line.
    const QFontMetricsF time(notesPdfTimeFont());
    const QFontMetricsF since(notesPdfSinceFont());
    double width = kLeftWidth;
    for (const NoteEvent& note : notes) {
        // An advance of 118.3 becomes 119 + 2 = 121 points. The two spare points keep rounding in
        // the text layout from wrapping a time that just fits.
        width = std::max(width, std::ceil(time.horizontalAdvance(note.displayTimecode())) + 2);
        if (note.timeSinceLastLXCue)
            width = std::max(width, std::ceil(since.horizontalAdvance(elapsedOffsetText(*note.timeSinceLastLXCue))) + 2);
    }
    return std::min(width, kMaxLeftWidth);
}

// A cancelled run returns before m_contentHeight is set, leaving the blocks made so far beside an
// older height. The page may be painted only after a true result.
bool NotesPDFView::layOut(const std::function<bool()>& cancelled)
{
    m_blocks.clear();
    // Needs all notes at once and comes before the loop, because the wrapping of each note's text
    // and time depends on the final column width.
    m_leftWidth = leftWidthFor(m_in.notes);
    double height = kMargin + headerHeight();
    for (const NoteEvent& note : m_in.notes) {
        if (cancelled && cancelled())
            return false;
        Block block;
        block.note = note;
        block.label = departmentLabel(note);
        block.colour = departmentColor(note);
        block.cueNumber = note.lastLXCueNumberText();
        // The elapsed time needs a cue number to stand under, and is left out up to and including
        // half a second: at 0.5 there is no line, at 0.6 there is one.
        if (block.cueNumber && note.timeSinceLastLXCue && *note.timeSinceLastLXCue > 0.5)
            block.sinceCue = elapsedOffsetText(*note.timeSinceLastLXCue);
        const QString timecode = note.displayTimecode();
        // The all-dashes placeholder counts as no time: nothing is printed and no height is
        // reserved for it.
        if (timecode != QLatin1String("--:--:--:--"))
            block.timecode = timecode;
        // A still that cannot be read is no still, and its drawing is not printed.
        if (m_in.snapshotURL) {
            if (const std::optional<QString> path = m_in.snapshotURL(note)) {
                QImageReader reader(*path);
                reader.setAutoTransform(true);
                // The frame is 220 points wide: decoding at three times that
                // (216 dpi) is all the page can show, and a full 1080p still
                // per note made the file and the export many times larger.
                const QSize full = reader.size();
                // Shrinks only when both sides exceed three times the frame, 660 × 371.25, so
                // nothing is ever scaled up here. A reader that can't tell the size beforehand
                // decodes at full size.
                if (full.isValid() && full.width() > 3 * kStillWidth && full.height() > 3 * kStillHeight) {
                    // The larger ratio makes the result cover the frame in both directions: 1920 ×
                    // 1080 decodes to 660 × 372, and 1600 × 1200 to 660 × 495, whose extra height
                    // is cut off when drawn.
                    const double scale = std::max(3 * kStillWidth / full.width(), 3 * kStillHeight / full.height());
                    reader.setScaledSize(QSize(qCeil(full.width() * scale), qCeil(full.height() * scale)));
                }
                // A failed read gives a null image, which the measuring below and paintBlock()
                // both take as no still.
                block.still = reader.read();
            }
        }
        // Adds up the left column in the order paintBlock() draws it: label, cue number, time
        // since the cue, timecode, with a gap before each line after the first.
        double left = notesPdfLine(notesPdfMono(8, W::Semibold));
        if (block.cueNumber) {
            // Counts the full 22-point line even if the number is drawn smaller, so the row's
            // height doesn't depend on how far it shrinks.
            left += kLeftLineGap + notesPdfLine(notesPdfMono(22, W::Bold));
            if (block.sinceCue)
                left += kLeftLineGap + notesPdfLine(notesPdfSinceFont());
        }
        if (block.timecode)
            left += kLeftLineGap + notesPdfTimeHeight(*block.timecode, m_leftWidth);
        block.leftHeight = left;
        block.textHeight = notesPdfTextHeight(note.text, notesPdfRightWidth(m_leftWidth));
        double right = block.textHeight;
        if (!block.still.isNull())
            right += kRightGap + kStillHeight;
        // Four points above and below the taller column and one for the separator. A 14-point text
        // with a still makes 14 + 6 + 123.75 = 143.75 on the right, so with a shorter left column
        // the row is 152.75 high.
        block.rowHeight = 4 + std::max(left, right) + 4 + 1;
        height += block.rowHeight;
        m_blocks.append(block);
    }
    height += footerHeight() + kMargin;
    m_contentHeight = height;
    return true;
}

void NotesPDFView::paint(QPainter& painter, double height) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The page is filled first, as the translucent greys are chosen to be seen on white.
    painter.fillRect(QRectF(0, 0, kWidth, height), Qt::white);
    const double width = kWidth - 2 * kMargin;
    double y = kMargin;

    const QFont titleFont = notesPdfFont(22, W::Bold);
    painter.setFont(titleFont);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(kMargin, y, width, notesPdfLine(titleFont)), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(titleFont).elidedText(title(), Qt::ElideRight, width));
    y += notesPdfLine(titleFont);
    const QFont subtitleFont = notesPdfFont(11);
    painter.setFont(subtitleFont);
    painter.setPen(notesPdfSecondary());
    painter.drawText(QRectF(kMargin, y, width, notesPdfLine(subtitleFont)), Qt::AlignLeft | Qt::AlignVCenter,
                     subtitle());
    y += notesPdfLine(subtitleFont) + 16;
    painter.fillRect(QRectF(kMargin, y, width, 1), QColor(0, 0, 0, 40));
    y += 1 + 12;

    for (const Block& block : m_blocks) {
        paintBlock(painter, block, y);
        y += block.rowHeight;
    }

    // The footer sits at the bottom of a page taller than its content.
    const double footer = footerHeight();
    // With a height of 792 and a 12-point footer, content ending at 300 puts the footer at 792 -
    // 20 - 12 = 760. If the content reaches further down than that, the footer follows it instead
    // of covering the last row.
    const double footerTop = std::max(y, height - kMargin - footer);
    const QFont stampFont = notesPdfFont(10);
    painter.setFont(stampFont);
    painter.setPen(notesPdfTertiary());
    painter.drawText(QRectF(kMargin, footerTop, width, footer), Qt::AlignLeft | Qt::AlignVCenter, footerText());
    const QFont webFont = notesPdfMono(9, W::Bold);
    painter.setFont(webFont);
    painter.setPen(notesPdfSecondary());
    painter.drawText(QRectF(kMargin, footerTop, width, footer), Qt::AlignRight | Qt::AlignVCenter, webAddress());
    painter.restore();
}

// Both columns start at the same rowTop and run down independently; the block's rowHeight already
// holds the taller of them.
void NotesPDFView::paintBlock(QPainter& painter, const Block& block, double top) const
{
    const double rowTop = top + 4;
    double y = rowTop;
    const double left = kMargin;

    const QFont labelFont = notesPdfMono(8, W::Semibold);
    painter.setFont(labelFont);
    painter.setPen(block.colour);
    painter.drawText(QRectF(left, y, m_leftWidth, notesPdfLine(labelFont)), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(labelFont).elidedText(block.label, Qt::ElideRight, m_leftWidth));
    y += notesPdfLine(labelFont);
    if (block.cueNumber) {
        y += kLeftLineGap;
        const QFont lxFont = notesPdfFont(10, W::Semibold);
        const double lxWidth = QFontMetricsF(lxFont).horizontalAdvance(QStringLiteral("LX"));
        const QFont numberFont = notesPdfCueFont(*block.cueNumber, m_leftWidth - lxWidth - 3);
        // Line height and baseline come from the unshrunk font, so a shrunk number stays on the
        // same baseline and what follows doesn't move up.
        const double lineHeight = notesPdfLine(notesPdfMono(22, W::Bold));
        // Both parts share the first text baseline.
        const double baseline = y + QFontMetricsF(notesPdfMono(22, W::Bold)).ascent();
        painter.setFont(lxFont);
        painter.setPen(notesPdfSecondary());
        painter.drawText(QPointF(left, baseline), QStringLiteral("LX"));
        painter.setFont(numberFont);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(left + lxWidth + 3, baseline),
                         QFontMetricsF(numberFont).elidedText(*block.cueNumber, Qt::ElideRight,
                                                              m_leftWidth - lxWidth - 3));
        y += lineHeight;
        if (block.sinceCue) {
            y += kLeftLineGap;
            const QFont sinceFont = notesPdfSinceFont();
            painter.setFont(sinceFont);
            painter.setPen(notesPdfSecondary());
            painter.drawText(QRectF(left, y, m_leftWidth, notesPdfLine(sinceFont)), Qt::AlignLeft | Qt::AlignVCenter,
                             *block.sinceCue);
            y += notesPdfLine(sinceFont);
        }
    }
    if (block.timecode) {
        y += kLeftLineGap;
        painter.setFont(notesPdfTimeFont());
        painter.setPen(Qt::black);
        painter.drawText(QRectF(left, y, m_leftWidth, notesPdfTimeHeight(*block.timecode, m_leftWidth)), kTimeFlags,
                         *block.timecode);
    }

    const double right = left + m_leftWidth + kColumnGap;
    const double rightWidth = notesPdfRightWidth(m_leftWidth);
    painter.setFont(notesPdfFont(11));
    painter.setPen(Qt::black);
    // The box is exactly the one measured in layOut(); a different width would wrap the text
    // elsewhere and run it into the still.
    painter.drawText(QRectF(right, rowTop, rightWidth, block.textHeight),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, block.note.text);
    if (!block.still.isNull()) {
        const QRectF frame(right, rowTop + block.textHeight + kRightGap, kStillWidth, kStillHeight);
        // The clip must end with the still: without the matching restore() the separator below and
        // the rows after it would be cut to this frame.
        painter.save();
        QPainterPath clip;
        clip.addRoundedRect(frame, 3, 3);
        painter.setClipPath(clip);
        // Scaled to fill the 16:9 frame; what overflows is cut off.
        const QSizeF image = block.still.size();
        // A 660 × 495 image takes max(220 / 660, 123.75 / 495) = 1/3 and becomes 220 × 165.
        // Centred on the frame, it loses 20.625 points at the top and at the bottom.
        const double scale = std::max(frame.width() / image.width(), frame.height() / image.height());
        const QSizeF drawn = image * scale;
        const QRectF target(frame.center().x() - drawn.width() / 2, frame.center().y() - drawn.height() / 2,
                            drawn.width(), drawn.height());
        painter.drawImage(target, block.still);
        // The shapes are placed against the frame, not the larger image rectangle, and are drawn
        // while the clip still holds, so they end at the rounded corners too.
        if (block.note.annotation && !block.note.annotation->isEmpty())
            drawAnnotationShapes(*block.note.annotation, painter, frame);
        painter.restore();
    }
    // Fills the last point of the row, the one that rowHeight adds for it.
    painter.fillRect(QRectF(kMargin, top + block.rowHeight - 1, kWidth - 2 * kMargin, 1), QColor(0, 0, 0, 77));
}

}  // namespace corvallet
