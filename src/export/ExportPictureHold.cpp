/*
 * Remembers the last picture written and its time; when holdTo finds a gap before the stretch's
 * end, it hands that picture over again and moves the remembered time on.
 */
#include "export/ExportPictureHold.h"

#include <utility>

namespace corvallet {

ExportPictureHold::ExportPictureHold(double frameSeconds)
    : m_frameSeconds(frameSeconds > 0 ? frameSeconds : 1.0 / 30)
{
}

void ExportPictureHold::wrote(VideoFrame frame, MediaTime at)
{
    m_last = std::move(frame);
    m_at = at;
}

std::optional<MediaTime> ExportPictureHold::repeatTime(double end) const
{
    // At 30 pictures a second and end 10, a last picture at 9.9 repeats at about 9.967; one at
    // 9.96 does not.
    if (!m_last || !m_at.isValid() || !(m_at.seconds() + 1.5 * m_frameSeconds < end))
        return std::nullopt;
    const MediaTime at = MediaTime::fromSeconds(end - m_frameSeconds, m_at.scale);
    if (!(at > m_at))
        return std::nullopt;
    return at;
}

Expected<void> ExportPictureHold::holdTo(double end, const Append& append)
{
    const std::optional<MediaTime> at = repeatTime(end);
    if (!at)
        return {};
    if (const Expected<void> appended = append(*m_last, *at); !appended)
        return appended;
    m_at = *at;
    return {};
}

}  // namespace corvallet
