/*
 * Builds the sections of the summary as lists of blocks, each holding a function that either
 * measures or paints, by its draw flag, and returns its height both times. The builders read the
 * view and return their blocks, whose functions run later on what they captured by value.
 * Table-like sections go through sectionRow, which adds padding and a hairline, and sectionCells,
 * which shares out the width and places the cells. Measuring and painting must add up the same
 * heights, or content leaves the room measured for it. The page footer stands apart and paints
 * directly.
 */
#include "reports/SessionSummarySections.h"

#include "foundation/TextFormat.h"
#include "model/CueSourceDescriptor.h"
#include "model/NoteCategory.h"
#include "reports/SessionSummaryPDFView.h"
#include "reports/SummaryDrawing.h"
#include "shared-client/HexColor.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace corvallet {

namespace {

using D = SummaryDrawing;
using View = SessionSummaryPDFView;
using SectionCellItem = std::function<QSizeF(QPainter& p, QPointF at, double width, bool draw)>;

// A column of a row: a fixed width, its content's own width, or the rest.
struct SectionCell {
    // A fixed cell uses its stored width, an intrinsic cell the width its item reports when
    // measured, and the rest cells split evenly what the others leave.
    enum class Width { fixed, intrinsic, rest };
    Width kind = Width::fixed;
    double width = 0;
    SectionCellItem item;
};

SectionCell sectionFixedCell(double width, SectionCellItem item) { return {SectionCell::Width::fixed, width, std::move(item)}; }
SectionCell sectionOwnCell(SectionCellItem item) { return {SectionCell::Width::intrinsic, 0, std::move(item)}; }
SectionCell sectionRestCell(SectionCellItem item) { return {SectionCell::Width::rest, 0, std::move(item)}; }

// The text, font and colour are copied into the closure, because the item is called after the
// function that built it has returned.
SectionCellItem sectionLineItem(QString text, QFont font, QColor colour, double minimumScale = 1)
{
    return [=](QPainter& p, QPointF at, double width, bool draw) {
        return D::line(p, text, font, colour, at, width, minimumScale, draw);
    };
}

// The item reports the full width it was offered, not the width of its text. In an intrinsic cell
// it would claim the whole row, so it belongs in a fixed or rest cell.
SectionCellItem sectionParagraphItem(QString text, QFont font, QColor colour)
{
    return [=](QPainter& p, QPointF at, double width, bool draw) {
        return QSizeF(width, D::paragraph(p, text, font, colour, at, width, draw));
    };
}

// Lays cells out left to right, `spacing` apart, centred or top-aligned.
double sectionCells(QPainter& p, const QList<SectionCell>& cells, double spacing, bool centred, double width, bool draw)
{
    QList<double> widths;
    // Gaps stand only between cells: four cells 10 apart use 30 points. The lower limit of zero
    // keeps an empty list from giving a negative gap.
    double used = spacing * std::max<qsizetype>(0, cells.size() - 1);
    int rests = 0;
    for (const SectionCell& cell : cells) {
        double w = 0;
        if (cell.kind == SectionCell::Width::fixed)
            w = cell.width;
        else if (cell.kind == SectionCell::Width::intrinsic)
            w = cell.item ? cell.item(p, {}, width, false).width() : 0;
        else
            ++rests;
        // A rest cell adds 0 here as a placeholder, which keeps the list index in step with the
        // cells until its real width is known.
        widths.append(w);
        used += w;
    }
    // With a width of 500, spacing 8 and cells of 80, 72, 40 and one rest, used is 24 + 192 = 216
    // and the rest cell gets 284. When the other cells already overrun the row the result stops at
    // 0, so no item is given a negative width.
    const double rest = rests > 0 ? std::max(0.0, (width - used) / rests) : 0;
    QList<double> heights;
    double height = 0;
    // Heights can be measured only now, since a wrapped paragraph's height depends on its final
    // width. The tallest cell sets the height of the row.
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (cells.at(i).kind == SectionCell::Width::rest)
            widths[i] = rest;
        const double h = cells.at(i).item ? cells.at(i).item(p, {}, widths.at(i), false).height() : 0;
        heights.append(h);
        height = std::max(height, h);
    }
    // Painting waits until all heights are known, because centring needs the row's height: a 15
    // point cell in a 45 point row starts 15 points down.
    if (draw) {
        double x = 0;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (cells.at(i).item)
                cells.at(i).item(p, {x, centred ? (height - heights.at(i)) / 2 : 0}, widths.at(i), true);
            x += widths.at(i) + spacing;
        }
    }
    return height;
}

// A row: its cells between vertical padding, followed by a hairline.
SummaryBlock sectionRow(double padding, double spacing, bool centred, std::function<QList<SectionCell>()> cells)
{
    return {[=](QPainter& p, double width, bool draw) {
                // The cells are built anew on each call, once to measure and again to paint, so
                // the function passed in must give the same cells both times and have no side
                // effects.
                const QList<SectionCell> built = cells();
                double height = 0;
                if (draw) {
                    p.save();
                    // The cells lay themselves out from 0, so the painter is moved down by the
                    // padding. It is restored before the hairline, whose y already counts from the
                    // top of the block.
                    p.translate(0, padding);
                    height = sectionCells(p, built, spacing, centred, width, true);
                    p.restore();
                } else {
                    height = sectionCells(p, built, spacing, centred, width, false);
                }
                const double y = padding + height + padding;
                return y + D::rule(p, {0, y}, width, 0.25, draw);
            },
            false};
}

// The accent bar and the spaced-out title, 6 points above and below.
double sectionTitle(QPainter& p, const QString& text, double y, double width, bool draw)
{
    const QFont font = D::font(10, QFont::Bold, true, 1.6);
    // The title is measured in both passes because the bar is centred on it and the returned
    // height depends on it. The 23 points are the 14 point bar and a 9 point gap.
    const double textHeight = D::line(p, text, font, D::secondary(), {}, width - 23, 1, false).height();
    if (draw) {
        D::roundedRect(p, QRectF(0, y + 6 + (textHeight - 2) / 2, 14, 2), 1, View::accentColour());
        D::line(p, text, font, D::secondary(), {23, y + 6}, width - 23, 1, true);
    }
    return 6 + std::max(2.0, textHeight) + 6;
}

double sectionDivider(QPainter& p, double y, double width, bool draw)
{
    // The returned value is the height used, not a new y, so callers add it to their own position.
    return 8 + D::rule(p, {0, y + 8}, width, 1, draw) + 8;
}

QString countedTitle(const QString& name, qsizetype count)
{
    return name + QStringLiteral("  (") + QString::number(count) + QLatin1Char(')');
}

// A title block: optionally a divider above, the title, optionally a caption.
SummaryBlock sectionTitleBlock(QString title, bool dividerAbove, QString caption = {})
{
    return {[=](QPainter& p, double width, bool draw) {
                // The title starts right below the divider when there is one and at 0 otherwise; y
                // then holds the block's height so far, and an empty caption adds nothing, not
                // even its 2 points.
                double y = dividerAbove ? sectionDivider(p, 0, width, draw) : 0;
                y += sectionTitle(p, title, y, width, draw);
                if (!caption.isEmpty())
                    y += D::paragraph(p, caption, D::font(9), D::secondary(), {0, y}, width, draw) + 2;
                return y;
            },
            true};
}

struct SectionBadge {
    QString text;
    QColor background;
    QColor foreground;
};

// The source's badge in its ink on paper; a QLab cue's badge names its
// instance. A source without a badge shows a dash.
SectionBadge sectionBadge(CueSource source, const std::optional<QString>& qlabInstanceLabel)
{
    const CueSourceDescriptor& d = descriptorOf(source);
    if (!d.hasBadge())
        return {QStringLiteral("\u2014"), D::withAlpha(D::secondary(), 0.08), D::secondary()};
    QString text = d.badgeText();
    // An instance label on a cue from another source is ignored. For a QLab cue labelled "foh" the
    // badge text gets " FOH" added, and an absent or empty label leaves it as it is.
    const QString instance = source == CueSource::qlab ? qlabInstanceLabel.value_or(QString()) : QString();
    if (!instance.isEmpty())
        text += QLatin1Char(' ') + instance.toUpper();
    const QColor ink = QColor::fromRgb(d.printRgb);
    // One ink serves both the text and, at 12 percent opacity, the background, so a source needs
    // only its print colour.
    return {text, D::withAlpha(ink, 0.12), ink};
}

// Whether a list of cue rows gets the thumbnail column: snapshots are asked
// for and at least one of its cues has one (with per-cue snapshots off none
// has, and a column of empty frames says nothing).
bool sectionHasThumbnails(const SummaryViewRef& view, const QList<CueEvent>& cues)
{
    if (!view->options.includeSnapshots)
        return false;
    return std::any_of(cues.begin(), cues.end(), [&view](const CueEvent& cue) { return view->cueSnapshot(cue).has_value(); });
}

SummaryBlock sectionCueRow(const SummaryViewRef& view, const CueEvent& cue, bool thumbnails)
{
    // The view and the cue are captured by value, since the row is measured and painted after this
    // function has returned.
    return sectionRow(4, 8, true, [view, cue, thumbnails] {
        QList<SectionCell> cells;
        if (thumbnails) {
            const std::optional<QImage> image = view->cueSnapshot(cue);
            // A cue without an image still takes the 80 x 45 frame, painted as a faint grey box,
            // so that the time, badge and title columns line up down the whole list.
            cells.append(sectionFixedCell(80, [image](QPainter& p, QPointF at, double, bool draw) {
                const QRectF frame(at, QSizeF(80, 45));
                if (draw) {
                    if (image)
                        D::imageFilling(p, *image, frame, 3);
                    else
                        D::roundedRect(p, frame, 3, D::withAlpha(D::secondary(), 0.08));
                }
                return frame.size();
            }));
        }
        const QString time = cue.wallClockTime.isValid() ? D::mediumTime(cue.wallClockTime) : QStringLiteral("\u2014");
        cells.append(sectionFixedCell(72, sectionLineItem(time, D::font(9, QFont::DemiBold, true), D::primary())));
        const SectionBadge badge = sectionBadge(cue.source, cue.qlabInstanceLabel);
        cells.append(sectionOwnCell([badge](QPainter& p, QPointF at, double, bool draw) {
            return D::capsuleTag(p, badge.text, D::font(8, QFont::Bold, true), badge.foreground, badge.background,
                                 Qt::transparent, 0, 6, 2, at, draw);
        }));
        // The dash is added only together with a label, so a cue without one does not end in a
        // dangling separator.
        const QString label = cue.cleanLabel();
        const QString title = cue.displayTitle() + (label.isEmpty() ? QString() : QStringLiteral(" \u2013 ") + label);
        cells.append(sectionRestCell(sectionParagraphItem(title, D::font(10), D::primary())));
        return cells;
    });
}

// Text made of runs in several fonts and colours, wrapped as one paragraph.
struct SectionRun {
    QString text;
    QFont font;
    QColor colour;
};

double sectionRuns(QPainter& p, const QList<SectionRun>& runs, QPointF at, double width, bool draw)
{
    QTextDocument document;
    // The layout takes its font metrics from the paint device. Setting the device before the text
    // goes in makes the measured lines match those painted on the same device.
    document.documentLayout()->setPaintDevice(p.device());
    // A QTextDocument has a margin of its own by default, which would push the text out of line
    // with the other cells and add to its height.
    document.setDocumentMargin(0);
    document.setTextWidth(width);
    QTextCursor cursor(&document);
    for (const SectionRun& run : runs) {
        QTextCharFormat format;
        format.setFont(run.font);
        format.setForeground(run.colour);
        cursor.insertText(run.text, format);
    }
    const double height = document.size().height();
    if (draw) {
        p.save();
        // The layout draws from its own origin and takes no position, so the painter is moved
        // instead and restored afterwards.
        p.translate(at);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, D::primary());
        document.documentLayout()->draw(&p, context);
        p.restore();
    }
    return height;
}

}  // namespace

SummaryBlock SessionSummarySections::headerDivider()
{
    return {[](QPainter& p, double width, bool draw) { return sectionDivider(p, 0, width, draw); }, false};
}

QList<SummaryBlock> SessionSummarySections::summarySection(SummaryViewRef view)
{
    // An empty list leaves out the title and the closing divider as well as the box.
    if (view->options.aiSummary.isEmpty())
        return {};
    return {{[view](QPainter& p, double width, bool draw) {
                 double y = sectionTitle(p, QStringLiteral("SUMMARY"), 0, width, draw);
                 const double inner = width - 24;
                 const QStringList paragraphs = view->summaryParagraphs();
                 const QString note = QStringLiteral("AI-generated from this session's cues, notes, run times and events.");
                 // One function does both the measuring and the painting, so the box and the text
                 // in it cannot drift apart. It adds 8 points after each paragraph and 2 more
                 // before the note, and returns the height without the box's own padding.
                 const auto content = [&](double top, bool paint) {
                     double h = 0;
                     for (const QString& paragraph : paragraphs) {
                         h += D::paragraph(p, paragraph, D::font(11), D::primary(), {12, top + h}, inner, paint) + 8;
                     }
                     h += 2;
                     h += D::paragraph(p, note, D::font(8, QFont::Medium, true), D::secondary(), {12, top + h}, inner, paint);
                     return h;
                 };
                 // The box must be measured before anything is painted, because its background
                 // goes under the text and needs the full height. Text of 100 points gives a box
                 // of 124.
                 const double box = 12 + content(0, false) + 12;
                 if (draw) {
                     const QRectF frame(0, y, width, box);
                     p.save();
                     p.setRenderHint(QPainter::Antialiasing);
                     p.setPen(QPen(D::withAlpha(View::accentColour(), 0.20), 1));
                     p.setBrush(D::withAlpha(View::accentColour(), 0.06));
                     // Half a point on each side keeps the 1 point outline, which is centred on
                     // its path, inside the measured frame.
                     p.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
                     p.restore();
                     content(y + 12, true);
                 }
                 y += box;
                 return y + sectionDivider(p, y, width, draw);
             },
             false,
             // Between any two lines of the box, so a summary longer than a
             // page goes on over the next one.
             [view](QPainter& p, double width) {
                 // Positions count from the top of the block and repeat the layout above: the
                 // title, 12 points of padding, paragraphs at the same font and width, 8 points
                 // between them. A change to any of these has to be made in both functions, or a
                 // page break would cut through a line.
                 QList<double> breaks;
                 double y = sectionTitle(p, QStringLiteral("SUMMARY"), 0, width, false) + 12;
                 const QFont font = D::font(11);
                 const double line = QFontMetricsF(font, p.device()).lineSpacing();
                 for (const QString& paragraph : view->summaryParagraphs()) {
                     const double h = D::paragraph(p, paragraph, font, D::primary(), {12, y}, width - 24, false);
                     // With 14 point lines a paragraph of 42 points gives breaks at 14 and 28. The
                     // 1 point tolerance keeps rounding from adding another at 42, the paragraph's
                     // end, which the break below covers.
                     for (double at = line; at < h - 1; at += line)
                         breaks.append(y + at);
                     y += h + 8;
                     // This lies in the middle of the 8 point gap. After the last paragraph it
                     // also allows the closing note to move to the next page.
                     breaks.append(y - 4);
                 }
                 return breaks;
             }}};
}

QList<SummaryBlock> SessionSummarySections::lxTrackBlocks(SummaryViewRef view)
{
    const QList<View::LXTrackStat> stats = view->lxTrackStats();
    if (stats.isEmpty())
        return {};
    QList<SummaryBlock> blocks{sectionTitleBlock(countedTitle(QStringLiteral("LIGHTING CUE LISTS"), stats.size()), false)};
    for (const View::LXTrackStat& stat : stats) {
        // Each row keeps its own copy of the stat, as the local list is gone by the time the row
        // is painted.
        blocks.append(sectionRow(4, 10, true, [stat] {
            const QString count = QString::number(stat.cueCount) + (stat.cueCount == 1 ? QStringLiteral(" cue") : QStringLiteral(" cues"));
            // The gap is worded only when both its length and its start are known; with either
            // missing a dash fills the column.
            const QString gap = stat.longestGap && stat.longestGapStart
                ? QStringLiteral("longest gap ") + formatClockDuration(*stat.longestGap) + QStringLiteral(" (from ")
                    + D::mediumTime(*stat.longestGapStart) + QLatin1Char(')')
                : QStringLiteral("\u2014");
            // The fixed columns and three gaps take 168 + 62 + 120 + 30 = 380 points, and the gap
            // text gets whatever remains. Widening a column takes that room from the last one.
            return QList<SectionCell>{
                sectionFixedCell(168, sectionLineItem(stat.displayName, D::font(10, QFont::DemiBold), D::primary(), 0.8)),
                sectionFixedCell(62, sectionLineItem(count, D::font(9, QFont::DemiBold, true), D::primary())),
                sectionFixedCell(120, sectionLineItem(stat.firstCue + QStringLiteral(" \u2192 ") + stat.lastCue, D::font(9, QFont::Normal, true),
                                        D::secondary(), 0.8)),
                sectionRestCell(sectionLineItem(gap, D::font(9, QFont::Normal, true), D::secondary())),
            };
        }));
    }
    return blocks;
}

QList<SummaryBlock> SessionSummarySections::cueTimingBlocks(SummaryViewRef view)
{
    const QList<CueTimingTrendRow>& rows = view->options.cueTrend;
    if (rows.isEmpty())
        return {};
    // The 3 and the 8 are only part of the sentence: no row is filtered here, and every row in the
    // options is listed in the order given.
    const QString caption = QStringLiteral("Lighting cues more than ") + QString::number(3)
        + QStringLiteral(" s from where they usually land, timed from Show Start and compared with up to ")
        + QString::number(8) + QStringLiteral(" earlier performances.");
    QList<SummaryBlock> blocks{
        sectionTitleBlock(countedTitle(QStringLiteral("CUE TIMING ACROSS PERFORMANCES"), rows.size()), false, caption)};
    for (const CueTimingTrendRow& row : rows) {
        // This one flag decides sign, wording and colour together. A cue at 125 s that usually
        // lands at 120 s gets a plus, "later" and the late colour.
        const bool later = row.tonight > row.usual;
        blocks.append(sectionRow(4, 10, true, [row, later] {
            // The difference goes in without its sign, because the plus or minus is put in front
            // below.
            const QString delta = View::trendDeltaText(std::abs(row.tonight - row.usual));
            const QString deviation = later ? QStringLiteral("+") + delta + QStringLiteral(" later")
                                            : QStringLiteral("\u2212") + delta + QStringLiteral(" earlier");
            // A streak of 3 reads "later again each of the last 3 runs". A streak of 0 or 1 is no
            // trend yet, so the number of earlier runs is shown instead.
            const QString history = row.laterStreak >= 2
                ? QStringLiteral("later again each of the last ") + QString::number(row.laterStreak) + QStringLiteral(" runs")
                : QStringLiteral("vs ") + QString::number(row.runs) + QStringLiteral(" earlier runs");
            return QList<SectionCell>{
                sectionFixedCell(168, sectionLineItem(row.cueLabel, D::font(10, QFont::DemiBold), D::primary(), 0.8)),
                sectionFixedCell(62, sectionLineItem(formatClockDuration(row.tonight), D::font(9, QFont::DemiBold, true), D::primary())),
                sectionFixedCell(92, sectionLineItem(QStringLiteral("usual ") + formatClockDuration(row.usual), D::font(9, QFont::Normal, true),
                                       D::secondary())),
                sectionFixedCell(82, sectionLineItem(deviation, D::font(9, QFont::DemiBold, true), later ? View::lateRed() : View::earlyBlue())),
                sectionRestCell(sectionLineItem(history, D::font(9, QFont::Normal, true), D::secondary())),
            };
        }));
    }
    return blocks;
}

QList<SummaryBlock> SessionSummarySections::cueListBlocks(SummaryViewRef view)
{
    if (!view->options.includeCueList)
        return {};
    const bool lightingOnly = view->options.includeEveryLXCue;
    const QList<CueEvent> rows = lightingOnly ? view->lightingCues() : view->timeOrderedCues();
    // Once the cue list is asked for, its title appears even with no cues, as "CUE LIST  (0)"; the
    // other counted sections disappear when empty.
    QList<SummaryBlock> blocks{
        sectionTitleBlock(countedTitle(lightingOnly ? QStringLiteral("LX CUES") : QStringLiteral("CUE LIST"), rows.size()), false)};
    // Decided once for the whole list, not per cue, so that all rows have the same columns.
    const bool thumbnails = sectionHasThumbnails(view, rows);
    for (const CueEvent& cue : rows)
        blocks.append(sectionCueRow(view, cue, thumbnails));
    return blocks;
}

QList<SummaryBlock> SessionSummarySections::noteBlocks(SummaryViewRef view)
{
    if (view->notes.isEmpty())
        return {};
    QList<SummaryBlock> blocks{sectionTitleBlock(countedTitle(QStringLiteral("NOTES"), view->notes.size()), true)};
    for (const NoteEvent& note : view->notes) {
        // Cells are aligned to the top here, because a long note beside a short time would
        // otherwise leave the department and time floating halfway down.
        blocks.append(sectionRow(4, 12, false, [view, note] {
            // A blank or unreadable department colour reads grey, as in the
            // application's views.
            const QColor colour =
                CorvalletKit::colorFromHex(resolvedHexColor(note.category)).value_or(QColor(152, 152, 157));
            const QString department = displayName(note.category).toUpper();
            const QString timecode = note.displayTimecode();
            // The department tag sits above the time. The tag's height is needed to place the
            // time, so the tag is called in both passes and the draw flag decides whether it
            // paints.
            SectionCellItem left = [=](QPainter& p, QPointF at, double width, bool draw) {
                const QSizeF chip = D::capsuleTag(p, department, D::font(7, QFont::Bold, true), colour, D::withAlpha(colour, 0.12),
                                                  D::withAlpha(colour, 0.25), 0.5, 6, 2, at, draw);
                // A locked time may carry its date: it wraps rather than
                // losing its end.
                const double time = D::paragraph(p, timecode, D::font(10, QFont::DemiBold, true), D::primary(),
                                                 {at.x(), at.y() + chip.height() + 4}, width, draw);
                return QSizeF(width, chip.height() + 4 + time);
            };
            const QString text = (note.isMarker ? QStringLiteral("\u2691 ") : QString()) + note.text;
            const auto trimmed = [](const std::optional<QString>& value) { return value.value_or(QString()).trimmed(); };
            const QString author = trimmed(note.author);
            const QString role = trimmed(note.authorRole);
            // With both parts the line reads "Sam (LX)"; with one of them it is that part alone,
            // without brackets. With neither it is empty and takes no height below.
            const QString byline = !author.isEmpty() && !role.isEmpty() ? author + QStringLiteral(" (") + role + QLatin1Char(')')
                                                                        : (author.isEmpty() ? role : author);
            std::optional<QImage> image;
            // The lookup is by file name. A name that is not in the map leaves the image unset, so
            // the row keeps no space for it.
            if (note.snapshotFilename && view->snapshots.contains(*note.snapshotFilename))
                image = view->snapshots.value(*note.snapshotFilename);
            const std::optional<QList<AnnotationShape>> annotation = note.annotation;
            SectionCellItem right = [=](QPainter& p, QPointF at, double width, bool draw) {
                double h = D::paragraph(p, text, D::font(11), D::primary(), at, width, draw);
                if (!byline.isEmpty())
                    h += 2 + D::paragraph(p, QStringLiteral("\u2014 ") + byline, D::font(9), D::secondary(),
                                          {at.x(), at.y() + h + 2}, width, draw);
                if (image) {
                    // The additions to h stand outside the draw test so that both passes agree.
                    // Text of 28 points without a byline puts the picture at 34 and ends the cell
                    // at 146.5.
                    h += 2 + 4;
                    if (draw) {
                        const QRectF frame(at.x(), at.y() + h, 200, 112.5);
                        D::imageFilling(p, *image, frame, 3);
                        if (annotation && !annotation->isEmpty() && view->drawAnnotationShapes) {
                            p.save();
                            // Shapes that reach past the picture are cut at its frame. The save
                            // and restore around it keep the clip from affecting the rest of the
                            // page.
                            p.setClipRect(frame, Qt::IntersectClip);
                            view->drawAnnotationShapes(p, *annotation, frame);
                            p.restore();
                        }
                    }
                    h += 112.5;
                }
                return QSizeF(width, h);
            };
            return QList<SectionCell>{sectionFixedCell(92, left), sectionRestCell(right)};
        }));
    }
    return blocks;
}

QList<SummaryBlock> SessionSummarySections::eventBlocks(SummaryViewRef view)
{
    const QList<ShowEvent>& events = view->options.showEvents;
    if (!view->options.includeEvents || events.isEmpty())
        return {};
    QList<SummaryBlock> blocks{sectionTitleBlock(countedTitle(QStringLiteral("EVENTS"), events.size()), true)};
    for (const ShowEvent& event : events) {
        blocks.append(sectionRow(8, 14, true, [event] {
            const bool stage = event.source == QStringLiteral("Stage Display");
            // The stage display is tested first, so its events keep the accent colour even when
            // marked red. The colour name is compared in lower case, so "Red" matches too.
            const bool red = !stage && event.colour && event.colour->toLower() == QStringLiteral("red");
            const QColor tint = stage ? View::accentColour() : red ? View::lateRed() : D::secondary();
            const QColor bar = stage || red ? tint : D::withAlpha(D::secondary(), 0.5);
            // A title made only of blanks counts as missing, and the source's name takes its place
            // so that the row still has a heading.
            const QString title = event.title.trimmed().isEmpty() ? event.source : event.title.trimmed();
            QList<SectionRun> runs{{title, D::font(13, QFont::DemiBold), D::primary()}};
            // The comma belongs to the detail: it is added only when there is one, and in the
            // title's font so that it reads as part of the title.
            if (!event.detail.isEmpty()) {
                runs.append({QStringLiteral(", "), D::font(13, QFont::DemiBold), D::primary()});
                runs.append({event.detail, D::font(13), D::secondary()});
            }
            const QString time = event.wallClock.isValid()
                ? QLocale::c().toString(event.wallClock.toLocalTime().time(), QStringLiteral("HH:mm:ss"))
                : QStringLiteral("\u2014");
            // The bar is 3 points wide and the gaps are 14, so the source tag starts at 17, the
            // time at 143 and the text at 221, the same in every row.
            return QList<SectionCell>{
                sectionOwnCell([bar](QPainter& p, QPointF at, double, bool draw) {
                    // The size is returned even when nothing is painted, since this cell gets its
                    // width from the measuring pass.
                    if (draw)
                        D::roundedRect(p, QRectF(at, QSizeF(3, 22)), 1.5, bar);
                    return QSizeF(3, 22);
                }),
                sectionFixedCell(112, [event, tint, stage, red](QPainter& p, QPointF at, double, bool draw) {
                    return D::capsuleTag(p, event.source.toUpper(), D::font(9, QFont::Bold, true, 0.6), tint,
                                         D::withAlpha(tint, stage || red ? 0.10 : 0.06), D::withAlpha(tint, 0.28), 0.8, 8, 3,
                                         at, draw);
                }),
                sectionFixedCell(64, sectionLineItem(time, D::font(12, QFont::Bold, true), D::primary())),
                sectionRestCell([runs](QPainter& p, QPointF at, double width, bool draw) {
                    return QSizeF(width, sectionRuns(p, runs, at, width, draw));
                }),
            };
        }));
    }
    return blocks;
}

QList<SummaryBlock> SessionSummarySections::positionBlocks(SummaryViewRef view)
{
    const QList<CueEvent> cues = view->positionCues();
    if (!view->options.includePositionEvents || cues.isEmpty())
        return {};
    QList<SummaryBlock> blocks{sectionTitleBlock(countedTitle(QStringLiteral("POSITION / AUTOMATION"), cues.size()), true)};
    // As in the cue list, the thumbnail column is decided for all rows of this section together; a
    // cue list on the same pages may decide differently.
    const bool thumbnails = sectionHasThumbnails(view, cues);
    for (const CueEvent& cue : cues)
        blocks.append(sectionCueRow(view, cue, thumbnails));
    return blocks;
}

QList<SummaryBlock> SessionSummarySections::safeZoneBlocks(SummaryViewRef view)
{
    if (view->violations.isEmpty())
        return {};
    QList<SummaryBlock> blocks{sectionTitleBlock(
        countedTitle(QStringLiteral("SAFE-ZONE VIOLATIONS"), view->violations.size()), true,
        QStringLiteral("Advisory only, best-effort detection from PSN data, not a safety system."))};
    for (const SafeZoneViolation& violation : view->violations) {
        blocks.append(sectionRow(3, 10, true, [violation] {
            // Severity shows in shape as well as colour: a filled red circle for a violation, a
            // hollow orange one for anything less.
            const bool severe = violation.severity == SafeZoneViolation::Severity::violation;
            const QFont caption = D::font(10);
            // The time gets one decimal and the depth two, as in "12.3s  ·  0.45m".
            const QString measures = QString::number(violation.enterTimestamp, 'f', 1) + QStringLiteral("s  \u00B7  ")
                + QString::number(violation.maxPenetration, 'f', 2) + QLatin1Char('m');
            // The rest cell without an item paints nothing and has no height. It takes up the free
            // width and so pushes the measures to the right edge.
            return QList<SectionCell>{
                sectionOwnCell(sectionLineItem(severe ? QStringLiteral("\u25CF") : QStringLiteral("\u25CB"), caption,
                                 severe ? D::red() : D::orange())),
                sectionFixedCell(70, sectionLineItem(QStringLiteral("Cue ") + QLocale().toString(violation.cueNumber), caption, D::primary())),
                sectionFixedCell(130, sectionLineItem(violation.zoneName, caption, D::primary())),
                sectionOwnCell(sectionLineItem(violation.trackerName, caption, D::secondary())),
                sectionRestCell({}),
                sectionOwnCell(sectionLineItem(measures, D::font(10, QFont::Normal, true), D::secondary())),
            };
        }));
    }
    return blocks;
}

void SessionSummarySections::pageFooter(const QString& generatedAt, int page, int pageCount, QPainter& painter,
                                        double width, double height)
{
    const QString left = QStringLiteral("Generated at ") + generatedAt;
    const QString middle = QStringLiteral("Page ") + QString::number(page) + QStringLiteral(" of ") + QString::number(pageCount);
    const QString right = QString::fromLatin1(kWebAddress);
    const QFont leftFont = D::font(9);
    const QFont middleFont = D::font(9, QFont::Medium, true);
    const QFont rightFont = D::font(9, QFont::Bold, true);
    // All three texts are measured first, because the place of the middle one depends on the
    // widths of the other two.
    const QSizeF l = D::line(painter, left, leftFont, D::tertiary(), {}, width, 1, false);
    const QSizeF m = D::line(painter, middle, middleFont, D::secondary(), {}, width, 1, false);
    const QSizeF r = D::line(painter, right, rightFont, D::secondary(), {}, width, 1, false);
    // Two equal flexible spaces: the page number sits halfway between the others.
    const double gap = std::max(0.0, (width - l.width() - m.width() - r.width()) / 2);
    // At a width of 500 with texts of 120, 60 and 100 the gap is 110, so the page number runs from
    // 230 to 290 and the right text starts at 400. Each text is centred on the height by itself,
    // as their fonts may differ in height.
    D::line(painter, left, leftFont, D::tertiary(), {0, (height - l.height()) / 2}, l.width(), 1, true);
    D::line(painter, middle, middleFont, D::secondary(), {l.width() + gap, (height - m.height()) / 2}, m.width(), 1, true);
    D::line(painter, right, rightFont, D::secondary(), {width - r.width(), (height - r.height()) / 2}, r.width(), 1, true);
}

}  // namespace corvallet
