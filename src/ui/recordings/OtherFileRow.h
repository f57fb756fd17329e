#pragma once

#include "library/OtherFileMetaIndex.h"
#include "ui/recordings/LibraryRow.h"

#include <QDateTime>
#include <QUrl>

#include <optional>

namespace corvallet {

// One video file that is not part of the project in the recordings list's
// "Other Files" section: a title from the file name and date, the parent
// folder, the date, the duration and the content pills the other-file index
// knows, and the hover buttons (audio routing, show in folder, remove).
class OtherFileRow {
public:
    struct Inputs {
        QUrl url;
        // The file's path as the list keys it.
        QString path;
        int indent = 0;
        std::optional<QDateTime> date;
        std::optional<double> duration;
        std::optional<OtherFileMeta> meta;
        bool isLoaded = false;
    };
    static LibraryRow row(const Inputs& inputs);
};

}  // namespace corvallet
