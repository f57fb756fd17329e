#include "app/wiring/AppWiringUnopenedAddresses.h"

#include "log/AppLogManager.h"
#include "platform/desktop/Workspace.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/DesktopActions.h"

#include <QApplication>

namespace corvallet {

void wireUnopenedAddresses()
{
    DesktopWorkspace::setUnopenedHandler([](const QUrl& url, const QString& reason) {
        const QString address = url.toString();
        const QString why = reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QLatin1Char(')');
        AppLogManager::shared().warn(
            QStringLiteral("desktop"),
            QStringLiteral("The browser could not be opened for ")
                + url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo) + why);
        AlertDialog::Spec spec;
        spec.style = AlertDialog::Style::warning;
        spec.messageText = QStringLiteral("The browser could not be opened");
        spec.informativeText = (reason.isEmpty() ? QString() : QStringLiteral("It said: ") + reason + QStringLiteral("\n\n"))
                               + QStringLiteral("Open this address in a browser yourself:");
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
