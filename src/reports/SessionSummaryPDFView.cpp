/*
 * Turns the stored data of one recorded session into the texts, lists and timing chips of its
 * report, and draws that report as a paged PDF or as one tall image. Both renderers start from
 * pdfBlocks(), which copies the whole value into a shared view and asks the section builders for
 * blocks in page order. Blocks are laid out twice at the same width: a first pass without drawing
 * yields the heights, a second pass draws at the positions those heights give. For the PDF,
 * sliceSummaryBlock() and paginateSummaryBlocks() work between the passes on plain numbers, so
 * page breaks are settled before anything is painted.
 */
#include "reports/SessionSummaryPDFView.h"

#include "foundation/TextFormat.h"
#include "model/CueKinds.h"
#include "model/LXTrackKey.h"
#include "project/MeasureShowRunTimes.h"
#include "reports/SessionSummaryHeader.h"
#include "reports/SessionSummarySections.h"
#include "reports/SummaryDrawing.h"

#include <QBuffer>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// Blanks and tabs, not line breaks: a carriage return stays in a paragraph.
QString summaryTrimmedHorizontally(const QString& text)
{
    // isSpace() also accepts characters that break a line, so these are excluded one by one. Other
    // Unicode blanks, such as the no-break space, are still trimmed.
    const auto horizontal = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r')
                                                 && c != QChar(0x0B) && c != QChar(0x0C) && c != QChar(0x85)
                                                 && c != QChar(0x2028) && c != QChar(0x2029); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && horizontal(text.at(start)))
        ++start;
    while (end > start && horizontal(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

}  // namespace

QColor SessionSummaryPDFView::accentColour() { return QColor(59, 110, 246); }
QColor SessionSummaryPDFView::lateRed() { return QColor::fromRgbF(0.85f, 0.25f, 0.20f); }
QColor SessionSummaryPDFView::earlyGreen() { return QColor::fromRgbF(0.20f, 0.65f, 0.30f); }
QColor SessionSummaryPDFView::earlyBlue() { return QColor::fromRgbF(0.15f, 0.45f, 0.75f); }
QColor SessionSummaryPDFView::secondaryColour() { return SummaryDrawing::secondary(); }

// The sort is stable, so cues with the same timestamp keep their stored order. The fields are left
// alone; the caller gets a sorted copy.
QList<CueEvent> SessionSummaryPDFView::timeOrderedCues() const
{
    QList<CueEvent> sorted = cues;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CueEvent& a, const CueEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    return sorted;
}

// Filters the time-ordered list, not the stored one: lxTrackStats() relies on that order for the
// first and last cue and for the gaps of each group.
QList<CueEvent> SessionSummaryPDFView::lightingCues() const
{
    QList<CueEvent> kept;
    for (const CueEvent& cue : timeOrderedCues())
        if (isLightingSource(cue.source))
            kept.append(cue);
    return kept;
}

QList<CueEvent> SessionSummaryPDFView::positionCues() const
{
    QList<CueEvent> kept;
    for (const CueEvent& cue : timeOrderedCues())
        if (isFlySource(cue.source))
            kept.append(cue);
    return kept;
}

// Groups the lighting cues by track key and makes one stat per group, the busiest first. With
// fewer than two groups the result is empty.
QList<SessionSummaryPDFView::LXTrackStat> SessionSummaryPDFView::lxTrackStats() const
{
    QStringList order;
    QMap<QString, QList<CueEvent>> groups;
    for (const CueEvent& cue : lightingCues()) {
        // Cues without a track key share this one group, which counts like any other towards the
        // minimum of two.
        const QString key = lxTrackKeyOf(cue).value_or(QStringLiteral("lx:-"));
        if (!groups.contains(key))
            order.append(key);
        groups[key].append(cue);
    }
    if (groups.size() < 2)
        return {};
    QList<LXTrackStat> stats;
    for (const QString& key : order)
        stats.append(makeLXTrackStat(key, groups.value(key)));
    // Equal counts fall back to the key. Keys are unique here, so the order is fully determined
    // and an unstable sort is enough. Keys compare as text: with equal counts "eos:10" comes
    // before "eos:2".
    std::sort(stats.begin(), stats.end(), [](const LXTrackStat& a, const LXTrackStat& b) {
        return a.cueCount != b.cueCount ? a.cueCount > b.cueCount : a.key < b.key;
    });
    return stats;
}

// Expects the group in time order, since the first and last cue are taken by position and gaps are
// measured between neighbours. An empty group gives a count of 0 and the name "LX".
SessionSummaryPDFView::LXTrackStat SessionSummaryPDFView::makeLXTrackStat(const QString& key,
                                                                          const QList<CueEvent>& group)
{
    LXTrackStat stat;
    stat.key = key;
    if (group.isEmpty()) {
        stat.displayName = QStringLiteral("LX");
        return stat;
    }
    const CueEvent& first = group.constFirst();
    stat.displayName = lxTrackDisplayName(first.source, first.ma3SequenceNumber, first.eosCueList, first.ma3SequenceName)
                           .value_or(QStringLiteral("LX"));
    // The first cue may carry no sequence name while a later one does. The first non-blank name in
    // the group is added unless the display name already contains it, ignoring case; names after
    // that one are not looked at.
    for (const CueEvent& cue : group) {
        const QString name = cue.ma3SequenceName.value_or(QString()).trimmed();
        if (name.isEmpty())
            continue;
        if (!stat.displayName.contains(name, Qt::CaseInsensitive))
            stat.displayName += QStringLiteral(", ") + name;
        break;
    }
    stat.cueCount = static_cast<int>(group.size());
    stat.firstCue = first.displayTitle();
    stat.lastCue = group.constLast().displayTitle();
    for (qsizetype i = 1; i < group.size(); ++i) {
        const double gap = group.at(i).videoTimestamp - group.at(i - 1).videoTimestamp;
        // Cues at the same moment open no gap, and of equal gaps the earliest stays. Timestamps
        // 10, 40, 40, 100 give gaps 30, 0 and 60, so the result is 60, opened by the second cue at
        // 40. A group with a single cue has no longest gap.
        if (gap > 0 && (!stat.longestGap || gap > *stat.longestGap)) {
            stat.longestGap = gap;
            const QDateTime opened = group.at(i - 1).wallClockTime;
            // Overwritten even when the opening cue has no valid clock time; otherwise the start
            // of an earlier, shorter gap would stay beside the new length.
            stat.longestGapStart = opened.isValid() ? std::optional(opened) : std::nullopt;
        }
    }
    return stat;
}

// Each line of the summary text becomes a paragraph, and lines left empty after trimming are
// dropped, so a run of blank lines adds nothing.
QStringList SessionSummaryPDFView::summaryParagraphs() const
{
    QStringList paragraphs;
    for (const QString& piece : options.aiSummary.split(QLatin1Char('\n'))) {
        const QString trimmed = summaryTrimmedHorizontally(piece);
        if (!trimmed.isEmpty())
            paragraphs.append(trimmed);
    }
    return paragraphs;
}

std::optional<QImage> SessionSummaryPDFView::cueSnapshot(const CueEvent& cue) const
{
    // The closing underscore ends the cue number, so the prefix "cue_1_1_" does not also match a
    // name that begins "cue_1_10_".
    const QString prefix = QStringLiteral("cue_") + QString::number(cue.pageNumber) + QLatin1Char('_')
        + cue.numberText() + QLatin1Char('_');
    // The map is ordered by name: the first match is the smallest name.
    for (auto it = snapshots.lowerBound(prefix); it != snapshots.end() && it.key().startsWith(prefix); ++it)
        return it.value();
    return std::nullopt;
}

QString SessionSummaryPDFView::wordmarkText() const
{
    const QString company = options.companyName.isEmpty() ? QStringLiteral("CORVALLET") : options.companyName.toUpper();
    return company + QStringLiteral(" \u00B7 SESSION REPORT");
}

QString SessionSummaryPDFView::titleText() const
{
    return showName.isEmpty() ? QStringLiteral("Session Summary") : showName;
}

// Moves the local time back six hours before taking the date, so a session dated 01:30 on 5 March
// is shown under 4 March, while one dated 06:00 keeps its own day.
QString SessionSummaryPDFView::showDayText() const
{
    return QLocale().toString(date.toLocalTime().addSecs(-21600).date(), QLocale::LongFormat);
}

std::optional<QImage> SessionSummaryPDFView::logoImage() const
{
    // Image data held in the options wins over the path. Data that cannot be decoded is not an
    // error: the path is tried next, and without a usable image there the result is empty.
    if (options.logoPNGData) {
        QImage image;
        if (image.loadFromData(*options.logoPNGData) && !image.isNull())
            return image;
    }
    if (!options.logoPNGPath.isEmpty()) {
        QImage image(options.logoPNGPath);
        if (!image.isNull())
            return image;
    }
    return std::nullopt;
}

// Compares the marker's time of day with the scheduled curtain; the dates play no part. Without a
// curtain or a marker time there is no verdict.
std::optional<SessionSummaryPDFView::ColouredText> SessionSummaryPDFView::startDeviation(const ShowTimingMarker& marker) const
{
    if (!options.scheduledCurtain || !marker.wallClockTime)
        return std::nullopt;
    // Times of day wrap at midnight: a 00:10 start against a 23:55 curtain is
    // 15 minutes late, not 23:45 early. The difference is taken within ±12 hours.
    int difference = MeasureShowRunTimes::secondsOfDay(*marker.wallClockTime)
                     - MeasureShowRunTimes::secondsOfDay(*options.scheduledCurtain);
    // For the 00:10 start the raw difference is 600 - 86100 = -85500 seconds, which is below
    // -43200, so a day is added and 900 seconds late remain.
    if (difference > 12 * 3600)
        difference -= 24 * 3600;
    else if (difference < -12 * 3600)
        difference += 24 * 3600;
    // Up to 30 seconds either way counts as on time; 31 seconds is the first difference that is
    // spelled out.
    if (difference > -31 && difference < 31)
        return ColouredText{QStringLiteral("on time"), secondaryColour()};
    if (difference >= 31)
        return ColouredText{formatClockDuration(difference) + QStringLiteral(" late"), lateRed()};
    return ColouredText{formatClockDuration(-difference) + QStringLiteral(" early"), earlyGreen()};
}

// Builds one chip per segment in running order, then the totals where they are known. Ids follow
// the position in the list, so the totals continue the numbering of the segments.
QList<SessionSummaryPDFView::TimingChipModel> SessionSummaryPDFView::timingChips() const
{
    QList<TimingChipModel> chips;
    for (qsizetype i = 0; i < runTimes.segments.size(); ++i) {
        const ShowDurationSegment& segment = runTimes.segments.at(i);
        TimingChipModel chip;
        chip.id = static_cast<int>(i);
        chip.label = segment.label;
        // A segment without a measured duration keeps its chip and shows a dash, so the row still
        // has a place for each segment.
        chip.value = segment.duration ? formatClockDuration(*segment.duration) : QStringLiteral("\u2014");
        // The two footers cannot compete: the planned one exists only for intervals, the
        // previous-show one only for acts.
        chip.footer = plannedFooter(segment);
        if (!chip.footer)
            chip.footer = previousActFooter(segment, i);
        chips.append(chip);
    }
    if (runTimes.total)
        chips.append({static_cast<int>(chips.size()), QStringLiteral("RUNNING"), formatClockDuration(*runTimes.total),
                      previousRunningFooter(*runTimes.total)});
    // Held against the previous show's totalSeconds, whereas the RUNNING chip is held against the
    // sum of its acts. The two chips therefore need different previous values, and either footer
    // can be absent without the other.
    if (runTimes.curtainToCurtain) {
        std::optional<ColouredText> footer;
        if (previousRunTimes && previousRunTimes->totalSeconds)
            footer = versusLastFooter(*runTimes.curtainToCurtain, *previousRunTimes->totalSeconds);
        chips.append({static_cast<int>(chips.size()), QStringLiteral("CURTAIN TO CURTAIN"),
                      formatClockDuration(*runTimes.curtainToCurtain), footer});
    }
    return chips;
}

std::optional<SessionSummaryPDFView::ColouredText> SessionSummaryPDFView::plannedFooter(const ShowDurationSegment& segment) const
{
    if (segment.kind != ShowDurationSegment::Kind::interval || !segment.plannedDuration || !segment.duration)
        return std::nullopt;
    const double d = *segment.duration - *segment.plannedDuration;
    const QString planned = formatClockDuration(*segment.plannedDuration);
    // A difference of up to one second either way reads as on time. The sign is written by hand,
    // so the formatter gets the absolute value: 960 seconds against a planned 900 gives a plus
    // sign and the length of 60 seconds, in red.
    if (d > 1)
        return ColouredText{QStringLiteral("+") + formatClockDuration(std::abs(d)) + QStringLiteral(" over ") + planned, lateRed()};
    if (d < -1)
        return ColouredText{QStringLiteral("\u2212") + formatClockDuration(std::abs(d)) + QStringLiteral(" under ") + planned,
                            earlyGreen()};
    return ColouredText{QStringLiteral("on time (planned ") + planned + QLatin1Char(')'), secondaryColour()};
}

// Matches acts by their ordinal, not by segment index, because the previous times hold acts only.
std::optional<SessionSummaryPDFView::ColouredText> SessionSummaryPDFView::previousActFooter(const ShowDurationSegment& segment,
                                                                                            qsizetype index) const
{
    if (segment.kind != ShowDurationSegment::Kind::act || !segment.duration || !previousRunTimes)
        return std::nullopt;
    qsizetype k = 0;
    // Counts the acts up to and including this segment. In act, interval, act the segment at index
    // 2 is act number 2 and is compared with actSeconds.at(1). Acts without a duration count too,
    // so the later ones keep their number.
    for (qsizetype i = 0; i <= index && i < runTimes.segments.size(); ++i)
        if (runTimes.segments.at(i).kind == ShowDurationSegment::Kind::act)
            ++k;
    // The previous show may have had fewer acts; an act without a counterpart gets no footer.
    if (k < 1 || previousRunTimes->actSeconds.size() < k)
        return std::nullopt;
    return versusLastFooter(*segment.duration, previousRunTimes->actSeconds.at(k - 1));
}

std::optional<SessionSummaryPDFView::ColouredText> SessionSummaryPDFView::previousRunningFooter(double total) const
{
    // An empty act list would sum to 0 and make the whole running time look like an overrun, so it
    // gives no footer.
    if (!previousRunTimes || previousRunTimes->actSeconds.isEmpty())
        return std::nullopt;
    double before = 0;
    for (double act : previousRunTimes->actSeconds)
        before += act;
    return versusLastFooter(total, before);
}

// Shared by the act, running and curtain chips. Longer than last time is red, shorter is green,
// and up to one second either way counts as the same.
SessionSummaryPDFView::ColouredText SessionSummaryPDFView::versusLastFooter(double now, double before)
{
    const double d = now - before;
    if (d > 1)
        return {QStringLiteral("+") + formatClockDuration(std::abs(d)) + QStringLiteral(" vs last"), lateRed()};
    if (d < -1)
        return {QStringLiteral("\u2212") + formatClockDuration(std::abs(d)) + QStringLiteral(" vs last"), earlyGreen()};
    return {QStringLiteral("same as last"), secondaryColour()};
}

std::optional<QString> SessionSummaryPDFView::missedCuesText() const
{
    if (missingCues.isEmpty())
        return std::nullopt;
    QStringList pieces;
    // The 'g' format drops trailing zeros, so 12.0 reads "Q12" and 12.5 reads "Q12.5".
    for (double number : missingCues)
        pieces.append(QStringLiteral("Q") + QString::number(number, 'g', 6));
    return QStringLiteral("Cues not fired this session (fired last session): ") + pieces.join(QStringLiteral(", "));
}

// Drops fractions and shows negative or non-finite input as "0s". From 60 seconds on it uses
// minutes and two-digit seconds: 59.9 gives "59s", 125.9 gives "2:05". Minutes are not folded into
// hours, so 3725 gives "62:05".
QString SessionSummaryPDFView::trendDeltaText(double seconds)
{
    const long long whole = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
    if (whole < 60)
        return QString::number(whole) + QLatin1Char('s');
    return QString::number(whole / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QList<SummaryBlock> SessionSummaryPDFView::pdfBlocks() const
{
    // The builders share one copy of the value, so a block that holds on to the view does not
    // depend on the lifetime of this object. The order of the appends below is the order on the
    // page.
    const auto view = std::make_shared<const SessionSummaryPDFView>(*this);
    QList<SummaryBlock> blocks;
    blocks.append(SessionSummaryHeader::pageHeader(view));
    blocks.append(SessionSummarySections::headerDivider());
    blocks.append(SessionSummarySections::summarySection(view));
    blocks.append(SessionSummarySections::lxTrackBlocks(view));
    blocks.append(SessionSummarySections::cueTimingBlocks(view));
    blocks.append(SessionSummarySections::cueListBlocks(view));
    blocks.append(SessionSummarySections::noteBlocks(view));
    blocks.append(SessionSummarySections::eventBlocks(view));
    blocks.append(SessionSummarySections::positionBlocks(view));
    blocks.append(SessionSummarySections::safeZoneBlocks(view));
    return blocks;
}

// Measures and slices all blocks, spreads the slices over pages, then draws. Any failure of the
// buffer, the painter or a new page gives an empty result, not a partial document.
std::optional<QByteArray> SessionSummaryPDFView::renderPDF(const QString& generatedAt) const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QPdfWriter writer(&buffer);
    // One unit is one point, so the page is laid out in the sizes it states.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(kPageWidth, kPageHeight), QPageSize::Point, QString(),
                                               QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    QPainter painter;
    if (!painter.begin(&writer))
        return std::nullopt;

    const QList<SummaryBlock> blocks = pdfBlocks();
    // A block taller than a page goes on over the next pages, split between
    // two lines, instead of being cut off at the footer.
    QList<SummaryBlockSlice> slices;
    // These two lists run parallel to the slices. The page lists made from them hold slice
    // indices, which differ from block indices once a block has been split.
    QList<double> heights;
    QList<bool> keep;
    for (int i = 0; i < int(blocks.size()); ++i) {
        const SummaryBlock& block = blocks.at(i);
        const double height = block.layout(painter, kContentWidth, false);
        // Line ends are asked for only when the block has to be split and can supply them; with an
        // empty list the slicer cuts at the page height.
        const QList<double> breaks = height > kAvailableHeight && block.breaks ? block.breaks(painter, kContentWidth)
                                                                                 : QList<double>{};
        for (const SummaryBlockSlice& slice : sliceSummaryBlock(i, height, breaks, kAvailableHeight)) {
            slices.append(slice);
            heights.append(slice.height);
            // Only the slice that reaches the end of its block passes on the wish to stay with the
            // next one; what follows an earlier slice is the rest of the same block.
            keep.append(block.keepWithNext && slice.offset + slice.height >= height);
        }
    }
    const QList<QList<int>> pages = paginateSummaryBlocks(heights, keep, kAvailableHeight);
    const int count = static_cast<int>(pages.size());
    for (int page = 0; page < count; ++page) {
        // The writer already stands on its first page once painting has begun, so a new one is
        // requested only from the second page on.
        if (page > 0 && !writer.newPage()) {
            painter.end();
            return std::nullopt;
        }
        painter.fillRect(QRectF(0, 0, kPageWidth, kPageHeight), Qt::white);
        painter.save();
        painter.setClipRect(QRectF(0, 0, kPageWidth, kBodyHeight));
        double y = kInset;
        for (int index : pages.at(page)) {
            const SummaryBlockSlice& slice = slices.at(index);
            painter.save();
            // The clip is set before the translation, in page coordinates, and is intersected with
            // the body clip. The whole block is drawn for each of its slices, and this band lets
            // only the part belonging to this page show.
            painter.setClipRect(QRectF(0, y, kPageWidth, slice.height), Qt::IntersectClip);
            // Shifts the block up by what earlier pages have shown. With y at 20 and an offset of
            // 700 the block starts at -680, so its part from 700 on lands at 20.
            painter.translate(kInset, y - slice.offset);
            blocks.at(slice.block).layout(painter, kContentWidth, true);
            painter.restore();
            y += slice.height;
        }
        painter.restore();
        // The body clip ends at kBodyHeight, so it has to be restored before the footer below that
        // edge can be drawn.
        painter.save();
        painter.translate(kInset, kBodyHeight);
        SessionSummarySections::pageFooter(generatedAt, page + 1, count, painter, kContentWidth, kFooterHeight);
        painter.restore();
    }
    // Ending the painter completes the PDF in the buffer, so the bytes may be read only after
    // this.
    if (!painter.end())
        return std::nullopt;
    buffer.close();
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

QImage SessionSummaryPDFView::renderBody(double scale) const
{
    // Points are pixels at 72 dots per inch, so text is measured as on a page.
    constexpr int kDotsPerMeterAt72 = 2835;
    const QList<SummaryBlock> blocks = pdfBlocks();
    // Text can be measured only against a paint device, and the final image cannot be created
    // before its height is known. This one-pixel image stands in for the measuring pass.
    QImage probe(1, 1, QImage::Format_RGB32);
    probe.setDotsPerMeterX(kDotsPerMeterAt72);
    probe.setDotsPerMeterY(kDotsPerMeterAt72);
    QList<double> heights;
    // Starts with the top and bottom inset, 40 points together; the block heights are added to it.
    double total = 2 * kInset;
    {
        QPainter measuring(&probe);
        for (const SummaryBlock& block : blocks) {
            heights.append(block.layout(measuring, kContentWidth, false));
            total += heights.last();
        }
    }
    // Zero, negative and NaN scales fall back to 1.
    const double factor = scale > 0 ? scale : 1;
    QImage image(qRound(kPageWidth * factor), qRound(total * factor), QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(kDotsPerMeterAt72 * factor));
    image.setDotsPerMeterY(qRound(kDotsPerMeterAt72 * factor));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(factor, factor);
    double y = kInset;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        painter.save();
        painter.translate(kInset, y);
        blocks.at(i).layout(painter, kContentWidth, true);
        painter.restore();
        y += heights.at(i);
    }
    return image;
}

// Cuts a block into consecutive slices that cover it from 0 to its full height, none higher than
// the available space. With 722 available, a height of 1500 and breaks at 700 and 1400, the slices
// are 700, 700 and 100 high.
QList<SummaryBlockSlice> sliceSummaryBlock(int block, double height, const QList<double>& breaks, double available)
{
    // A block that fits stays whole. Without available space it also stays whole, because the loop
    // below would then never advance. The negated comparison sends a NaN height this way too.
    if (!(height > available) || !(available > 0))
        return {SummaryBlockSlice{block, 0, height}};
    QList<SummaryBlockSlice> slices;
    double offset = 0;
    while (height - offset > available) {
        // The last line end that fits the page; the page's height when none does.
        double cut = offset + available;
        double best = -1;
        for (double at : breaks)
            if (at > offset + 1 && at <= offset + available)
                best = std::max(best, at);
        if (best > 0)
            cut = best;
        slices.append(SummaryBlockSlice{block, offset, cut - offset});
        offset = cut;
    }
    slices.append(SummaryBlockSlice{block, offset, height - offset});
    return slices;
}

// Fills pages in order and starts a new one when the next entry no longer fits. No heights at all
// still give one empty page, so a document has at least one page.
QList<QList<int>> paginateSummaryBlocks(const QList<double>& heights, const QList<bool>& keepWithNext, double available)
{
    QList<QList<int>> pages;
    QList<int> current;
    double used = 0;
    for (int i = 0; i < heights.size(); ++i) {
        const bool keep = i < keepWithNext.size() && keepWithNext.at(i);
        // Reserves room for the following entry as well. With 600 used of 722, a title of 30
        // before a block of 100 would reach 730, so the title already moves to the next page.
        const double extra = keep && i + 1 < heights.size() ? heights.at(i + 1) : 0;
        // An entry is always accepted on an empty page, even when it is too high, so no empty page
        // is put before it.
        if (!current.isEmpty() && used + heights.at(i) + extra > available) {
            pages.append(current);
            current.clear();
            used = 0;
        }
        current.append(i);
        used += heights.at(i);
    }
    pages.append(current);
    return pages;
}

}  // namespace corvallet
