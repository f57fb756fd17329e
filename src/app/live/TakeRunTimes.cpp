/*
 * Caches each take's measured run times by path, dropping the oldest entry beyond kKept.
 */
#include "app/live/TakeRunTimes.h"

#include <QDir>
#include <QFileInfo>

namespace corvallet {

std::optional<ShowRunTimes> TakeRunTimes::forTake(const QString& takePath,
                                                  const std::function<std::optional<ShowRunTimes>()>& measure)
{
    // Spellings such as /a/./b.mov and /a/b.mov share one entry.
    const QString key = QDir::cleanPath(QFileInfo(takePath).absoluteFilePath());
    const auto found = m_measured.constFind(key);
    // A stored nullopt counts as found too, so a take without run times is not measured again.
    if (found != m_measured.constEnd())
        return *found;
    const std::optional<ShowRunTimes> measured = measure ? measure() : std::nullopt;
    m_measured.insert(key, measured);
    m_order.append(key);
    // Goes by order of insertion, which a lookup does not renew: storing a ninth take drops the
    // first.
    while (m_order.size() > kKept)
        m_measured.remove(m_order.takeFirst());
    return measured;
}

std::optional<QDateTime> TakeRunTimes::takeStart(const std::optional<SidecarData>& record,
                                                 const std::optional<QDateTime>& recordingStartedAt)
{
    if (record && !record->recordingDateUnknown && record->recordingDate.isValid())
        return record->recordingDate;
    return recordingStartedAt;
}

}  // namespace corvallet
