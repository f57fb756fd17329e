#pragma once

#include "foundation/Expected.h"
#include "model/SidecarData.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <utility>

namespace corvallet {

// The cue metadata item embedded in an MP4 movie ("tindamar-cues.json" in a
// top-level meta box with the handler "QDLX").
//
// Writing runs the MP4 box tool, which rewrites the whole movie into a
// temporary of the write's own beside it (".tmp_embed_<name>.<suffix>",
// NamedTempFile: a leftover of a killed process never stands in its way, and
// one an hour old goes once a write lands); that copy replaces the movie (one rename, the
// movie is never deleted first) only after its size, video track and duration
// have been checked, and a safety copy "<name>.qvbackup" stays until the
// replacement has succeeded. Reading asks the native box reader first and
// falls back to the tool off the main thread.
//
// The tool is looked for in TINDAMAR_MP4BOX_PATH, then in "Tools/MP4Box"
// inside the application's resources (on this platform <prefix>/lib/corvallet
// beside the <prefix>/bin that holds the application, where the build puts
// the project's own MP4Box), then at the usual install paths, then on PATH.
//
// Stateless; every call blocks its thread (the cue manager calls it on its
// metadata queue, never on the main thread). `write` and `read` are virtual
// so tests can stand in for the tool.
class EmbeddedCueMetadataStore {
public:
    enum ErrorCode { commandFailed = 1, mp4BoxNotFound = 2, itemNotFound = 3, outputNotProduced = 4 };
    static QString errorDomain() { return QStringLiteral("EmbeddedCueMetadata"); }
    // The error of the commandFailed case, whose text is its description.
    static Error commandFailedError(const QString& text) { return makeError(errorDomain(), commandFailed, text); }
    static Error mp4BoxNotFoundError();
    static Error itemNotFoundError();
    static Error outputNotProducedError();

    virtual ~EmbeddedCueMetadataStore() = default;

    // Only for mp4 and m4v movies; the movie is left as it was on failure.
    virtual Expected<void> write(const SidecarData& metadata, const QString& moviePath) const;
    virtual Expected<SidecarData> read(const QString& moviePath) const;

    // Where the tool is looked for, in order; each candidate must be an
    // executable file.
    struct ToolPlaces {
        QString environmentPath;  // TINDAMAR_MP4BOX_PATH; empty: not set
        QString resourcesFolder;  // the application's resources folder
        QStringList fixedPaths;
        QString searchPath;       // PATH, folders split at ":"
        static ToolPlaces current();
    };
    static QString resourcesFolder();
    static Expected<QString> locateMP4Box();
    static Expected<QString> locateMP4Box(const ToolPlaces& places);

    // Standard output and standard error joined. The time limit is 3 s on the
    // main thread and 30 s elsewhere unless one is given.
    static Expected<QString> runMP4Box(const QString& tool, const QStringList& arguments,
                                       const std::optional<QString>& workingFolder = std::nullopt,
                                       std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);
    // The time the tool has to rewrite a movie of `movieBytes` off the main
    // thread: 30 s plus 1 s for every 20 MB.
    static std::chrono::milliseconds writeTimeLimit(qint64 movieBytes);
    // The smallest item number among the "-info" lines naming the item (or,
    // failing those, the JSON items), as decimal text.
    static Expected<QString> findItemID(const QString& tool, const QString& moviePath);
    static std::optional<qint64> parseItemID(const QString& line);

    // A new work folder path (not created yet) in the temporary folder.
    static QString makeWorkDirectory();
    static void removeWorkFiles(const QString& workFolder, const QString& rewrittenMovie);
    // Number of video tracks and duration in seconds; none when the probe did
    // not finish in time.
    static std::optional<std::pair<int, double>> probeMovie(const QString& moviePath);
    static Expected<void> verifyRewrite(const QString& rewrittenPath, const QString& sourcePath);

    // The name the rewritten movie's temporaries start with (each write adds
    // a suffix of its own).
    static QString rewrittenMoviePath(const QString& moviePath);
    static QString safetyCopyPath(const QString& moviePath);
    static QString recoveryURL(const QString& videoPath);
    static void removeFileIfPresent(const std::optional<QString>& path);
};

}  // namespace corvallet
