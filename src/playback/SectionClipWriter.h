#pragma once

#include "export/RecordingSectionExport.h"
#include "foundation/Expected.h"
#include "platform/media/MovieWriter.h"

#include <QString>

#include <functional>

namespace corvallet {

enum class RecordingSectionExportError { unsupportedFileType = 1, exportSessionUnavailable };

// The section export proper: cuts start … end out of a recording into a new
// movie, within its picture (from its first picture, ExportPasses::
// pictureStart, to its end: sound the take holds outside it stays out).
// The picture is copied as stored from the key frame at or before the
// start (an edit list hides the lead frames, so the clip plays from the
// start), or re-encoded (see write); each chosen audio track is cut to the sample and written losslessly
// (16-bit PCM in QuickTime movies, Apple Lossless in MPEG-4), keeping its
// name and language, so an LTC track still decodes. Every chosen track runs
// the clip's length: what the take lacks (sound that ends early, an empty
// track, a track it does not have) is silence. With the stereo request
// and two tracks the pair becomes one stereo track; with the dual-mono
// request a lone track is written twice. The tracks copied as stored are
// read in one pass over the take, and the clip is written once, its header
// first, into room kept for it where the take's index tells the samples
// beforehand (else the header is moved forward at the finish). The
// request's stop, once set, ends the write without its file (the writer's
// hidden temporary removed). Blocking: run it on a worker.
class SectionClipWriter {
public:
    static constexpr auto kErrorDomain = "export.section";

    using Log = std::function<void(const QString& level, const QString& category, const QString& message)>;

    static QString errorText(RecordingSectionExportError error);
    static Error makeSectionError(RecordingSectionExportError error);

    // With `reencode` the picture is decoded from the start (the picture
    // shown there is the clip's first) and encoded as HEVC, tagged BT.709;
    // the sound is cut as above. When the picture's decoder or encoder fails,
    // `log` receives a warning (default: the application log) and the clip is
    // cut with its picture as stored. `faults` reaches the HEVC writer: tests only.
    static Expected<void> write(const RecordingSectionExport::Request& request, const Log& log = {},
                                const MovieWriter::FaultInjector& faults = {});
};

}  // namespace corvallet
