#include "log/AppLogEntry.h"

namespace corvallet {

namespace {
// Qt's format strings are locale-independent (C locale digits), and the
// times are the user's local time, as in the files people read.
QString formatted(const QDateTime& date, const QString& format)
{
    return date.toLocalTime().toString(format);
}

QString tail(const AppLogEntry& e)
{
    return QStringLiteral(" [") + e.level + QStringLiteral("] ") + e.category + QStringLiteral(": ") + e.message;
}
}  // namespace

QString AppLogEntry::displayLine() const
{
    return formatted(date, QStringLiteral("HH:mm:ss.zzz")) + tail(*this);
}

QString AppLogEntry::fileLine() const
{
    return formatted(date, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + tail(*this) + QLatin1Char('\n');
}

size_t qHash(const AppLogEntry& entry, size_t seed) noexcept
{
    return qHashMulti(seed, entry.id, entry.date, entry.level, entry.category, entry.message);
}

}  // namespace corvallet
