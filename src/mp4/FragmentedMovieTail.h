#pragma once

#include "foundation/Expected.h"

#include <QString>

// The tail of a fragmented MP4 or QuickTime movie that was written in place
// and ended without its writer closing it (a crash, a kill, a power cut).
//
// The writer puts out one fragment (a `moof` header, then its `mdat`) at a
// time, so the file ends with the complete fragments that reached the disk and
// possibly part of the next one: a box whose declared size runs past the end,
// a header cut short, or a `moof` whose `mdat` never came. Anything appended
// behind such a tail lands inside the torn box as far as a reader is
// concerned: players take it for sample data and the cue box reader must
// search for it. The complete part ends at the last complete fragment.
namespace corvallet::FragmentedMovieTail {

struct Scan {
    qint64 fileLength = 0;
    // Bytes from the start that hold complete boxes only, ending after a
    // complete fragment (or after the last complete box that is not a
    // fragment header).
    qint64 completeLength = 0;
    // The last complete box declares no size (it runs to the end of the
    // file), so nothing can be appended behind it.
    bool openEnded = false;
    qint64 openStart = -1;  // where that box starts

    qint64 tornBytes() const { return fileLength - completeLength; }
};

// Walks the top-level boxes. Only file-system errors are errors.
Expected<Scan> scan(const QString& moviePath);
// The same walk over the first `movieLength` bytes only, as if the file ended
// there (what follows is not the movie's own: boxes appended behind it).
Expected<Scan> scan(const QString& moviePath, qint64 movieLength);

// Moves a torn tail out of the movie: its bytes are written to `asidePath`
// (replacing a file there) and synced before the movie is cut to its complete
// length and synced, so no byte is lost. Answers the scan made before the cut
// (tornBytes() 0: nothing was cut). On failure the movie is left as it was.
Expected<Scan> cutTornTail(const QString& moviePath, const QString& asidePath);

// The last step of cutTornTail: the movie's bytes from `from` on go to
// `asidePath`, synced, before the movie is cut there and synced. Answers the
// bytes moved. A tail longer than one torn fragment can be is refused.
Expected<QByteArray> moveTailAside(const QString& moviePath, qint64 from, const QString& asidePath);

}  // namespace corvallet::FragmentedMovieTail
