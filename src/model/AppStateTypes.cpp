/*
 * Turns stored or measured application state into what the program works with: a complete source
 * order and a status text.
 */
#include "model/AppStateTypes.h"

namespace corvallet {

QList<TimecodeSource> normalizedPriority(const QStringList& stored)
{
    QList<TimecodeSource> order;
    for (const QString& text : stored) {
        const auto source = fromRawValue<TimecodeSource>(text);
        if (source && !order.contains(*source))
            order.append(*source);
    }
    // With "MTC", "mtc", "MTC" stored, only the first matches and counts, giving mtc, ltcAudio,
    // sacn, artnet, disguise, ndi.
    for (TimecodeSource source : allCases<TimecodeSource>()) {
        if (!order.contains(source))
            order.append(source);
    }
    return order;
}

QString ltcStatusText(LTCStatus status)
{
    switch (status) {
    case LTCStatus::locked:
        return QStringLiteral("LTC LOCKED");
    case LTCStatus::weakSignal:
        return QStringLiteral("LTC WEAK");
    case LTCStatus::noSignal:
        break;
    }
    return QStringLiteral("NO LTC");
}

}  // namespace corvallet
