#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>

class QObject;

namespace corvallet {

struct ChildProcessResult;

// Whether the desktop asks for less motion, as the desktops a Linux user
// sets it in keep it:
// - GNOME: org.gnome.desktop.interface enable-animations (its accessibility
//   settings' "Reduce Animation" turns it off), read by running `gsettings`;
// - KDE Plasma: "AnimationDurationFactor" of the [KDE] group of kdeglobals,
//   0 when the animation speed slider is at "Instant";
// - GTK's own settings.ini (gtk-4.0, then gtk-3.0): "gtk-enable-animations" of
//   [Settings], the switch of desktops that set GTK's settings by file.
// The user's configuration folder (XDG_CONFIG_HOME, else ~/.config) comes
// before the system's (XDG_CONFIG_DIRS, else /etc/xdg), the first file that
// says counts for its desktop. Any desktop asking for less motion is
// honoured; a desktop that does not say (no gsettings, no schema, no file or
// key, an answer that is neither yes nor no, a child that hangs past the
// limit) asks for nothing; none saying: motion stays on. Everything is read
// on a worker thread, never on the caller's.
class DesktopMotionPreference {
public:
    struct Options {
        // A name searched on PATH, or a path.
        QString program = QStringLiteral("gsettings");
        // The desktop's environment as the reading sees it: added to the
        // child's, and XDG_CONFIG_HOME / XDG_CONFIG_DIRS given here name the
        // folders the files are read from (tests point both at a temporary
        // tree and GSettings at a key file).
        QMap<QString, QString> environment;
        std::chrono::milliseconds timeLimit{5000};
    };

    // True: the desktop asks for less motion; nothing: it does not say.
    static std::optional<bool> reduceMotionFrom(const ChildProcessResult& result);
    // The same from a kdeglobals file's text, and from a GTK settings.ini's.
    static std::optional<bool> reduceMotionFromKdeGlobals(const QByteArray& text);
    static std::optional<bool> reduceMotionFromGtkSettings(const QByteArray& text);
    // What the three desktops' answers ask for together.
    static std::optional<bool> combined(std::initializer_list<std::optional<bool>> answers);

    // Reads the settings on a worker; `done` runs on the thread of `context`
    // (not at all once `context` is gone).
    static void read(QObject* context, std::function<void(std::optional<bool> reduceMotion)> done,
                     const Options& options);
    static void read(QObject* context, std::function<void(std::optional<bool> reduceMotion)> done)
    {
        read(context, std::move(done), Options{});
    }

    // Blocking: the file-kept settings (KDE's, then GTK's) under `options`'
    // folders. Worker threads only.
    static std::optional<bool> readSettingsFiles(const Options& options);
};

}  // namespace corvallet
