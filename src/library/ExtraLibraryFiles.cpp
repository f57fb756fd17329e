/*
 * Turns the saved folder and file settings into one ordered list of movie URLs. savedSources()
 * copies the settings out of the store; listFiles() then scans the folders, appends the single
 * files, drops excluded, repeated and vanished paths, and hands the rest to sorted(). Sorting by
 * date reads the file system again, while sorting by name goes through compareFileNames(), which
 * works on the text alone. Both sorts are stable, so entries that compare equal keep the order in
 * which they were gathered.
 */
#include "library/ExtraLibraryFiles.h"

#include "foundation/UserDefaults.h"
#include "library/FileModificationDate.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace corvallet {

QList<ExtraLibraryFiles::Sort> ExtraLibraryFiles::allSorts()
{
    return {Sort::newestFirst, Sort::oldestFirst, Sort::name};
}

QString ExtraLibraryFiles::rawValue(Sort sort)
{
    switch (sort) {
    case Sort::newestFirst: return QStringLiteral("newestFirst");
    case Sort::oldestFirst: return QStringLiteral("oldestFirst");
    case Sort::name: return QStringLiteral("name");
    }
    return QStringLiteral("newestFirst");
}

std::optional<ExtraLibraryFiles::Sort> ExtraLibraryFiles::sortFromRawValue(const QString& raw)
{
    for (Sort sort : allSorts()) {
        if (rawValue(sort) == raw) {
            return sort;
        }
    }
    return std::nullopt;
}

const QStringList& ExtraLibraryFiles::movieExtensions()
{
    static const QStringList extensions = {QStringLiteral("mov"), QStringLiteral("mp4")};
    return extensions;
}

QDateTime ExtraLibraryFiles::modificationDate(const QUrl& file)
{
    return fileModificationDate(file.toLocalFile());
}

QList<QUrl> ExtraLibraryFiles::scanFolders(const QStringList& folderPaths)
{
    QList<QUrl> result;
    for (const QString& folder : folderPaths) {
        if (folder.isEmpty()) {
            continue;
        }
        // QDir leaves hidden entries out unless asked (QDir::Hidden); a folder
        // that is missing or unreadable lists nothing.
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
        QList<QUrl> kept;
        for (const QFileInfo& info : entries) {
            // suffix() is the text after the last dot, so "clip.MOV" is kept and "clip.mov.part"
            // is not.
            if (movieExtensions().contains(info.suffix().toLower())) {
                kept.append(QUrl::fromLocalFile(info.absoluteFilePath()));
            }
        }
        // listFiles() sorts the joined list again, so there this order only settles ties, such as
        // equal names in a name sort.
        result.append(sorted(kept, Sort::newestFirst));
    }
    return result;
}

int ExtraLibraryFiles::compareFileNames(const QString& a, const QString& b)
{
    // Digit runs compare by value and the rest without case, as a file
    // browser orders names. QCollator's numeric mode would do this, but only
    // where Qt has ICU and the locale is not C; this order must not depend on
    // either.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a.at(endA).isDigit()) {
                ++endA;
            }
            while (endB < b.size() && b.at(endB).isDigit()) {
                ++endB;
            }
            // Compare values without leading zeros: longer runs are larger.
            qsizetype startA = i;
            qsizetype startB = j;
            // Stops one short of the end, so a run of zeros keeps its last one: "000" becomes "0".
            while (startA < endA - 1 && a.at(startA) == QLatin1Char('0')) {
                ++startA;
            }
            while (startB < endB - 1 && b.at(startB) == QLatin1Char('0')) {
                ++startB;
            }
            const qsizetype lengthA = endA - startA;
            const qsizetype lengthB = endB - startB;
            // For "Take 2" and "Take 10" the lengths are 1 and 2, which gives -1 without comparing
            // digits. Nothing is converted to an integer, so a long run cannot overflow.
            if (lengthA != lengthB) {
                return lengthA < lengthB ? -1 : 1;
            }
            const int digits = QStringView(a).mid(startA, lengthA).compare(QStringView(b).mid(startB, lengthB));
            if (digits != 0) {
                return digits < 0 ? -1 : 1;
            }
            // Both runs are skipped whole, zeros included, so "Take 07" and "Take 7" come out
            // equal.
            i = endA;
            j = endB;
            continue;
        }
        const QChar x = a.at(i).toCaseFolded();
        const QChar y = b.at(j).toCaseFolded();
        if (x != y) {
            const int text = QString::localeAwareCompare(QString(x), QString(y));
            if (text != 0) {
                return text < 0 ? -1 : 1;
            }
            // Two different characters may still collate as equal; the code unit then decides.
            return x.unicode() < y.unicode() ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // The name with text left sorts later, so "Take" comes before "Take 2".
    if (i < a.size() || j < b.size()) {
        return i < a.size() ? 1 : -1;
    }
    return 0;
}

QList<QUrl> ExtraLibraryFiles::sorted(QList<QUrl> files, Sort sort)
{
    switch (sort) {
    case Sort::newestFirst:
    case Sort::oldestFirst: {
        QList<std::pair<QDateTime, QUrl>> dated;
        dated.reserve(files.size());
        // Each date is read once, before the sort: reading inside the comparison would repeat the
        // lookups, and a date changing midway could give the sort contradictory answers.
        for (const QUrl& url : std::as_const(files)) {
            dated.append({modificationDate(url), url});
        }
        const bool newest = sort == Sort::newestFirst;
        std::stable_sort(dated.begin(), dated.end(), [newest](const auto& a, const auto& b) {
            return newest ? a.first > b.first : a.first < b.first;
        });
        files.clear();
        for (const auto& entry : std::as_const(dated)) {
            files.append(entry.second);
        }
        return files;
    }
    case Sort::name: {
        std::stable_sort(files.begin(), files.end(), [](const QUrl& a, const QUrl& b) {
            return compareFileNames(QFileInfo(a.toLocalFile()).fileName(), QFileInfo(b.toLocalFile()).fileName()) < 0;
        });
        return files;
    }
    }
    return files;
}

ExtraLibraryFiles::Sort ExtraLibraryFiles::savedSort(const UserDefaults& defaults)
{
    // The strict read gives none for a missing key or a value that is not text; like an unknown
    // text, that ends at newestFirst.
    const QString raw = defaults.stringValue(sortKey()).value_or(QString());
    if (raw == rawValue(Sort::oldestFirst)) {
        return Sort::oldestFirst;
    }
    if (raw == rawValue(Sort::name)) {
        return Sort::name;
    }
    return Sort::newestFirst;
}

ExtraLibraryFiles::Sources ExtraLibraryFiles::savedSources(const UserDefaults& defaults)
{
    // One element that is not text makes the whole list read as none, so it counts as empty here.
    return {defaults.stringArrayValue(searchFoldersKey()).value_or(QStringList()),
            defaults.stringArrayValue(filesKey()).value_or(QStringList()), savedSort(defaults)};
}

QList<QUrl> ExtraLibraryFiles::listFiles(const UserDefaults& defaults, const QSet<QString>& excluded)
{
    return listFiles(savedSources(defaults), excluded);
}

QList<QUrl> ExtraLibraryFiles::listFiles(const Sources& sources, const QSet<QString>& excluded)
{
    QList<QUrl> candidates = scanFolders(sources.folders);
    for (const QString& path : sources.files) {
        if (!path.isEmpty()) {
            candidates.append(QUrl::fromLocalFile(path));
        }
    }

    QList<QUrl> kept;
    QSet<QString> seen;
    for (const QUrl& url : std::as_const(candidates)) {
        const QString path = url.toLocalFile();
        // The disk is asked last, only for paths that pass both set lookups. Paths match as exact
        // text, so `excluded` must spell them as toLocalFile() does.
        if (excluded.contains(path) || seen.contains(path) || !QFileInfo::exists(path)) {
            continue;
        }
        seen.insert(path);
        kept.append(url);
    }
    return sorted(kept, sources.sort);
}

}  // namespace corvallet
