/*
 * Turns state values into the short texts and figures of the rack display, each function working
 * from its arguments alone. A value that is unknown gives an empty string, a placeholder or
 * nullopt, and numbers that are not finite are caught before a cast to an integer, where they
 * would be undefined. cloudLiveNotesActive() also decides the branch inside liveNotesURL(), so a
 * caption and a link made from the same LiveNotesLink agree.
 */
#include "ui/stagedisplay/RackDisplayTexts.h"

#include <QSet>
#include <QTimeZone>

#include <cmath>

namespace corvallet::RackDisplayTexts {

QString elapsedText(bool recording, const std::optional<QDateTime>& startedAt, const QDateTime& now)
{
    qint64 seconds = 0;
    // Milliseconds are cut to whole seconds: 3,725,900 ms is 3725 s, which reads 01:02:05.
    if (recording && startedAt && startedAt->isValid())
        seconds = std::max<qint64>(0, startedAt->msecsTo(now) / 1000);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds - hours * 3600) / 60;
    return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(hours), static_cast<long long>(minutes),
                             static_cast<long long>(seconds % 60));
}

QString timeLeftText(std::optional<qint64> freeBytes, double bytesPerSecond)
{
    if (!freeBytes)
        return {};
    // A rate of 0 gives infinity or NaN here, which the test below turns into an empty text. 36e9
    // bytes at 5e6 bytes per second give 7200 s, shown as 2h 0m.
    const double quotient = double(*freeBytes) / bytesPerSecond;
    if (!std::isfinite(quotient) || quotient <= 0)
        return {};
    const qint64 s = qint64(quotient);
    if (s < 3600)
        return QStringLiteral("\u2248 %1m left").arg(s / 60);
    return QStringLiteral("\u2248 %1h %2m left").arg(s / 3600).arg((s % 3600) / 60);
}

QString cueNumberText(std::optional<double> cueNumber)
{
    if (!cueNumber)
        return QStringLiteral("LX --");
    const double n = *cueNumber;
    // %g keeps six significant digits, so 12.5 stays 12.5. Whole numbers go the other way, because
    // %g would print 1000000 as 1e+06.
    if (std::isfinite(n) && n != std::trunc(n))
        return QStringLiteral("LX ") + QString::asprintf("%g", n);
    // Clamped so that the cast below stays in range; NaN and the infinities become 0.
    const double clamped = std::isfinite(n) ? std::clamp(n, -1e9, 1e9) : 0.0;
    return QStringLiteral("LX ") + QString::number(qint64(clamped));
}

std::optional<QString> previousCueRunText(const QList<LightingCueFire>& fires)
{
    if (fires.size() < 2)
        return std::nullopt;
    // The span between the last two fires in list order, held at 0 when the earlier entry carries
    // the later time.
    const qint64 d = std::max<qint64>(0, fires[fires.size() - 2].firedAt.msecsTo(fires.last().firedAt) / 1000);
    if (d <= 59)
        return QString::number(d) + QLatin1Char('s');
    // Seconds are left out only on a full minute: 120 gives 2m, 125 gives 2m05s.
    if (d % 60 == 0)
        return QString::number(d / 60) + QLatin1Char('m');
    return QString::number(d / 60) + QLatin1Char('m') + QString::asprintf("%02lld", static_cast<long long>(d % 60))
        + QLatin1Char('s');
}

QString diskFreeText(std::optional<qint64> availableBytes)
{
    if (!availableBytes)
        return QStringLiteral("\u2014");
    const double g = double(*availableBytes) / 1e9;
    if (g < 1000)
        return QString::asprintf("%.0f GB", g);
    return QString::asprintf("%.1f TB", g / 1000);
}

int viewerCount(const QStringList& lanViewers, const QStringList& cloudPresence)
{
    // One set serves both lists, so Ann on the LAN and ann in the cloud count once.
    QSet<QString> names;
    for (const QString& name : lanViewers)
        names.insert(name.toLower());
    for (const QString& name : cloudPresence)
        names.insert(name.toLower());
    return int(names.size());
}

QString joinedCueTitle(const QString& number, const QString& name)
{
    QStringList parts;
    if (!number.isEmpty())
        parts.append(number);
    if (!name.isEmpty())
        parts.append(name);
    return parts.join(QLatin1Char(' '));
}

QString cloudNoteLine(const QString& author, const QString& text)
{
    QString line = author.isEmpty() ? QStringLiteral("New note") : author;
    if (!text.isEmpty())
        line += QStringLiteral(": ") + text;
    return line;
}

QString trackLabel(const QString& name, int index)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("T%1").arg(index + 1) : trimmed;
}

QString sessionName(SessionType type)
{
    switch (type) {
    case SessionType::offVenueRehearsal:
        return QStringLiteral("Off Venue Rehearsal");
    case SessionType::techRehearsal:
        return QStringLiteral("Tech Rehearsal");
    case SessionType::dressRehearsal:
        return QStringLiteral("Dress Rehearsal");
    case SessionType::show:
        return QStringLiteral("Show");
    }
    // Reached by a value that no case names. With no default label, a compiler can warn when a new
    // enumerator is left out above.
    return QStringLiteral("Show");
}

QString timecodeSourceWord(TimecodeSource source)
{
    switch (source) {
    case TimecodeSource::ltcAudio:
        return QStringLiteral("LTC");
    case TimecodeSource::sacn:
        return QStringLiteral("sACN");
    case TimecodeSource::artnet:
        return QStringLiteral("ArtNet");
    case TimecodeSource::mtc:
        return QStringLiteral("MTC");
    case TimecodeSource::disguise:
        return QStringLiteral("d3 TC");
    case TimecodeSource::ndi:
        return QStringLiteral("NDI");
    }
    return QStringLiteral("LTC");
}

QString ltcStatusWord(LTCStatus status)
{
    switch (status) {
    case LTCStatus::locked:
        return QStringLiteral("LOCK");
    case LTCStatus::weakSignal:
        return QStringLiteral("WEAK");
    case LTCStatus::noSignal:
        return QStringLiteral("NO TC");
    }
    return QStringLiteral("NO TC");
}

QString cpuText(double percent)
{
    return QString::asprintf("%.0f%%", std::isfinite(percent) ? percent : 0.0);
}

bool cloudLiveNotesActive(const LiveNotesLink& link)
{
    return link.cloudEnabled && link.cloudSessionCode.has_value();
}

std::optional<QString> liveNotesURL(const LiveNotesLink& link)
{
    // The code is dereferenced only after the call has confirmed that it is set.
    if (cloudLiveNotesActive(link))
        return link.cloudPagePrefix + *link.cloudSessionCode;
    if (link.lanEnabled)
        return QStringLiteral("http://%1:%2")
            .arg(link.lanHost.isEmpty() ? QStringLiteral("localhost") : link.lanHost)
            .arg(link.lanPort);
    return std::nullopt;
}

QPointF pixelShift(double t)
{
    // The periods are about 258 s (2π × 41) and 421 s (2π × 67); being unequal, they keep the path
    // from repeating soon.
    return {4 * std::sin(t / 41), 3 * std::sin(t / 67)};
}

double pixelShiftTime(const QDateTime& at)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return double(reference.msecsTo(at)) / 1000.0;
}

double scaleToFit(const QSizeF& available)
{
    const double widthRatio = available.width() / designSize.width();
    const double heightRatio = available.height() / designSize.height();
    // For 1920 by 400 the ratios are 1.5 and 1, so the scale is 1 and the spare width is left
    // over.
    const double s = heightRatio < widthRatio ? heightRatio : widthRatio;
    return std::isfinite(s) && s > 0 ? s : 1.0;
}

}  // namespace corvallet::RackDisplayTexts
