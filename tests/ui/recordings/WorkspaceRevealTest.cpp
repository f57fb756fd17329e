// "Show in Folder" reaches the desktop's file manager over the session bus:
// a FAKE org.freedesktop.FileManager1 service (this file's, recording what it
// is asked) on a private dbus-daemon started for this test.
#include "platform/desktop/Workspace.h"
#include "support/TestSupport.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QFile>
#include <QProcess>

#include <optional>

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

// Opening an address runs the desktop's opener and watches it: a browser
// that refuses at once (as Chromium does when run as root) is said with the
// opener's own last line, for the person to open the address themselves; an
// opener that succeeds says nothing. Each opener here is a script of the
// test's on PATH standing in for xdg-open.
TEST(WorkspaceOpen, ABrowserThatRefusesToStartIsSaidWithItsReason)
{
    struct Case {
        const char* script;
        bool told;
        const char* reason;
    };
    const Case cases[] = {
        {"echo 'Opening in existing browser session.'; echo 'Running as root without --no-sandbox is not supported.' >&2; "
         "exit 1",
         true, "Running as root without --no-sandbox is not supported."},
        {"exit 3", true, ""},
        {"exit 0", false, ""},
    };
    const QByteArray path = qgetenv("PATH");
    const QString bin = test::makeTempDir(QStringLiteral("opener"));
    qputenv("PATH", bin.toLocal8Bit() + ':' + path);
    for (const Case& c : cases) {
        QFile script(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QByteArray("#!/bin/sh\n") + c.script + "\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        std::optional<std::pair<QUrl, QString>> told;
        DesktopWorkspace::setUnopenedHandler([&told](const QUrl& url, const QString& reason) { told = {url, reason}; });
        const QUrl page(QStringLiteral("https://docs.example.org/recording"));
        DesktopWorkspace workspace;
        workspace.openURL(page);
        if (c.told) {
            ASSERT_TRUE(test::waitUntil([&] { return told.has_value(); })) << c.script;
            EXPECT_EQ(told->first, page);
            EXPECT_EQ(told->second, QString::fromUtf8(c.reason)) << c.script;
        } else {
            // Whenever the opener ends, nothing is said of it.
            test::processEvents(50);
            EXPECT_FALSE(told.has_value()) << c.script;
        }
    }
    DesktopWorkspace::setUnopenedHandler({});
    qputenv("PATH", path);
}

}  // namespace WorkspaceRevealTest_cpp

#include "WorkspaceRevealTest.moc"
