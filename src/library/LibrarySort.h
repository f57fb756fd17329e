#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// The machine-wide sort choice of the recording library, stored under
// "corvallet.library.sort" by its raw value (the case name).
enum class LibrarySort { newestFirst, oldestFirst, name, custom };

inline QList<LibrarySort> allLibrarySorts()
{
    return {LibrarySort::newestFirst, LibrarySort::oldestFirst, LibrarySort::name, LibrarySort::custom};
}

inline QString rawValue(LibrarySort sort)
{
    switch (sort) {
    case LibrarySort::newestFirst: return QStringLiteral("newestFirst");
    case LibrarySort::oldestFirst: return QStringLiteral("oldestFirst");
    case LibrarySort::name: return QStringLiteral("name");
    case LibrarySort::custom: return QStringLiteral("custom");
    }
    return QStringLiteral("newestFirst");
}

inline std::optional<LibrarySort> librarySortFromRawValue(const QString& raw)
{
    for (LibrarySort sort : allLibrarySorts()) {
        if (rawValue(sort) == raw) {
            return sort;
        }
    }
    return std::nullopt;
}

}  // namespace corvallet
