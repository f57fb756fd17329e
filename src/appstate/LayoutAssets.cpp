/*
 * Prepares a chosen picture for storing and reports the first step that fails as an error with its
 * own prefix. With a show folder, the picture is copied to a partial file, moved to a free name,
 * and the placed copy becomes the file in use. Without one, the chosen file stays in use and has
 * no relative path. The bookmark comes last in both cases, because it must point to the file
 * finally used.
 */
#include "appstate/LayoutAssets.h"

#include "appstate/OverlayLayoutEditorRules.h"
#include "foundation/AtomicFile.h"
#include "foundation/Bookmark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace corvallet {

namespace {

Error assetError(const QString& prefix, const QString& reason)
{
    return Error{QStringLiteral("overlay"), 1, prefix + reason};
}

QString eightHexDigits()
{
    // Without braces a UUID's text starts with eight hex digits before its first hyphen, so
    // left(8) never takes in a hyphen.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
}

}  // namespace

QString LayoutAssetChoice::fileName() const
{
    return QFileInfo(file).fileName();
}

Expected<LayoutAssetChoice> prepareLayoutAsset(const QString& chosenFile, const std::optional<QString>& showFolder)
{
    LayoutAssetChoice choice;
    choice.file = chosenFile;
    if (showFolder) {
        const QString folder = QDir(*showFolder).filePath(QString::fromLatin1(kLayoutAssetsFolder));
        const QFileInfo existing(folder);
        // An ordinary file with the folder's name is checked for first, so that the error can tell
        // it from a folder that cannot be made. mkpath succeeds when the folder already exists.
        if ((existing.exists() && !existing.isDir()) || !QDir().mkpath(folder))
            return assetError(QStringLiteral("Could not create assets folder: "),
                              existing.exists() && !existing.isDir() ? QStringLiteral("A file is in the way.")
                                                                     : QStringLiteral("The folder cannot be made."));
        // The copy is made under a name of its own, then moved to its final
        // name without replacing anything: a file already there is never
        // replaced or removed. The move needs no hard links, which FAT and
        // exFAT drives do not have.
        const QString partial = QDir(folder).filePath(QStringLiteral(".partial-") + eightHexDigits());
        if (!QFile::copy(chosenFile, partial))
            return assetError(QStringLiteral("Could not copy PNG into the show folder: "),
                              QStringLiteral("The picture cannot be read or the folder cannot be written."));
        const QString chosenName = QFileInfo(chosenFile).fileName();
        QString placed;
        QString failure = QStringLiteral("No free name was found.");
        // A false result from the move means the name was taken, so the loop tries again with new
        // digits, at most 16 times. An error ends it at once and its message replaces the default
        // one.
        for (int attempt = 0; attempt < 16 && placed.isEmpty(); ++attempt) {
            const QString target = QDir(folder).filePath(layoutAssetName(chosenName, eightHexDigits()));
            const Expected<bool> moved = moveWithoutReplacing(partial, target);
            if (!moved) {
                failure = moved.error().message;
                break;
            }
            if (*moved)
                placed = target;
        }
        if (placed.isEmpty()) {
            // The partial file still lies in the folder when no move succeeded, so it is removed
            // before the error is returned.
            QFile::remove(partial);
            return assetError(QStringLiteral("Could not copy PNG into the show folder: "), failure);
        }
        choice.file = placed;
        choice.relativePath = relativePathUnderFolder(placed, *showFolder);
    }
    const std::optional<QByteArray> bookmark = Bookmark::create(choice.file);
    if (!bookmark)
        return assetError(QStringLiteral("Could not bookmark PNG: "), QStringLiteral("The file is not there."));
    choice.bookmark = *bookmark;
    return choice;
}

}  // namespace corvallet
