/*
 * Chooses the folder for the time-shift ring and works out how much of a requested window fits on
 * its disk. Free space is read for the folder that the tmpfs rule picks, and the budget itself is
 * plain arithmetic on the numbers it is given.
 */
#include "timecode/TimeshiftBudget.h"

#include "foundation/AppPaths.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <linux/magic.h>
#include <sys/vfs.h>

namespace corvallet {

namespace {

constexpr std::int64_t kReserveBytes = 2'000'000'000;
constexpr std::int64_t kShortestSeconds = 900;

}  // namespace

bool timeshiftIsTmpfs(const QString& path)
{
    struct statfs info {};
    // A path that cannot be examined counts as not tmpfs.
    if (::statfs(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return info.f_type == TMPFS_MAGIC;
}

QString timeshiftTemporaryFolderFor(const QString& temporary, const std::function<bool(const QString&)>& isTmpfs,
                                    const QString& fallback)
{
    if (!isTmpfs || !isTmpfs(temporary))
        return temporary;
    const QFileInfo info(fallback);
    // A fallback that is itself a tmpfs gains nothing, so the temporary folder stays.
    if (info.isDir() && info.isWritable() && !isTmpfs(fallback))
        return fallback;
    return temporary;
}

QString timeshiftTemporaryFolder()
{
    return timeshiftTemporaryFolderFor(AppPaths::temporary(), timeshiftIsTmpfs, QStringLiteral("/var/tmp"));
}

std::optional<std::int64_t> timeshiftFreeBytes()
{
    const auto free = AppPaths::freeSpaceForImportantUsage(timeshiftTemporaryFolder());
    if (!free)
        return std::nullopt;
    return static_cast<std::int64_t>(*free);
}

TimeshiftBudget timeshiftBudget(std::int64_t requestedMinutes, std::int64_t audioTracks, std::int64_t freeBytes)
{
    if (freeBytes <= kReserveBytes)
        return TimeshiftBudget::off();
    const std::int64_t tracks = std::clamp<std::int64_t>(audioTracks, 0, 4096);
    const std::int64_t bytesPerSecond = 266'000 + 192'000 * tracks;
    const std::int64_t usable = freeBytes - kReserveBytes;
    const std::int64_t minutes = std::clamp<std::int64_t>(requestedMinutes, 0, 1'000'000);
    // At most 1,000,000 × 60 × 786,698,000: inside 64 bits.
    if (usable >= minutes * 60 * bytesPerSecond)
        return TimeshiftBudget::full();
    // With 4,000,000,000 bytes free, one track and 120 minutes requested, 2,000,000,000 / 458,000
    // gives 4366 seconds, which is limited to 72 whole minutes.
    const std::int64_t affordable = usable / bytesPerSecond;
    if (affordable < kShortestSeconds)
        return TimeshiftBudget::off();
    return TimeshiftBudget::limited(static_cast<int>(affordable / 60));
}

}  // namespace corvallet
