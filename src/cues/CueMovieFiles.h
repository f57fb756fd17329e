#pragma once

#include <QFileInfo>
#include <QString>

namespace corvallet {

// Names of a take's movie file, as the cue metadata code reads them.
inline QString movieFileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

inline QString movieLowerSuffix(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

// Whether the movie is an MP4 (where cue metadata can be embedded as an item).
inline bool isMP4Movie(const QString& path)
{
    const QString ext = movieLowerSuffix(path);
    return ext == QLatin1String("mp4") || ext == QLatin1String("m4v");
}

}  // namespace corvallet
