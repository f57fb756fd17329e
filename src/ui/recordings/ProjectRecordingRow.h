#pragma once

#include "project/ProjectRecording.h"
#include "ui/recordings/LibraryRow.h"

#include <QDateTime>
#include <QUrl>

#include <optional>

namespace corvallet {

// One take of the open project in the recordings list: its title (the
// session's for a session of one take) with the take label and note badges,
// the date line, the duration or a size warning, the content pills, the
// selection tick in select mode, and the hover buttons (share, show in
// folder, audio routing, remove). The list decides what the buttons do.
class ProjectRecordingRow {
public:
    struct Inputs {
        const ProjectRecording* rec = nullptr;
        // The take's movie file as the list resolved it.
        std::optional<QUrl> url;
        int indent = 0;
        QString sessionKey;
        // A session of one take: the session's title and note.
        std::optional<QString> sessionTitle;
        std::optional<QString> sessionNote;
        bool isLoaded = false;
        std::optional<QDateTime> madeAt;
        QDateTime now;
        bool picking = false;
        bool selected = false;
    };
    static LibraryRow row(const Inputs& inputs);

    // The content pills of a take (notes, cues, the sources, timecode,
    // position), also shown for other files from what the index knows.
    static QList<LibraryPill> contentPills(const ProjectRecording& recording);
};

}  // namespace corvallet
