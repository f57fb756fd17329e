// "Show in Folder" reaches the desktop's file manager over the session bus:
// a FAKE org.freedesktop.FileManager1 service (this file's, recording what it
// is asked) on a private dbus-daemon started for this test.
#include "platform/desktop/Workspace.h"
#include "support/TestSupport.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QProcess>

#include <gtest/gtest.h>

namespace WorkspaceRevealTest_cpp {

using namespace corvallet;

namespace {

// A stand-in file manager: records the items it was asked to show.
class FakeFileManager1 : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;
    QString startup;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        shown += uris;
        startup = startupId;
    }
};

}  // namespace

TEST(WorkspaceReveal, AsksTheFileManagerToShowTheFile)
{
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!daemon.waitForStarted(5000))
        CORVALLET_MISSING() << "no dbus-daemon";
    ASSERT_TRUE(daemon.waitForReadyRead(5000));
    const QByteArray address = daemon.readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());
    // The application's session bus is this private one (first use in this process).
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());

    FakeFileManager1 manager;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    DesktopWorkspace workspace;
    workspace.revealFile(QStringLiteral("/srv/shows/Hamlet clip.mov"));
    ASSERT_TRUE(test::waitUntil([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown, QStringList{QStringLiteral("file:///srv/shows/Hamlet%20clip.mov")});
    EXPECT_EQ(manager.startup, QString());

    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDBusConnection::disconnectFromBus(bus.name());
    daemon.kill();
    daemon.waitForFinished(5000);
}

}  // namespace WorkspaceRevealTest_cpp

#include "WorkspaceRevealTest.moc"
