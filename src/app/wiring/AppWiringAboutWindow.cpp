/*
 * Registers a factory under the "about" id that builds an AboutView with its links, an update
 * action and a callback that hands clicked addresses to the shared workspace.
 */
#include "app/wiring/AppWiringAboutWindow.h"

#include "account/SoftwareUpdater.h"
#include "app/wiring/AppWiringSoftwareUpdates.h"
#include "app/windows/DocumentationSite.h"
#include "platform/desktop/Workspace.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/launcher/AboutView.h"

#include <QAction>

namespace corvallet {

void registerAboutWindow(WindowRegistry& registry)
{
    registry.registerWindow(QStringLiteral("about"), []() -> QWidget* {
        AboutView::Links links{QUrl(QStringLiteral("https://corvallet.app")),
                               QUrl(DocumentationSite::baseAddress()),
                               QUrl(QStringLiteral("https://corvallet.app/privacy"))};
        auto* updates = new QAction(QStringLiteral("Check for Updates\u2026"));
        auto* view = new AboutView(updates, links, [](const QUrl& url) { Workspace::shared().openURL(url); });
        // The view's constructor takes the action, so the action is made first without a parent;
        // from here the view owns it and deletes it with itself.
        updates->setParent(view);
        linkCheckForUpdatesItem(*updates, SoftwareUpdater::shared(), view);
        return view;
    });
}

}  // namespace corvallet
