#pragma once

#include "model/CueEvent.h"
#include "model/SessionFilename.h"
#include "project/ProjectRecording.h"
#include "project/ShowRunTimes.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvallet {

// How a finished take is listed in the project: what its cues say about it,
// where it lies relative to the project folder, and the entry itself. The
// entry is built from the live take's cue lists, not from the movie's
// metadata, which may still be on its way to the file.
class FinishedTakeEntry {
public:
    FinishedTakeEntry() = delete;

    struct Facts {
        bool hasCues = false;
        bool hasLXCues = false;
        bool hasQLabCues = false;
        bool hasTimecode = false;
        // Distinct and ascending; empty when the take has no lighting cue.
        QList<double> lightingCueNumbers;
    };

    static Facts facts(const QList<CueEvent>& cues, const QList<CueEvent>& lightingCues, bool hasTimecode);

    // The take's path below the project folder; its file name when the take
    // lies outside it or there is no project folder.
    static QString relativePath(const QString& takePath, const std::optional<QUrl>& projectFolder);

    // Run times count only when they measured something.
    static bool hasMeasurement(const ShowRunTimes& runTimes);

    // The entry of a take whose bookmark is `bookmark`; the file's date (now
    // when it cannot be read) and size (0) are read from the disk.
    static ProjectRecording entry(const QString& takePath, const std::optional<QUrl>& projectFolder,
                                  const QByteArray& bookmark, const Facts& facts,
                                  const std::optional<ShowRunTimes>& runTimes, const QDateTime& now);

    // "3A" for take 3, first letter; empty without a number above 0.
    static QString takeNumberText(const std::optional<SessionFilename>& info);
};

}  // namespace corvallet
