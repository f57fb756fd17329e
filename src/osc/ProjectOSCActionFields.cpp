/*
 * Converts typed host, port and delay text into optional values, and back into text where no value
 * shows as empty. The two number parsers share the trimming but differ at the limits: 70000 is
 * refused as a port, while a delay past its range is clamped.
 */
#include "osc/ProjectOSCActionFields.h"

#include "foundation/NumberText.h"

#include <limits>

namespace corvallet::ProjectOSCActionFields {

namespace {

QStringView trimmedBlanks(QStringView text)
{
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (!text.isEmpty() && blank(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && blank(text.back()))
        text.chop(1);
    return text;
}

}  // namespace

std::optional<QString> hostFromText(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<std::uint16_t> portFromText(QStringView text)
{
    const QStringView trimmed = trimmedBlanks(text);
    // Catches "-0", which would otherwise read as 0 and pass the range check.
    if (trimmed.startsWith(QLatin1Char('-')))
        return std::nullopt;
    const std::optional<qint64> number = parseInteger(trimmed);
    if (!number || *number < 0 || *number > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*number);
}

std::optional<int> delayFromText(QStringView text)
{
    const std::optional<qint64> number = parseInteger(trimmedBlanks(text));
    if (!number)
        return std::nullopt;
    if (*number < 0)
        return 0;
    // Clamps before the cast, since an int could not hold the value: 3000000000 gives 2147483647.
    if (*number > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(*number);
}

QString portText(const std::optional<std::uint16_t>& port) { return port ? QString::number(*port) : QString(); }

QString delayText(const std::optional<int>& delayMs) { return delayMs ? QString::number(*delayMs) : QString(); }

}  // namespace corvallet::ProjectOSCActionFields
