/*
 * Holds one fixed table of window identifiers with title, default size and resizing rule, and
 * imposes the matching row on windows as the registry makes them. install() listens for
 * windowMade, finds the row through scene() and hands it with the window to apply(). A window made
 * before install() has connected gets nothing from the table. An identifier without a row, such as
 * "overlay-layouts", leaves its window as it was built.
 */
#include "app/windows/AppScenes.h"

#include "ui/kit/WindowRegistry.h"

#include <QLayout>
#include <QWidget>

namespace corvallet {

const std::vector<AppScene>& AppScenes::all()
{
    using R = AppScene::Resizing;
    // Built on the first call and kept until the process ends, so references to the table or its
    // rows stay valid.
    static const std::vector<AppScene> scenes{
        {QStringLiteral("main"), QStringLiteral("Corvallet"), std::nullopt, R::free, true},
        {QStringLiteral("stage-visualizer"), QStringLiteral("Stage Visualizer"), QSize(760, 680), R::free, false},
        {QStringLiteral("about"), QStringLiteral("About Corvallet"), QSize(540, 380), R::free, false},
        {QStringLiteral("welcome"), QStringLiteral("Welcome to Corvallet"), QSize(820, 660), R::contentMinimum, false},
        {QStringLiteral("new-show"), QStringLiteral("Launch New Show"), QSize(800, 600), R::contentMinimum, false},
        // The sheet sizes itself: its own size where the screen has room, shorter on a short one.
        {QStringLiteral("project-settings"), QStringLiteral("Project Settings"), std::nullopt, R::free, false},
        {QStringLiteral("account"), QStringLiteral("Account"), QSize(560, 720), R::contentMinimum, false},
        {QStringLiteral("show-monitor"), QStringLiteral("Corvallet Monitor"), QSize(860, 600), R::contentMinimum, false},
        {QStringLiteral("show-chat"), QStringLiteral("Show Chat"), QSize(340, 560), R::free, false},
        {QStringLiteral("connection-health"), QStringLiteral("Connection Health"), QSize(460, 420), R::free, false},
        {QStringLiteral("stage-display-messages"), QStringLiteral("Stage Display Messages"), QSize(620, 540), R::free,
         false},
        {QStringLiteral("simulate-cues"), QStringLiteral("Simulate Cues"), QSize(520, 640), R::free, true},
        {QStringLiteral("show-calling-trainer"), QStringLiteral("Show Calling Trainer"), QSize(820, 640), R::free, false},
        {QStringLiteral("rack-display"), QStringLiteral("Rack Display"), QSize(1280, 400), R::contentSize, false},
    };
    return scenes;
}

// Matches the whole identifier, case included, and returns a copy of the row; an unknown
// identifier gives none.
std::optional<AppScene> AppScenes::scene(const QString& identifier)
{
    for (const AppScene& scene : all()) {
        if (scene.identifier == identifier)
            return scene;
    }
    return std::nullopt;
}

void AppScenes::apply(QWidget& window, const AppScene& scene)
{
    window.setWindowTitle(scene.title);
    // A window that has already named itself keeps that name.
    window.setObjectName(window.objectName().isEmpty() ? scene.identifier : window.objectName());
    // The larger value wins in each dimension: a default of 340 x 560 with a minimum hint of 400 x
    // 300 opens at 400 x 560. An invalid hint is negative and changes nothing.
    if (scene.defaultSize)
        window.resize(scene.defaultSize->expandedTo(window.minimumSizeHint()));
    switch (scene.resizing) {
    case AppScene::Resizing::free:
        break;
    case AppScene::Resizing::contentSize:
        // A window that fixes its own size keeps it: its layout's size hint
        // is what its content needs at least, not the size it is drawn for.
        if (window.minimumSize() == window.maximumSize() && !window.minimumSize().isEmpty())
            break;
        // The layout keeps the window at its size hint even when the content changes later;
        // without a layout the size is frozen once, at the hint or else at the current size.
        if (QLayout* layout = window.layout())
            layout->setSizeConstraint(QLayout::SetFixedSize);
        else
            window.setFixedSize(window.sizeHint().isValid() ? window.sizeHint() : window.size());
        break;
    case AppScene::Resizing::contentMinimum:
        // Here too the layout keeps the minimum up to date, while a window without one takes the
        // hint as it stands now.
        if (QLayout* layout = window.layout())
            layout->setSizeConstraint(QLayout::SetMinimumSize);
        else if (window.minimumSizeHint().isValid())
            window.setMinimumSize(window.minimumSizeHint());
        break;
    }
}

void AppScenes::install(WindowRegistry& registry)
{
    // Before the window first shows, so that it maps at its scene's size.
    QObject::connect(&registry, &WindowRegistry::windowMade, &registry, [&registry](const QString& id) {
        QWidget* window = registry.window(id);
        const std::optional<AppScene> scene = AppScenes::scene(id);
        if (!window || !scene || window->property("corvallet.sceneApplied").toBool())
            return;
        // The mark lives on the widget, not on the identifier, so a new widget made later under
        // the same identifier is set up afresh.
        window->setProperty("corvallet.sceneApplied", true);
        AppScenes::apply(*window, *scene);
    });
}

}  // namespace corvallet
