/*
 * Maps a container type to its lower-case suffix without a dot, and a suffix back to its type. The
 * two directions are separate lists, so a new container needs a branch in both. A suffix passed
 * with its dot, as ".mov", gives nullopt.
 */
#include "platform/media/MovieFileType.h"

namespace corvallet {

QString movieFileExtension(MovieFileType type)
{
    switch (type) {
    case MovieFileType::quickTimeMovie:
        return QStringLiteral("mov");
    case MovieFileType::mpeg4:
        return QStringLiteral("mp4");
    case MovieFileType::appleM4V:
        return QStringLiteral("m4v");
    }
    return QStringLiteral("mov");
}

std::optional<MovieFileType> movieFileTypeForExtension(const QString& extension)
{
    const QString lower = extension.toLower();
    if (lower == QLatin1String("mov"))
        return MovieFileType::quickTimeMovie;
    if (lower == QLatin1String("mp4"))
        return MovieFileType::mpeg4;
    if (lower == QLatin1String("m4v"))
        return MovieFileType::appleM4V;
    return std::nullopt;
}

}  // namespace corvallet
