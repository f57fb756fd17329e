#pragma once

#include <QSize>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace corvallet {

class WindowRegistry;

// The application's windows by identifier: title, default size and how each
// may be resized. Every window but the settings window is single-instance
// (the registry raises an open one instead of making a second). No window
// takes files or links opened from outside itself: the delegate routes them.
struct AppScene {
    enum class Resizing {
        free,            // the toolkit's own rule
        contentSize,     // exactly the size its content asks for
        contentMinimum,  // can grow, never below its content's minimum
    };
    QString identifier;
    QString title;
    std::optional<QSize> defaultSize;  // none: the toolkit decides
    Resizing resizing = Resizing::free;
    // Whether the toolkit's window list names it.
    bool listedInWindowMenu = false;
};

class AppScenes {
public:
    // The fourteen windows with identifiers, in declaration order ("main"
    // first); the settings window is the preferences window of AppWindows.
    static const std::vector<AppScene>& all();
    static std::optional<AppScene> scene(const QString& identifier);

    // Gives `window` the title, size and resizing rule of its identifier.
    static void apply(QWidget& window, const AppScene& scene);
    // Applies the table to each window `registry` makes, once per window.
    static void install(WindowRegistry& registry);
};

}  // namespace corvallet
