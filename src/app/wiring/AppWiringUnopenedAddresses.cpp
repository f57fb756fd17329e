/*
 * Installs the handler that runs when the desktop fails to open an address: it logs a warning,
 * then shows a sheet holding the address and a button to copy it. Both the title and the text
 * depend on whether the address is on the documentation's host.
 */
#include "app/wiring/AppWiringUnopenedAddresses.h"

#include "app/windows/DocumentationSite.h"
#include "log/AppLogManager.h"
#include "platform/desktop/Workspace.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/DesktopActions.h"

#include <QApplication>

namespace corvallet {

namespace {

// Why the address was not opened, and where to open it instead.
QString unopenedAddressText(const QUrl& url, const QString& reason)
{
    // A reason of "not found" gives "The browser did not start: not found." and a blank line; an
    // empty reason leaves the sentence out.
    const QString why = reason.isEmpty() ? QString() : QStringLiteral("The browser did not start: ") + reason + QStringLiteral(".\n\n");
    // Compares hosts alone, so any page on that host counts as documentation.
    if (url.host() == QUrl(DocumentationSite::baseAddress()).host())
        return why
            + QStringLiteral("The documentation is on the web, at the address below: open it in a browser yourself, "
                             "on this computer or another.");
    return why + QStringLiteral("Open this address in a browser yourself:");
}

}  // namespace

void wireUnopenedAddresses()
{
    DesktopWorkspace::setUnopenedHandler([](const QUrl& url, const QString& reason) {
        const QString address = url.toString();
        // Query, fragment and user info stay out of the log, while the alert's field shows them.
        AppLogManager::shared().warn(
            QStringLiteral("desktop"),
            QStringLiteral("The browser could not be opened for ")
                + url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
        AlertDialog::Spec spec;
        spec.style = AlertDialog::Style::warning;
        spec.messageText = url.host() == QUrl(DocumentationSite::baseAddress()).host()
            ? QStringLiteral("The documentation could not be opened")
            : QStringLiteral("The browser could not be opened");
        spec.informativeText = unopenedAddressText(url, reason);
        spec.hasTextField = true;
        spec.textFieldText = address;
        spec.buttons = {QStringLiteral("Copy Address"), QStringLiteral("Close")};
        // The address is captured by value because the sheet may answer after this handler has
        // returned. Index 0 is Copy Address, so the button order above matters.
        AlertPresenter::shared().beginSheet(spec, QApplication::activeWindow(), [address](const AlertDialog::Result& result) {
            if (result.buttonIndex() == 0)
                copyPlainText(address);
        });
    });
}

}  // namespace corvallet
