#include "library/ExtraLibraryFiles.h"

#include "foundation/UserDefaults.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace corvallet {

const QStringList& ExtraLibraryFiles::movieExtensions()
{
    static const QStringList extensions = {QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v")};
    return extensions;
}

QStringList ExtraLibraryFiles::scanFolder(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (movieExtensions().contains(info.suffix().toLower())) {
            found.append(path);
        }
    }
    // QDir skips hidden entries unless asked (QDir::Hidden), folders included.
    std::sort(found.begin(), found.end());
    return found;
}

QList<QUrl> ExtraLibraryFiles::files(const UserDefaults& defaults, const QSet<QString>& excluded)
{
    QStringList candidates;
    for (const QString& folder : defaults.stringArrayValue(QStringLiteral("library.extraSearchDirPaths"))
                                     .value_or(QStringList())) {
        candidates.append(scanFolder(folder));
    }
    candidates.append(defaults.stringArrayValue(QStringLiteral("library.extraFilePaths")).value_or(QStringList()));

    QList<QUrl> result;
    QSet<QString> seen;
    for (const QString& path : std::as_const(candidates)) {
        if (path.isEmpty() || excluded.contains(path) || seen.contains(path) || !QFileInfo::exists(path)) {
            continue;
        }
        seen.insert(path);
        result.append(QUrl::fromLocalFile(path));
    }
    return result;
}

}  // namespace corvallet
