/*
 * Joins a menu action to the updater in two directions: the updater's readiness enables the
 * action, and triggering the action starts a check whose outcome becomes one sheet. The check and
 * the sheet both answer through callbacks, so control passes from the click to the updater, then
 * to the presenter, and last to the browser if the user picks the download page.
 */
#include "app/wiring/AppWiringSoftwareUpdates.h"

#include "account/SoftwareUpdater.h"
#include "foundation/AppInfo.h"
#include "ui/kit/AlertPresenter.h"

#include <QAction>
#include <QDesktopServices>
#include <QPointer>
#include <QWidget>

namespace corvallet {

void linkCheckForUpdatesItem(QAction& item, SoftwareUpdater& updater, QWidget* window)
{
    QPointer<QAction> target(&item);
    QPointer<SoftwareUpdater> source(&updater);
    QPointer<QWidget> sheetWindow(window);
    // Set once by hand, since the signal only reports later changes.
    item.setEnabled(updater.canCheckForUpdates());
    QObject::connect(&updater, &SoftwareUpdater::canCheckForUpdatesChanged, &item, [target, source] {
        if (target && source)
            target->setEnabled(source->canCheckForUpdates());
    });
    QObject::connect(&item, &QAction::triggered, &updater, [source, sheetWindow] {
        if (!source)
            return;
        source->checkForUpdates([sheetWindow](SoftwareUpdater::Result result) {
            AlertDialog::Spec spec;
            spec.style = AlertDialog::Style::informational;
            // An offer is looked at first, so a result with both an offer and a failure shows the
            // offer; one with neither counts as up to date.
            if (result.offer) {
                spec.messageText = QStringLiteral("Corvallet %1 is available").arg(result.offer->version.toString());
                spec.informativeText = QStringLiteral("You have %1. The download page has the new build for this "
                                                      "computer; a copy installed from a package is updated by its "
                                                      "package manager.")
                                           .arg(AppInfo::version());
                spec.buttons = {QStringLiteral("Open Download Page"), QStringLiteral("Later")};
            } else if (result.failure) {
                spec.style = AlertDialog::Style::warning;
                spec.messageText = QStringLiteral("Couldn't check for updates");
                spec.informativeText = *result.failure;
            } else {
                spec.messageText = QStringLiteral("You're up to date");
                spec.informativeText = QStringLiteral("Corvallet %1 is the newest version.").arg(AppInfo::version());
            }
            // Copied out of the result because the sheet's answer comes in a callback of its own.
            // Without an offer it stays empty, and button 0 then opens nothing.
            const QUrl page = result.offer ? result.offer->downloadPage : QUrl();
            AlertPresenter::shared().beginSheet(spec, sheetWindow, [page](const AlertDialog::Result& answer) {
                if (!page.isEmpty() && answer.buttonIndex() == 0)
                    QDesktopServices::openUrl(page);
            });
        });
    });
}

}  // namespace corvallet
