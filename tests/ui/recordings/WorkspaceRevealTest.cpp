// "Show in Folder" reaches the desktop's file manager over the session bus:
// a FAKE org.freedesktop.FileManager1 service (this file's, recording what it
// is asked) on a private dbus-daemon started for this test.
#include "foundation/ChildSpawner.h"
#include "platform/desktop/WatchedBrowserOpener.h"
#include "platform/desktop/Workspace.h"
#include "support/FatDrive.h"
#include "support/TestSupport.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <optional>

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

// A browser of the test's: records the addresses handed to it.
class OpenedPages : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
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

// The desktop's opener watched: a browser that refuses at once (as Chromium
// does when run as root) is said with the opener's own last line, for the
// person to open the address themselves; an opener that cannot start is said
// too; one that succeeds says nothing. Each opener is a script of the test's.
TEST(WatchedBrowserOpener, ABrowserThatRefusesToStartIsSaidWithItsReason)
{
    struct Case {
        const char* script;  // none: no such program
        bool told;
        const char* reason;
    };
    const Case cases[] = {
        {"echo 'Opening in existing browser session.'; echo 'Running as root without --no-sandbox is not supported.' >&2; "
         "exit 1",
         true, "Running as root without --no-sandbox is not supported."},
        {"exit 3", true, "the browser did not start (exit status 3)"},
        {"touch \"$0.ended\"; exit 0", false, ""},
        {nullptr, true, "could not be started"},
    };
    const QString bin = test::makeTempDir(QStringLiteral("opener"));
    for (const Case& c : cases) {
        const QString opener = bin + QStringLiteral("/opener");
        const char* what = c.script ? c.script : "no opener";
        QFile::remove(opener);
        QFile::remove(opener + QStringLiteral(".ended"));
        if (c.script) {
            QFile script(opener);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
            script.write(QByteArray("#!/bin/sh\n") + c.script + "\n");
            script.close();
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        std::optional<std::pair<QUrl, QString>> told;
        DesktopWorkspace::setUnopenedHandler([&told](const QUrl& url, const QString& reason) { told = {url, reason}; });
        const QUrl page(QStringLiteral("https://docs.example.org/recording"));
        WatchedBrowserOpener::openWatched(page, opener);
        if (c.told) {
            ASSERT_TRUE(test::waitUntil([&] { return told.has_value(); })) << what;
            EXPECT_EQ(told->first, page);
            EXPECT_TRUE(told->second.contains(QString::fromUtf8(c.reason))) << qPrintable(told->second);
        } else {
            // Once the opener has ended, nothing is said of it.
            ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(opener + QStringLiteral(".ended")); })) << what;
            test::processEvents(50);
            EXPECT_FALSE(told.has_value()) << what;
        }
    }
    DesktopWorkspace::setUnopenedHandler({});
}

// The watched opener is QDesktopServices' handler for web addresses from the
// process' start: a handler registered after it receives them instead, and
// on a platform that has no opener of its own the address is said as not
// opened.
TEST(WatchedBrowserOpener, AddressesGoThroughTheDesktopServicesHandlers)
{
    std::optional<std::pair<QUrl, QString>> told;
    DesktopWorkspace::setUnopenedHandler([&told](const QUrl& url, const QString& reason) { told = {url, reason}; });
    DesktopWorkspace workspace;
    if (!WatchedBrowserOpener::desktopOpensWithXdgOpen()) {
        workspace.openURL(QUrl(QStringLiteral("https://docs.example.org/a")));
        ASSERT_TRUE(told.has_value());
        EXPECT_EQ(told->second, QStringLiteral("no browser could be started on this computer"));
    }
    told.reset();
    OpenedPages pages;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &pages, "open");
    workspace.openURL(QUrl(QStringLiteral("https://docs.example.org/b")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(pages.opened, QList<QUrl>{QUrl(QStringLiteral("https://docs.example.org/b"))});
    EXPECT_FALSE(told.has_value());
    DesktopWorkspace::setUnopenedHandler({});
}

// The watched opener starts from the child spawner: while a folder this
// process holds a file of hangs, opening an address returns at once, the
// event loop keeps turning, and an opener that fails is still said.
TEST(WatchedBrowserOpener, AnAddressOpensWhileAFolderHoldingAnOpenFileHangs)
{
    CORVALLET_RUN_ON_FAT_DRIVE(32);
    ChildSpawner::startAtLaunch();
    ASSERT_TRUE(ChildSpawner::running());
    const QString opener = test::makeTempDir(QStringLiteral("opener")) + QStringLiteral("/opener");
    QFile script(opener);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\necho 'This browser cannot run as root.' >&2\nexit 1\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    std::optional<std::pair<QUrl, QString>> told;
    DesktopWorkspace::setUnopenedHandler([&told](const QUrl& url, const QString& reason) { told = {url, reason}; });
    const QUrl page(QStringLiteral("https://docs.example.org/hung"));

    test::HungFatDrive drive;
    ASSERT_TRUE(drive.hang());
    EXPECT_TRUE(drive.returnsWhileHung([&] { WatchedBrowserOpener::openWatched(page, opener); }))
        << "the open waited for the hung folder";
    ASSERT_TRUE(test::waitUntil([&] { return told.has_value(); }, std::chrono::seconds(120)));
    EXPECT_EQ(told->first, page);
    EXPECT_EQ(told->second, QStringLiteral("This browser cannot run as root."));
    DesktopWorkspace::setUnopenedHandler({});
}

}  // namespace WorkspaceRevealTest_cpp

#include "WorkspaceRevealTest.moc"
