// The bottom status bar's pieces offscreen: the CPU readout on a manual
// scheduler, the disk strip reading on its own queue one reading at a time,
// the shortcuts raising their flags, the notices button; and the bar in the
// running application with the version and the drive figure.
#include "appstate/AppState.h"
#include "foundation/AppInfo.h"
#include "foundation/Clock.h"
#include "log/AlertCenter.h"
#include "support/TestSupport.h"
#include "ui/kit/Palette.h"
#include "ui/mainwindow/BottomBarShortcut.h"
#include "ui/mainwindow/ConnectivityPipCell.h"
#include "ui/mainwindow/ConnectivityStrip.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/CpuReadout.h"
#include "ui/mainwindow/NoticesButton.h"
#include "ui/notices/NoticeListView.h"
#include "../../app/WiredApp.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>
#include <QPointer>
#include <limits>
#include <QThread>
#include <memory>

namespace BottomStatusBarTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// The recorder idle: the strip adds its drive figures.
ConnectivityPips::Inputs idleDrive()
{
    ConnectivityPips::Inputs inputs;
    inputs.drive = ConnectivityPips::Drive{};
    return inputs;
}

TEST(CpuReadout, ReadsTheLoadEveryTwoSecondsWhileShownAndColoursIt)
{
    ManualScheduler scheduler;
    double load = 12;
    int reads = 0;
    CpuReadout readout(
        [&] {
            ++reads;
            return load;
        },
        &scheduler);
    EXPECT_EQ(readout.text(), QStringLiteral("CPU 12%"));
    readout.show();
    test::processEvents();
    load = 70;
    scheduler.advance(1900ms);
    EXPECT_EQ(readout.text(), QStringLiteral("CPU 12%"));
    scheduler.advance(100ms);
    EXPECT_EQ(readout.text(), QStringLiteral("CPU 70%"));
    EXPECT_EQ(readout.colour(), Palette::orange());
    load = 81.2;
    scheduler.advance(2s);
    EXPECT_EQ(readout.text(), QStringLiteral("CPU 81%"));
    EXPECT_EQ(readout.colour(), Palette::red());
    load = std::numeric_limits<double>::quiet_NaN();
    scheduler.advance(2s);
    EXPECT_EQ(readout.text(), QStringLiteral("CPU 0%"));
    EXPECT_EQ(readout.colour(), Palette::white62());

    // Hidden, it stops reading.
    readout.hide();
    test::processEvents();
    const int before = reads;
    scheduler.advance(10s);
    EXPECT_EQ(reads, before);
}

TEST(ConnectivityStrip, ReadsTheDiskOffTheMainThreadOneReadingAtATime)
{
    ManualScheduler scheduler;
    const Qt::HANDLE mainThread = QThread::currentThreadId();
    std::atomic<bool> readOnMain{false};
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    ConnectivityStrip strip(
        [&]() -> ConnectivityStrip::DiskRead {
            return [&] {
                ++started;
                readOnMain = QThread::currentThreadId() == mainThread;
                while (!release.load())  // a slow disk
                    QThread::msleep(1);
                return ConnectivityStrip::DiskReading{512'000'000'000, 3 * 3600 + 5 * 60};
            };
        },
        {}, &scheduler);
    strip.setLinks(idleDrive);
    // Released before the strip's queue is joined, whatever fails.
    const std::shared_ptr<void> releaser(nullptr, [&](void*) { release = true; });
    strip.show();
    // Nothing read yet: no drive figure rather than a guess.
    EXPECT_EQ(strip.pipCell(QStringLiteral("DISK")), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return started.load() == 1; }));
    // Further refreshes while the disk is slow start nothing.
    strip.refresh();
    scheduler.advance(15s);
    release = true;
    ASSERT_TRUE(test::waitUntil([&] { return strip.disk().has_value(); }));
    EXPECT_FALSE(readOnMain.load());
    EXPECT_EQ(started.load(), 1);
    ASSERT_NE(strip.pipCell(QStringLiteral("DISK")), nullptr);
    EXPECT_EQ(strip.pips().first().value, QString::fromUtf8("512 GB \u00B7 ~3.1h"));
    // The next tick reads again.
    scheduler.advance(5s);
    EXPECT_TRUE(test::waitUntil([&] { return started.load() == 2; }));
    // The strip would not wait for it at teardown, and the read points here.
    EXPECT_TRUE(test::waitUntil([&] { return !strip.isReadingDisk(); }));
}

// A disk that hangs does not hang the window's teardown: the strip goes with
// its reading still blocked, and the reading's figures, when they come at
// last, are dropped.
TEST(ConnectivityStrip, GoesWithoutWaitingForAReadingBlockedOnTheDisk)
{
    struct Disk {
        std::binary_semaphore entered{0};
        std::binary_semaphore answer{0};
        std::atomic<bool> returned{false};
    };
    const auto disk = std::make_shared<Disk>();
    auto strip = std::make_unique<ConnectivityStrip>(
        [disk]() -> ConnectivityStrip::DiskRead {
            return [disk] {
                disk->entered.release();
                // A hung share; a teardown that waited would come back only
                // after this gives up, with `returned` already set.
                (void)disk->answer.try_acquire_for(10s);
                disk->returned = true;
                return ConnectivityStrip::DiskReading{1'000'000'000, 60};
            };
        },
        ConnectivityStrip::MirrorRead{});
    ASSERT_TRUE(disk->entered.try_acquire_for(10s));
    ASSERT_TRUE(strip->isReadingDisk());
    const QPointer<ConnectivityStrip> watched(strip.get());
    strip.reset();
    EXPECT_FALSE(disk->returned.load());
    EXPECT_TRUE(watched.isNull());
    disk->answer.release();
    ASSERT_TRUE(test::waitUntil([&] { return disk->returned.load(); }));
    test::processEvents();  // the late figures find nothing to land on
}

// An unreadable folder reads "unavailable" (not 0 free bytes); the mirror
// joins the drive figure while it is on.
TEST(ConnectivityStrip, UnreadableDiskAndTheMirrorWhileItIsOn)
{
    std::optional<qint64> mirrorFree;
    std::optional<qint64> mainFree;
    ConnectivityStrip strip([&] { return [mainFree] { return ConnectivityStrip::DiskReading{mainFree, {}}; }; },
                            [&](std::function<void(std::optional<qint64>)> done) { done(mirrorFree); });
    strip.setLinks(idleDrive);
    ASSERT_TRUE(test::waitUntil([&] { return strip.disk().has_value(); }));
    ConnectivityPip disk = strip.pips().value(0);
    EXPECT_EQ(disk.id, QStringLiteral("DISK"));
    EXPECT_EQ(disk.value, QStringLiteral("unavailable"));
    EXPECT_TRUE(disk.warning);
    EXPECT_FALSE(disk.online);
    EXPECT_EQ(strip.pipCell(QStringLiteral("DISK"))->toolTip(),
              QStringLiteral("The recording folder can't be read. If it's on a drive, check it is connected."));

    mainFree = 2'000'000'000'000;
    mirrorFree = 1'230'000'000'000;
    strip.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return strip.mirrorFreeBytes().has_value() && strip.disk()->freeBytes; }));
    disk = strip.pips().value(0);
    EXPECT_EQ(disk.title, QString::fromUtf8("Disk \u00D72"));
    EXPECT_EQ(disk.value, QStringLiteral("1.23 TB"));
    EXPECT_TRUE(disk.help.endsWith(QString::fromUtf8(
        " \u00B7 main drive 2 TB free, mirror drive 1.23 TB free; the fuller one sets the limit")))
        << disk.help.toStdString();
    mirrorFree.reset();
    strip.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !strip.mirrorFreeBytes().has_value(); }));
    EXPECT_EQ(strip.pips().value(0).title, QStringLiteral("Disk"));
}

namespace {

AppNotice postedNotice(const char* title, AppNotice::Style style, bool warning = false, const char* message = "")
{
    AppNotice notice;
    notice.title = QString::fromUtf8(title);
    notice.message = QString::fromUtf8(message);
    notice.style = style;
    notice.isWarning = warning;
    return notice;
}

}  // namespace

// The button counts every open notice (banners, the card, the queued
// cards) in orange with the badged bell, else reads "Messages" in dim white.
TEST(NoticesButton, CountsEveryOpenNoticeInOrange)
{
    AlertCenter center;
    NoticesButton button(center);
    EXPECT_EQ(button.openCount(), 0);
    EXPECT_EQ(button.labelText(), QStringLiteral("Messages"));
    EXPECT_EQ(button.symbolName(), QStringLiteral("bell"));
    EXPECT_EQ(button.labelColor(), Palette::white62());
    EXPECT_EQ(button.toolTip(), QStringLiteral("Open points and recent messages"));

    const AppNotice banner = postedNotice("Banner", AppNotice::Style::banner);
    center.post(banner);
    EXPECT_EQ(button.labelText(), QStringLiteral("Messages 1"));
    EXPECT_EQ(button.symbolName(), QStringLiteral("bell.badge.fill"));
    EXPECT_EQ(button.labelColor(), Palette::orange());
    const AppNotice shown = postedNotice("Card one", AppNotice::Style::card);
    center.post(shown);
    center.post(postedNotice("Card two", AppNotice::Style::card));
    center.post(postedNotice("Card three", AppNotice::Style::card));
    EXPECT_EQ(button.openCount(), 4);
    EXPECT_EQ(button.labelText(), QStringLiteral("Messages 4"));
    center.dismiss(banner.id);
    center.dismiss(shown.id);
    EXPECT_EQ(button.labelText(), QStringLiteral("Messages 2"));
}

// The list: open points in the centre's order with their buttons, earlier
// messages latest first with their time and less the open ones; "OK" in a
// row closes that notice and moves it to "EARLIER"; "Clear" drops only the
// closed ones; the list redraws while it shows.
TEST(NoticesButton, TheListOfOpenPointsAndEarlierMessages)
{
    AlertCenter center;
    NoticesButton button(center);
    button.show();
    button.setShowList(true);
    ASSERT_TRUE(button.showsList());
    auto* list = qobject_cast<NoticeListView*>(button.list());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->openTitles().isEmpty());
    EXPECT_TRUE(list->earlierLines().isEmpty());
    EXPECT_EQ(list->clearButton(), nullptr);
    const auto texts = [&] {
        QStringList all;
        for (const QLabel* label : list->findChildren<QLabel*>())
            if (label->isVisibleTo(list))
                all.append(label->text());
        return all;
    };
    EXPECT_TRUE(texts().contains(QStringLiteral("Nothing is waiting for you.")));
    EXPECT_TRUE(texts().contains(QStringLiteral("No earlier messages this launch.")));

    const AppNotice old = postedNotice("Old news", AppNotice::Style::banner, true);
    center.post(old);
    center.dismiss(old.id);
    const AppNotice banner = postedNotice("Drive slow", AppNotice::Style::banner, false, "Writes lag behind.");
    center.post(banner);
    center.post(postedNotice("Card first", AppNotice::Style::card));
    center.post(postedNotice("Card queued", AppNotice::Style::card));
    test::processEvents();
    list = qobject_cast<NoticeListView*>(button.list());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->openTitles(), (QStringList{QStringLiteral("Drive slow"), QStringLiteral("Card first"),
                                               QStringLiteral("Card queued")}));
    ASSERT_EQ(list->earlierLines().size(), 1);
    EXPECT_EQ(list->earlierLines().first(),
              NoticeListView::timeText(center.history().last().date) + QStringLiteral(" Old news"));
    ASSERT_NE(list->clearButton(), nullptr);

    // "OK" on the banner's row closes it: it is listed under EARLIER, latest first.
    QPushButton* ok = nullptr;
    for (QWidget* row : list->findChildren<QWidget*>(QStringLiteral("openNotice")))
        if (row->findChild<QLabel*>() && row->findChildren<QLabel*>().first()->text() == QStringLiteral("Drive slow"))
            ok = row->findChild<QPushButton*>(QStringLiteral("OK"));
    ASSERT_NE(ok, nullptr);
    ok->click();
    test::processEvents();
    EXPECT_TRUE(center.banners().isEmpty());
    EXPECT_EQ(list->openTitles(), (QStringList{QStringLiteral("Card first"), QStringLiteral("Card queued")}));
    ASSERT_EQ(list->earlierLines().size(), 2);
    EXPECT_TRUE(list->earlierLines()[0].endsWith(QStringLiteral(" Drive slow")));
    EXPECT_TRUE(list->earlierLines()[1].endsWith(QStringLiteral(" Old news")));

    // Clear: the closed ones go, the open cards' records stay for later.
    list->clearButton()->click();
    test::processEvents();
    EXPECT_TRUE(list->earlierLines().isEmpty());
    EXPECT_EQ(list->clearButton(), nullptr);
    EXPECT_EQ(center.history().size(), 2);
    center.dismiss(center.card()->id);
    test::processEvents();
    ASSERT_EQ(list->earlierLines().size(), 1);
    EXPECT_TRUE(list->earlierLines()[0].endsWith(QStringLiteral(" Card first")));

    EXPECT_EQ(NoticeListView::timeText(QDateTime(QDate(2026, 12, 19), QTime(9, 5, 3))), QStringLiteral("09:05:03"));
    EXPECT_LE(list->height(), NoticeListView::maxHeight);
    button.setShowList(false);
    EXPECT_FALSE(button.showsList());
}

// More than fifty notices: EARLIER holds at most the fifty latest records,
// less the open ones, and the list scrolls within its height.
TEST(NoticesButton, EarlierHoldsAtMostTheFiftyLatest)
{
    AlertCenter center;
    for (int i = 0; i < 60; ++i) {
        const AppNotice notice = postedNotice("n", AppNotice::Style::banner);
        center.post(notice);
        if (i != 59)
            center.dismiss(notice.id);
    }
    const QList<NoticeRecord> earlier = NoticeListView::earlier(center);
    EXPECT_EQ(earlier.size(), 49);
    NoticeListView list(center);
    EXPECT_EQ(list.height(), NoticeListView::maxHeight);
}

TEST(BottomStatusBar, TheRunningApplicationShowsTheVersionADiskFigureAndTheShortcuts)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    ContentView& content = *app.window->contentView();
    AppState& state = app.managers->appState();
    state.setRecordingFolder(QUrl::fromLocalFile(app.folder));

    // In order: the two shortcuts, the notices button, the strip between two
    // spacers, the CPU figure, the version and the bar's overflow (hidden
    // while everything fits).
    QHBoxLayout& row = *content.bottomBarLayout();
    ASSERT_EQ(row.count(), 9);
    EXPECT_EQ(row.itemAt(8)->widget()->objectName(), QStringLiteral("bottomBarOverflow"));
    EXPECT_EQ(row.itemAt(0)->widget()->objectName(), QStringLiteral("showReadyShortcut"));
    EXPECT_EQ(row.itemAt(1)->widget()->objectName(), QStringLiteral("compareShortcut"));
    EXPECT_EQ(row.itemAt(2)->widget()->objectName(), QStringLiteral("noticesButton"));
    EXPECT_NE(row.itemAt(3)->spacerItem(), nullptr);
    EXPECT_EQ(row.itemAt(4)->widget()->objectName(), QStringLiteral("connectivityStrip"));
    EXPECT_NE(row.itemAt(5)->spacerItem(), nullptr);
    EXPECT_EQ(row.itemAt(6)->widget()->objectName(), QStringLiteral("cpuReadout"));
    auto* version = qobject_cast<QLabel*>(row.itemAt(7)->widget());
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^v\\d+\\.\\d+\\.\\d+$")).match(version->text()).hasMatch())
        << version->text().toStdString();
    EXPECT_EQ(version->text(), QStringLiteral("v") + AppInfo::version());
    EXPECT_EQ(version->toolTip(), QStringLiteral("Corvallet version"));

    auto* strip = content.findChild<ConnectivityStrip*>();
    ASSERT_NE(strip, nullptr);
    // The drive leads the strip, read off the main thread: the recording
    // folder's free space and the recording time it holds.
    strip->refresh();
    ASSERT_TRUE(test::waitUntil([&] { return strip->pipCell(QStringLiteral("DISK")) != nullptr; }));
    const ConnectivityPip disk = strip->pips().first();
    EXPECT_EQ(disk.id, QStringLiteral("DISK"));
    EXPECT_TRUE(disk.online);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+(\\.\\d+)? (bytes|KB|MB|GB|TB) \u00B7 ~\\d+(m|\\.\\dh)$"))
                    .match(disk.value)
                    .hasMatch())
        << disk.value.toStdString();
    EXPECT_TRUE(disk.help.startsWith(QStringLiteral("Free space on the recording drive: "))) << disk.help.toStdString();
    auto* cpu = content.findChild<CpuReadout*>();
    ASSERT_NE(cpu, nullptr);
    EXPECT_TRUE(cpu->text().startsWith(QStringLiteral("CPU ")));

    // The shortcuts only raise their flags: a second press keeps them up.
    auto* showReady = content.findChild<BottomBarShortcut*>(QStringLiteral("showReadyShortcut"));
    auto* compare = content.findChild<BottomBarShortcut*>(QStringLiteral("compareShortcut"));
    ASSERT_TRUE(showReady && compare);
    EXPECT_EQ(showReady->toolTip(), QStringLiteral("Open the show-ready pre-flight check"));
    showReady->click();
    EXPECT_TRUE(state.showPreflight());
    showReady->click();
    EXPECT_TRUE(state.showPreflight());
    compare->click();
    compare->click();
    EXPECT_TRUE(state.showCompare());
}

}  // namespace

}  // namespace BottomStatusBarTest_cpp
