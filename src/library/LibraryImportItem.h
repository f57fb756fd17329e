#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvallet {

// One recording of the open project, as the one-time import into the
// recording library reads it. The project's own record lives above this
// folder, so its owner hands these over with the movie file the project
// found (none: not found, or its drive did not answer).
struct LibraryImportItem {
    std::optional<QString> path;
    QString filename;
    std::optional<QString> showName;
    std::optional<QDateTime> recordingDate;
    bool hasCues = false;
    bool hasLXCues = false;
    bool hasQLabCues = false;
    bool hasTimecode = false;
    std::optional<QString> note;
    qint64 size = 0;
};

}  // namespace corvallet
