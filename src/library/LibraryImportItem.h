#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// One recording of the open project, as the one-time import into the
// recording library reads it. The project's own record lives above this
// folder, so its owner hands these over; `locate` finds the movie file the
// way the project does (relative path, else bookmark) and runs on the
// library's worker thread, so it must capture what it needs by value.
struct LibraryImportItem {
    std::function<std::optional<QString>()> locate;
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
