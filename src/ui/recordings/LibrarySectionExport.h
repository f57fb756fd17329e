#pragma once

#include "library/TimecodeIndex.h"
#include "model/SidecarData.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvallet {

// The timecode tab's Export all of one section: each take that covers the
// whole section becomes one clip of it, 5 s either side, in a chosen folder,
// with the programme and timecode tracks. A take too small to be a
// recording, or a clip that would land on the source or on any take of the
// project, is refused; every refusal and failed write is a line of the
// outcome. Runs on the calling thread (the list runs it on the thread pool)
// on its own copies.
class LibrarySectionExport {
public:
    LibrarySectionExport() = delete;

    // Any thread.
    struct Tools {
        std::function<std::optional<SidecarData>(const QString& moviePath)> readSidecar;
        std::function<int(const QString& moviePath)> countAudioTracks;
        // The error text, or none.
        std::function<std::optional<QString>(const QString& source, const QString& destination, double start,
                                             double end, const std::optional<QList<int>>& tracks)>
            writeClip;
        // A clip that failed to write, for the log.
        std::function<void(const QString& message)> reportFailure;
    };
    struct Outcome {
        QStringList failures;
        int eligible = 0;  // the takes covering the whole section
    };

    static Outcome run(const TimecodeGroup& section, const QStringList& projectTakes, const QString& folder,
                       const Tools& tools);
};

}  // namespace corvallet
