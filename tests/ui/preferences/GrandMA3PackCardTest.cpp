// The macro pack card over the real installer: the shipped pack copied onto
// folders standing in for drives and into an onPC library in a temporary
// home, the drive menu following a mount table that changes, a failure on
// a drive that cannot be written, and the reveal of what was installed.

#include "foundation/Clock.h"
#include "foundation/DateByteText.h"
#include "macropack/GrandMA3Pack.h"
#include "platform/desktop/Workspace.h"
#include "support/TestSupport.h"
#include "ui/kit/Spinner.h"
#include "ui/preferences/GrandMA3PackCard.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace GrandMA3PackCardTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

class RecordingWorkspace final : public Workspace {
public:
    void revealFile(const QString& path) override { revealed.append(path); }
    void revealFiles(const QStringList& paths) override { revealed.append(paths); }
    void openURL(const QUrl&) override {}
    QStringList revealed;
};

struct PackRig {
    QString work = test::makeTempDir(QStringLiteral("gma3card"));
    QString home = work + QStringLiteral("/home");
    ManualScheduler scheduler;
    RecordingWorkspace workspace;
    std::mutex lock;
    QList<GrandMA3Pack::Drive> drives;
    QByteArray mounts = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
    std::atomic<int> listings{0};

    PackRig() { QDir().mkpath(home); }

    GrandMA3PackCard::Options options()
    {
        GrandMA3PackCard::Options o;
        o.listDrives = [this] {
            ++listings;
            const std::lock_guard<std::mutex> guard(lock);
            return drives;
        };
        const QString resources = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/corvallet"));
        const QString temp = work;
        o.install = [resources, temp](const QString& destination) {
            return GrandMA3Pack::install(destination, GrandMA3Pack::packArchivePath(resources), temp);
        };
        o.home = home;
        o.mountTable = [this] {
            const std::lock_guard<std::mutex> guard(lock);
            return mounts;
        };
        o.scheduler = &scheduler;
        o.workspace = &workspace;
        return o;
    }
};

QStringList menuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    return texts;
}

}  // namespace

TEST(GrandMA3PackCard, DriveRowsNameTheDriveAndItsFreeSpace)
{
    GrandMA3Pack::Drive drive{QStringLiteral("/media/sm/DESK"), QStringLiteral("DESK"), std::nullopt, true};
    EXPECT_EQ(GrandMA3PackCard::driveRowText(drive), QStringLiteral("DESK"));
    drive.freeBytes = 1'500'000'000;
    EXPECT_EQ(GrandMA3PackCard::driveRowText(drive), QStringLiteral("DESK   ") + fileByteCountText(1'500'000'000) + QStringLiteral(" free"));
    EXPECT_EQ(GrandMA3PackCard::successText({QStringLiteral("/media/sm/DESK/gma3_library"), 1}),
              QStringLiteral("Copied 1 files to /media/sm/DESK/gma3_library. Eject the drive, plug it into the desk and load "
                             "the library."));
}

// The menu: the no-drive line without drives; one item per drive, the
// removable one first as the installer orders them, refreshed when a mount
// comes or goes; choosing a drive installs the shipped pack there off the
// main thread, with the card disabled meanwhile; the result line and the
// reveal follow; a failure shows red and keeps the last good target.
TEST(GrandMA3PackCard, InstallsOntoTheChosenDriveAndFollowsMounts)
{
    PackRig rig;
    GrandMA3PackCard card(rig.options());
    QSignalSpy listed(&card, &GrandMA3PackCard::drivesChanged);
    card.show();
    ASSERT_TRUE(test::waitUntil([&] { return listed.count() >= 1; }));
    EXPECT_EQ(menuTexts(card.copyMenu()), (QStringList{QStringLiteral("No drive found. Plug in the USB drive for the desk."),
                                                       QStringLiteral("--"), QStringLiteral("Refresh the list")}));
    EXPECT_FALSE(card.onPCButton()->isVisible());
    EXPECT_FALSE(card.revealButton()->isVisible());
    EXPECT_FALSE(card.resultLabel()->isVisible());

    const QString desk = rig.work + QStringLiteral("/DESK");
    const QString fixed = rig.work + QStringLiteral("/Backup");
    QDir().mkpath(desk);
    QDir().mkpath(fixed);
    {
        const std::lock_guard<std::mutex> guard(rig.lock);
        rig.drives = {{desk, QStringLiteral("DESK"), 2'000'000'000, true}, {fixed, QStringLiteral("Backup"), std::nullopt, false}};
        rig.mounts += "2 1 8:17 / " + desk.toUtf8() + " rw - vfat /dev/sdb1 rw\n";
    }
    // The watcher reads the table on its next turn and the menu follows.
    const int before = listed.count();
    ASSERT_TRUE(test::waitUntil([&] {
        rig.scheduler.advance(2s);
        return listed.count() > before && card.drives().size() == 2;
    }));
    const QStringList items = menuTexts(card.copyMenu());
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0], GrandMA3PackCard::driveRowText(rig.drives[0]));
    EXPECT_EQ(items[1], QStringLiteral("Backup"));

    QSignalSpy finished(&card, &GrandMA3PackCard::installFinished);
    card.copyMenu()->actions().first()->trigger();
    EXPECT_TRUE(card.isInstalling());
    EXPECT_FALSE(card.copyMenuButton()->isEnabled());
    EXPECT_TRUE(card.spinner()->isVisible());
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_FALSE(card.isInstalling());
    EXPECT_TRUE(card.copyMenuButton()->isEnabled());
    EXPECT_FALSE(card.failed());
    const QString target = desk + QStringLiteral("/gma3_library");
    EXPECT_EQ(card.lastTarget(), std::optional<QString>(target));
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/macros/Corvallet Record.xml")));
    ASSERT_TRUE(card.message());
    EXPECT_TRUE(card.message()->startsWith(QStringLiteral("Copied "))) << card.message()->toStdString();
    EXPECT_TRUE(card.message()->contains(QStringLiteral(" files to ") + target + QStringLiteral(". Eject the drive")));
    EXPECT_TRUE(card.resultLabel()->isVisible());
    EXPECT_TRUE(card.revealButton()->isVisible());
    card.revealButton()->click();
    EXPECT_EQ(rig.workspace.revealed, QStringList{target});

    // A drive gone read-only in the meantime (a file where the library goes).
    QFile blocker(fixed + QStringLiteral("/gma3_library"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    card.runInstall(fixed);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(card.failed());
    EXPECT_EQ(card.message(), std::optional<QString>(GrandMA3Pack::errorDescription(GrandMA3Pack::PackError::notWritable,
                                                                                     QStringLiteral("Backup"))));
    EXPECT_EQ(card.lastTarget(), std::optional<QString>(target));
    EXPECT_TRUE(card.revealButton()->isVisible());

    // Ejected: the menu drops the drive.
    {
        const std::lock_guard<std::mutex> guard(rig.lock);
        rig.drives.removeFirst();
        rig.mounts = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
    }
    ASSERT_TRUE(test::waitUntil([&] {
        rig.scheduler.advance(2s);
        return card.drives().size() == 1;
    }));
    EXPECT_EQ(menuTexts(card.copyMenu()).first(), QStringLiteral("Backup"));
}

// The card says what the shipped pack holds: every macro by name, and no
// more than there are.
TEST(GrandMA3PackCard, TheCardSaysWhatTheShippedPackHolds)
{
    const QString resources = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/corvallet"));
    const QString work = test::makeTempDir(QStringLiteral("gma3describe"));
    const Expected<QString> library = GrandMA3Pack::unpackArchive(GrandMA3Pack::packArchivePath(resources), work);
    ASSERT_TRUE(library) << library.error().message.toStdString();
    const QStringList macros = QDir(*library + QStringLiteral("/macros")).entryList({QStringLiteral("*.xml")}, QDir::Files);
    ASSERT_EQ(macros.size(), 4);
    const QString said = GrandMA3PackCard::packDescription();
    EXPECT_TRUE(said.startsWith(QStringLiteral("Four desk macros"))) << said.toStdString();
    for (const QString& file : macros)
        EXPECT_TRUE(said.contains(QFileInfo(file).completeBaseName())) << file.toStdString();
    EXPECT_TRUE(QFileInfo::exists(*library + QStringLiteral("/README.txt")));
    EXPECT_FALSE(said.contains(QStringLiteral("plugin")));
    PackRig rig;
    GrandMA3PackCard card(rig.options());
    EXPECT_FALSE(card.findChildren<QLabel*>().isEmpty());
    bool shown = false;
    for (QLabel* label : card.findChildren<QLabel*>())
        shown = shown || label->text() == said;
    EXPECT_TRUE(shown);
}

// The page left and opened again while a copy runs: the fresh card shows the
// copy under way and offers no second one until it has ended.
TEST(GrandMA3PackCard, ACardMadeWhileACopyRunsShowsItUnderWay)
{
    PackRig rig;
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    GrandMA3PackCard::Options options = rig.options();
    const auto install = options.install;
    std::atomic<bool> started{false};
    options.install = [&, install](const QString& destination) {
        started = true;
        const std::lock_guard<std::mutex> wait(gate);
        return install(destination);
    };
    auto first = std::make_unique<GrandMA3PackCard>(options);
    first->runInstall(rig.work + QStringLiteral("/DESK"));
    ASSERT_TRUE(test::waitUntil([&] { return started.load(); }));
    first.reset();  // the page is left

    GrandMA3PackCard second(rig.options());
    second.show();
    EXPECT_TRUE(GrandMA3PackCard::copyUnderWay());
    EXPECT_FALSE(second.copyMenuButton()->isEnabled());
    EXPECT_TRUE(second.spinner()->isVisible());
    second.runInstall(rig.work + QStringLiteral("/DESK"));
    EXPECT_FALSE(second.isInstalling());

    held.unlock();
    ASSERT_TRUE(test::waitUntil([&] { return !GrandMA3PackCard::copyUnderWay(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(second.copyMenuButton()->isEnabled());
    EXPECT_FALSE(second.spinner()->isVisible());
    EXPECT_TRUE(QFile::exists(rig.work + QStringLiteral("/DESK/gma3_library/macros/Corvallet Record.xml")));
}

// The onPC button shows once grandMA3 onPC is set up in the home folder and
// installs the pack into its user library.
TEST(GrandMA3PackCard, InstallsIntoTheOnPCLibrary)
{
    PackRig rig;
    GrandMA3PackCard card(rig.options());
    QSignalSpy listed(&card, &GrandMA3PackCard::drivesChanged);
    card.show();
    ASSERT_TRUE(test::waitUntil([&] { return listed.count() >= 1; }));
    EXPECT_FALSE(card.onPCButton()->isVisible());
    QDir().mkpath(rig.home + QStringLiteral("/MALightingTechnology"));
    card.refreshDrives();
    ASSERT_TRUE(test::waitUntil([&] { return card.onPCButton()->isVisible(); }));
    QSignalSpy finished(&card, &GrandMA3PackCard::installFinished);
    card.onPCButton()->click();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_FALSE(card.failed()) << card.message().value_or(QString()).toStdString();
    EXPECT_EQ(card.lastTarget(), std::optional<QString>(GrandMA3Pack::onPCLibrary(rig.home)));
    EXPECT_TRUE(QFile::exists(GrandMA3Pack::onPCLibrary(rig.home) + QStringLiteral("/macros/Corvallet Stop.xml")));
}

}  // namespace GrandMA3PackCardTest_cpp
