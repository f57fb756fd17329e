/*
 * Checks over a private D-Bus daemon how files are revealed in the desktop's file manager, once
 * with a fake one on the bus and once with none. In the first test a real report batch is written
 * and its reveal button sends the paths through DesktopWorkspace to the fake, which records them.
 * The second calls DesktopWorkspace directly and expects the containing folder to be handed to the
 * fallback. Calls and replies travel through the event loop, so results are waited for.
 */
#include "support/PrivateDBus.h"
#include "support/TestSupport.h"
#include "platform/desktop/Workspace.h"
#include "ui/exportsheets/GenerateReportsSheet.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedFilePanels.h"

#include <QDBusConnection>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace FileManagerRevealTest_cpp {

using namespace corvallet;

namespace {

// A FAKE file manager: answers org.freedesktop.FileManager1.ShowItems on a
// private bus and remembers what it was asked to show.
class FakeFileManager1 : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // One entry for each call, so a batch sent as several calls would not pass for a single
    // selection.
    QList<QStringList> shown;

public slots:
    // Qt exports the slot under its own name and derives the D-Bus signature from its parameters.
    // Renaming it or dropping the unused startup id would leave the caller without a matching
    // method.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown.append(uris);
    }
};

}  // namespace

TEST(FileManagerRevealPeer, TheReportsBatchIsShownSelectedByTheFileManager)
{
    test::PrivateDBus bus;
    if (bus.address().isEmpty())
        CORVALLET_MISSING() << "dbus-daemon is not available";
    FakeFileManager1 fake;
    // Fake and client have separate named connections, so the request really crosses the bus
    // although both live in this process.
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-filemanager"));
    // The object is registered before the service name, so whoever sees the name finds something
    // to call.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("reveal-client"));

    const QString folder = test::makeTempDir(QStringLiteral("reveal-batch"));
    auto panels = std::make_shared<ScriptedFilePanels>();
    FilePanels::setShared(panels);
    ReportBatchInputs inputs;
    inputs.showName = QStringLiteral("Hamlet");
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = QStringLiteral("Late");
    inputs.notes = {note};
    GenerateReportsSheet::Links links;
    // The connection is captured by value; it is a light handle to the same link.
    links.reveal = [client](const QStringList& paths) { DesktopWorkspace::showItems(paths, client); };
    GenerateReportsSheet sheet(inputs, links);
    panels->answerOpen(QStringList{folder});
    sheet.chooseButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.step() == GenerateReportsSheet::Step::done; }, 20000));
    sheet.revealButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fake.shown.isEmpty(); }, 10000));
    // The interface takes URIs, not plain paths. One note is enough for two reports, and they are
    // listed in report order.
    EXPECT_EQ(fake.shown[0], (QStringList{QUrl::fromLocalFile(folder + QStringLiteral("/Hamlet_report.pdf")).toString(),
                                          QUrl::fromLocalFile(folder + QStringLiteral("/Hamlet_cues.csv")).toString()}));
    FilePanels::setShared(nullptr);
    QDBusConnection::disconnectFromBus(QStringLiteral("reveal-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-filemanager"));
}

TEST(FileManagerRevealPeer, WithoutAFileManagerTheFolderOpens)
{
    test::PrivateDBus bus;
    if (bus.address().isEmpty())
        CORVALLET_MISSING() << "dbus-daemon is not available";
    // Nothing claims the file manager's name on this bus, so the request has no receiver and the
    // fallback has to run.
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("reveal-alone"));
    const QString folder = test::makeTempDir(QStringLiteral("reveal-alone"));
    QString opened;
    // The clip is never created; only its path is needed to find the folder.
    DesktopWorkspace::showItems({folder + QStringLiteral("/clip.mp4")}, client, [&](const QString& f) { opened = f; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 10000));
    EXPECT_EQ(opened, folder);
    QDBusConnection::disconnectFromBus(QStringLiteral("reveal-alone"));
}

}  // namespace FileManagerRevealTest_cpp

#include "FileManagerRevealTest.moc"
