/*
 * Turns recording settings and measured disk or machine facts into the sentences that the
 * recording preferences show. The functions keep no state, so a caller must ask again whenever an
 * input changes. Raw numbers pass through the two formatters for byte counts and recording times,
 * which the free-space lines and mirror warnings share. The TimeWarp texts build on each other in
 * the same way: the help line embeds the disk estimate. An empty string means that there is
 * nothing to show.
 */
#include "ui/preferences/RecordingSettingsRules.h"

#include "appstate/AppState.h"
#include "foundation/DateByteText.h"
#include "platform/diagnostics/MachineCapability.h"
#include "timecode/TimeshiftBudget.h"

#include <cmath>

namespace corvallet {

QString RecordingSettingsRules::byteCountText(qint64 bytes)
{
    return fileByteCountText(bytes, ByteCountZeros::dropped);
}

QString RecordingSettingsRules::recordingTimeText(double seconds)
{
    // The negated comparison also catches NaN, for which every comparison is false. NaN, infinite
    // and negative times all become 0 and read "~0m".
    if (!(seconds >= 0) || !std::isfinite(seconds))
        seconds = 0;
    // The unit is chosen before rounding: 1020 s gives "~17m", while 3600 s is the first value
    // shown in hours, as "~1.0h".
    if (seconds < 3600)
        return QStringLiteral("~%1m").arg(QString::number(seconds / 60.0, 'f', 0));
    return QStringLiteral("~%1h").arg(QString::number(seconds / 3600.0, 'f', 1));
}

QString RecordingSettingsRules::freeSpaceLine(qint64 freeBytes, double bytesPerSecond)
{
    // A rate of zero or less means no estimate is possible, so the time becomes 0 instead of a
    // division by zero. With 50,000,000,000 bytes free at 1,000,000 bytes per second the result is
    // 50,000 s, shown as "~13.9h".
    const double seconds = bytesPerSecond > 0 ? double(std::max<qint64>(freeBytes, 0)) / bytesPerSecond : 0;
    return QStringLiteral("%1 free · %2 recording").arg(byteCountText(freeBytes), recordingTimeText(seconds));
}

QString RecordingSettingsRules::mirrorWarning(bool mirrorEnabled, const std::optional<RecordingDiskCheck::Report>& report,
                                              double bytesPerSecond)
{
    // A report that has not arrived yet gives no warning, just like a mirror that is switched off.
    if (!mirrorEnabled || !report)
        return {};
    using MirrorFolder = RecordingDiskCheck::MirrorFolder;
    // The folder's own state comes first, because the disk checks below mean something only for a
    // folder that can be written. Only the ready case goes on to them.
    switch (report->mirror) {
    case MirrorFolder::notChosen:
        return {};
    case MirrorFolder::missing:
        return QStringLiteral("The mirror folder is not there (disk unplugged?). Takes record without a mirror until it is back.");
    case MirrorFolder::notAFolder:
        return QStringLiteral("The mirror path is a file, not a folder. Takes record without a mirror.");
    case MirrorFolder::notWritable:
        return QStringLiteral("Corvallet cannot write to the mirror folder. Takes record without a mirror.");
    case MirrorFolder::ready:
        break;
    }
    // Sharing a disk with the output outranks low space, so an operator sees one warning at a
    // time.
    if (report->mirrorOnOutputDisk)
        return QStringLiteral("The mirror folder is on the same disk as the output folder: if that disk fails, both copies are lost. Choose a folder on another drive.");
    // An unknown free size gives no warning. With 4,500,000,000 bytes left, under the
    // five-gigabyte limit, and 2,500,000 bytes per second, the text says "~30m".
    if (report->mirrorFreeBytes && isLowFreeSpace(*report->mirrorFreeBytes)) {
        const double seconds = bytesPerSecond > 0 ? double(*report->mirrorFreeBytes) / bytesPerSecond : 0;
        return QStringLiteral("The mirror disk is nearly full: room for %1 of recording.").arg(recordingTimeText(seconds));
    }
    return {};
}

QString RecordingSettingsRules::mirrorFreeSpaceLine(const std::optional<RecordingDiskCheck::Report>& report, double bytesPerSecond)
{
    if (!report || report->mirror != RecordingDiskCheck::MirrorFolder::ready || !report->mirrorFreeBytes)
        return {};
    return freeSpaceLine(*report->mirrorFreeBytes, bytesPerSecond);
}

QString RecordingSettingsRules::codecHelp(VideoCodec codec)
{
    if (codec == VideoCodec::proResLT)
        return QStringLiteral("ProRes records as .mov. Cue metadata is saved in a sidecar JSON file next to the video.");
    return QStringLiteral("H.264 and HEVC record as .mp4. Cue metadata is embedded directly inside the video file.");
}

QString RecordingSettingsRules::deinterlaceStatus(DeinterlaceMode mode, bool filtering)
{
    switch (mode) {
    case DeinterlaceMode::off:
        return QStringLiteral("Video is used as it arrives. Interlaced sources show combing on movement.");
    case DeinterlaceMode::on:
        return QStringLiteral("Every live source is blended line by line. Use it if Auto misses an interlaced source.");
    case DeinterlaceMode::autoDetect:
        break;
    }
    // Only automatic mode gets here, so `filtering` has no influence on the texts for off and on.
    return filtering ? QStringLiteral("Interlaced source detected, de-interlacing.")
                     : QStringLiteral("Filters only when the source is interlaced. None seen right now.");
}

QString RecordingSettingsRules::timeWarpDiskEstimate(int minutes)
{
    // Multiplying before dividing keeps the integer result useful: 15 minutes gives 15 * 1000 / 60
    // = 250, whereas 15 / 60 would already be 0.
    if (minutes < 60)
        return QStringLiteral("%1 MB").arg(qint64(minutes) * 1000 / 60);
    const double hours = double(minutes) / 60.0;
    // Whole hours drop the decimal: 120 minutes reads "2 GB" and 90 minutes "1.5 GB".
    if (hours == std::floor(hours))
        return QStringLiteral("%1 GB").arg(qint64(hours));
    return QStringLiteral("%1 GB").arg(QString::number(hours, 'f', 1));
}

QString RecordingSettingsRules::timeWarpHelp(bool enabled, int minutes)
{
    if (!enabled)
        return QStringLiteral("TimeWarp is off. Nothing is buffered while recording, which saves disk and CPU. You can't scrub back.");
    return QStringLiteral("Rolling DVR buffer kept while recording, ≈ %1 on disk (~1 GB/hour). Deleted automatically when the recording stops.")
        .arg(timeWarpDiskEstimate(minutes));
}

int RecordingSettingsRules::timeWarpSliderMinutes(double value)
{
    // Converting NaN or infinity to int is undefined in C++, so such a value falls back to one
    // 15-minute step.
    if (!std::isfinite(value))
        return 15;
    // Rounds to the nearest step: 52 / 15 is about 3.47 and gives 45, 53 / 15 is about 3.53 and
    // gives 60.
    return int(std::round(value / 15.0)) * 15;
}

QString RecordingSettingsRules::timeWarpSpaceWarning(bool enabled, int minutes, std::optional<qint64> temporaryFreeBytes)
{
    if (!enabled || !temporaryFreeBytes)
        return {};
    // Without the take's audio tracks: the least the buffer needs, so a
    // warning here holds whatever the take records.
    const TimeshiftBudget budget = timeshiftBudget(std::max(minutes, 15), 0, *temporaryFreeBytes);
    switch (budget.kind) {
    case TimeshiftBudget::Kind::full:
        return {};
    case TimeshiftBudget::Kind::limited:
        return QStringLiteral("The temporary folder's disk has room for about %1 of buffer now: TimeWarp will be shortened.")
            .arg(AppState::timeWarpRingLabel(budget.minutes));
    case TimeshiftBudget::Kind::off:
        break;
    }
    return QStringLiteral("The temporary folder's disk is nearly full: TimeWarp will stay off for the next take.");
}

QString RecordingSettingsRules::lowPowerHelp(bool inEffect)
{
    if (inEffect)
        return QStringLiteral("On. The overlay and scrolling text update less often, to ease the load on slower computers. Recording quality is unaffected.");
    return QStringLiteral("Off. The overlay updates at full rate. Recommended on computers with 4 or more cores and 8 GB of memory, or a hardware video encoder.");
}

QString RecordingSettingsRules::lowPowerAutomaticText(const MachineCapability& machine)
{
    // The encoder is tested first and so is named even on a machine that also has few cores. The
    // closing "on" or "off" is asked separately from `prefersLowPower()`, which keeps the stated
    // outcome tied to the machine's own decision.
    QString facts;
    if (machine.hasHardwareEncoder())
        facts = QStringLiteral("hardware video encoder detected");
    else if (machine.prefersLowPower())
        facts = QStringLiteral("few cores or little memory, no hardware encoder");
    else
        facts = QStringLiteral("enough cores and memory detected");
    return QStringLiteral("Automatic: %1 — %2.").arg(facts, machine.prefersLowPower() ? QStringLiteral("on") : QStringLiteral("off"));
}

}  // namespace corvallet
