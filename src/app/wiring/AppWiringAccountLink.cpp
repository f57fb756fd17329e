/*
 * Runs the account manager's device link once during wiring, then again on each tick of a
 * repeating timer parented to the context, every run as its own main-thread task.
 */
#include "app/wiring/AppWiringAccountLink.h"

#include "account/AccountManager.h"
#include "app/managers/AppManagers.h"
#include "foundation/Tasks.h"

#include <QPointer>
#include <QTimer>

#include <chrono>

namespace corvallet {

void wireAccountDeviceLink(AppManagers& managers, QObject* context)
{
    const QPointer<AccountManager> account(&managers.accountManager());
    const auto link = [account] {
        spawnOnMain([account]() -> QCoro::Task<void> {
            // The account is held weakly, so a tick that comes after the manager is gone ends
            // here.
            if (!account)
                co_return;
            QCoro::Task<void> linking = account->linkDevice();
            co_await linking;
        });
    };
    link();
    auto* timer = new QTimer(context);
    timer->setObjectName(QStringLiteral("accountDeviceLinkTimer"));
    timer->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(AccountManager::kDeviceLinkInterval));
    QObject::connect(timer, &QTimer::timeout, context, link);
    timer->start();
}

}  // namespace corvallet
