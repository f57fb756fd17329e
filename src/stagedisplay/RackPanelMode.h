#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// Puts the rack's front panel display into its 1280 by 400 mode through the
// X server's RandR extension (the `xrandr` tool, run off the main thread),
// the stand-in for the platform's display configuration; the change lasts
// until the session ends. Logs what it did under "display".
class RackPanelMode {
public:
    struct Mode {
        int width = 0;
        int height = 0;
        double refreshRate = 0;
        bool current = false;
    };

    static constexpr int panelWidth = 1280;
    static constexpr int panelHeight = 400;

    // The modes `xrandr --query` lists for one output, in its order; none
    // when the output is not listed.
    static std::optional<QList<Mode>> parseModes(const QByteArray& query, const QString& connector);
    // The 1280 by 400 mode with the highest rate (the earlier on a tie).
    static std::optional<Mode> panelMode(const QList<Mode>& modes);

    // True through `done` (on the thread of `context`) when the output is,
    // or was switched to, 1280 by 400.
    static void ensurePanelMode(const QString& connector, QObject* context, std::function<void(bool)> done);

    // The program run for the queries and the switch ("xrandr").
    static QString& program();
};

}  // namespace corvallet
