#pragma once

#include "foundation/Expected.h"
#include "platform/media/EncodedSample.h"
#include "platform/media/MediaTime.h"

#include <deque>
#include <functional>
#include <optional>

namespace corvallet {

// The stored pictures a copy of a stretch of a picture track keeps, read and
// written in decode order: from the key frame the reading starts at to the
// last picture shown before the stretch's end, with every picture a kept one
// is decoded from, those that begin after the end too (a picture before the
// end may be decoded from one after it, which comes first). The picture
// shown at the start (the last that begins at or before it) is moved to
// begin there, as a decoded copy's first picture is: a player drops a
// picture that begins before the movie's edit and would show the next one
// early, ahead of its sound. The last picture shown before the end lasts to
// the end, so the picture runs as long as the stretch's sound even where the
// take lacks pictures before the end; the writer's presentation end
// (MovieWriter::setPresentationEnd) keeps those past the end from being
// shown. A sample comes out once it is known what becomes of it: a few
// pictures later (as many as the codec reorders), and at the start once the
// reading has passed it. One per stretch; the times are the source's.
class StoredPictureCut {
public:
    StoredPictureCut(MediaTime start, MediaTime end);

    // The track's next stored sample in decode order, none at its end.
    using Read = std::function<Expected<std::optional<EncodedSample>>()>;
    // The next sample to write, in decode order, reading the track through
    // `read` as far as it takes (reading stops at the first sample decoded
    // at or after the end: no picture after it is shown before the end);
    // none once every sample kept is out. A sample without times is written
    // as it is, in its place. The reader's failure.
    Expected<std::optional<EncodedSample>> next(const Read& read);

    MediaTime end() const { return m_end; }

private:
    struct Waiting {
        EncodedSample sample;
        bool timed = false;
        double shown = 0;  // its presentation time, in seconds
    };

    void add(EncodedSample sample);
    // The track has no more samples.
    void finish();
    // The next sample whose fate is known, if any.
    std::optional<EncodedSample> take();
    bool isDone() const { return m_endKnown && m_waiting.empty(); }
    bool beforeEnd(double shown) const;
    // Whether a sample after `from` is shown before the end, later than `after`.
    bool laterShownBeforeEnd(std::size_t from, double after) const;

    MediaTime m_start;
    MediaTime m_end;
    double m_startSeconds = 0;
    double m_endSeconds = 0;
    std::deque<Waiting> m_waiting;
    // Whether every sample that begins at or before the start has come.
    bool m_startKnown = false;
    // Whether every sample shown before the end has come.
    bool m_endKnown = false;
    // The latest presentation time at or before the start seen so far:
    // the picture shown at the start.
    std::optional<double> m_shownAtStart;
    // The latest presentation time before the end of a sample written.
    std::optional<double> m_lastWritten;
};

}  // namespace corvallet
