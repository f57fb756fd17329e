#include "app/wiring/AppWiringUnopenedAddresses.h"

#include "log/AppLogManager.h"
#include "platform/desktop/Workspace.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/DesktopActions.h"

#include <QApplication>

namespace corvallet {

void wireUnopenedAddresses()
{
    DesktopWorkspace::setUnopenedHandler([](const QUrl& url) {
        const QString address = url.toString();
        AppLogManager::shared().warn(
            QStringLiteral("desktop"),
            QStringLiteral("The browser could not be opened for ")
                + url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo));
        AlertDialog::Spec spec;
        spec.style = AlertDialog::Style::warning;
        spec.messageText = QStringLiteral("The browser could not be opened");
        spec.informativeText = QStringLiteral("Open this address in a browser yourself:");
        spec.hasTextField = true;
        spec.textFieldText = address;
        spec.buttons = {QStringLiteral("Copy Address"), QStringLiteral("Close")};
        AlertPresenter::shared().beginSheet(spec, QApplication::activeWindow(), [address](const AlertDialog::Result& result) {
            if (result.buttonIndex() == 0)
                copyPlainText(address);
        });
    });
}

}  // namespace corvallet
