/*
 * Builds the text that identifies a question: the console's prefix, then the numbers joined by
 * commas.
 */
#include "ui/live/MainLightingListChoice.h"

#include <QStringList>

namespace corvallet {

QString MainLightingListChoice::prefix(Console console)
{
    return console == Console::ma3 ? QStringLiteral("ma3:") : QStringLiteral("eos:");
}

// Nothing is sorted here: 1,2 and 2,1 give different signatures, so callers must pass ascending
// numbers.
QString MainLightingListChoice::signature(Console console, const QList<int>& numbers)
{
    QStringList texts;
    for (int number : numbers)
        texts << QString::number(number);
    return prefix(console) + texts.join(QLatin1Char(','));
}

}  // namespace corvallet
