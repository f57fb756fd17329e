/*
 * Works out whether the desktop wants less animation by asking three sources and merging their
 * answers, where an empty optional means that a source does not say. The asynchronous read
 * prepares a gsettings request on the calling thread, then runs the child and the file lookups one
 * after the other on a pool thread and hands the merged answer to the context's thread. The
 * sources describe how much animation is on while the results mean "reduce", so each parser flips
 * the sense. The parsers work on text or a finished child result and touch no file or process
 * themselves.
 */
#include "platform/desktop/DesktopMotionPreference.h"

#include "foundation/ChildProcess.h"
#include "foundation/FutureOnMain.h"
#include "foundation/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace corvallet {

namespace {

// A settings file is a few kilobytes; anything past this is not one.
constexpr qint64 kSettingsFileCap = 1024 * 1024;

// The value of `key` in `[group]` of an INI-style text (the last one when
// repeated, as both desktops read their files). KDE's markers after a key
// ("Key[$i]=", immutable) are not part of its name.
std::optional<QByteArray> iniValue(const QByteArray& text, QByteArrayView group, QByteArrayView key)
{
    std::optional<QByteArray> value;
    bool inGroup = false;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            // The whole trimmed line has to equal the bracketed name, case included, so a nested
            // "[KDE][Sub]" ends the group instead of continuing it.
            inGroup = line == QByteArray("[") + group.toByteArray() + QByteArray("]");
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // Drops lines without "=" (-1) as well as those with nothing before it (0).
        if (!inGroup || equals <= 0)
            continue;
        QByteArray name = line.left(equals).trimmed();
        // "AnimationDurationFactor[$i]=0" is cut to "AnimationDurationFactor" here, so it still
        // matches the key.
        if (const qsizetype marker = name.indexOf("[$"); marker > 0)
            name = name.left(marker).trimmed();
        // No early return: a later match, even in a second copy of the group, overwrites this one.
        // "key=" gives a present but empty value, which the callers' parsing then turns into no
        // answer.
        if (name == key)
            value = line.mid(equals + 1).trimmed();
    }
    return value;
}

QString environmentValue(const DesktopMotionPreference::Options& options, const QString& name)
{
    const auto given = options.environment.constFind(name);
    // An entry in the options hides the process's own variable even when it is empty;
    // configFolders then treats that empty text as unset and takes the default folder.
    return given != options.environment.cend() ? *given : qEnvironmentVariable(name.toLatin1().constData());
}

QStringList configFolders(const DesktopMotionPreference::Options& options)
{
    QString home = environmentValue(options, QStringLiteral("XDG_CONFIG_HOME"));
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.config");
    QStringList folders{home};
    QString system = environmentValue(options, QStringLiteral("XDG_CONFIG_DIRS"));
    if (system.isEmpty())
        system = QStringLiteral("/etc/xdg");
    for (const QString& folder : system.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders.append(folder);
    return folders;
}

// The first answer of the files at `names` under the folders, in order.
std::optional<bool> firstAnswer(const QStringList& folders, const QStringList& names,
                                std::optional<bool> (*answer)(const QByteArray&))
{
    // Folders are the outer loop, so a gtk-3.0 file in the user's folder is asked before a gtk-4.0
    // file in a system one.
    for (const QString& folder : folders) {
        for (const QString& name : names) {
            const Expected<QByteArray> text = readRegularFile(folder + QLatin1Char('/') + name, kSettingsFileCap,
                                                              "desktop settings");
            if (!text)
                continue;
            // Tests that there is an answer, not that it is true: a false also ends the search,
            // while a file that lacks the key lets it go on.
            if (const std::optional<bool> found = answer(*text))
                return found;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<bool> DesktopMotionPreference::reduceMotionFrom(const ChildProcessResult& result)
{
    if (!result.succeeded())
        return std::nullopt;
    const QByteArray answer = result.standardOutput.trimmed();
    if (answer == "true")
        return false;
    if (answer == "false")
        return true;
    return std::nullopt;
}

std::optional<bool> DesktopMotionPreference::reduceMotionFromKdeGlobals(const QByteArray& text)
{
    const std::optional<QByteArray> value = iniValue(text, "KDE", "AnimationDurationFactor");
    if (!value)
        return std::nullopt;
    bool ok = false;
    const double factor = value->toDouble(&ok);
    if (!ok || !std::isfinite(factor) || factor < 0)
        return std::nullopt;
    // Only zero asks for less motion: 0.5 gives false, "0" and "0.0" give true.
    return factor == 0;
}

std::optional<bool> DesktopMotionPreference::reduceMotionFromGtkSettings(const QByteArray& text)
{
    const std::optional<QByteArray> value = iniValue(text, "Settings", "gtk-enable-animations");
    if (!value)
        return std::nullopt;
    const QByteArray word = value->toLower();
    if (word == "true" || word == "1")
        return false;
    if (word == "false" || word == "0")
        return true;
    return std::nullopt;
}

std::optional<bool> DesktopMotionPreference::combined(std::initializer_list<std::optional<bool>> answers)
{
    std::optional<bool> out;
    for (const std::optional<bool>& answer : answers) {
        // An empty optional compares unequal to true. So {none, false, none} gives false, {false,
        // true} gives true, and no answers at all give none.
        if (answer == true)
            return true;
        if (answer)
            out = false;
    }
    return out;
}

std::optional<bool> DesktopMotionPreference::readSettingsFiles(const Options& options)
{
    const QStringList folders = configFolders(options);
    const std::optional<bool> kde = firstAnswer(folders, {QStringLiteral("kdeglobals")}, &reduceMotionFromKdeGlobals);
    const std::optional<bool> gtk
        = firstAnswer(folders, {QStringLiteral("gtk-4.0/settings.ini"), QStringLiteral("gtk-3.0/settings.ini")},
                      &reduceMotionFromGtkSettings);
    return combined({kde, gtk});
}

void DesktopMotionPreference::read(QObject* context, std::function<void(std::optional<bool>)> done,
                                   const Options& options)
{
    ChildProcessRequest request;
    request.program = options.program;
    request.arguments = {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                         QStringLiteral("enable-animations")};
    request.environment = options.environment;
    request.timeLimit = options.timeLimit;
    request.terminateGrace = std::chrono::milliseconds(500);
    request.maxOutputBytes = 4096;
    if (!context)
        context = QCoreApplication::instance();
    // Both are captured by value because the caller's options may be gone before the worker runs.
    auto reading = QtConcurrent::run(QThreadPool::globalInstance(), [request = std::move(request), options] {
        // Blocks this pool thread until the child is done; the files are read afterwards whatever
        // it answered.
        const std::optional<bool> gnome = reduceMotionFrom(ChildProcess::run(request));
        return combined({gnome, readSettingsFiles(options)});
    });
    thenOnMain(std::move(reading), context, [done = std::move(done)](std::optional<bool> reduce) {
        if (done)
            done(reduce);
    });
}

}  // namespace corvallet
