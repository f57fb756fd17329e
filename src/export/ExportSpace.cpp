/*
 * Estimates an export's size from its bit rates and length, asks for the volume's free bytes, and
 * words a refusal when estimate plus margin does not fit.
 */
#include "export/ExportSpace.h"

#include "foundation/AppPaths.h"



#include <cmath>

namespace corvallet {

std::int64_t ExportSpace::estimatedExportBytes(std::int64_t videoBitRate, std::int64_t audioBitRate, double seconds)
{
    // The negated test sends a NaN length to 0 as well.
    if (!(seconds > 0))
        return 0;
    // Bits to bytes: 8,000,000 + 128,000 bit/s over 10 s make 10,160,000.
    return std::int64_t(seconds * double(videoBitRate + audioBitRate) * 0.125);
}

std::optional<std::int64_t> ExportSpace::availableCapacity(const QString& path)
{
    // The blocks an ordinary user may still fill (the root reserve is not room).
    const std::optional<qint64> free = AppPaths::freeSpaceForImportantUsage(path);
    return free ? std::optional<std::int64_t>(*free) : std::nullopt;
}

std::optional<QString> ExportSpace::spaceShortfallMessage(std::optional<std::int64_t> available, std::int64_t needed)
{
    if (!available)
        return std::nullopt;
    const std::int64_t required = needed + kMarginBytes;
    if (*available >= required)
        return std::nullopt;
    // Decimal gigabytes: 500,000,000 bytes read "0.5 GB".
    const auto gigabytes = [](std::int64_t bytes) { return QString::number(double(bytes) / 1e9, 'f', 1) + QStringLiteral(" GB"); };
    return QStringLiteral("Not enough space: this needs about ") + gigabytes(required)
           + QStringLiteral(" and the disk has ") + gigabytes(*available) + QStringLiteral(" free.");
}

}  // namespace corvallet
