/*
 * Works out where a show's note stills are kept and screens the bytes that arrive for them.
 * pathForCode does the checks and builds the path; forCode adds only the creation of the folder.
 */
#include "cloudnotes/CloudSnapshotFolder.h"

#include "cloudnotes/NotesCloudTokenStore.h"

#include "foundation/AppPaths.h"

#include <QByteArray>
#include <QDir>

namespace corvallet {

std::optional<QString> CloudSnapshotFolder::pathForCode(const QString& code)
{
    if (code.isEmpty() || !NotesCloudTokenStore::isUsableCode(code))
        return std::nullopt;
    const QString root = AppPaths::applicationSupport();
    if (root.isEmpty())
        return std::nullopt;
    return QDir(root).filePath(QStringLiteral("Corvallet/CloudSnapshots/") + code);
}

std::optional<QString> CloudSnapshotFolder::forCode(const QString& code)
{
    const std::optional<QString> folder = pathForCode(code);
    if (folder)
        QDir().mkpath(*folder);
    return folder;
}

bool CloudSnapshotFolder::isAcceptableStill(const QByteArray& bytes)
{
    // The lower size bound comes first so that the three byte reads stay in range; exactly
    // 16777216 bytes still pass.
    return bytes.size() >= 3 && bytes.size() <= kMaxStillBytes && quint8(bytes[0]) == 0xFF && quint8(bytes[1]) == 0xD8
           && quint8(bytes[2]) == 0xFF;
}

}  // namespace corvallet
