#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QObject;

namespace corvallet {

struct ChildProcessResult;

// Whether the desktop asks for less motion. GNOME keeps it as
// org.gnome.desktop.interface enable-animations (its accessibility settings'
// "Reduce Animation" turns it off); it is read by running `gsettings` on a
// worker thread, never on the caller's. A desktop that does not say (no
// gsettings, no such schema, an answer that is neither true nor false, a
// child that hangs past the limit) asks for nothing: motion stays on.
class DesktopMotionPreference {
public:
    struct Options {
        // A name searched on PATH, or a path.
        QString program = QStringLiteral("gsettings");
        // Added to the child's environment (tests point GSettings at a key file).
        QMap<QString, QString> environment;
        std::chrono::milliseconds timeLimit{5000};
    };

    // True: the desktop asks for less motion; nothing: it does not say.
    static std::optional<bool> reduceMotionFrom(const ChildProcessResult& result);

    // Reads the setting on a worker; `done` runs on the thread of `context`
    // (not at all once `context` is gone).
    static void read(QObject* context, std::function<void(std::optional<bool> reduceMotion)> done,
                     const Options& options);
    static void read(QObject* context, std::function<void(std::optional<bool> reduceMotion)> done)
    {
        read(context, std::move(done), Options{});
    }
};

}  // namespace corvallet
