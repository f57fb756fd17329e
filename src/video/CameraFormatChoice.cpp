/*
 * Picks a capture format and a frame rate for a device and applies them, reporting through the log
 * handler passed in. applyBestFormat goes for the most pixels within a size ceiling.
 * chooseFrameRate only reads the active format and suggests a rate, while setFrameRate checks a
 * rate against the active format again before applying it. Both work on the format active at the
 * time, so a format change has to come before them. Device refusals are logged and not returned to
 * the caller.
 */
#include "video/CameraFormatChoice.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace corvallet {

namespace {

QString formatChoiceSizeText(int width, int height)
{
    return QString::number(width) + QLatin1Char('x') + QString::number(height);
}

// The plain decimal form of a rate: 25.0, 29.97.
QString formatChoiceRateText(double rate)
{
    QString text = QString::number(rate, 'g', 15);
    // A whole rate such as 25 prints without a point and becomes "25.0"; exponent forms are left
    // alone, since a suffix would spoil them.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

}  // namespace

std::optional<QSize> CameraFormatChoice::applyBestFormat(CaptureDevice& device, int maxWidth, int maxHeight, const LogHandler& log)
{
    const std::vector<CaptureFormat>& formats = device.formats();
    if (formats.empty())
        return std::nullopt;
    auto fits = [&](const CaptureFormat& f) { return f.width <= maxWidth && f.height <= maxHeight; };
    // Widened before multiplying, so that large dimensions cannot overflow int.
    auto pixels = [](const CaptureFormat& f) { return std::int64_t(f.width) * f.height; };

    std::vector<const CaptureFormat*> candidates;
    for (const CaptureFormat& f : formats)
        if (fits(f))
            candidates.push_back(&f);
    // When nothing fits the ceiling, all formats compete and the largest wins, even though it
    // exceeds the limit. With a ceiling of 1280x720 and formats 640x480, 1280x720 and 1920x1080,
    // the first two are candidates and 1280x720 wins with 921600 pixels.
    if (candidates.empty())
        for (const CaptureFormat& f : formats)
            candidates.push_back(&f);
    std::int64_t best = 0;
    for (const CaptureFormat* f : candidates)
        best = std::max(best, pixels(*f));

    // Equal pixel count is enough to keep the current format, which avoids reconfiguring the
    // device. If no format fits, this test fails and the code goes on to set one.
    if (const std::optional<CaptureFormat> active = device.activeFormat(); active && fits(*active) && pixels(*active) == best) {
        log(QStringLiteral("INFO"),
            QStringLiteral("Keeping %1's current format %2, already its best resolution")
                .arg(device.localizedName(), formatChoiceSizeText(active->width, active->height)),
            false);
        return QSize(active->width, active->height);
    }
    // Formats of equal size are settled by device order: the first one wins. A match exists
    // because best was taken from these same candidates.
    const CaptureFormat* chosen = nullptr;
    for (const CaptureFormat* f : candidates) {
        if (pixels(*f) == best) {
            chosen = f;
            break;
        }
    }
    const QSize size(chosen->width, chosen->height);
    // Without the lock the format is not touched, and there is nothing to unlock on this early
    // return.
    if (Expected<void> locked = device.lockForConfiguration(); !locked) {
        log(QStringLiteral("ERROR"), QStringLiteral("Could not lock the camera to set its format: ") + locked.error().message,
            true);
        return size;
    }
    // The device refusing the format is the platform's exception: logged, and
    // capture goes on with whatever the device runs.
    if (Expected<void> set = device.setActiveFormat(*chosen); !set) {
        log(QStringLiteral("ERROR"),
            QStringLiteral("Could not set the format of %1: %2").arg(device.localizedName(), set.error().message), true);
    } else {
        const QString wanted = formatChoiceSizeText(maxWidth, maxHeight);
        const QString picked = formatChoiceSizeText(chosen->width, chosen->height);
        log(QStringLiteral("INFO"),
            fits(*chosen) ? QStringLiteral("Picked format %1 for %2, the largest it gives within the chosen picture size %3")
                                .arg(picked, device.localizedName(), wanted)
                          : QStringLiteral("Picked format %1 for %2: the camera cannot give the chosen picture size %3")
                                .arg(picked, device.localizedName(), wanted),
            false);
    }
    device.unlockForConfiguration();
    return size;
}

std::optional<double> CameraFormatChoice::chooseFrameRate(const CaptureDevice& device, const LogHandler& log)
{
    const std::optional<CaptureFormat> active = device.activeFormat();
    if (!active || active->frameRateRanges.empty())
        return std::nullopt;
    const std::vector<FrameRateRange>& ranges = active->frameRateRanges;
    static constexpr double kBroadcastRates[] = {23.976, 29.97, 59.94};
    // Only the upper end of a range is compared. The 0.01 tolerance accepts 29.97003 as 29.97 but
    // not a plain 30, which is 0.03 away.
    for (const FrameRateRange& range : ranges) {
        for (double broadcast : kBroadcastRates) {
            if (std::abs(range.maxFrameRate - broadcast) < 0.01) {
                log(QStringLiteral("INFO"),
                    QStringLiteral("Leaving %1 at its own frame rate, it offers broadcast rates so it follows its input signal")
                        .arg(device.localizedName()),
                    false);
                return std::nullopt;
            }
        }
    }
    constexpr double kTarget = 25;
    for (const FrameRateRange& range : ranges)
        if (range.minFrameRate <= kTarget && range.maxFrameRate >= kTarget)
            return kTarget;
    // No range contains 25 here, so the closest point of each is one of its ends. Ranges 5-15 and
    // 30-60 offer 15 (distance 10) and 30 (distance 5), giving 30. On equal distance the earlier
    // range stays.
    double bestRate = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const FrameRateRange& range : ranges) {
        const double nearest = range.minFrameRate > kTarget ? range.minFrameRate : range.maxFrameRate;
        const double distance = std::abs(nearest - kTarget);
        if (distance < bestDistance) {
            bestDistance = distance;
            bestRate = nearest;
        }
    }
    return bestRate;
}

void CameraFormatChoice::setFrameRate(CaptureDevice& device, double rate, const LogHandler& log)
{
    // With no active format the rate counts as unsupported and the device keeps its default.
    const std::optional<CaptureFormat> active = device.activeFormat();
    bool supported = false;
    if (active)
        for (const FrameRateRange& range : active->frameRateRanges)
            if (range.minFrameRate <= rate && range.maxFrameRate >= rate) {
                supported = true;
                break;
            }
    if (!supported) {
        log(QStringLiteral("INFO"),
            QStringLiteral("Skipping frame-rate set, %1 active format doesn't support %2 fps; leaving device default")
                .arg(device.localizedName(), formatChoiceRateText(rate)),
            false);
        return;
    }
    // The duration is one tick at a whole-number timescale, so 25 gives 1/25 s. The floor of 1
    // keeps a rate that rounds to 0 from producing a zero timescale.
    const auto whole = std::max<std::int32_t>(1, std::int32_t(std::lround(rate)));
    const MediaTime duration{1, whole};
    if (Expected<void> locked = device.lockForConfiguration(); !locked) {
        log(QStringLiteral("ERROR"), QStringLiteral("Could not lock the camera to set its frame rate: ") + locked.error().message, true);
        return;
    }
    if (Expected<void> set = device.setActiveFrameDuration(duration); !set)
        log(QStringLiteral("ERROR"),
            QStringLiteral("Frame-rate set threw for %1: %2").arg(device.localizedName(), set.error().message), true);
    device.unlockForConfiguration();
}

bool CameraFormatChoice::hasFormatAbove1080p(const CaptureDevice& device)
{
    for (const CaptureFormat& f : device.formats())
        if (f.width > 1920 || f.height > 1080)
            return true;
    return false;
}

}  // namespace corvallet
