#include "ui/live/MainLightingListChoice.h"

#include <QStringList>

namespace corvallet {

QString MainLightingListChoice::id() const
{
    QStringList parts;
    parts.reserve(numbers.size());
    for (int number : numbers)
        parts.append(QString::number(number));  // decimal, locale-independent
    const QString prefix = console == Console::ma3 ? QStringLiteral("ma3:") : QStringLiteral("eos:");
    return prefix + parts.join(QLatin1Char(','));
}

}  // namespace corvallet
