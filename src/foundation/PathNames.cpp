/*
 * Works on path text alone, never on the file system, to clean, refuse or describe names.
 */
#include "foundation/PathNames.h"

#include <QDir>

namespace corvallet {

QString fileNameSafeText(QString text)
{
    for (QChar& c : text) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('-');
    }
    return text;
}

std::optional<QString> childPathInside(const QString& folder, QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::nullopt;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            return std::nullopt;
    }
    const QString base = QDir::cleanPath(folder);
    const QString child = QDir::cleanPath(base + QLatin1Char('/') + name.toString());
    // The closing slash keeps a sibling out: for "/show" the prefix is "/show/", which "/show2/a"
    // does not match. The root already ends in one.
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    if (!child.startsWith(prefix) || child.size() == prefix.size())
        return std::nullopt;
    return child;
}

QString fileInFolderText(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return path;
    const QString folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
    // Both values go in with one arg() call, so a "%2" in a file name stays as it is.
    return QStringLiteral("%1 in %2").arg(path.mid(slash + 1), folder);
}

}  // namespace corvallet
