#pragma once

#include <QString>

#include <optional>

namespace corvallet {

// The container a movie file is written as.
enum class MovieFileType { quickTimeMovie, mpeg4, appleM4V };

// "mov", "mp4", "m4v"; and back (case-insensitive), none for anything else.
QString movieFileExtension(MovieFileType type);
std::optional<MovieFileType> movieFileTypeForExtension(const QString& extension);

}  // namespace corvallet
