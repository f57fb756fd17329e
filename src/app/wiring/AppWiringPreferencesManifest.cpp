/*
 * Builds the settings manifest as JSON on the calling thread, writes it on a worker queue and
 * returns to the main thread to reveal the file or log the failure. The menu item and direct
 * callers share that one path; the menu passes no callback.
 */
#include "app/wiring/AppWiringPreferencesManifest.h"

#include "app/menus/AppMenuBar.h"
#include "foundation/AppInfo.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "log/AppLog.h"
#include "platform/desktop/Workspace.h"
#include "preferences/PreferencesManifest.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QStandardPaths>

namespace corvallet {

namespace {

// Both the label and the key by which the installer finds an item it added earlier.
const QString kItem = QStringLiteral("Export Settings Manifest\u2026");

SerialQueue& manifestQueue()
{
    static SerialQueue queue(QStringLiteral("corvallet.preferences.manifest"));
    return queue;
}

}  // namespace

void exportPreferencesManifest(std::function<void(const QString& path)> done)
{
    // The JSON and the folder are settled before the queue takes over, so the worker handles
    // copies and reads no preferences.
    const QByteArray json = PreferencesManifest::build(AppInfo::version(), QDateTime::currentDateTimeUtc()).toJson();
    const QString folder = PreferencesManifest::outputFolder(
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), QDir::homePath());
    manifestQueue().async([json, folder, done] {
        const Expected<QString> written = PreferencesManifest::write(json, folder);
        // An empty path stands for failure from here on, for the log branch below as well as for
        // `done`.
        const QString path = written ? written.value() : QString();
        const QString failure = written ? QString() : written.error().message;
        runOnMain([path, failure, done] {
            if (path.isEmpty())
                applog::warn(QStringLiteral("preferences"), QStringLiteral("The settings manifest was not written: ") + failure);
            else
                Workspace::shared().revealFile(path);
            if (done)
                done(path);
        });
    });
}

void installPreferencesManifestMenuItem(AppMenuBar& menus)
{
    QMenu* dev = menus.menu(QStringLiteral("Dev"));
    // Without a Dev menu nothing is added, and a second call finds the item and leaves it alone.
    if (!dev || menus.action(QStringLiteral("Dev"), kItem))
        return;
    auto* item = dev->addAction(kItem);
    item->setObjectName(QStringLiteral("exportPreferencesManifest"));
    item->setToolTip(QStringLiteral("Export settings audit (JSON) to the Desktop"));
    item->setStatusTip(item->toolTip());
    QObject::connect(item, &QAction::triggered, dev, [] { exportPreferencesManifest(); });
}

}  // namespace corvallet
