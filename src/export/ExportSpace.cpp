#include "export/ExportSpace.h"

#include <QFileInfo>

#include <sys/statvfs.h>

#include <cmath>

namespace corvallet {

std::int64_t ExportSpace::estimatedExportBytes(std::int64_t videoBitRate, std::int64_t audioBitRate, double seconds)
{
    if (!(seconds > 0))
        return 0;
    return std::int64_t(seconds * double(videoBitRate + audioBitRate) * 0.125);
}

std::optional<std::int64_t> ExportSpace::availableCapacity(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    struct statvfs stats {};
    if (::statvfs(QFile::encodeName(folder).constData(), &stats) != 0)
        return std::nullopt;
    // The blocks an ordinary user may still fill (the root reserve is not room).
    return std::int64_t(stats.f_bavail) * std::int64_t(stats.f_frsize);
}

std::optional<QString> ExportSpace::spaceShortfallMessage(std::optional<std::int64_t> available, std::int64_t needed)
{
    if (!available)
        return std::nullopt;
    const std::int64_t required = needed + kMarginBytes;
    if (*available >= required)
        return std::nullopt;
    const auto gigabytes = [](std::int64_t bytes) { return QString::number(double(bytes) / 1e9, 'f', 1) + QStringLiteral(" GB"); };
    return QStringLiteral("Not enough space: this needs about ") + gigabytes(required)
           + QStringLiteral(" and the disk has ") + gigabytes(*available) + QStringLiteral(" free.");
}

}  // namespace corvallet
