/*
 * Lays out and paints the header of a session summary: the banner with wordmark and title, the
 * timeline, the running times and the line on missed cues. The layout functions take a `draw` flag
 * and return the space they need, so one function serves for measuring and for painting. Rows are
 * measured first and painted second, because cards share the tallest height and chips are centred.
 * `pageHeader` stacks the parts and moves the painter down to each, so a part counts from its own
 * top. Fonts, widths and gaps must stay the same in both passes, or parts overlap or leave holes.
 */
#include "reports/SessionSummaryHeader.h"

#include "reports/SessionSummaryPDFView.h"
#include "reports/SummaryDrawing.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

using D = SummaryDrawing;
using View = SessionSummaryPDFView;

// `pageHeader` adds 4 more to this, so parts stand 8 apart.
constexpr double kHeaderPartSpacing = 4;

// Adaptive grid columns: as many as fit at `minimum` wide, sharing the width.
struct HeaderGrid {
    int columns = 1;
    double columnWidth = 0;
};

// n columns need n * minimum + (n - 1) * spacing, which solves to the division below. With width
// 500, minimum 118 and spacing 8 that is 508 / 126 = 4.03, so 4 columns of (500 - 24) / 4 = 119. A
// width below the minimum still gives one column, as wide as the space.
HeaderGrid headerGrid(double width, double minimum, double spacing)
{
    HeaderGrid grid;
    grid.columns = std::max(1, static_cast<int>(std::floor((width + spacing) / (minimum + spacing))));
    grid.columnWidth = (width - (grid.columns - 1) * spacing) / grid.columns;
    return grid;
}

QColor headerMarkerColour(ShowTimingMarker::Kind kind)
{
    // Without a default case the compiler can warn about a kind added later; the return after the
    // switch covers a value outside the enum.
    switch (kind) {
    case ShowTimingMarker::Kind::showStart: return D::green();
    case ShowTimingMarker::Kind::intervalStart: return D::purple();
    case ShowTimingMarker::Kind::intervalFinish: return D::orange();
    case ShowTimingMarker::Kind::showFinish: return D::red();
    }
    return D::secondary();
}

// A session chip of the title row.
QSizeF headerChip(QPainter& p, const QString& text, bool highlighted, QPointF at, bool draw)
{
    const QColor base = highlighted ? View::accentColour() : D::secondary();
    return D::capsuleTag(p, text, D::font(10, QFont::Medium, true), base, D::withAlpha(base, highlighted ? 0.10 : 0.06),
                         D::withAlpha(base, highlighted ? 0.30 : 0.18), 0.8, 10, 4, at, draw);
}

QSizeF headerChips(QPainter& p, const View& view, QPointF at, bool draw)
{
    // The session type has to stay first: index 0 is the highlighted chip in both loops. An empty
    // show number leaves its chip out altogether.
    QStringList texts{view.sessionType};
    if (!view.options.showNumber.isEmpty())
        texts.append(QStringLiteral("No. ") + view.options.showNumber);
    texts.append(view.showDayText());
    // Measure first: the row centres its chips vertically.
    QList<QSizeF> sizes;
    double height = 0;
    double width = 0;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        sizes.append(headerChip(p, texts.at(i), i == 0, {}, false));
        height = std::max(height, sizes.last().height());
        // The gap of 6 goes between chips only: widths of 60, 40 and 50 add up to 162.
        width += sizes.last().width() + (i > 0 ? 6 : 0);
    }
    if (draw) {
        double x = at.x();
        for (qsizetype i = 0; i < texts.size(); ++i) {
            headerChip(p, texts.at(i), i == 0, {x, at.y() + (height - sizes.at(i).height()) / 2}, true);
            x += sizes.at(i).width() + 6;
        }
    }
    return {width, height};
}

// The title with the logo or the chips on its right, bottoms aligned.
double headerTitleRow(QPainter& p, const View& view, QPointF at, double width, bool draw)
{
    const std::optional<QImage> logo = view.logoImage();
    QSizeF right;
    if (logo) {
        // A logo takes the place of the chips. Its frame is fixed whatever the image's shape, so
        // the row's height doesn't depend on the picture.
        right = QSizeF(120, 44);
    } else {
        right = headerChips(p, view, {}, false);
    }
    // Leaves 12 between the title and the right side: a width of 500 with a logo gives 500 - 120 -
    // 12 = 368. The title is laid out at no less than 40, even when the chips leave less.
    const double titleWidth = std::max(width - right.width() - 12, 40.0);
    const QFont titleFont = D::font(30, QFont::Black, false, -0.6);
    const double titleHeight = D::paragraph(p, view.titleText(), titleFont, D::primary(), {}, titleWidth, false);
    const double height = std::max(titleHeight, right.height());
    if (draw) {
        // The lower of the two is pushed down by the difference: a title 36 high beside a 44 high
        // logo starts 8 further down.
        D::paragraph(p, view.titleText(), titleFont, D::primary(), {at.x(), at.y() + height - titleHeight}, titleWidth, true);
        const QPointF rightAt(at.x() + width - right.width(), at.y() + height - right.height());
        if (logo) {
            // Fitted inside 120 x 44, at the frame's bottom right.
            const QSizeF fitted = QSizeF(logo->size()).scaled(120, 44, Qt::KeepAspectRatio);
            // A 400 x 100 logo is fitted to 120 x 30, so it starts 14 below the frame's top and
            // fills its width.
            const QRectF target(rightAt.x() + 120 - fitted.width(), rightAt.y() + 44 - fitted.height(), fitted.width(),
                                fitted.height());
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, *logo);
            p.restore();
        } else {
            headerChips(p, view, rightAt, true);
        }
    }
    return height;
}

double headerBanner(QPainter& p, const View& view, double width, bool draw)
{
    // The accent bar's width plus the gap to the text beside it.
    const double stackX = 4 + 13;
    const double stackWidth = width - stackX;
    // Wordmark: an accent dot and the company line, centred on each other.
    const QFont wordmarkFont = D::font(9, QFont::DemiBold, true, 2.4);
    const QSizeF wordmark = D::line(p, view.wordmarkText(), wordmarkFont, D::secondary(), {}, stackWidth - 14, 1, false);
    // 7 is the dot's diameter, so the line is never lower than the dot. With a wordmark 11 high
    // the dot starts at 2 and the title at 22.
    const double wordmarkHeight = std::max(7.0, wordmark.height());
    const double titleY = wordmarkHeight + 11;
    // Measured before anything is painted, because the accent bar runs the full height and is
    // drawn first.
    const double titleHeight = headerTitleRow(p, view, {stackX, titleY}, stackWidth, false);
    const double height = titleY + titleHeight;
    if (draw) {
        D::roundedRect(p, QRectF(0, 0, 4, height), 2, View::accentColour());
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(View::accentColour());
        p.drawEllipse(QRectF(stackX, (wordmarkHeight - 7) / 2, 7, 7));
        p.restore();
        D::line(p, view.wordmarkText(), wordmarkFont, D::secondary(), {stackX + 14, (wordmarkHeight - wordmark.height()) / 2},
                stackWidth - 14, 1, true);
        headerTitleRow(p, view, {stackX, titleY}, stackWidth, true);
    }
    // The 2 extra lie below the accent bar and belong to the banner's space, not to its painted
    // height.
    return height + 2;
}

double headerMarkerCard(QPainter& p, const View& view, const ShowTimingMarker& marker, QPointF at, double width,
                        double height, bool draw)
{
    const QColor colour = headerMarkerColour(marker.kind);
    // Padding of 12 on the left, where the coloured strip is, and 11 on the right: a card 119 wide
    // leaves 96 for text.
    const double inner = width - 12 - 11;
    const QFont labelFont = D::font(9, QFont::Bold, true, 0.6);
    const QFont timeFont = D::font(19, QFont::Bold, true, -0.3);
    const QFont deviationFont = D::font(10, QFont::DemiBold, true);
    const QString time = marker.wallClockTime ? D::mediumTime(*marker.wallClockTime) : QStringLiteral("\u2014");
    // Only the show's start can carry a deviation line; the other kinds don't ask for one.
    const std::optional<View::ColouredText> deviation =
        marker.kind == ShowTimingMarker::Kind::showStart ? view.startDeviation(marker) : std::nullopt;

    // These calls mirror the painting ones further down in font, width and gaps. A change to one
    // set has to be made in the other, or the text no longer fits the card.
    double content = D::line(p, marker.label.toUpper(), labelFont, colour, {}, inner, 0.75, false).height() + 5
        + D::line(p, time, timeFont, D::primary(), {}, inner, 0.7, false).height();
    if (deviation)
        content += 5 + D::line(p, deviation->text, deviationFont, deviation->colour, {}, inner, 0.8, false).height();
    // Adds the padding of 12 above and 12 below.
    const double natural = content + 24;
    if (!draw)
        return natural;

    // The row's tallest height is passed in when painting; the card is never lower than its own
    // content.
    const QRectF card(at, QSizeF(width, std::max(height, natural)));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(card, 12, 12);
    // Lets the square wash and the strip on the left follow the rounded corners.
    p.setClipPath(shape, Qt::IntersectClip);
    // The wash is blended over the white page here: the PDF engine drops the
    // alpha of gradient stops, which would paint the top in the full colour.
    const auto overWhite = [](const QColor& c, double alpha) {
        // Each channel moves from white towards the colour by `alpha`: at 0.13 a channel of 0
        // becomes 0.87 and one of 1 stays 1.
        return QColor::fromRgbF(static_cast<float>(1 - alpha + c.redF() * alpha),
                                static_cast<float>(1 - alpha + c.greenF() * alpha),
                                static_cast<float>(1 - alpha + c.blueF() * alpha));
    };
    QLinearGradient wash(card.topLeft(), card.bottomLeft());
    wash.setColorAt(0, overWhite(colour, 0.13));
    wash.setColorAt(1, Qt::white);
    p.fillRect(card, wash);
    p.fillRect(QRectF(card.left(), card.top(), 3, card.height()), colour);
    double y = card.top() + 12;
    const double x = card.left() + 12;
    y += D::line(p, marker.label.toUpper(), labelFont, colour, {x, y}, inner, 0.75, true).height() + 5;
    y += D::line(p, time, timeFont, D::primary(), {x, y}, inner, 0.7, true).height();
    if (deviation)
        D::line(p, deviation->text, deviationFont, deviation->colour, {x, y + 5}, inner, 0.8, true);
    // The border is stroked without the clip, which would cut into its edge at the corners. This
    // also lifts a clip set by the caller, until `restore` brings it back.
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(D::withAlpha(colour, 0.30), 0.9));
    // Inset by half the pen's 0.9, so the stroke stays inside the card.
    p.drawRoundedRect(card.adjusted(0.45, 0.45, -0.45, -0.45), 12, 12);
    p.restore();
    return card.height();
}

double headerTimeline(QPainter& p, const View& view, double width, bool draw)
{
    const QFont headingFont = D::font(8, QFont::Bold, true, 1);
    double y = D::line(p, QStringLiteral("TIMELINE"), headingFont, D::secondary(), {}, width, 1, draw).height() + 6;
    const HeaderGrid grid = headerGrid(width, 118, 8);
    const QList<ShowTimingMarker>& markers = view.runTimes.markers;
    // With 5 markers and 4 columns the first row takes four and the second one; a third row would
    // start at 8 and ends the loop.
    for (qsizetype row = 0; row * grid.columns < markers.size(); ++row) {
        double rowHeight = 0;
        // Finds the tallest card of the row before any is painted, so that a start card with a
        // deviation line and its neighbours end at the same height.
        for (int c = 0; c < grid.columns && row * grid.columns + c < markers.size(); ++c)
            rowHeight = std::max(rowHeight, headerMarkerCard(p, view, markers.at(row * grid.columns + c), {}, grid.columnWidth,
                                                             0, false));
        if (draw)
            for (int c = 0; c < grid.columns && row * grid.columns + c < markers.size(); ++c)
                headerMarkerCard(p, view, markers.at(row * grid.columns + c), {c * (grid.columnWidth + 8), y},
                                 grid.columnWidth, rowHeight, true);
        y += rowHeight + 8;
    }
    // Takes back the gap added after the last row. This counts on at least one marker, which
    // `pageHeader` checks before calling.
    return y - 8;
}

double headerChipCard(QPainter& p, const View::TimingChipModel& chip, QPointF at, double width, double height, bool draw)
{
    const double inner = width - 22;
    const QFont labelFont = D::font(9, QFont::Bold, true, 0.5);
    const QFont valueFont = D::font(17, QFont::Bold, true, -0.3);
    const QFont footerFont = D::font(9.5, QFont::DemiBold, true);
    // The label is laid out as a paragraph, so its height is measured rather than assumed, and the
    // value below moves with it.
    const double labelHeight = D::paragraph(p, chip.label.toUpper(), labelFont, D::secondary(), {}, inner, false);
    const double valueHeight = D::line(p, chip.value, valueFont, D::primary(), {}, inner, 0.7, false).height();
    double footerHeight = 0;
    if (chip.footer)
        footerHeight = D::line(p, chip.footer->text, footerFont, chip.footer->colour, {}, inner, 0.75, false).height();
    // With a label of 11, a value of 20 and a footer of 11 the sum is 81. Without the footer it is
    // 59, and the minimum of 78 applies. The 6 + 5 is the space kept between value and footer.
    const double natural =
        std::max(78.0, 11 + labelHeight + 6 + valueHeight + (chip.footer ? 6 + 5 + footerHeight : 0) + 11);
    if (!draw)
        return natural;

    const QRectF card(at, QSizeF(width, std::max(height, natural)));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(D::withAlpha(D::secondary(), 0.04));
    p.drawRoundedRect(card, 12, 12);
    const double x = card.left() + 11;
    double y = card.top() + 11;
    D::paragraph(p, chip.label.toUpper(), labelFont, D::secondary(), {x, y}, inner, true);
    y += labelHeight + 6;
    D::line(p, chip.value, valueFont, D::primary(), {x, y}, inner, 0.7, true);
    // The footer sits at the bottom, so footers line up across a row.
    if (chip.footer)
        D::line(p, chip.footer->text, footerFont, chip.footer->colour, {x, card.bottom() - 11 - footerHeight}, inner, 0.75,
                true);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(D::withAlpha(D::secondary(), 0.18), 1));
    // Inset by half the pen's width of 1, so the outline stays within the card.
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.restore();
    return card.height();
}

double headerRunningTimes(QPainter& p, const View& view, double width, bool draw)
{
    const QList<View::TimingChipModel> chips = view.timingChips();
    // At a width of 500 this gives 509 / 108 = 4.7, so 4 columns of (500 - 27) / 4 = 118.25.
    const HeaderGrid grid = headerGrid(width, 99, 9);
    double y = 0;
    for (qsizetype row = 0; row * grid.columns < chips.size(); ++row) {
        double rowHeight = 0;
        for (int c = 0; c < grid.columns && row * grid.columns + c < chips.size(); ++c)
            rowHeight = std::max(rowHeight, headerChipCard(p, chips.at(row * grid.columns + c), {}, grid.columnWidth, 0, false));
        if (draw)
            for (int c = 0; c < grid.columns && row * grid.columns + c < chips.size(); ++c)
                headerChipCard(p, chips.at(row * grid.columns + c), {c * (grid.columnWidth + 9), y}, grid.columnWidth,
                               rowHeight, true);
        y += rowHeight + 9;
    }
    // Takes back the gap after the last row, so the note below stands 6 from the cards and not 15.
    y -= 9;
    if (view.previousRunTimes) {
        y += 6;
        y += D::line(p, QStringLiteral("\u0394 vs previous show"), D::font(7, QFont::Medium, true), D::secondary(), {0, y},
                     width, 1, draw)
                 .height();
    }
    return y;
}

}  // namespace

SummaryBlock SessionSummaryHeader::pageHeader(SummaryViewRef view)
{
    // The closure keeps its own copy of `view`, because it runs after this function has returned.
    return {[view](QPainter& p, double width, bool draw) {
                double y = headerBanner(p, *view, width, draw);
                // Paints with the origin moved to the part's top, then advances `y` by a separate
                // measuring call. The height therefore comes from the same call whether the block
                // is measured or painted. The painter is restored in between, so one part's offset
                // doesn't add to the next.
                const auto part = [&](const std::function<double(bool)>& layout) {
                    y += kHeaderPartSpacing + 4;
                    if (draw) {
                        p.save();
                        p.translate(0, y);
                        layout(true);
                        p.restore();
                    }
                    y += layout(false);
                };
                // A part with nothing to show isn't handed to `part` at all, so it leaves no empty
                // gap behind.
                if (!view->runTimes.markers.isEmpty())
                    part([&](bool d) { return headerTimeline(p, *view, width, d); });
                if (!view->runTimes.segments.isEmpty() || view->runTimes.total)
                    part([&](bool d) { return headerRunningTimes(p, *view, width, d); });
                // The text is fetched once and used for both the painting and the measuring call.
                if (const std::optional<QString> missed = view->missedCuesText())
                    part([&](bool d) {
                        return D::paragraph(p, *missed, D::font(9, QFont::Medium), View::lateRed(), {}, width, d);
                    });
                return y;
            },
            false};
}

}  // namespace corvallet
