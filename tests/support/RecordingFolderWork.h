// Waits for the state's folder queue to finish with a recording folder that
// was just chosen. The queue makes the folder and then bookmarks it, so a test
// that removes the folder afterwards must wait, or the queue makes it again.
#pragma once

#include "foundation/Bookmark.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <QString>

namespace corvallet::test {

inline bool waitForRecordingFolderWork(UserDefaults& defaults, const QString& path)
{
    return waitUntil([&] {
        const auto bytes = defaults.dataValue(QStringLiteral("corvallet.outputFolderBookmark"));
        const auto resolved = bytes ? Bookmark::resolve(*bytes) : std::nullopt;
        return resolved && resolved->path == path;
    });
}

} // namespace corvallet::test
