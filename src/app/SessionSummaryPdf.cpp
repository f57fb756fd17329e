/*
 * Turns the cues, notes and show events of one session into a paged PDF, and writes finished bytes
 * to disk. render() first has summaryLines() flatten the page into headings and body lines, which
 * settles content and order, then lays that list out from top to bottom and starts a new page when
 * the next line would cross the bottom margin. The name and title helpers keep no state, and
 * save() knows nothing of PDFs: it takes whatever bytes it is handed.
 */
#include "app/SessionSummaryPdf.h"

#include "model/CueKinds.h"
#include "model/NoteCategory.h"
#include "ui/kit/PdfPages.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>

namespace corvallet {

namespace {

// In the same units as the 612 by 792 page, so text is 612 - 2 * 48 = 516 wide.
constexpr double kSummaryMargin = 48;
constexpr double kSummaryLogoHeight = 40;

// Rounds to the nearest second and counts negative times as zero. Hours are neither padded nor
// capped: 3725.6 rounds to 3726 and prints as 1:02:06.
QString summaryClock(double seconds)
{
    const auto total = static_cast<long long>(std::llround(std::max(seconds, 0.0)));
    return QString::asprintf("%lld:%02lld:%02lld", total / 3600, (total % 3600) / 60, total % 60);
}

// The 'g' format drops trailing zeros, so cue 3.0 prints as "3" and 12.50 as "12.5". The C locale
// keeps the decimal point whatever the user's language is.
QString summaryNumber(double value)
{
    return QLocale::c().toString(value, 'g', 10);
}

// One line of the summary: a heading, or body text.
struct SummaryLine {
    QString text;
    bool heading = false;
};

// Decides what is printed and in which order; fonts, widths and page breaks are left to render().
// Empty sections get no heading, except the cue list, whose heading depends on the options alone.
QList<SummaryLine> summaryLines(const SessionSummaryPage& page, const QString& generatedAt)
{
    const SessionSummaryExportOptions& options = page.options;
    QList<SummaryLine> lines;
    const auto heading = [&lines](const QString& text) { lines.append({text, true}); };
    const auto body = [&lines](const QString& text) { lines.append({text, false}); };

    QString subtitle = page.sessionType;
    if (!options.showNumber.isEmpty())
        subtitle += QStringLiteral(" ") + options.showNumber;
    body(subtitle + QStringLiteral(" \u2014 ")
         + QLocale(QLocale::English).toString(page.date.toLocalTime(), QStringLiteral("d MMM yyyy HH:mm")));
    if (!options.companyName.isEmpty())
        body(options.companyName);
    if (options.scheduledCurtain)
        body(QStringLiteral("Scheduled curtain: ")
             + QLocale(QLocale::English).toString(options.scheduledCurtain->toLocalTime(), QStringLiteral("HH:mm")));
    body(QStringLiteral("Generated ") + generatedAt);

    // Counted over all cues, whichever of them the options list further down.
    const qsizetype lighting = std::count_if(page.cues.begin(), page.cues.end(),
                                             [](const CueEvent& cue) { return isLightingSource(cue.source); });
    heading(QStringLiteral("Overview"));
    body(QStringLiteral("Cues: %1 (lighting %2)").arg(page.cues.size()).arg(lighting));
    body(QStringLiteral("Notes: %1").arg(page.notes.size()));
    // Reads the last element instead of searching for the largest timestamp, so it relies on the
    // cues being in time order.
    if (!page.cues.isEmpty())
        body(QStringLiteral("Last cue at ") + summaryClock(page.cues.constLast().videoTimestamp));
    if (page.previousRunTimes && page.previousRunTimes->totalSeconds)
        body(QStringLiteral("Previous running time: ") + summaryClock(*page.previousRunTimes->totalSeconds));

    if (!page.missingCues.isEmpty()) {
        heading(QStringLiteral("Cues not fired this time"));
        QStringList numbers;
        for (double number : page.missingCues)
            numbers.append(summaryNumber(number));
        body(numbers.join(QStringLiteral(", ")));
    }
    if (options.includeCueList || options.includeEveryLXCue) {
        heading(QStringLiteral("Cues"));
        for (const CueEvent& cue : page.cues) {
            // includeCueList wins: with it every cue is listed, and with includeEveryLXCue alone
            // only those from a lighting source get through.
            if (!options.includeCueList && !isLightingSource(cue.source))
                continue;
            body(summaryClock(cue.videoTimestamp) + QStringLiteral("  ") + cue.sourceDisplayName()
                 + QStringLiteral("  ") + cue.titleWithLabel());
        }
    }
    if (!page.notes.isEmpty()) {
        heading(QStringLiteral("Notes"));
        for (const NoteEvent& note : page.notes)
            body(summaryClock(note.videoTimestamp) + QStringLiteral("  ") + displayName(note.category)
                 + QStringLiteral(": ") + note.text);
    }
    if (options.includeEvents && !options.showEvents.isEmpty()) {
        heading(QStringLiteral("Show events"));
        for (const ShowEvent& event : options.showEvents)
            body(summaryClock(event.videoTimestamp) + QStringLiteral("  ") + event.title
                 + (event.detail.isEmpty() ? QString() : QStringLiteral(" \u2014 ") + event.detail));
    }
    return lines;
}

}  // namespace

// Characters are replaced one for one before white space is collapsed, so a tab, being a control
// character, becomes "-" and not a blank. "A/B:  C" turns into "A-B-  C" and then "A-B- C".
QString SessionSummaryPdf::cleanedShowName(const QString& showName)
{
    QString cleaned;
    cleaned.reserve(showName.size());
    for (const QChar c : showName) {
        static const QString kReplaced = QStringLiteral("/:\\?%*|\"<>");
        if (kReplaced.contains(c) || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.category() == QChar::Other_Control)
            cleaned.append(QLatin1Char('-'));
        else
            cleaned.append(c);
    }
    static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
    return cleaned.replace(kSpaces, QStringLiteral(" ")).trimmed();
}

QString SessionSummaryPdf::fileName(const QString& showName, const QDateTime& date)
{
    QString name = cleanedShowName(showName);
    if (name.isEmpty())
        name = QStringLiteral("Session");
    // Only the day is shifted by the 21600 seconds (6 hours). A take at 01:30 on the 2nd is filed
    // under the 1st, while its time part still reads 01-30-00.
    const QDateTime local = date.toLocalTime();
    const QLocale posix = QLocale::c();
    return name + QStringLiteral(" - ") + posix.toString(local.addSecs(-21600), QStringLiteral("yyyy-MM-dd"))
        + QStringLiteral(" - ") + posix.toString(local, QStringLiteral("HH-mm-ss")) + QStringLiteral(".pdf");
}

QString SessionSummaryPdf::generatedStamp(const QDateTime& date)
{
    return QLocale::c().toString(date.toLocalTime(), QStringLiteral("d MMM yyyy HH:mm"));
}

QString SessionSummaryPdf::documentTitle(const SessionSummaryPage& page)
{
    // Trimmed but not cleaned: this is text inside the document, not a path, so slashes and colons
    // may stay.
    const QString show = page.showName.trimmed().isEmpty() ? QStringLiteral("Session") : page.showName.trimmed();
    return show + QStringLiteral(" \u2014 ") + page.sessionType + QStringLiteral(" summary");
}

Expected<void> SessionSummaryPdf::save(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // The steps run left to right and stop at the first failure; a short write counts as one.
    // Until commit() succeeds, a file already at `path` keeps its old content, since QSaveFile
    // discards its temporary file when it is not committed.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return makeError(QStringLiteral("SessionSummaryPdf"), 1,
                         QStringLiteral("cannot save \"%1\": %2").arg(path, file.errorString()));
    return {};
}

std::optional<QByteArray> SessionSummaryPdf::render(const SessionSummaryPage& page, const QString& generatedAt)
{
    const QList<SummaryLine> lines = summaryLines(page, generatedAt);
    // Stays null when there is no logo or its data cannot be decoded; the summary is then drawn
    // without one.
    QImage logo;
    if (page.options.logoPNGData)
        logo.loadFromData(*page.options.logoPNGData);

    QFont titleFont(QStringLiteral("Sans Serif"));
    // Sizes are set in pixels so that the fonts, and the metrics taken from them below, do not
    // depend on a device's resolution.
    titleFont.setPixelSize(22);
    titleFont.setBold(true);
    QFont headingFont(QStringLiteral("Sans Serif"));
    headingFont.setPixelSize(13);
    headingFont.setBold(true);
    QFont bodyFont(QStringLiteral("Sans Serif"));
    bodyFont.setPixelSize(10);

    QByteArray bytes;
    // `pages` writes to `buffer`, which fills `bytes`. They are destroyed in reverse order, so
    // each target outlives its writer; keep the declarations in this order.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    PdfPages pages(&buffer, QSizeF(612, 792), documentTitle(page));
    pages.setCreator(QStringLiteral("Corvallet"));
    // Index of the next line to draw, kept across pages: a line that did not fit opens the
    // following page.
    qsizetype next = 0;
    bool first = true;
    while (first || next < lines.size()) {
        auto painter = pages.beginPage();
        if (!painter)
            return std::nullopt;
        QPainter& p = **painter;
        double y = kSummaryMargin;
        const double width = 612 - 2 * kSummaryMargin;
        if (first) {
            if (!logo.isNull()) {
                // Scales to the fixed height and keeps the proportions: 300 by 100 pixels become
                // 120 by 40, with the right edge at 612 - 48 = 564.
                const double logoWidth = kSummaryLogoHeight * logo.width() / std::max(1, logo.height());
                p.drawImage(QRectF(612 - kSummaryMargin - logoWidth, y, logoWidth, kSummaryLogoHeight), logo);
            }
            p.setFont(titleFont);
            const QString title = page.showName.trimmed().isEmpty() ? QStringLiteral("Session") : page.showName;
            p.drawText(QRectF(kSummaryMargin, y, width, 30), Qt::AlignLeft | Qt::AlignVCenter, title);
            y += 38;
            first = false;
        }
        while (next < lines.size()) {
            const SummaryLine& line = lines.at(next);
            const QFont& font = line.heading ? headingFont : bodyFont;
            // A row is 1.3 times the font height. Headings get 8 more, which becomes space above
            // them because their text is drawn 8 lower.
            const double height = QFontMetricsF(font).height() * 1.3 + (line.heading ? 8 : 0);
            // The lowest usable position is 792 - 48 = 744. A row is far shorter than the space
            // between the margins, so every page takes at least one line and the outer loop ends.
            if (y + height > 792 - kSummaryMargin)
                break;
            p.setFont(font);
            // Text too wide for the page is cut with an ellipsis instead of being wrapped, which
            // keeps the row height known before drawing.
            const QString text = QFontMetricsF(font).elidedText(line.text, Qt::ElideRight, width);
            p.drawText(QRectF(kSummaryMargin, y + (line.heading ? 8 : 0), width, height), Qt::AlignLeft | Qt::AlignTop, text);
            y += height;
            ++next;
        }
    }
    // finish() comes before `bytes` is read, because a PDF is complete only once its closing part
    // has been written.
    if (!pages.finish() || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

}  // namespace corvallet
