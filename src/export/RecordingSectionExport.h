#pragma once

#include "foundation/Expected.h"
#include "model/SidecarData.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class ExportCancel;

// The entry point through which a section or clip of a recording is written.
// It runs the section export towards the destination; when the system
// refuses to write there it runs it again into a file of the temporary folder
// and copies the result over; and, given the recording's cue sidecar, it
// gives the clip its own cue metadata clipped to the exported range (best
// effort: it never fails the export).
//
// Blocking: run it off the main thread and hand the outcome back.
class RecordingSectionExport {
public:
    struct Request {
        QString source;
        QString destination;
        std::optional<QList<int>> audioTracks;  // none: every track
        bool dualMono = false;
        bool stereo = false;
        std::optional<QString> caption;
        bool reencode = false;
        double start = 0;
        double end = 0;
        // Set once the write is to stop: it then ends without its file (none
        // never stops).
        std::shared_ptr<ExportCancel> stop;

        // A clip of [start, end] of a take: the chosen tracks, a pair of them as
        // one stereo track, or (none chosen) the programme on both sides.
        static Request clip(const QString& source, const QString& destination, double start, double end,
                            const std::optional<QList<int>>& tracks)
        {
            Request request;
            request.source = source;
            request.destination = destination;
            request.audioTracks = tracks;
            request.stereo = tracks && tracks->size() == 2;
            request.dualMono = !tracks;
            request.start = start;
            request.end = end;
            return request;
        }
    };

    struct Services {
        // The section export proper: writes request.destination.
        std::function<Expected<void>(const Request& request)> runSectionExport;
        // Embeds a clip's cue metadata in an MP4 movie and reports its own
        // failures; none leaves MP4 clips without cue metadata.
        std::function<void(const SidecarData& sidecar, const QString& movie)> attachCueMetadata;
        // Default: the shared application log and telemetry sink.
        std::function<void(const QString& level, const QString& category, const QString& message)> log;
        std::function<void(const QString& kind, const QString& category, const QString& message)> telemetry;
        // Default: the system's temporary folder.
        QString temporaryFolder;
        // The usage event of a finished export ("export_done" with "kind"
        // "clip", or "clip_stereo" for a stereo pair), once per export however
        // many tries it took; none sends nothing.
        std::function<void(const QString& event, const QVariantMap& properties)> trackUsage;
    };

    // The error's domain for failures the system reports by errno.
    static constexpr auto kPosixErrorDomain = "posix";

    // The export's error, or that of the file operation that failed. No
    // temporary file is left behind.
    static Expected<void> exportRecordingSection(const Request& request, const std::optional<SidecarData>& sidecar,
                                                 const Services& services);

    // A clip a person asked for (a section, a take of Export all): under
    // way among the exports (ExportsUnderWay) while it is written, so a quit
    // meanwhile asks about it, and its stop ends the write without its file
    // (the writer's hidden temporary removed). Otherwise as above.
    static Expected<void> exportClip(Request request, const std::optional<SidecarData>& sidecar,
                                     const Services& services);

    // The system refused the write: a permission error (EPERM, EACCES) or a
    // read-only volume (EROFS).
    static bool isWriteRefusedError(const Error& error);
    // The two paths name one file (same device and inode); false when either is missing.
    static bool isSameFile(const QString& a, const QString& b);

    // "corvallet-clip-<uuid>.<the destination's extension, else mp4>".
    static QString temporaryFileName(const QString& destination);

    // Where the clip cut for the request starts in its source: no earlier
    // than the source's first picture (ExportPasses::pictureStart), as the
    // section export cuts it; the request's start when the source cannot be
    // read. Reads the source: blocking.
    static double sectionClipStart(const Request& request);

    // The clip's cue metadata for the movie: embedded in MP4 and M4V movies,
    // else the "<name>_cues.json" sidecar beside it.
    static void writeClipSidecar(const SidecarData& sidecar, double start, double end, const QString& movie,
                                 const Services& services);
};

}  // namespace corvallet
