/*
 * Prepares the pieces of a take's summary PDF and saves the result: a cleaned and dated file name,
 * a date stamp, a map of decoded stills, the rendered bytes and the file itself. The functions
 * share no mutable state, so the caller carries each result on to the next. Rendering is left to
 * the view and comes back as bytes, and only the last function writes to the disk.
 */
#include "reports/SessionSummaryPdf.h"

#include "foundation/AtomicFile.h"

#include <QDir>
#include <QImageReader>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>

namespace corvallet {

QString sanitizedFileNameComponent(const QString& text)
{
    static const QString kReplaced = QStringLiteral("/:\\?%*|\"<>");
    QString cleaned;
    cleaned.reserve(text.size());
    // By Unicode scalar, so a character outside the basic plane stays whole.
    for (const char32_t c : text.toUcs4()) {
        const bool control = QChar::category(c) == QChar::Other_Control;
        // U+2028 and U+2029 are separators in Unicode, not controls, so the category test above
        // does not catch them.
        const bool newline = c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029 || c == 0x85;
        // The ASCII guard comes first because a QChar holds one UTF-16 unit and cannot take a
        // scalar above 0xFFFF.
        if (control || newline || (c < 0x80 && kReplaced.contains(QChar(c))))
            cleaned.append(QLatin1Char('-'));
        else
            cleaned.append(QString::fromUcs4(&c, 1));
    }
    // Tabs and line breaks are already "-" here, so this joins the remaining blanks: "Act  1"
    // becomes "Act 1", while a tab between two letters gives "A-B".
    static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
    return cleaned.replace(kSpaces, QStringLiteral(" ")).trimmed();
}

QString sessionSummaryPDFFileName(const QString& showName, const QDateTime& date)
{
    // Cleaned first: a name made only of blanks or separators still gives a
    // file name that does not start with the separator.
    QString name = sanitizedFileNameComponent(showName);
    if (name.isEmpty())
        name = QStringLiteral("Session");
    const QDateTime local = date.toLocalTime();
    const QLocale posix = QLocale::c();
    // Only the day is shifted. A take at 01:15:00 on 8 March is named "2025-03-07 - 01-15-00",
    // with the real clock time.
    return name + QStringLiteral(" - ") + posix.toString(local.addSecs(-21600), QStringLiteral("yyyy-MM-dd"))
        + QStringLiteral(" - ") + posix.toString(local, QStringLiteral("HH-mm-ss")) + QStringLiteral(".pdf");
}

QString sessionSummaryDateText(const QDateTime& date)
{
    return QLocale::c().toString(date.toLocalTime(), QStringLiteral("d MMM yyyy HH:mm"));
}

QString summaryGeneratedStamp(const QDateTime& date)
{
    return sessionSummaryDateText(date);
}

QString recordingSnapshotFolder(const QUrl& movie, const QString& suffix, const std::optional<QString>& alternativeRoot)
{
    const QFileInfo file(movie.toLocalFile());
    const QString name = file.completeBaseName() + suffix;
    if (alternativeRoot && !alternativeRoot->isEmpty()) {
        // The alternative root wins only if the folder is already there; otherwise the path beside
        // the movie is returned, whether or not that one exists.
        const QString candidate = QDir(*alternativeRoot).filePath(name);
        if (QFileInfo(candidate).isDir())
            return candidate;
    }
    return QDir(file.absolutePath()).filePath(name);
}

QMap<QString, QImage> noteSnapshotsForSummary(const std::optional<QUrl>& movie, bool includeSnapshots,
                                              const std::optional<QString>& alternativeRoot)
{
    QMap<QString, QImage> images;
    if (!includeSnapshots || !movie)
        return images;
    for (const QString& suffix : {QStringLiteral("_snapshots"), QStringLiteral("_note_snapshots")}) {
        const QDir folder(recordingSnapshotFolder(*movie, suffix, alternativeRoot));
        if (!folder.exists())
            continue;
        for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
            const QString extension = entry.suffix().toLower();
            if (extension != QStringLiteral("jpg") && extension != QStringLiteral("jpeg") && extension != QStringLiteral("png"))
                continue;
            // Decoded at twice the largest thumbnail the page shows (200 x 112.5
            // points): a full-size still per cue would make a long show's PDF
            // huge and its loading slow, for no detail the page can show.
            QImageReader reader(entry.filePath());
            reader.setAutoTransform(true);
            const QSize size = reader.size();
            const QSize bound(400, 225);
            // Expanding keeps both sides at least as large as the bound, so 1920 x 1080 decodes to
            // 400 x 225 and 1000 x 1000 to 400 x 400. The limit to the original size stops a
            // narrow still from being enlarged.
            if (size.isValid() && (size.width() > bound.width() || size.height() > bound.height()))
                reader.setScaledSize(size.scaled(bound, Qt::KeepAspectRatioByExpanding).boundedTo(size));
            const QImage image = reader.read();
            // An unreadable still is left out, and a later insert replaces an earlier one of the
            // same name, which makes the folder order above matter.
            if (!image.isNull())
                images.insert(entry.fileName(), image);
        }
    }
    return images;
}

std::optional<QByteArray> renderSessionSummaryPDF(const SessionSummaryPDFView& view, const QString& generatedAt)
{
    return view.renderPDF(generatedAt);
}

Expected<void> writeSessionSummaryPDF(const QString& path, const QByteArray& bytes)
{
    const Expected<void> written = writeFileAtomically(path, bytes);
    if (!written)
        return makeError(QStringLiteral("SessionSummaryPdf"), 1,
                         QStringLiteral("cannot save \"%1\": %2").arg(path, written.error().message));
    return {};
}

}  // namespace corvallet
