/*
 * Compares each size with the one before and turns two flat checks in a row into an alarm text;
 * measuring is separate, so the comparison itself touches no disk.
 */
#include "recording/RecordingGrowthCheck.h"

#include <QFileInfo>

namespace corvallet {

void RecordingGrowthCheck::reset()
{
    m_lastSize.reset();
    m_flatChecks = 0;
}

std::optional<QString> RecordingGrowthCheck::check(std::int64_t size)
{
    std::optional<QString> alarm;
    if (m_lastSize) {
        // Sizes 100, 100, 100 ring at the third check; -1 followed by 0 counts as growth.
        if (*m_lastSize < size) {
            m_flatChecks = 0;
        } else if (++m_flatChecks >= 2) {
            m_flatChecks = 0;
            alarm = size < 0 ? QStringLiteral("there is no recording file on disk")
                             : QStringLiteral("the recording file has not grown for a minute");
        }
    }
    m_lastSize = size;
    return alarm;
}

std::int64_t RecordingGrowthCheck::measure(const QString& path)
{
    if (path.isEmpty())
        return -1;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return -1;
    return info.size();
}

}  // namespace corvallet
