/*
 * Draws the result of a show calling run as a single page and saves it as a PDF. paint works down
 * the page with a running y: the text helpers return the height they used, and each section adds
 * that and a gap before the next one starts. The small text methods turn scores, grades and
 * offsets into the strings that paint places. writePDF sets up a page whose units match paint's
 * numbers, lets paint draw into memory and then writes the finished bytes to disk.
 */
#include "trainer/CallReportDocument.h"

#include "foundation/AtomicFile.h"
#include "model/CallType.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>

namespace corvallet {

namespace {

// Lengths are in painter units, which writePDF makes equal to points, so the inset is half an inch
// there.
constexpr double kInset = 36;
constexpr double kContentWidth = CallReportDocument::pageWidth - 2 * kInset;
constexpr double kGap = 18;

const QColor kSecondary(0x6e, 0x6e, 0x73);
const QColor kOrange(0xff, 0x95, 0x00);
const QColor kRed(0xff, 0x3b, 0x30);
const QColor kGreen(0x34, 0xc7, 0x59);

QFont font(double points, QFont::Weight weight = QFont::Normal, bool monospaced = false)
{
    // DejaVu: every glyph of these texts, and text that PDF readers extract as written.
    QFont f(monospaced ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
    // The hint matters when the named font is missing: the substitute should still have digits of
    // equal width.
    if (monospaced)
        f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

// Draws one line of text with its top at y; returns its height.
double line(QPainter& p, double x, double y, const QString& text, const QFont& f, const QColor& colour,
            Qt::Alignment align = Qt::AlignLeft, double width = kContentWidth)
{
    p.setFont(f);
    p.setPen(colour);
    // Measured for the painter's own device. Metrics for the screen could assume another
    // resolution, and the returned heights would no longer fit the drawn text.
    const QFontMetricsF metrics(f, p.device());
    const QRectF box(x, y, width, metrics.height());
    p.drawText(box, int(align | Qt::AlignTop) | Qt::TextSingleLine, text);
    return metrics.height();
}

// Text wrapped within `width`; returns its height.
double wrapped(QPainter& p, double x, double y, double width, const QString& text, const QFont& f, const QColor& colour)
{
    p.setFont(f);
    p.setPen(colour);
    const QFontMetricsF metrics(f, p.device());
    // The height of 10000 is just room to measure in. Drawing below uses the same flags and width,
    // so the text breaks as measured and fits its box. Breaking anywhere lets a long run without
    // spaces, such as a hash, wrap.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width, 10000), Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
    p.drawText(QRectF(x, y, width, bounds.height()), Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
    return bounds.height();
}

void rule(QPainter& p, double y, double opacity = 1.0)
{
    // The opacity scales a base alpha of 15%: 1.0 gives 38 of 255 and 0.4 gives 15.
    QColor colour(0, 0, 0, int(std::lround(255 * 0.15 * opacity)));
    p.setPen(QPen(colour, 0.5));
    p.drawLine(QPointF(kInset, y), QPointF(kInset + kContentWidth, y));
}

// The clean run's mark: a small target (the page's fonts carry no emoji).
void target(QPainter& p, const QPointF& centre, double radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor rings[] = {kRed, Qt::white, kRed};
    // Painted from the largest ring inwards, since each disc covers the middle of the one before.
    // A radius of 5 gives discs of 5, 3.3 and 1.7.
    for (int i = 0; i < 3; ++i) {
        p.setBrush(rings[i]);
        p.drawEllipse(centre, radius * (3 - i) / 3.0, radius * (3 - i) / 3.0);
    }
    p.restore();
}

}  // namespace

QString CallReportDocument::title() const
{
    return companyName.isEmpty() ? QStringLiteral("Corvallet") : companyName;
}

QString CallReportDocument::accuracyLine() const
{
    return QString::asprintf("%.0f%% accuracy \u00b7 pass mark %.0f%%", card.accuracyPct, passPercent);
}

QString CallReportDocument::onPointText() const
{
    // Counted against all calls on the card: 7 good ones of 9 give "7/9", and a card without calls
    // gives "0/0".
    int onPoint = 0;
    for (const ScoredCall& call : card.calls)
        if (isOnPoint(call.grade))
            ++onPoint;
    return QString::number(onPoint) + QLatin1Char('/') + QString::number(card.calls.size());
}

QString CallReportDocument::cueText(const ScoredCall& call)
{
    // The cue's own text wins when there is one. Otherwise %g drops trailing zeros, so 12.0
    // becomes "12" and 12.5 stays "12.5"; it keeps six significant digits.
    const QString number = call.cueNumberText ? *call.cueNumberText : QString::asprintf("%g", call.cueNumber);
    return label(call.type) + QLatin1Char(' ') + number;
}

QString CallReportDocument::outcomeText(CallGrade grade)
{
    switch (grade) {
    case CallGrade::early:
        return QStringLiteral("called early");
    case CallGrade::late:
        return QStringLiteral("called late");
    case CallGrade::miss:
        return QStringLiteral("missed");
    case CallGrade::wrong:
        return QStringLiteral("wrong cue number");
    case CallGrade::onTime:
    case CallGrade::tight:
        break;
    }
    // Calls graded onTime or tight get an empty text, as there is nothing to correct.
    return {};
}

QString CallReportDocument::offsetText(const std::optional<int>& deltaMs)
{
    if (!deltaMs)
        return QStringLiteral("no call");
    // The sign is printed for positive values too: 1300 ms gives "off by +1.3s" and -400 ms gives
    // "off by -0.4s".
    return QStringLiteral("off by ") + QString::asprintf("%+.1fs", double(*deltaMs) / 1000.0);
}

std::optional<QImage> CallReportDocument::logo() const
{
    // Embedded data comes before the path. Data that does not decode falls through to the file,
    // and with neither readable the header is drawn without a logo.
    if (logoData) {
        QImage image;
        if (image.loadFromData(*logoData) && !image.isNull())
            return image;
    }
    if (!logoPath.isEmpty()) {
        QImageReader reader(logoPath);
        const QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    return std::nullopt;
}

void CallReportDocument::paint(QPainter& p) const
{
    p.save();
    p.fillRect(QRectF(0, 0, pageWidth, pageHeight), Qt::white);
    double y = kInset;

    // Header.
    double x = kInset;
    double headerHeight = 0;
    if (const std::optional<QImage> image = logo()) {
        // Scaled to a height of 40 with its proportions kept, so an image of 200 by 100 becomes 80
        // wide. The title then starts 8 to the right of it.
        const double width = 40.0 * image->width() / std::max(1, image->height());
        p.drawImage(QRectF(x, y, width, 40), *image);
        x += width + 8;
        headerHeight = 40;
    }
    // The left and right columns both start at y and add up their own heights, so a missing show
    // name moves the caller and date up without touching the title.
    double left = line(p, x, y, title(), font(16, QFont::Bold), Qt::black);
    left += 2 + line(p, x, y + left + 2, QStringLiteral("Show Calling Assessment"), font(13), kSecondary);
    double right = 0;
    if (!showName.isEmpty())
        right += line(p, kInset, y, showName, font(12, QFont::DemiBold), Qt::black, Qt::AlignRight) + 2;
    right += line(p, kInset, y + right, caller, font(12), kSecondary, Qt::AlignRight) + 2;
    const QLocale locale;
    const QString when = locale.toString(date.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(date.time(), QLocale::ShortFormat);
    right += line(p, kInset, y + right, when, font(11), kSecondary, Qt::AlignRight);
    // The tallest of logo, left column and right column decides where the rule goes.
    y += std::max({headerHeight, left, right}) + kGap / 2;
    rule(p, y);
    y += kGap / 2;

    // Verdict.
    QFont verdict = font(34, QFont::Black);
    const QString verdictText = passed() ? QStringLiteral("PASS") : QStringLiteral("FAIL");
    const QFontMetricsF verdictMetrics(verdict, p.device());
    const double verdictHeight = line(p, kInset, y, verdictText, verdict, passed() ? kGreen : kRed);
    // Placed after the measured width of the verdict, because PASS and FAIL differ in width.
    const double gradeX = kInset + verdictMetrics.horizontalAdvance(verdictText) + 16;
    const double gradeTop = y + verdictHeight / 2 - 18;
    const double gradeHeight = line(p, gradeX, gradeTop, QStringLiteral("Grade ") + card.grade, font(18, QFont::Bold), Qt::black);
    line(p, gradeX, gradeTop + gradeHeight + 2, accuracyLine(), font(12), kSecondary);
    y += verdictHeight + kGap;

    // Figures.
    const std::pair<QString, QString> figures[] = {
        {QString::number(card.totalScore), QStringLiteral("Score")},
        {onPointText(), QStringLiteral("On point")},
        {QString::asprintf("%.1fs", double(card.avgAbsDeltaMs) / 1000.0), QStringLiteral("Avg off by")},
        {QString::number(card.bestStreak), QStringLiteral("Best streak")},
        {QString::number(card.misses), QStringLiteral("Missed")},
        {QString::number(card.wrongCalls), QStringLiteral("Wrong")},
        {QString::number(card.videoShownPct) + QLatin1Char('%'), QStringLiteral("Video shown")},
    };
    // Cells have no fixed width: each takes the wider of its value and caption plus 28, so a long
    // value pushes the following cells along instead of overlapping them.
    double cellX = kInset;
    double figureHeight = 0;
    for (const auto& [value, caption] : figures) {
        const QFont valueFont = font(16, QFont::Bold, true);
        const QFont captionFont = font(10);
        const double valueHeight = line(p, cellX, y, value, valueFont, Qt::black);
        const double captionHeight = line(p, cellX, y + valueHeight + 1, caption, captionFont, kSecondary);
        figureHeight = std::max(figureHeight, valueHeight + 1 + captionHeight);
        const double width = std::max(QFontMetricsF(valueFont, p.device()).horizontalAdvance(value),
                                      QFontMetricsF(captionFont, p.device()).horizontalAdvance(caption));
        cellX += width + 28;
    }
    y += figureHeight + kGap / 2;
    rule(p, y);
    y += kGap / 2;

    // Cues to work on.
    y += line(p, kInset, y, QStringLiteral("Cues to work on"), font(15, QFont::Bold), Qt::black) + kGap / 2;
    bool any = false;
    for (const ScoredCall& call : card.calls) {
        if (isOnPoint(call.grade))
            continue;
        // Keeps the lowest 220 units free for the verification block as well as the footer. The
        // check comes before a row is drawn, so a row is never cut halfway.
        if (y > pageHeight - 220)
            break;  // the page keeps its footer; a run this long is cut
        any = true;
        const QFont rowFont = font(12, QFont::DemiBold);
        // The 8 is split evenly: the texts start 4 below the top of the row, and the dot sits on
        // its middle.
        const double rowHeight = QFontMetricsF(rowFont, p.device()).height() + 8;
        const double middle = y + rowHeight / 2;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Orange marks a call made at the wrong time; the remaining grades that reach this line,
        // such as a miss or a wrong cue, are red.
        p.setBrush(call.grade == CallGrade::early || call.grade == CallGrade::late ? kOrange : kRed);
        p.drawEllipse(QPointF(kInset + 4, middle), 4, 4);
        p.restore();
        // The columns must not overlap: the cue takes 18 to 118 from the inset and the outcome 128
        // to 278, while the offset is aligned to the right margin.
        line(p, kInset + 18, y + 4, cueText(call), rowFont, Qt::black, Qt::AlignLeft, 100);
        line(p, kInset + 128, y + 4, outcomeText(call.grade), font(12), kSecondary, Qt::AlignLeft, 150);
        line(p, kInset, y + 4, offsetText(call.deltaMs), font(12, QFont::Normal, true), Qt::black, Qt::AlignRight);
        y += rowHeight;
        rule(p, y, 0.4);
    }
    if (!any) {
        const QString clean = QStringLiteral("Clean run, every cue was on point.");
        const QFont cleanFont = font(12);
        const double height = line(p, kInset, y, clean, cleanFont, kSecondary);
        const double width = QFontMetricsF(cleanFont, p.device()).horizontalAdvance(clean);
        // Centred 10 past the end of the text with a radius of 5, which leaves a gap of 5.
        target(p, QPointF(kInset + width + 10, y + height / 2), 5);
        y += height;
    }
    y += kGap;

    // Verification.
    if (qrImage) {
        rule(p, y);
        y += kGap / 2;
        p.save();
        // Without smoothing, the code's squares keep hard edges when scaled to 96, which a scanner
        // needs.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRectF(kInset, y, 96, 96), *qrImage);
        p.restore();
        const double textX = kInset + 96 + 14;
        const double textWidth = kContentWidth - 96 - 14;
        // The text beside the code has its own cursor, because it may end above or below the
        // image's lower edge.
        double textY = y;
        textY += line(p, textX, textY, QStringLiteral("Verify this result"), font(12, QFont::Bold), Qt::black, Qt::AlignLeft, textWidth) + 3;
        textY += wrapped(p, textX, textY, textWidth,
                         QStringLiteral("Scan to confirm at ") + verifyHost
                             + QStringLiteral(". This run was scored and cryptographically signed by Corvallet, the "
                                              "result and the recording it was called against can't have been altered "
                                              "after signing."),
                         font(9), kSecondary)
            + 3;
        if (fileMetaLine && !fileMetaLine->isEmpty())
            textY += wrapped(p, textX, textY, textWidth, *fileMetaLine, font(9), kSecondary) + 3;
        if (fileHash) {
            textY += line(p, textX, textY, QStringLiteral("Recording SHA-256"), font(8, QFont::DemiBold), kSecondary,
                          Qt::AlignLeft, textWidth);
            textY += wrapped(p, textX, textY, textWidth, *fileHash, font(7, QFont::Normal, true), kSecondary);
        }
        y = std::max(y + 96, textY);
    }

    // Footer at the bottom of the page.
    const QFont footer = font(9);
    // Measured up from the page's bottom edge and independent of y, so the footer stays put
    // however much was drawn above. Both texts share this line, one at each margin.
    const double footerY = pageHeight - kInset - QFontMetricsF(footer, p.device()).height();
    line(p, kInset, footerY, QStringLiteral("Generated by Corvallet \u00b7 Show Calling Trainer"), footer, kSecondary);
    line(p, kInset, footerY, QStringLiteral("Training aid, not a measure of show readiness."), footer, kSecondary, Qt::AlignRight);
    p.restore();
}

Expected<void> CallReportDocument::writePDF(const QString& path) const
{
    // The page is drawn in memory first, so a failure while drawing returns before anything at
    // path is touched.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly))
            return Error{QStringLiteral("CallReportDocument"), 1, QStringLiteral("The report could not be drawn.")};
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one painter unit is one point. Font sizes follow the resolution but
        // paint's fixed distances do not, so another value would make text and layout drift apart.
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("Corvallet"));
        writer.setTitle(QStringLiteral("Show Calling Assessment"));
        // ExactMatch keeps Qt from swapping in a standard size that is merely close, and the zero
        // margins put the painter's origin at the corner of the page, where paint expects it.
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(pageWidth, pageHeight), QPageSize::Point, QString(),
                                                   QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter;
        if (!painter.begin(&writer))
            return Error{QStringLiteral("CallReportDocument"), 1, QStringLiteral("The report could not be drawn.")};
        paint(painter);
        // Ending the painter completes the PDF in the buffer, which has to happen before bytes is
        // written out below.
        painter.end();
    }
    return writeFileAtomically(path, bytes);
}

}  // namespace corvallet
