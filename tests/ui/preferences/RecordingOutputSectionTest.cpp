/*
 * Drives the recording-output section through its switches, buttons and folder panels, and checks
 * the outcome in the manager that holds the setting, in the stored defaults and in what the labels
 * show. Each test builds its rig before the section, so the section is destroyed first, while the
 * managers it uses still exist. Findings about the disk come from a background check, so tests
 * that depend on them wait with waitUntil; elsewhere running the pending events is enough.
 */
#include "foundation/AppPaths.h"
#include "ui/kit/Palette.h"
#include "recording/RecordingDiskWatch.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/RecordingOutputSection.h"

#include "RecordingSectionsRig.h"

#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <atomic>

#include <gtest/gtest.h>

namespace RecordingOutputSectionTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

TEST(RecordingOutputSection, NothingStoredShowsEverythingOffAndTheMirrorAsksForADisk)
{
    RecordingSectionsRig rig;
    RecordingOutputSection section(rig.env);
    showRecordingSection(section);

    auto* alert = named<ToggleSwitch>(section, QStringLiteral("notRecordingAlert"));
    auto* mirror = named<ToggleSwitch>(section, QStringLiteral("mirrorEnabled"));
    auto* details = named<QWidget>(section, QStringLiteral("mirrorDetails"));
    EXPECT_FALSE(alert->isChecked());
    EXPECT_FALSE(mirror->isChecked());
    EXPECT_FALSE(shown(details));

    // A real click on the switch, so the whole path from the widget through MirrorSettings to the
    // stored key is covered.
    QTest::mouseClick(mirror, Qt::LeftButton);
    processEvents();
    EXPECT_TRUE(rig.mirror->enabled());
    // boolValue gives an optional, so a key that was never written fails here just as a stored
    // false would.
    EXPECT_EQ(rig.defaults->boolValue(QStringLiteral("corvallet.mirror.enabled")), true);
    EXPECT_TRUE(shown(details));
    // The path is read from the tooltip and the state from the text colour: orange asks for a
    // folder, the secondary colour means one is chosen.
    auto* folder = named<QLabel>(section, QStringLiteral("mirrorFolder"));
    EXPECT_EQ(folder->toolTip(), QStringLiteral("No second disk chosen"));
    EXPECT_EQ(textColor(folder), Palette::orange());
}

TEST(RecordingOutputSection, TheAlertSwitchIsTheStoredSettingTheMainWindowReads)
{
    RecordingSectionsRig rig;
    RecordingOutputSection section(rig.env);
    showRecordingSection(section);
    auto* alert = named<ToggleSwitch>(section, QStringLiteral("notRecordingAlert"));

    QTest::mouseClick(alert, Qt::LeftButton);
    processEvents();
    EXPECT_EQ(rig.defaults->boolValue(QStringLiteral("live.showNotRecordingAlert")), true);

    // Written straight to the defaults, past the section. The switch has to follow the store as
    // well as write to it, or it would show a stale state after a change made elsewhere.
    rig.defaults->set(QStringLiteral("live.showNotRecordingAlert"), false);
    processEvents();
    EXPECT_FALSE(alert->isChecked());
}

TEST(RecordingOutputSection, TurningTheMirrorOffAndOnKeepsItsFolderAndCleanChoice)
{
    // Only the folder is stored, not the enabled key, so the mirror starts off and the first click
    // below turns it on.
    RecordingSectionsRig rig({{QStringLiteral("corvallet.mirror.folderBookmark"), QStringLiteral("/media/backup")},
                              {QStringLiteral("corvallet.mirror.folderDisplay"), QStringLiteral("/media/backup")}});
    RecordingOutputSection section(rig.env);
    showRecordingSection(section);
    auto* mirror = named<ToggleSwitch>(section, QStringLiteral("mirrorEnabled"));
    auto* clean = named<ToggleSwitch>(section, QStringLiteral("mirrorClean"));

    QTest::mouseClick(mirror, Qt::LeftButton);
    processEvents();
    QTest::mouseClick(clean, Qt::LeftButton);
    processEvents();
    EXPECT_TRUE(rig.mirror->clean());
    EXPECT_EQ(rig.defaults->boolValue(QStringLiteral("corvallet.mirror.clean")), true);

    // Turning the mirror off must only hide the details. If it also reset the settings, the
    // operator would have to choose the folder and the clean option again.
    QTest::mouseClick(mirror, Qt::LeftButton);
    processEvents();
    EXPECT_FALSE(shown(named<QWidget>(section, QStringLiteral("mirrorDetails"))));
    EXPECT_TRUE(rig.mirror->clean());
    QTest::mouseClick(mirror, Qt::LeftButton);
    processEvents();
    // Uses the pointer found before the mirror went off and on, so the details have to be hidden
    // and shown again, not rebuilt.
    EXPECT_TRUE(clean->isChecked());
    auto* folder = named<QLabel>(section, QStringLiteral("mirrorFolder"));
    EXPECT_EQ(folder->toolTip(), QStringLiteral("/media/backup"));
    EXPECT_EQ(textColor(folder), Palette::secondary());
}

TEST(RecordingOutputSection, ChoosingAnOutputFolderSetsItAndMarksTheProjectChanged)
{
    RecordingSectionsRig rig;
    RecordingOutputSection section(rig.env);
    showRecordingSection(section);
    // This folder is never created on disk; the section takes the chosen path as it is.
    const QString chosen = rig.folder + QStringLiteral("/Shows");

    // An empty answer stands for the operator cancelling. The panel still opens and its options
    // are recorded, which lets the test check them without choosing anything.
    rig.panels->answerOpen(std::nullopt);
    QTest::mouseClick(named<QPushButton>(section, QStringLiteral("chooseOutputFolder")), Qt::LeftButton);
    ASSERT_EQ(rig.panels->openPanels().size(), 1);
    const FilePanels::OpenOptions& options = rig.panels->openPanels().first();
    EXPECT_EQ(options.message, QStringLiteral("Choose where recordings are saved"));
    EXPECT_EQ(options.prompt, QStringLiteral("Select"));
    EXPECT_TRUE(options.canChooseDirectories);
    EXPECT_FALSE(options.canChooseFiles);
    EXPECT_FALSE(options.allowsMultipleSelection);
    // Cancelling must not mark the project as changed, otherwise the operator would be left with
    // changes never made.
    EXPECT_FALSE(rig.project->isDirty());

    rig.panels->answerOpen(QStringList{chosen});
    // Calls the method directly, since the click above has already shown that the button leads to
    // the panel.
    section.chooseOutputFolder();
    processEvents();
    EXPECT_EQ(rig.appState->recordingFolder().toLocalFile(), chosen);
    EXPECT_TRUE(rig.project->isDirty());
    EXPECT_EQ(named<QLabel>(section, QStringLiteral("outputFolderPath"))->toolTip(), chosen);

    // The same folder again still counts as a change of the project.
    rig.project->setIsDirty(false);
    rig.panels->answerOpen(QStringList{chosen});
    section.chooseOutputFolder();
    EXPECT_TRUE(rig.project->isDirty());
}

TEST(RecordingOutputSection, ChoosingAMirrorFolderStoresItForTheRecorder)
{
    // With the mirror enabled from the start, no switch has to be clicked before its folder can be
    // chosen.
    RecordingSectionsRig rig({{QStringLiteral("corvallet.mirror.enabled"), true}});
    RecordingOutputSection section(rig.env);
    showRecordingSection(section);
    const QString chosen = rig.folder + QStringLiteral("/second-disk");

    section.chooseMirrorFolder();  // cancelled: nothing queued
    EXPECT_EQ(rig.panels->openPanels().last().message, QStringLiteral("Choose a second disk/folder to mirror recordings to"));
    EXPECT_TRUE(rig.mirror->folder().isEmpty());

    rig.panels->answerOpen(QStringList{chosen});
    section.chooseMirrorFolder();
    processEvents();
    EXPECT_EQ(rig.mirror->folder(), chosen);
    // Both keys receive the same path: one is named for the bookmark, the other for display.
    // Writing only one would leave the two disagreeing after the next start.
    EXPECT_EQ(rig.defaults->stringValue(QStringLiteral("corvallet.mirror.folderBookmark")), chosen);
    EXPECT_EQ(rig.defaults->stringValue(QStringLiteral("corvallet.mirror.folderDisplay")), chosen);
    EXPECT_EQ(named<QLabel>(section, QStringLiteral("mirrorFolder"))->toolTip(), chosen);
}

// The disk check runs on its own queue; what it finds reaches the row.
TEST(RecordingOutputSection, WarnsOfAMirrorFolderThatIsMissingOrOnTheOutputDisk)
{
    RecordingSectionsRig rig({{QStringLiteral("corvallet.mirror.enabled"), true}});
    const QString output = rig.folder + QStringLiteral("/Takes");
    // The output folder has to exist before the check can tell which disk it is on; the mirror
    // folder stored below is deliberately not created.
    ASSERT_TRUE(QDir().mkpath(output));
    rig.appState->setRecordingFolder(QUrl::fromLocalFile(output));
    rig.mirror->storeFolder(rig.folder + QStringLiteral("/unplugged"));
    RecordingOutputSection section(rig.env);
    showRecordingSection(section);
    auto* warning = named<QLabel>(section, QStringLiteral("mirrorWarning"));

    // The text is empty or outdated until the first check has reported, so the test polls for the
    // words instead of reading the label once.
    ASSERT_TRUE(waitUntil([&] { return warning->text().contains(QStringLiteral("not there")); }));
    EXPECT_TRUE(shown(warning));

    // A sibling of the output folder inside the same temporary folder, so both are on one disk
    // whatever machine runs the test.
    const QString sameDisk = rig.folder + QStringLiteral("/mirror");
    ASSERT_TRUE(QDir().mkpath(sameDisk));
    // No clock is advanced here: storing another folder must by itself lead to a new check.
    rig.mirror->storeFolder(sameDisk);
    ASSERT_TRUE(waitUntil([&] { return warning->text().contains(QStringLiteral("same disk")); }));
    EXPECT_TRUE(shown(warning));
    // The warning does not replace the free space line; both are visible together.
    EXPECT_TRUE(shown(named<QLabel>(section, QStringLiteral("mirrorFreeSpace"))));

    // Mirror off: nothing to warn about.
    rig.mirror->setEnabled(false);
    processEvents();
    EXPECT_FALSE(shown(warning));
}

TEST(RecordingOutputSection, TheFreeSpaceLineTurnsRedBelowFiveGigabytesAndFollowsTheCodec)
{
    RecordingSectionsRig rig;
    RecordingOutputSection section(rig.env);
    // Atomic because the test changes the number while the check may be reading it on its own
    // queue.
    std::atomic<qint64> free{5'000'000'000};
    // Replaces the real disk check and has to be set before the section is shown, because showing
    // it starts the watch. The folders are ignored; only the free bytes of the output disk are
    // reported.
    section.diskWatch().setCheck([&free](const RecordingDiskCheck::Folders&) {
        RecordingDiskCheck::Report report;
        report.outputFreeBytes = free;
        return report;
    });
    showRecordingSection(section);
    auto* line = named<QLabel>(section, QStringLiteral("outputFreeSpace"));

    // H.264 at Medium: 1,884,000 bytes a second.
    ASSERT_TRUE(waitUntil([&] { return line->text() == QStringLiteral("5 GB free · ~44m recording"); })) << line->text().toStdString();
    EXPECT_EQ(textColor(line), Palette::secondary());

    // One byte below the limit of 5,000,000,000. The amount still rounds to "5 GB", so the wait
    // below looks at the colour and not at the text.
    free = 4'999'999'999;
    // Moving the manual clock five seconds brings on the next check; its result still arrives
    // later, hence the wait.
    rig.scheduler.advance(std::chrono::seconds(5));
    ASSERT_TRUE(waitUntil([&] { return textColor(line) == Palette::red(); }));

    free = 10'000'000'000;
    // The time left must use the new codec's rate: 10,000,000,000 bytes at 9,759,000 a second last
    // about 1,025 seconds, shown as 17 minutes.
    rig.appState->setVideoCodec(VideoCodec::proResLT);
    rig.scheduler.advance(std::chrono::seconds(5));
    ASSERT_TRUE(waitUntil([&] { return line->text() == QStringLiteral("10 GB free · ~17m recording"); })) << line->text().toStdString();
    EXPECT_EQ(textColor(line), Palette::secondary());
}

TEST(RecordingOutputSection, TheFreeSpaceLineShowsRoomAndRecordingTimeOfTheOutputDisk)
{
    RecordingSectionsRig rig;
    const QString output = rig.folder + QStringLiteral("/Takes");
    ASSERT_TRUE(QDir().mkpath(output));
    rig.appState->setRecordingFolder(QUrl::fromLocalFile(output));
    RecordingOutputSection section(rig.env);
    showRecordingSection(section);
    auto* line = named<QLabel>(section, QStringLiteral("outputFreeSpace"));

    // The real disk is used here, so only the form can be checked: an amount with its unit, then
    // either whole minutes or hours with one decimal.
    const QRegularExpression form(QStringLiteral("^\\d+(\\.\\d+)? (bytes|KB|MB|GB|TB|PB) free · ~\\d+(m|\\.\\dh) recording$"));
    ASSERT_TRUE(waitUntil([&] { return form.match(line->text()).hasMatch(); })) << line->text().toStdString();
    // A reading that fails counts as 0 bytes, for which the line is expected to be red.
    const qint64 free = AppPaths::freeSpaceForImportantUsage(output).value_or(0);
    // Another test may write meanwhile; only the side of the line counts.
    if (free > 6'000'000'000 || free < 4'000'000'000) {
        // Reached only when the reading is at least a billion bytes away from the limit, so small
        // changes on the disk cannot flip the expected colour.
        EXPECT_EQ(textColor(line), free < 5'000'000'000 ? Palette::red() : Palette::secondary());
    }

    // Hidden, the section stops looking at the disk.
    section.hide();
    // Checked without running events first: hiding stops the watch at once, and showing starts it
    // again.
    EXPECT_FALSE(section.diskWatch().isRunning());
    section.show();
    EXPECT_TRUE(section.diskWatch().isRunning());
}

}  // namespace RecordingOutputSectionTest_cpp
