/*
 * Works out folder paths from environment variables with defaults under the home folder, and
 * answers a few questions about paths. xdgFolder() serves the base directories and userFolder()
 * the desktop and documents folders; both fall back on home(), and userFolder() also reads a file
 * found through config(). The folder getters create nothing, so a returned path may not exist yet.
 * Nothing is cached between calls.
 */
#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/statvfs.h>

namespace corvallet {

namespace {

// An XDG base-directory variable counts only when it is an absolute path.
QString xdgFolder(const char* variable, const QString& fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    // A relative value such as "data" is ignored like an unset one, so the result does not hang on
    // the working directory.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(AppPaths::home() + QLatin1Char('/') + fallbackUnderHome);
}

// XDG user directories: the environment first, then the user-dirs.dirs file
// that desktop sessions keep (lines such as XDG_DESKTOP_DIR="$HOME/Desktop").
QString userFolder(const char* variable, const QString& fallbackName)
{
    const QString fromEnvironment = qEnvironmentVariable(variable);
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment))
        return QDir::cleanPath(fromEnvironment);

    QFile file(AppPaths::config() + QStringLiteral("/user-dirs.dirs"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // Takes the text between the quotes as it stands. Lines starting with "#" or naming
        // another variable do not match and are passed over.
        const QRegularExpression line(QStringLiteral("^\\s*%1\\s*=\\s*\"([^\"]*)\"\\s*$")
                                          .arg(QLatin1String(variable)));
        while (!file.atEnd()) {
            const QString text = QString::fromUtf8(file.readLine()).trimmed();
            const auto match = line.match(text);
            if (!match.hasMatch())
                continue;
            QString value = match.captured(1);
            // Drops the five characters of "$HOME" and keeps the rest, so "$HOME/Desktop" becomes
            // the home path plus "/Desktop".
            if (value.startsWith(QLatin1String("$HOME")))
                value = AppPaths::home() + value.mid(5);
            // A value that is still relative does not end the search; a later line for the same
            // variable may give an absolute one.
            if (QDir::isAbsolutePath(value))
                return QDir::cleanPath(value);
        }
    }
    return AppPaths::home() + QLatin1Char('/') + fallbackName;
}

}  // namespace

QString AppPaths::resources()
{
    // Qt can tell the program's folder only once the application object exists, hence the check
    // first.
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (appDir.isEmpty())
        return {};
    // A program in /opt/x/bin gives /opt/x/lib/corvallet; cleanPath() folds the ".." away.
    return QDir::cleanPath(appDir + QStringLiteral("/../lib/corvallet"));
}

QString AppPaths::home()
{
    const QString value = qEnvironmentVariable("HOME");
    if (!value.isEmpty())
        return QDir::cleanPath(value);
    return QDir::homePath();
}

QString AppPaths::config()
{
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString AppPaths::applicationSupport()
{
    return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString AppPaths::caches()
{
    return xdgFolder("XDG_CACHE_HOME", QStringLiteral(".cache")) + QStringLiteral("/Corvallet");
}

QString AppPaths::logs()
{
    return applicationSupport() + QStringLiteral("/Corvallet/Logs");
}

QString AppPaths::temporary()
{
    return QDir::tempPath();
}

std::optional<QString> AppPaths::desktop()
{
    const QString path = userFolder("XDG_DESKTOP_DIR", QStringLiteral("Desktop"));
    // Follows symbolic links, so a link to a folder counts as the desktop.
    if (!QFileInfo(path).isDir())
        return std::nullopt;
    return path;
}

QString AppPaths::documents()
{
    return userFolder("XDG_DOCUMENTS_DIR", QStringLiteral("Documents"));
}

QString AppPaths::savedState()
{
    return xdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/Corvallet/savedState");
}

bool AppPaths::isHidden(const QString& nameOrPath)
{
    QString name = nameOrPath;
    // Without this, "/a/.git/" would yield an empty last component and not count as hidden. A lone
    // "/" is kept and is not hidden.
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    // "." and ".." are references to folders, not hidden names.
    return name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") && name != QLatin1String("..");
}

std::optional<qint64> AppPaths::freeSpaceForImportantUsage(const QString& path)
{
    QString probe = QFileInfo(path).absoluteFilePath();
    // Climbs one level at a time: for /a/b/c with only /a present, it tries /a/b and then measures
    // /a. The root is its own parent, which ends the loop if nothing exists.
    while (!QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).absolutePath();
        if (parent == probe)
            return std::nullopt;
        probe = parent;
    }
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(probe).constData(), &info) != 0)
        return std::nullopt;
    // f_bavail counts blocks of f_frsize bytes. Both are widened before multiplying, so the
    // product is worked out in 64 bits.
    return static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
}

Expected<QString> AppPaths::moveToTrash(const QString& path)
{
    QString inTrash;
    // exists() follows links and is false for a dangling one; the second test lets such a link be
    // moved too.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return makeError(QStringLiteral("file"), 1, QStringLiteral("cannot move %1 to the Bin: it does not exist").arg(path));
    if (!QFile::moveToTrash(path, &inTrash))
        return makeError(QStringLiteral("file"), 2, QStringLiteral("cannot move %1 to the Bin").arg(path));
    return inTrash;
}

}  // namespace corvallet
