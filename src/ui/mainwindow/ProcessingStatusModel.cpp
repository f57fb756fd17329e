/*
 * Builds the count's text from a dot, the number and a noun, where exactly 1 drops the plural "s".
 */
#include "ProcessingStatusModel.h"

namespace corvallet {

QString ProcessingStatusModel::snapshotText() const
{
    if (snapshotCount < 1)
        return {};
    return QStringLiteral("\u00B7 ") + QString::number(snapshotCount) + QStringLiteral(" snap")
        + (snapshotCount == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace corvallet
