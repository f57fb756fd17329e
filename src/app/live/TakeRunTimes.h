#pragma once

#include "model/SidecarData.h"
#include "project/ShowRunTimes.h"

#include <QDateTime>

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// A finished take's run times, measured once: the project entry made when
// the take is filed and the cloud publish of the after-take chain both ask
// for them by the take's path, and whichever asks first measures. Keeps the
// last few takes only. Main thread.
class TakeRunTimes {
public:
    static constexpr int kKept = 8;

    std::optional<ShowRunTimes> forTake(const QString& takePath,
                                        const std::function<std::optional<ShowRunTimes>()>& measure);
    int measuredCount() const { return int(m_order.size()); }

    // When a take began, for its late start: its own record's date; without a
    // record (or a date) in it, `recordingStartedAt`, the application's.
    static std::optional<QDateTime> takeStart(const std::optional<SidecarData>& record,
                                              const std::optional<QDateTime>& recordingStartedAt);

private:
    QHash<QString, std::optional<ShowRunTimes>> m_measured;
    QList<QString> m_order;
};

}  // namespace corvallet
