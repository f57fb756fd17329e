/*
 * Assembles the connectivity strip's list of indicators from plain values and per-link callbacks.
 * The drive pip comes first, then one pass over a fixed key list asks for the pip of each key and
 * drops those that return none or carry another id. The drive pip combines free space, mirror
 * space and remaining time into one text and one warning level; the two text functions for time
 * left and time full serve it. No state is held, so the same inputs, clock and locale give the
 * same list as long as the callbacks answer alike.
 */
#include "diagnostics/ConnectivityPips.h"

#include "foundation/DateByteText.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace corvallet {

QStringList ConnectivityPips::order()
{
    // The list sets both the order and the admission: a source registered under a key that is not
    // here is never called, so a new link needs its key added.
    return {QStringLiteral("OSCIN"), QStringLiteral("OSCCTRL"), QStringLiteral("QLAB"),  QStringLiteral("MILY"),
            QStringLiteral("PIX"),   QStringLiteral("D3"),      QStringLiteral("AUDIO"), QStringLiteral("TMIX"),
            QStringLiteral("LIVE"),  QStringLiteral("NOTES"),   QStringLiteral("CLOUD"), QStringLiteral("RTMP"),
            QStringLiteral("SRT"),   QStringLiteral("PSN"),     QStringLiteral("COMP")};
}

QList<ConnectivityPip> ConnectivityPips::build(const Inputs& inputs, const QDateTime& now)
{
    QList<ConnectivityPip> pips;
    // "DISK" is not among the ordered keys, so the drive pip is placed here, ahead of the rest.
    if (inputs.drive)
        if (std::optional<ConnectivityPip> disk = drive(*inputs.drive, now))
            pips.append(*disk);
    // The two OSC keys are answered from the plain values and never reach the sources. "RTMP" does
    // fall through to a source when no stream value was passed. An empty callback is skipped,
    // since calling an empty std::function throws.
    for (const QString& key : order()) {
        std::optional<ConnectivityPip> pip;
        if (key == QLatin1String("OSCIN"))
            pip = oscInput(inputs.osc);
        else if (key == QLatin1String("OSCCTRL"))
            pip = oscControl(inputs.osc);
        else if (key == QLatin1String("RTMP") && inputs.rtmp)
            pip = rtmp(*inputs.rtmp);
        else if (const auto source = inputs.sources.find(key); source != inputs.sources.end() && source->second)
            pip = source->second();
        // A source answers under its own key only, so a list never holds one twice.
        if (pip && pip->id == key)
            pips.append(*pip);
    }
    return pips;
}

QString recordingTimeText(double seconds)
{
    // NaN or infinity counts as 0 and reads "0m". The unit is chosen before rounding, so 3599
    // seconds reads "60m" and 3600 reads "1.0h".
    if (!std::isfinite(seconds))
        seconds = 0;
    if (seconds < 3600)
        return QString::asprintf("%.0fm", std::max(0.0, seconds) / 60.0);
    return QString::asprintf("%.1fh", seconds / 3600.0);
}

QString driveFullClockText(double seconds, const QDateTime& now)
{
    // Beyond a year the weekday says nothing more; a bound keeps the sum finite.
    const double ahead = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 366.0 * 86400.0) : 0.0;
    const QDateTime full = now.addMSecs(static_cast<qint64>(ahead * 1000.0));
    const QLocale locale;
    const QString time = locale.toString(full.time(), QLocale::ShortFormat);
    if (full.date() == now.date())
        return time;
    // Calendar dates are compared, not elapsed hours: at 23:50, twenty minutes of space already
    // reads "tomorrow".
    if (full.date() == now.date().addDays(1))
        return time + QStringLiteral(" tomorrow");
    return locale.toString(full.date(), QStringLiteral("ddd")) + QLatin1Char(' ') + time;
}

std::optional<ConnectivityPip> ConnectivityPips::drive(const Drive& drive, const QDateTime& now)
{
    const bool busy = drive.recording || drive.finalizing;
    const bool known = drive.freeBytes.has_value();
    // Idle with nothing read yet: no pip rather than a guess. An unreadable
    // folder is shown, and a take is never hidden.
    if (!busy && !known && !drive.unreadable)
        return std::nullopt;

    // The mirror figure counts only when the main drive's is known. Otherwise the 0 here is a
    // placeholder that the later code keeps from showing as a real amount.
    qint64 effective = known ? *drive.freeBytes : 0;
    if (known && drive.mirrorFreeBytes)
        effective = std::min(effective, *drive.mirrorFreeBytes);
    // The time left belongs to the main drive and is scaled to the smaller free space. With 200 GB
    // on the main drive, 50 GB on the mirror and 7200 seconds, 7200 * 50 / 200 gives 1800 seconds,
    // shown as "30m". The test for at least one free byte prevents a division by zero, and a
    // negative figure counts as 0.
    std::optional<double> left = drive.secondsLeft;
    if (left && !std::isfinite(*left))
        left.reset();
    // The fuller drive sets the limit.
    if (left && known && *drive.freeBytes >= 1)
        *left = *left * static_cast<double>(std::max<qint64>(effective, 0)) / static_cast<double>(*drive.freeBytes);
    // A running or finishing take outranks an unreadable folder, so the pip then says "writing" or
    // "saving…" instead of "unavailable".
    const bool unreadable = !known && drive.unreadable && !busy;

    QString freeText;
    if (unreadable)
        freeText = QStringLiteral("unavailable");
    else if (known)
        freeText = fileByteCountText(effective, ByteCountZeros::dropped);
    else
        freeText = drive.finalizing ? QStringLiteral("saving\u2026") : QStringLiteral("writing");
    // Time left is dropped while a take is being finished, even if the recording flag is still
    // set. The value, help and clock texts all depend on this one flag.
    const bool timed = left && !drive.finalizing && !unreadable;
    const QString duration = timed ? recordingTimeText(*left) : QString();
    const QString clock = timed ? driveFullClockText(*left, now) : QString();
    QString mirrorText;
    // The short value holds just the smaller amount, so the tooltip spells out both drives.
    if (drive.mirrorFreeBytes)
        mirrorText = QStringLiteral(" \u00B7 main drive ")
                     + (known ? fileByteCountText(*drive.freeBytes, ByteCountZeros::dropped) + QStringLiteral(" free")
                              : QStringLiteral("free space unknown"))
                     + QStringLiteral(", mirror drive ") + fileByteCountText(*drive.mirrorFreeBytes, ByteCountZeros::dropped)
                     + QStringLiteral(" free; the fuller one sets the limit");

    ConnectivityPip pip;
    pip.id = QStringLiteral("DISK");
    pip.title = drive.mirrorFreeBytes ? QStringLiteral("Disk \u00D72") : QStringLiteral("Disk");
    pip.value = timed ? freeText + QStringLiteral(" \u00B7 ~") + duration : freeText;
    pip.online = busy ? drive.recording : !unreadable;
    pip.pulseViewers = drive.recording ? 1 : 0;
    pip.critical = true;
    if (drive.finalizing) {
        pip.help = QStringLiteral("Finishing the recording (writing to disk)\u2026");
    } else if (unreadable) {
        pip.help = QStringLiteral("The recording folder can't be read. If it's on a drive, check it is connected.");
    } else if (drive.recording) {
        pip.help = QStringLiteral("Recording to disk");
        if (known)
            pip.help += QStringLiteral(" \u00B7 ") + freeText + QStringLiteral(" free");
        if (timed)
            pip.help += QStringLiteral(" \u00B7 about ") + duration
                        + QStringLiteral(" of recording time left at the current rate \u00B7 full at ") + clock
                        + QStringLiteral(" if the take keeps going");
        pip.help += mirrorText;
    } else {
        pip.help = QStringLiteral("Free space on the recording drive: ") + freeText;
        if (timed)
            pip.help += QStringLiteral(" \u00B7 about ") + duration
                        + QStringLiteral(" of recording at the current codec and quality \u00B7 full at ") + clock
                        + QStringLiteral(" if you started now");
        pip.help += mirrorText;
    }

    // Unknown free space never counts as low, because the placeholder 0 would otherwise raise the
    // warning.
    const bool low = known && effective <= lowSpaceBytes;
    // The order matters: unreadable warns outright, and without a usable time the bytes alone
    // decide. Otherwise low space or under an hour warns, and one hour up to but not including two
    // gives caution. So 1.5 hours with 100 GB free is caution, while 1.5 hours with 4 GB free is a
    // warning.
    if (unreadable)
        pip.warning = true;
    else if (drive.finalizing || !left)
        pip.warning = low;
    else if (low)
        pip.warning = true;
    else if (const double hours = *left / 3600.0; hours < 1)
        pip.warning = true;
    else
        pip.caution = hours < 2;
    return pip;
}

ConnectivityPip ConnectivityPips::oscInput(const OSCLink& osc)
{
    ConnectivityPip pip;
    pip.id = QStringLiteral("OSCIN");
    pip.title = QStringLiteral("OSC IN");
    pip.value = QString::number(osc.cueInputPort);
    pip.online = osc.cueInputListening;
    pip.activityAt = osc.lastCueMessageTime;
    pip.help = QStringLiteral("OSC cue input") + (osc.cueInputListening ? QStringLiteral(" (active)")
                                                                        : QStringLiteral(" (inactive)"));
    // The cue input down is what a show must not miss.
    pip.critical = true;
    return pip;
}

std::optional<ConnectivityPip> ConnectivityPips::oscControl(const OSCLink& osc)
{
    // A closed remote control yields no pip, whereas the cue input above is listed even when it is
    // down.
    if (!osc.remoteControlListening)
        return std::nullopt;
    ConnectivityPip pip;
    pip.id = QStringLiteral("OSCCTRL");
    pip.title = QStringLiteral("OSC CTRL");
    pip.value = QString::number(osc.remoteControlPort);
    pip.online = true;
    pip.activityAt = osc.lastControlMessageTime;
    pip.help = QStringLiteral("OSC remote control (active)");
    return pip;
}

std::optional<ConnectivityPip> ConnectivityPips::rtmp(const StreamLink& stream)
{
    if (!stream.streaming && !stream.error)
        return std::nullopt;
    ConnectivityPip pip;
    pip.id = QStringLiteral("RTMP");
    pip.title = QStringLiteral("RTMP");
    // An error wins over the streaming flag, and the early return leaves the pip offline and not
    // pulsing.
    if (stream.error) {
        pip.value = QStringLiteral("error");
        pip.warning = true;
        pip.help = *stream.error;
        return pip;
    }
    pip.value = stream.bitrate ? megabitsText(*stream.bitrate) : QStringLiteral("live");
    pip.online = true;
    pip.pulseViewers = 1;
    pip.help = QStringLiteral("RTMP streaming live");
    return pip;
}

QString ConnectivityPips::megabitsText(double bitsPerSecond)
{
    // A non-finite rate becomes 0 so that the text never reads "nan" or "inf".
    const double megabits = std::isfinite(bitsPerSecond) ? bitsPerSecond / 1'000'000.0 : 0.0;
    return QString::number(megabits, 'f', 1) + QLatin1Char('M');
}

}  // namespace corvallet
