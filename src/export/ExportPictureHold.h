#pragma once

#include "foundation/Expected.h"
#include "platform/media/MediaTime.h"
#include "platform/media/VideoFrame.h"

#include <functional>
#include <optional>

namespace corvallet {

// Shows a stretch's last picture to the stretch's end. A take without
// pictures before the end of a stretch cut from it (pictures its writer lost
// on a busy computer, a feed that paused) would end the stretch's picture
// with the last one it has, short of its sound: that picture is written once
// more a picture's time before the end, so the picture runs as long as the
// sound and whatever follows the stretch starts in step. At the stretch's
// start the reader already gives the picture shown there. One per stretch
// and per pass over it; the pictures' times are the output's.
class ExportPictureHold {
public:
    using Append = std::function<Expected<void>(const VideoFrame& frame, MediaTime at)>;

    // `frameSeconds`: one picture's time at the rate the export writes (not
    // known: a thirtieth of a second, the writer's own rate then).
    explicit ExportPictureHold(double frameSeconds);

    // The picture just handed to the writer, at `at`.
    void wrote(VideoFrame frame, MediaTime at);
    // Where the last picture goes again for the stretch to show it up to
    // `end`: none when no picture was written or the last one written
    // reaches the end already (within half a picture).
    std::optional<MediaTime> repeatTime(double end) const;
    // Hands the last picture to `append` at repeatTime(end), when there is
    // one; the writer's failure, else nothing.
    Expected<void> holdTo(double end, const Append& append);
    // The time of the last picture written (again), invalid before the first.
    MediaTime lastTime() const { return m_at; }

private:
    double m_frameSeconds;
    std::optional<VideoFrame> m_last;
    MediaTime m_at = MediaTime::invalid();
};

}  // namespace corvallet
