// The "Schedule" tab over a real schedule runner and application state in a
// temporary settings store: the enable switch and the mode keep every value,
// day chips and record windows write through and are stored, the project
// label, the dated sessions' rows, and the season CSV flows through scripted
// file panels (round trip, line endings, quoting, encodings, empty and bad
// files, a FIFO, a huge file, an export that cannot be written); a schedule
// saved by the tab is read back by a fresh runner.
#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/DialogTracker.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "project/ScheduledRecordingManager.h"
#include "recording/PowerAssertions.h"
#include "support/TestSupport.h"
#include "ui/kit/ScriptedAlertPresenter.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/sessions/DatedScheduleSections.h"
#include "ui/sessions/HourMinutePicker.h"
#include "ui/sessions/SchedulePreferencesTab.h"
#include "ui/sessions/ScheduleFileWork.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>

#include <sys/stat.h>

namespace SchedulePreferencesTabTest_cpp {

using namespace corvallet;

namespace {

class NoPowerAssertions final : public PowerAssertions {
public:
    std::uint32_t create(Kind, const QString&) override { return ++m_next; }
    void release(std::uint32_t) override {}

private:
    std::uint32_t m_next = 0;
};

struct TabWorld {
    QString folder = test::makeTempDir(QStringLiteral("schedule-tab"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    SerialQueue disk{QStringLiteral("test.schedule.tab.disk")};
    NoPowerAssertions power;
    std::unique_ptr<ScheduledRecordingManager> runner = makeRunner();
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    std::unique_ptr<SchedulePreferencesTab> tab;

    TabWorld()
    {
        FilePanels::setShared(panels);
        AlertPresenter::setShared(alerts);
        tab = std::make_unique<SchedulePreferencesTab>(*runner, state, defaults);
        tab->resize(800, 900);
        tab->show();
    }
    ~TabWorld()
    {
        tab.reset();
        runner.reset();
        disk.sync([] {});
        FilePanels::setShared(nullptr);
        AlertPresenter::setShared(nullptr);
    }

    std::unique_ptr<ScheduledRecordingManager> makeRunner()
    {
        ScheduledRecordingManager::Options options;
        options.defaults = &defaults;
        options.mainScheduler = &scheduler;
        options.diskQueue = &disk;
        options.freeBytes = [](const QString&) { return qint64(1'000'000'000'000); };
        options.fileExists = [](const QString&) { return true; };
        options.powerAssertions = &power;
        return std::make_unique<ScheduledRecordingManager>(options);
    }

    RecordingSchedule stored() const
    {
        const auto bytes = defaults.dataValue(ScheduledRecordingManager::scheduleKey);
        if (!bytes)
            return {};
        return *RecordingSchedule::fromJson(QJsonDocument::fromJson(*bytes).object());
    }

    void settle() { test::processEvents(); }

    DatedScheduleSections* dated()
    {
        settle();
        return tab->datedSections();
    }

    // Imports `bytes` as a file through the scripted open panel and waits for
    // the flow to end.
    bool importBytes(const QByteArray& bytes, const QString& name = QStringLiteral("season.csv"))
    {
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        file.close();
        return importPath(path);
    }
    bool importPath(const QString& path)
    {
        panels->answerOpen(QStringList{path});
        QSignalSpy done(dated(), &DatedScheduleSections::fileWorkFinished);
        dated()->importButton()->click();
        return test::waitUntil([&] { return done.count() == 1; });
    }
};

void enableDates(TabWorld& world)
{
    world.tab->enableSwitch()->click();
    world.settle();
    world.tab->commit([](RecordingSchedule& s) { s.mode = ScheduleMode::dates; });
    world.settle();
}

}  // namespace

TEST(SchedulePreferencesTab, TheSwitchAndTheModeHideSectionsButKeepEveryValueAndStoreEachEdit)
{
    TabWorld world;
    EXPECT_FALSE(world.tab->modePicker()->isVisibleTo(world.tab.get()));
    world.tab->enableSwitch()->click();
    world.settle();
    EXPECT_TRUE(world.runner->schedule().enabled);
    EXPECT_TRUE(world.stored().enabled);
    EXPECT_TRUE(world.tab->modePicker()->isVisibleTo(world.tab.get()));
    EXPECT_TRUE(world.tab->weeklySections()->isVisibleTo(world.tab.get()));
    EXPECT_EQ(world.tab->modeFooter()->text(),
              QStringLiteral("A repeating weekly pattern, same times, same session type, every chosen weekday."));

    // Days: Monday to Friday by default; Sunday on, Monday off, Monday twice.
    world.tab->dayChips()[0]->click();
    world.tab->dayChips()[1]->click();
    world.settle();
    EXPECT_EQ(world.stored().weekdays, (std::set<qint64>{1, 3, 4, 5, 6}));
    world.tab->dayChips()[1]->click();
    world.settle();
    EXPECT_EQ(world.stored().weekdays, (std::set<qint64>{1, 2, 3, 4, 5, 6}));

    // Windows: one (no remove, "Add Time Slot"), add to four (no add).
    EXPECT_EQ(world.tab->windowsHeader()->text(), QStringLiteral("Record Windows (1/4)"));
    EXPECT_FALSE(world.tab->windowRows()[0]->findChild<QPushButton*>(QStringLiteral("removeSlot"))->isVisibleTo(world.tab.get()));
    for (int i = 0; i < 3; ++i) {
        world.tab->addSlotButton()->click();
        world.settle();
    }
    EXPECT_EQ(world.tab->windowsHeader()->text(), QStringLiteral("Record Windows (4/4)"));
    EXPECT_FALSE(world.tab->addSlotButton()->isVisibleTo(world.tab.get()));
    ASSERT_EQ(world.stored().timeSlots.size(), 4);
    EXPECT_EQ(world.stored().timeSlots[3].startHour, 14);
    EXPECT_EQ(world.stored().timeSlots[3].stopHour, 17);

    // Editing slot 2's start to 22:00 and its stop to 06:00 is stored as given.
    auto* start = world.tab->windowRows()[1]->findChild<HourMinutePicker*>(QStringLiteral("slotStart"));
    auto* stop = world.tab->windowRows()[1]->findChild<HourMinutePicker*>(QStringLiteral("slotStop"));
    start->hourMenu()->setCurrentIndex(22);
    emit start->hourMenu()->activated(22);
    stop->hourMenu()->setCurrentIndex(6);
    emit stop->hourMenu()->activated(6);
    world.settle();
    EXPECT_EQ(world.stored().timeSlots[1].startHour, 22);
    EXPECT_EQ(world.stored().timeSlots[1].stopHour, 6);
    // Removing the second of four leaves the first, third and fourth.
    const QList<TimeSlot> before = world.stored().timeSlots;
    world.tab->windowRows()[1]->findChild<QPushButton*>(QStringLiteral("removeSlot"))->click();
    world.settle();
    EXPECT_EQ(world.stored().timeSlots, (QList<TimeSlot>{before[0], before[2], before[3]}));
    EXPECT_EQ(world.tab->windowRows().size(), 3);

    // Calendar Dates swaps the sections; switching back shows them unchanged.
    world.tab->commit([](RecordingSchedule& s) { s.mode = ScheduleMode::dates; });
    world.settle();
    EXPECT_FALSE(world.tab->weeklySections()->isVisibleTo(world.tab.get()));
    ASSERT_NE(world.tab->datedSections(), nullptr);
    EXPECT_TRUE(world.tab->modeFooter()->text().startsWith(QStringLiteral("A list of calendar dates.")));
    world.tab->commit([](RecordingSchedule& s) { s.mode = ScheduleMode::weekly; });
    world.settle();
    EXPECT_EQ(world.tab->datedSections(), nullptr);
    EXPECT_EQ(world.tab->windowRows().size(), 3);

    // Off hides everything but the switch; on again shows the same schedule.
    const RecordingSchedule kept = world.runner->schedule();
    world.tab->enableSwitch()->click();
    world.settle();
    EXPECT_FALSE(world.tab->modePicker()->isVisibleTo(world.tab.get()));
    world.tab->enableSwitch()->click();
    world.settle();
    RecordingSchedule again = world.runner->schedule();
    EXPECT_EQ(again.timeSlots, kept.timeSlots);
    EXPECT_EQ(again.weekdays, kept.weekdays);

    // A fresh runner reads the stored schedule back.
    world.tab.reset();
    auto fresh = world.makeRunner();
    EXPECT_EQ(fresh->schedule(), world.runner->schedule());
}

TEST(SchedulePreferencesTab, ProjectLabelFolderEstimateAndNextStart)
{
    TabWorld world;
    world.tab->enableSwitch()->click();
    world.settle();
    EXPECT_EQ(world.tab->projectLabel()->text(), QStringLiteral("Stay in the open project"));
    EXPECT_FALSE(world.tab->clearProjectButton()->isVisibleTo(world.tab.get()));

    // A project that is not there turns red with its tooltip once the queue answers.
    world.panels->answerOpen(QStringList{world.folder + QStringLiteral("/gone/Hamlet.qvshow")});
    world.tab->findChild<QPushButton*>(QStringLiteral("chooseScheduleProject"))->click();
    world.settle();
    EXPECT_EQ(world.stored().projectPath, world.folder + QStringLiteral("/gone/Hamlet.qvshow"));
    EXPECT_EQ(world.tab->projectLabel()->text(), QStringLiteral("Hamlet.qvshow"));
    ASSERT_TRUE(test::waitUntil([&] {
        world.settle();
        return world.tab->projectLabel()->toolTip().startsWith(QStringLiteral("This project file isn't there."));
    }));
    world.tab->clearProjectButton()->click();
    world.settle();
    EXPECT_EQ(world.stored().projectPath, QString());
    EXPECT_EQ(world.tab->projectLabel()->text(), QStringLiteral("Stay in the open project"));
    // Spaces only: the open project, and Clear is offered.
    world.tab->commit([](RecordingSchedule& s) { s.projectPath = QStringLiteral("   "); });
    world.settle();
    EXPECT_EQ(world.tab->projectLabel()->text(), QStringLiteral("Stay in the open project"));
    EXPECT_TRUE(world.tab->clearProjectButton()->isVisibleTo(world.tab.get()));

    // The report folder: a cancelled panel changes nothing, a chosen one shows.
    const QString before = world.tab->folderLabel()->text();
    world.panels->answerOpen(std::nullopt);
    world.tab->findChild<QPushButton*>(QStringLiteral("chooseReportFolder"))->click();
    world.settle();
    EXPECT_EQ(world.tab->folderLabel()->text(), before);
    world.panels->answerOpen(QStringList{world.folder});
    world.tab->findChild<QPushButton*>(QStringLiteral("chooseReportFolder"))->click();
    world.settle();
    EXPECT_EQ(world.tab->folderLabel()->text(), world.folder);

    // The estimate follows the codec; no chosen day: no section.
    world.state.setVideoCodec(VideoCodec::proResLT);
    world.settle();
    ASSERT_TRUE(world.tab->storageSection()->isVisibleTo(world.tab.get()));
    const QString proRes = world.tab->storageLabel()->text();
    world.state.setVideoCodec(VideoCodec::h264);
    world.settle();
    EXPECT_NE(world.tab->storageLabel()->text(), proRes);
    world.tab->commit([](RecordingSchedule& s) { s.weekdays.clear(); });
    world.settle();
    EXPECT_FALSE(world.tab->storageSection()->isVisibleTo(world.tab.get()));
    world.tab->commit([](RecordingSchedule& s) { s.weekdays = {1, 2, 3, 4, 5, 6, 7}; });
    world.settle();
    EXPECT_TRUE(world.tab->nextRunSection()->isVisibleTo(world.tab.get()));
    EXPECT_TRUE(world.tab->nextRunLabel()->text().startsWith(QStringLiteral("Next: ")));
    // No dated session ahead: no next start.
    world.tab->commit([](RecordingSchedule& s) { s.mode = ScheduleMode::dates; });
    world.settle();
    EXPECT_FALSE(world.tab->nextRunSection()->isVisibleTo(world.tab.get()));
}

TEST(DatedScheduleSections, AddEditReorderRemoveAndTheRowFields)
{
    TabWorld world;
    enableDates(world);
    DatedScheduleSections* dated = world.dated();
    ASSERT_NE(dated, nullptr);
    EXPECT_EQ(dated->headerLabel()->text(), QStringLiteral("Season (0 sessions)"));
    EXPECT_FALSE(dated->exportButton()->isEnabled());
    EXPECT_FALSE(dated->clearAllButton()->isVisibleTo(world.tab.get()));

    dated->addButton()->click();
    world.settle();
    EXPECT_EQ(dated->headerLabel()->text(), QStringLiteral("Season (1 session)"));
    ASSERT_EQ(dated->rows().size(), 1);
    const ScheduledSession added = world.stored().sessions.first();
    EXPECT_EQ(added.startHour, 19);
    EXPECT_EQ(added.startMinute, 30);
    EXPECT_EQ(added.sessionType, SessionType::show);
    EXPECT_EQ(added.date.toLocalTime().date(), QDate::currentDate());
    EXPECT_TRUE(dated->exportButton()->isEnabled());
    EXPECT_TRUE(dated->clearAllButton()->isVisibleTo(world.tab.get()));

    DatedScheduleSections::SessionRow* row = dated->rows().first();
    // Typing writes through at every keystroke; "12b" stores 12, spaces no type.
    QTest::keyClicks(row->numberField(), QStringLiteral("12b"));
    QTest::keyClicks(row->customTypeField(), QStringLiteral("   "));
    world.settle();
    EXPECT_EQ(world.stored().sessions.first().sessionNumber, 12);
    EXPECT_FALSE(world.stored().sessions.first().customType.has_value());
    EXPECT_EQ(row->typeMenu()->toolTip(), QStringLiteral("Built-in session type."));
    row->customTypeField()->clear();
    QTest::keyClicks(row->customTypeField(), QStringLiteral(" Sitzprobe "));
    world.settle();
    EXPECT_EQ(world.stored().sessions.first().customType, QStringLiteral(" Sitzprobe "));
    // Choosing Dress Rehearsal remembers that the name behaves as one.
    const int dress = row->typeMenu()->findData(static_cast<int>(SessionType::dressRehearsal));
    row->typeMenu()->setCurrentIndex(dress);
    emit row->typeMenu()->activated(dress);
    world.settle();
    EXPECT_EQ(world.stored().sessions.first().sessionType, SessionType::dressRehearsal);
    EXPECT_EQ(customTypeBehaviour(QStringLiteral(" Sitzprobe "), world.defaults), SessionType::dressRehearsal);

    // A second session earlier the same day sorts first; rows are kept by id.
    dated->addButton()->click();
    world.settle();
    const QUuid second = world.stored().sessions.last().id;
    DatedScheduleSections::SessionRow* secondRow = dated->rows().last();
    EXPECT_EQ(secondRow->sessionID(), second);
    emit secondRow->startPicker()->hourPicked(10);
    world.settle();
    EXPECT_EQ(dated->rows().first(), secondRow);
    EXPECT_EQ(dated->rows().last(), row);

    // The layout menu: "Keep current layout" then the presets; an unknown name selects nothing.
    EXPECT_EQ(row->layoutMenu()->itemText(0), QStringLiteral("Keep current layout"));
    dated->editSession(second, [](ScheduledSession& s) { s.layoutName = QStringLiteral("No Such Layout"); });
    world.settle();
    EXPECT_EQ(secondRow->layoutMenu()->currentIndex(), -1);
    EXPECT_EQ(world.stored().sessions.last().layoutName, QStringLiteral("No Such Layout"));

    // Remove, then Clear All.
    secondRow->removeButton()->click();
    world.settle();
    EXPECT_EQ(dated->rows().size(), 1);
    dated->clearAllButton()->click();
    world.settle();
    EXPECT_TRUE(world.stored().sessions.isEmpty());
    EXPECT_FALSE(dated->exportButton()->isEnabled());
    // Edits of a session that is gone change nothing.
    dated->editSession(second, [](ScheduledSession& s) { s.showName = QStringLiteral("x"); });
    EXPECT_TRUE(world.runner->schedule().sessions.isEmpty());
}

// A row's controls write their own session only, found by its id each
// time: every change (also one to the value already held) replaces the
// schedule once and stores it; typing stores at every keystroke.
TEST(DatedScheduleSections, EveryEditOfARowStoresTheScheduleOnceAndOnlyItsSession)
{
    TabWorld world;
    enableDates(world);
    DatedScheduleSections* dated = world.dated();
    ASSERT_NE(dated, nullptr);
    for (int i = 0; i < 3; ++i) {
        dated->addButton()->click();
        world.settle();
    }
    ASSERT_EQ(dated->rows().size(), 3);
    const QList<ScheduledSession> before = world.stored().sessions;
    DatedScheduleSections::SessionRow* middle = dated->rows().at(1);
    const QUuid id = middle->sessionID();
    QSignalSpy published(world.runner.get(), &ScheduledRecordingManager::scheduleChanged);

    emit middle->stopPicker()->hourPicked(23);
    EXPECT_EQ(published.count(), 1);
    world.settle();
    for (const ScheduledSession& session : world.stored().sessions) {
        const auto earlier = std::find_if(before.begin(), before.end(), [&](const auto& s) { return s.id == session.id; });
        ASSERT_NE(earlier, before.end());
        EXPECT_EQ(session.stopHour, session.id == id ? 23 : earlier->stopHour);
    }
    // The value it already has: stored all the same.
    emit middle->stopPicker()->hourPicked(23);
    EXPECT_EQ(published.count(), 2);

    published.clear();
    QTest::keyClicks(middle->showNameField(), QStringLiteral("Hamlet"));
    EXPECT_EQ(published.count(), 6);
    world.settle();
    for (const ScheduledSession& session : world.stored().sessions)
        EXPECT_EQ(session.showName, session.id == id ? QStringLiteral("Hamlet") : QString());
}

TEST(DatedScheduleSections, SeasonCSVRoundTripLineEndingsAndQuoting)
{
    TabWorld world;
    enableDates(world);
    // CRLF, a lone CR and a quoted comma and quote.
    const QByteArray csv = "date,start,stop,show,type,number,layout,project\r\n"
                           "2026-08-04,19:30,22:30,\"Hamlet, the \"\"Dane\"\"\",Tech Rehearsal,3,,\r"
                           "05/08/2026,14:00,17:00,Hamlet,Sitzprobe,,,\n"
                           "2026-08-06,19:30,22:30,Hamlet,Show,,,";
    ASSERT_TRUE(world.importBytes(csv));
    const QList<ScheduledSession> imported = world.stored().sessions;
    ASSERT_EQ(imported.size(), 3);
    EXPECT_EQ(imported[0].showName, QStringLiteral("Hamlet, the \"Dane\""));
    EXPECT_EQ(imported[0].sessionNumber, 3);
    EXPECT_EQ(imported[1].customType, QStringLiteral("Sitzprobe"));
    EXPECT_EQ(imported[1].date.toLocalTime().date(), QDate(2026, 8, 5));
    ASSERT_EQ(world.alerts->count(), 1);
    EXPECT_EQ(world.alerts->last().messageText, QStringLiteral("CSV Import"));
    EXPECT_TRUE(world.alerts->last().informativeText.startsWith(QStringLiteral("Imported 3 sessions.")));
    EXPECT_TRUE(world.alerts->last().informativeText.contains(QStringLiteral("Each row will record as:")));
    EXPECT_FALSE(world.dated()->showWarnings());  // the scripted OK closed it

    // Export, then import the export: the same sessions with new ids.
    const QString exported = world.folder + QStringLiteral("/corvallet-schedule.csv");
    world.panels->answerSave(exported);
    QSignalSpy done(world.dated(), &DatedScheduleSections::fileWorkFinished);
    world.dated()->exportButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return done.count() == 1; }));
    EXPECT_EQ(world.panels->savePanels().last().suggestedName, QStringLiteral("corvallet-schedule.csv"));
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.startsWith("date,start,stop,show,type,number,layout,project\n"));
    EXPECT_TRUE(written.contains("\"Hamlet, the \"\"Dane\"\"\""));
    ASSERT_TRUE(world.importPath(exported));
    const QList<ScheduledSession> again = world.stored().sessions;
    ASSERT_EQ(again.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(again[i].id, imported[i].id);
        EXPECT_EQ(again[i].showName, imported[i].showName);
        EXPECT_EQ(again[i].customType, imported[i].customType);
        EXPECT_EQ(again[i].sessionNumber, imported[i].sessionNumber);
        EXPECT_EQ(again[i].date.toLocalTime().date(), imported[i].date.toLocalTime().date());
        EXPECT_EQ(again[i].startHour * 60 + again[i].startMinute, imported[i].startHour * 60 + imported[i].startMinute);
    }
}

TEST(DatedScheduleSections, EmptyHeaderOnlyBadRowsEncodingsAndManyWarnings)
{
    TabWorld world;
    enableDates(world);
    world.dated()->addButton()->click();
    world.settle();
    const QList<ScheduledSession> kept = world.stored().sessions;

    struct Case {
        QByteArray bytes;
        QString starts;
    };
    const std::vector<Case> keep{
        {"\n\n  \n", "Imported 0 sessions.\nThe file is empty."},
        {"date,start,stop,show,type,number,layout,project\n",
         "Imported 0 sessions.\nNo sessions found. Expected columns: date,start,stop,show,type,number,layout,project"},
        {"date,start,stop,show,type,number,layout,project\nnever,19:30,22:30,A,Show,,,\n31/02/2026,19:30,22:30,A,Show,,,\n",
         "Imported 0 sessions.\nLine 2"}};
    for (const Case& c : keep) {
        world.alerts->clear();
        ASSERT_TRUE(world.importBytes(c.bytes));
        EXPECT_EQ(world.stored().sessions, kept) << c.starts.toStdString();
        ASSERT_EQ(world.alerts->count(), 1);
        EXPECT_TRUE(world.alerts->last().informativeText.startsWith(c.starts)) << world.alerts->last().informativeText.toStdString();
    }

    // Windows-1252 ("Café") is read as such, not as replacement characters.
    world.alerts->clear();
    ASSERT_TRUE(world.importBytes("date,start,stop,show,type,number,layout,project\n2026-08-04,19:30,22:30,Caf\xE9,Show,,,\n"));
    ASSERT_EQ(world.stored().sessions.size(), 1);
    EXPECT_EQ(world.stored().sessions.first().showName, QStringLiteral("Caf\u00E9"));

    // 15 bad rows and one good: the alert shows 12 lines and "…and N more.".
    QByteArray many = "date,start,stop,show,type,number,layout,project\n2026-08-04,19:30,22:30,A,Show,,,\n";
    for (int i = 0; i < 15; ++i)
        many += "nodate,19:30,22:30,A,Show,,,\n";
    world.alerts->clear();
    ASSERT_TRUE(world.importBytes(many));
    const QStringList lines = world.dated()->importWarnings();
    ASSERT_GT(lines.size(), 12);
    EXPECT_TRUE(world.alerts->last().informativeText.endsWith(
        QStringLiteral("\u2026and %1 more.").arg(lines.size() - 12)));
    EXPECT_EQ(world.alerts->last().informativeText.split(QLatin1Char('\n')).size(), 13);
}

TEST(DatedScheduleSections, AFIFOOrAHugeFileCannotBeReadAndAnExportThatFailsSaysSo)
{
    TabWorld world;
    enableDates(world);
    world.dated()->addButton()->click();
    world.settle();
    const QList<ScheduledSession> kept = world.stored().sessions;

    const QString fifo = world.folder + QStringLiteral("/season.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(world.importPath(fifo));
    EXPECT_EQ(world.stored().sessions, kept);
    ASSERT_EQ(world.alerts->count(), 1);
    EXPECT_TRUE(world.alerts->last().informativeText.startsWith(QStringLiteral("The file cannot be read: ")));

    const QString huge = world.folder + QStringLiteral("/huge.csv");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(32LL * 1024 * 1024));
    }
    world.alerts->clear();
    ASSERT_TRUE(world.importPath(huge));
    EXPECT_EQ(world.stored().sessions, kept);
    ASSERT_EQ(world.alerts->count(), 1);
    EXPECT_TRUE(world.alerts->last().informativeText.startsWith(QStringLiteral("The file cannot be read: ")));

    // An export into a folder that is not there fails visibly, as an alert
    // reported to the dialog tracker.
    world.alerts->clear();
    QStringList opened;
    DialogTracker::shared().setLogSink([&opened](const QString& line) { opened.append(line); });
    world.panels->answerSave(world.folder + QStringLiteral("/missing/folder/corvallet-schedule.csv"));
    QSignalSpy done(world.dated(), &DatedScheduleSections::fileWorkFinished);
    world.dated()->exportButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return done.count() == 1; }));
    DialogTracker::shared().setLogSink({});
    ASSERT_EQ(world.alerts->count(), 1);
    EXPECT_TRUE(world.alerts->last().messageText.startsWith(QStringLiteral("Export failed: ")));
    EXPECT_GT(world.alerts->last().messageText.size(), QStringLiteral("Export failed: ").size());
    // The import's alert above may still be reported after the sink is set.
    EXPECT_EQ(opened.filter(QRegularExpression(QStringLiteral("^opened: alert: Export failed: .+"))).size(), 1)
        << opened.join(QLatin1Char('\n')).toStdString();
}

// The season file's read waits on its queue while the sections that asked
// for it close: its answer is let go on the queue, never handed to the main
// thread (what it holds is freed there and then, before any turn of the main
// loop), and nothing of it runs. An owner still open gets its answer.
TEST(ScheduleFileWork, AnAnswerForSectionsClosedWhileItWaitedIsLetGoOnItsQueue)
{
    const QString folder = test::makeTempDir(QStringLiteral("schedule-file-work"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    const QString path = folder + QStringLiteral("/season.csv");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("date,time,label\n");
    }
    struct Asked {
        std::unique_ptr<MainHandBack> owner = std::make_unique<MainHandBack>();
        std::weak_ptr<int> held;
        int answers = 0;
    };
    Asked closed;
    Asked open;
    // The queue is held while both ask, so both reads wait on it.
    std::promise<void> release;
    scheduleFileQueue().async([held = release.get_future().share()] { held.wait(); });
    for (Asked* asked : {&closed, &open}) {
        auto holding = std::make_shared<int>(0);
        asked->held = holding;
        importScheduleFile(path, {}, defaults, asked->owner->way(),
                           [asked, holding](const ScheduleImportOutcome&) { ++asked->answers; });
    }
    closed.owner.reset();
    release.set_value();
    scheduleFileQueue().sync([] {});
    EXPECT_TRUE(closed.held.expired()) << "the closed sections' answer went on to the main thread";
    EXPECT_FALSE(open.held.expired());
    ASSERT_TRUE(test::waitUntil([&] { return open.answers == 1; }));
    test::processEvents();
    EXPECT_EQ(closed.answers, 0);
    EXPECT_EQ(open.answers, 1);
}

// Whether a project the schedule names is there is asked on the queue: a
// check closed while its question waits there is told nothing (its way back
// ended with it), and a check still open hears the file is missing.
TEST(ScheduleFileWork, AProjectCheckClosedWhileItAskedHearsNothingAndAnOpenOneHearsTheAnswer)
{
    const QString missing = test::makeTempDir(QStringLiteral("schedule-project-check")) + QStringLiteral("/Gone.qvshow");
    auto closed = std::make_unique<ScheduleProjectCheck>();
    ScheduleProjectCheck open;
    int closedAnswers = 0;
    QObject::connect(closed.get(), &ScheduleProjectCheck::answersChanged, [&] { ++closedAnswers; });
    QSignalSpy openAnswers(&open, &ScheduleProjectCheck::answersChanged);
    std::promise<void> release;
    scheduleFileQueue().async([held = release.get_future().share()] { held.wait(); });
    // Unknown until answered: read as present.
    EXPECT_FALSE(closed->isMissing(missing));
    EXPECT_FALSE(open.isMissing(missing));
    closed.reset();
    release.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return openAnswers.count() == 1; }));
    EXPECT_TRUE(open.isMissing(missing));
    test::processEvents();
    EXPECT_EQ(closedAnswers, 0);
}

}  // namespace SchedulePreferencesTabTest_cpp
