/*
 * Turns show state into the short texts a control surface displays. The functions are pure: each
 * result depends on the arguments alone, and missing or non-finite input where it is expected
 * gives an empty text, no value or a fixed placeholder. lxLists and mainListName share the limit
 * of 24 tracks and have to keep it equal.
 */
#include "osc/CompanionStateText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace corvallet::CompanionStateText {

namespace {

QString twoDigits(qint64 n)
{
    return n < 10 ? QStringLiteral("0") + QString::number(n) : QString::number(n);
}

}  // namespace

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

QString curtainCountdown(bool preshow, std::optional<double> secondsUntilCurtain)
{
    // The finite test precedes the comparison because NaN would pass it. The hour is exclusive:
    // -3599 still gives "+ 59:59", -3600 gives nothing.
    if (!preshow || !secondsUntilCurtain || !std::isfinite(*secondsUntilCurtain) || *secondsUntilCurtain <= -3600)
        return {};
    // A curtain exactly now still counts down: "− 0:00".
    const bool before = *secondsUntilCurtain >= 0;
    // Whole seconds towards zero on both sides of the curtain: 3725.8 gives 1, 2 and 5, shown as
    // "− 1:02:05", and -90.5 gives "+ 1:30". Minutes are padded only when hours stand before them.
    const qint64 total = qint64(std::trunc(std::fabs(*secondsUntilCurtain)));
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 seconds = total % 60;
    const QString distance = hours > 0 ? QString::number(hours) + QLatin1Char(':') + twoDigits(minutes)
                                             + QLatin1Char(':') + twoDigits(seconds)
                                       : QString::number(minutes) + QLatin1Char(':') + twoDigits(seconds);
    return (before ? QStringLiteral("\u2212 ") : QStringLiteral("+ ")) + distance;
}

std::optional<QString> diskFree(std::optional<qint64> bytes)
{
    if (!bytes || *bytes < 0)
        return std::nullopt;
    // Decimal gigabytes: 125,500,000,000 bytes read "125.5".
    return QString::number(double(*bytes) / 1e9, 'f', 1);
}

QString timecode(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return QStringLiteral("--:--:--");
    // Cuts the frames from a text such as "01:02:03:04", leaving "01:02:03"; a shorter text passes
    // whole.
    return text->left(8);
}

QString fps(double rate)
{
    return QString::number(rate, 'f', 2);
}

QString timeSinceCue(std::optional<double> seconds)
{
    if (!seconds || !std::isfinite(*seconds))
        return {};
    // Fractions are dropped, so 12.9 reads "12". A cue time slightly ahead of now gives a negative
    // age, which is shown as "0".
    return QString::number(qint64(std::trunc(std::max(0.0, *seconds))));
}

QString lxLists(const QList<SeenLXTrack>& tracks)
{
    QJsonArray array;
    for (qsizetype i = 0; i < tracks.size() && i < 24; ++i) {
        array.append(QJsonObject{{QStringLiteral("k"), tracks[i].key},
                                 {QStringLiteral("l"), tracks[i].label},
                                 {QStringLiteral("n"), tracks[i].name}});
    }
    // Slashes escaped as "\/", as surfaces built against other JSON writers
    // expect; a slash can only stand inside a string here.
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact))
        .replace(QLatin1Char('/'), QStringLiteral("\\/"));
}

QString mainList(const std::optional<QString>& key)
{
    return key && !key->isEmpty() ? *key : QStringLiteral("auto");
}

QString mainListName(const std::optional<QString>& key, const QList<SeenLXTrack>& tracks)
{
    if (!key || key->isEmpty())
        return QStringLiteral("Auto");
    // Only among the lists the surface was sent.
    for (qsizetype i = 0; i < tracks.size() && i < 24; ++i) {
        const SeenLXTrack& t = tracks[i];
        // Label "LX 1" with name "Main" gives "LX 1 Main"; without a name the label stands alone,
        // with no trailing space.
        if (t.key == *key)
            return t.name.isEmpty() ? t.label : t.label + QLatin1Char(' ') + t.name;
    }
    return QStringLiteral("Auto");
}

}  // namespace corvallet::CompanionStateText
