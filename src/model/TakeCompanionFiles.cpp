/*
 * Derives the paths of a take's companions from the movie's path and renames them on disk. The
 * path functions work on the folder and stem of the text alone and keep no state. rename moves the
 * movie first and the companions after it; once the movie has moved nothing is rolled back, and a
 * companion that stays behind is reported inside a successful result. renameCopy applies the same
 * name change to one item elsewhere, where a failure is the result itself.
 */
#include "model/TakeCompanionFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvallet {

namespace {

// Cuts at the last dot only, so "Take.1.mov" has the stem "Take.1".
QString takeCompanionStem(const QString& path)
{
    return QFileInfo(path).completeBaseName();
}

QString takeCompanionFolder(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// The same file name with the stem replaced (kept in its own folder).
QString takeCompanionRenamed(const QString& path, const QString& oldStem, const QString& newStem)
{
    const QFileInfo info(path);
    QString name = info.fileName();
    // Replaces only the first occurrence, so what stands before and after the stem survives: with
    // "cues" becoming "B", "cues_cues.json" turns into "B_cues.json". The leading dot of a hidden
    // file is kept too.
    name.replace(name.indexOf(oldStem), oldStem.size(), newStem);
    return QDir(info.absolutePath()).filePath(name);
}

}  // namespace

QString TakeCompanionFiles::sidecarPath(const QString& moviePath)
{
    return QDir(takeCompanionFolder(moviePath)).filePath(takeCompanionStem(moviePath) + QStringLiteral("_cues.json"));
}

QString TakeCompanionFiles::trackingPath(const QString& moviePath)
{
    return QDir(takeCompanionFolder(moviePath)).filePath(takeCompanionStem(moviePath) + QStringLiteral("_psn.bin"));
}

QString TakeCompanionFiles::recoveryPath(const QString& moviePath)
{
    return QDir(takeCompanionFolder(moviePath))
        .filePath(QLatin1Char('.') + takeCompanionStem(moviePath) + QStringLiteral(".tindamar-cues-recovery.json"));
}

QString TakeCompanionFiles::journalBesideRecoveryFile(const QString& recoveryFile)
{
    // Has to stay equal to the ending recoveryPath writes; otherwise a take's own journal would
    // get the ".journal" name below, and rename would look for it there.
    static const QString recoverySuffix = QStringLiteral(".tindamar-cues-recovery.json");
    if (recoveryFile.endsWith(recoverySuffix))
        return recoveryFile.left(recoveryFile.size() - recoverySuffix.size())
            + QStringLiteral(".tindamar-cues-journal.jsonl");
    return recoveryFile + QStringLiteral(".journal");
}

QString TakeCompanionFiles::snapshotFolderBeside(const QString& moviePath)
{
    return QDir(takeCompanionFolder(moviePath)).filePath(takeCompanionStem(moviePath) + QStringLiteral("_snapshots"));
}

QString TakeCompanionFiles::noteSnapshotFolderBeside(const QString& moviePath)
{
    return QDir(takeCompanionFolder(moviePath))
        .filePath(takeCompanionStem(moviePath) + QStringLiteral("_note_snapshots"));
}

Expected<TakeCompanionFiles::Renamed> TakeCompanionFiles::rename(const QString& moviePath, const QString& newStem,
                                                                 const std::optional<QString>& snapshotFolder,
                                                                 const std::optional<QString>& noteSnapshotFolder)
{
    const QFileInfo movie(moviePath);
    const QString oldStem = movie.completeBaseName();
    const QString suffix = movie.suffix();
    // A movie without an extension gets no trailing dot; "Take.1.mov" renamed to "B" becomes
    // "B.mov".
    const QString target =
        QDir(movie.absolutePath()).filePath(suffix.isEmpty() ? newStem : newStem + QLatin1Char('.') + suffix);
    if (!movie.exists())
        return Error{QStringLiteral("corvallet.take"), 1, QStringLiteral("The take %1 is not there.").arg(movie.fileName())};
    // QFile::rename does not overwrite either, but would only report a plain failure; testing here
    // gives the clash its own code and message.
    if (QFileInfo::exists(target))
        return Error{QStringLiteral("corvallet.take"), 2,
                     QStringLiteral("A file named %1 already exists.").arg(QFileInfo(target).fileName())};
    if (!QFile::rename(moviePath, target))
        return Error{QStringLiteral("corvallet.take"), 3,
                     QStringLiteral("%1 could not be renamed to %2.").arg(movie.fileName(), QFileInfo(target).fileName())};

    Renamed renamed;
    renamed.movie = target;
    // Built from the old path although the movie has already moved: the companions still carry the
    // old stem, and these functions never look at the movie on disk.
    QStringList companions = {sidecarPath(moviePath), trackingPath(moviePath), recoveryPath(moviePath),
                              journalBesideRecoveryFile(recoveryPath(moviePath)),
                              snapshotFolder.value_or(snapshotFolderBeside(moviePath)),
                              noteSnapshotFolder.value_or(noteSnapshotFolderBeside(moviePath))};
    for (const QString& from : companions) {
        const QFileInfo info(from);
        // A take need not have every companion, so an absent one is listed neither as moved nor as
        // left.
        if (!info.exists())
            continue;
        const QString to = takeCompanionRenamed(from, oldStem, newStem);
        // An existing file under the new name is never overwritten; the old one stays and the
        // reason goes into the list.
        if (QFileInfo::exists(to)) {
            renamed.left.append(from + QStringLiteral(" (") + QFileInfo(to).fileName() + QStringLiteral(" exists)"));
            continue;
        }
        // The list mixes files and folders, so a failed file rename is tried again as a directory
        // rename before the item counts as left.
        if (QFile::rename(from, to) || QDir().rename(from, to))
            renamed.companions.append(to);
        else
            renamed.left.append(from + QStringLiteral(" (could not be renamed)"));
    }
    return renamed;
}

Expected<QString> TakeCompanionFiles::renameCopy(const QString& copy, const QString& oldStem, const QString& newStem)
{
    if (!QFileInfo::exists(copy))
        return Error{QStringLiteral("corvallet.take"), 1, QStringLiteral("%1 is not there.").arg(copy)};
    const QString to = takeCompanionRenamed(copy, oldStem, newStem);
    if (QFileInfo::exists(to))
        return Error{QStringLiteral("corvallet.take"), 2, QStringLiteral("%1 already exists.").arg(to)};
    // An error needs both attempts to fail; once the first has moved the item, the second is not
    // run.
    if (!QFile::rename(copy, to) && !QDir().rename(copy, to))
        return Error{QStringLiteral("corvallet.take"), 3,
                     QStringLiteral("%1 could not be renamed to %2.").arg(copy, QFileInfo(to).fileName())};
    return to;
}

}  // namespace corvallet
