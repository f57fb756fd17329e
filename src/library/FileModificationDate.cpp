#include "library/FileModificationDate.h"

#include <QFileInfo>
#include <QTimeZone>

namespace corvallet {

namespace {
constexpr qint64 kDistantPastSecondsSince2001 = -63114076800;
constexpr qint64 kSecondsFrom1970To2001 = 978307200;
}  // namespace

QDateTime distantPast()
{
    // The exact instant the Mac builds write for "distant past" (1 January of
    // year 1 in the Julian calendar), so dates read from their documents compare
    // equal to it.
    static const QDateTime value = QDateTime::fromSecsSinceEpoch(
        kDistantPastSecondsSince2001 + kSecondsFrom1970To2001, QTimeZone::utc());
    return value;
}

QDateTime fileModificationDate(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return distantPast();
    }
    const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime);
    return modified.isValid() ? modified.toUTC() : distantPast();
}

}  // namespace corvallet
