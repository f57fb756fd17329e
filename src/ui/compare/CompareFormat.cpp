/*
 * Turns the values of a comparison into display text and colours. The functions are static and
 * share no state except constant colours, built on first use and then kept. Input that cannot be
 * shown falls back to a neutral result, such as a dash, a zero duration or the secondary colour,
 * so callers need no checks of their own. Department colours are the longest chain:
 * departmentColor() tries hexColor() on the supplied text, then paletteDepartmentColor().
 */
#include "ui/compare/CompareFormat.h"

#include "foundation/TextTrim.h"
#include "library/LibraryPickerModel.h"
#include "library/LibraryRecording.h"
#include "model/CueSourceDescriptor.h"
#include "ui/kit/Palette.h"

#include <QLocale>

#include <cmath>

namespace corvallet {

namespace {

QColor compareRGB(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

}  // namespace

QColor CompareFormat::sideAColor()
{
    static const QColor color = Palette::accentBlue();
    return color;
}

QColor CompareFormat::sideBColor()
{
    static const QColor color = compareRGB(0.96, 0.65, 0.14);
    return color;
}

QColor CompareFormat::green()
{
    static const QColor color = compareRGB(0.2, 0.65, 0.3);
    return color;
}

QColor CompareFormat::red()
{
    static const QColor color = compareRGB(0.85, 0.25, 0.2);
    return color;
}

QString CompareFormat::durationText(double seconds)
{
    const double rounded = std::round(seconds);
    // Rounding comes before the split into fields, so 59.6 reads "1:00" and not "0:60". The finite
    // test must precede the cast, because converting NaN or infinity to an integer is undefined.
    // 3661.5 becomes 3662 and reads "1:01:02".
    const qint64 n = std::isfinite(rounded) && rounded > 0 ? qint64(rounded) : 0;
    const qint64 m = (n % 3600) / 60;
    const qint64 s = n % 60;
    if (n < 3600)
        return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3").arg(n / 3600).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

QString CompareFormat::dateText(const std::optional<QDateTime>& date)
{
    if (!date || !date->isValid())
        return QStringLiteral("\u2014");
    // The locale supplies the day and month names; the order of the parts is fixed by the pattern.
    return QLocale().toString(date->toLocalTime(), QStringLiteral("ddd d MMM"));
}

QString CompareFormat::takeName(const LibraryRecording& recording)
{
    const QString name = LibraryPickerModel::projectRowTitle(recording.filename);
    return name.isEmpty() ? recording.runLabel() : name;
}

CompareFormat::Badge CompareFormat::sourceBadge(CueSource source)
{
    const CueSourceDescriptor& d = descriptorOf(source);
    if (!d.hasBadge())
        return {QStringLiteral("\u2014"), Palette::secondary()};
    return {d.badgeText(), QColor::fromRgb(d.rgb)};
}

std::optional<QColor> CompareFormat::hexColor(const QString& text)
{
    QString rest = trimSpacesAndTabs(text);
    if (rest.startsWith(QLatin1Char('#')))
        rest.remove(0, 1);
    // Counted after the "#" is gone, so "#2F80ED" and "2F80ED" both pass while the short form
    // "#28E" does not.
    if (rest.size() != 6)
        return std::nullopt;
    bool ok = false;
    const uint value = rest.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // Red is in the top byte: 0x2F80ED gives 47, 128, 237.
    return QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

std::optional<QColor> CompareFormat::paletteDepartmentColor(const QString& key)
{
    // Keys are matched exactly, case included, against the raw value that departmentColor() passes
    // in.
    static const QMap<QString, QColor> palette{
        {QStringLiteral("lighting"), compareRGB(0.85, 0.65, 0.15)},
        {QStringLiteral("sound"), Palette::teal()},
        {QStringLiteral("video"), Palette::accentBlue()},
        {QStringLiteral("automation"), compareRGB(0.2, 0.65, 0.3)},
        {QStringLiteral("cast"), compareRGB(0.9, 0.45, 0.55)},
        {QStringLiteral("stage_management"), Palette::accentBlue()},
        {QStringLiteral("wardrobe"), compareRGB(0.7, 0.45, 0.85)},
        {QStringLiteral("props"), compareRGB(0.8, 0.55, 0.3)},
        {QStringLiteral("scenic"), compareRGB(0.45, 0.6, 0.75)},
        {QStringLiteral("pyro"), compareRGB(0.85, 0.3, 0.25)},
        {QStringLiteral("special_effects"), Palette::purple()},
        {QStringLiteral("general"), Palette::secondary()},
    };
    const auto found = palette.constFind(key);
    if (found == palette.cend())
        return std::nullopt;
    return *found;
}

QColor CompareFormat::departmentColor(NoteCategory category, const QMap<QString, QString>& colours)
{
    const QString key = rawValue(category);
    // Text that does not parse counts as no entry: "blue" stored for "sound" still gives the
    // palette's teal.
    if (const auto text = colours.constFind(key); text != colours.cend())
        if (const std::optional<QColor> color = hexColor(*text))
            return *color;
    return paletteDepartmentColor(key).value_or(Palette::secondary());
}

QColor CompareFormat::deltaColor(double difference)
{
    // Both tests are strict, so exactly -1 or 1 stays secondary, as does NaN, which fails both. A
    // difference of -1.5 is green.
    if (difference < -kDeltaBand)
        return green();
    if (difference > kDeltaBand)
        return red();
    return Palette::secondary();
}

}  // namespace corvallet
