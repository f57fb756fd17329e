/*
 * Drives one ProjectManager per harness through creating, opening, saving, Save As and applying a
 * project, and checks what ends up in the show file, stored settings, secret store, log, alerts
 * and dialog counts. Most cases write a file straight to disk, let the manager open it, change
 * something in memory or on disk, then save and compare bytes or JSON. The harness supplies canned
 * dialog answers, which have to be set before the call that asks for them. Alerts and dialog
 * counts stay from one call to the next within a harness, so a fresh harness is used where a clean
 * start matters.
 */
#include "PlimProjectTestData.h"
#include "ProjectManagerTestHarness.h"

#include "support/GatedSecretService.h"

#include "foundation/AtomicFile.h"
#include "foundation/Bookmark.h"
#include "project/PlimProjectCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace ProjectManagerOpenSaveTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// A failed encode gives an empty array and no test failure here, so it would show up later as a
// file that can't be decoded.
QByteArray encoded(const PlimProject& project)
{
    return PlimProjectCodec::encode(project).valueOr(QByteArray());
}

// A missing or malformed file gives an empty object. A check that a key is absent passes on that
// too, so pair it with a check that some key is present.
QJsonObject fileObject(const QString& path)
{
    return QJsonDocument::fromJson(ProjectHarness::readFile(path)).object();
}

// A plain saved project opened by the harness' manager.
QString openPlainProject(ProjectHarness& h, const QString& name = QStringLiteral("Shows/Hamlet.qvshow"))
{
    PlimProject project;
    project.showName = QStringLiteral("Hamlet");
    const QString path = h.path(name);
    ProjectHarness::writeFile(path, encoded(project));
    h.manager->openProject(QUrl::fromLocalFile(path), *h.appState, true);
    return path;
}

// The map is taken by value, so the caller's copy keeps its keys. Keys that are not in the map are
// ignored.
QVariantMap withoutKeys(QVariantMap map, const QStringList& keys)
{
    for (const QString& key : keys) {
        map.remove(key);
    }
    return map;
}

// The keys whose values differ between two sets of settings, for a failure's
// message.
std::string changedSettingKeys(const QVariantMap& before, const QVariantMap& after)
{
    QStringList keys;
    // The first pass finds added and changed keys, the second finds removed ones. With before
    // {a:1, b:2} and after {b:3, c:4} the result is "b, c, a".
    for (auto it = after.constBegin(); it != after.constEnd(); ++it)
        if (!before.contains(it.key()) || before.value(it.key()) != it.value())
            keys << it.key();
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
        if (!after.contains(it.key()))
            keys << it.key();
    return keys.join(QStringLiteral(", ")).toStdString();
}

}  // namespace

// Creating takes the show name from the file name without its suffix, puts the recording folder
// beside the file and writes at once, which is why the project is clean afterwards.
TEST(ProjectManagerOpenSave, CreatingAProjectWritesItWithSubfolders)
{
    ProjectHarness h;
    const QUrl url = h.url(QStringLiteral("Shows/My Show.qvshow"));
    h.manager->createProject(url, {QStringLiteral("sm@example.org")}, *h.appState);

    EXPECT_EQ(h.appState->showName(), QStringLiteral("My Show"));
    EXPECT_TRUE(QFileInfo(h.path(QStringLiteral("Shows/Recordings"))).isDir());
    EXPECT_EQ(h.appState->recordingFolder(), h.url(QStringLiteral("Shows/Recordings")));
    const QJsonObject written = fileObject(url.toLocalFile());
    EXPECT_TRUE(written.value(QStringLiteral("filesInSubfolders")).toBool());
    EXPECT_EQ(written.value(QStringLiteral("showName")).toString(), QStringLiteral("My Show"));
    EXPECT_EQ(written.value(QStringLiteral("outputMatrix")).toArray().size(), 5);
    // The recording folder lies inside the project's own folder here, so no bookmark is stored for
    // it.
    EXPECT_FALSE(written.contains(QStringLiteral("recordingFolderBookmark")));
    EXPECT_FALSE(h.manager->isDirty());
    EXPECT_FALSE(h.manager->showSplash());
    // value(0) gives an empty URL on an empty list, so a missing entry fails the check where at(0)
    // would abort the run.
    EXPECT_EQ(h.manager->recentProjectURLs().value(0), url);
}

TEST(ProjectManagerOpenSave, NewerFormatOpensReadOnlyAndNothingIsWritten)
{
    ProjectHarness h;
    PlimProject newer = fullProject();
    QJsonObject object = QJsonDocument::fromJson(encoded(newer)).object();
    // Raising the version in the encoded JSON is enough to make the file count as newer. The
    // unknown key stands for data this version can't represent and would lose by rewriting the
    // file.
    object.insert(QStringLiteral("formatVersion"), 3);
    object.insert(QStringLiteral("futureKey"), QStringLiteral("kept by the newer version"));
    const QString path = h.path(QStringLiteral("Shows/Hamlet.qvshow"));
    const QByteArray original = QJsonDocument(object).toJson(QJsonDocument::Compact);
    ProjectHarness::writeFile(path, original);

    // Opening a project records it as the last and a recent one even when it is read-only, so
    // these keys are expected to change and are left out of the comparison.
    const QStringList openingKeys = {QStringLiteral("corvallet.lastProjectURL"), QStringLiteral("corvallet.recentProjects"),
                                     QStringLiteral("corvallet.recentProjectsOpenedAt")};
    // Taken after the harness is built, so whatever its setup stores is in both snapshots and only
    // the open can make them differ.
    const QVariantMap before = withoutKeys(h.defaults.persistentDomain(), openingKeys);
    h.manager->openProject(QUrl::fromLocalFile(path), *h.appState, true);

    // An assertion, not an expectation, because the next line dereferences the alert.
    ASSERT_TRUE(h.manager->alert().has_value());
    EXPECT_EQ(h.manager->alert()->title, QStringLiteral("Project Made by a Newer Version"));
    EXPECT_TRUE(h.manager->openedNewerFormat());
    EXPECT_EQ(h.appState->showName(), QStringLiteral("Hamlet"));  // shown all the same
    // This station's stored settings and secrets are untouched.
    const QVariantMap after = withoutKeys(h.defaults.persistentDomain(), openingKeys);
    EXPECT_EQ(after, before) << "changed: " << changedSettingKeys(before, after);
    // The full project carries a password for this code, and opening a file of the current format
    // would move it into the secret store.
    EXPECT_FALSE(h.secrets.read(ProjectManager::cloudPasswordAccount(QStringLiteral("ABC123"))).has_value());

    h.manager->saveProject(*h.appState);
    EXPECT_EQ(h.manager->alert()->title, QStringLiteral("Saving Disabled"));
    // Cleared so that the next title check can't be met by the alert left from the first refusal.
    h.manager->setAlert(std::nullopt);
    EXPECT_FALSE(h.manager->saveProjectCheckingOtherStations(*h.appState));
    EXPECT_EQ(h.manager->alert()->title, QStringLiteral("Saving Disabled"));

    // Save As refuses before it changes anything.
    h.dialogs.saveChoice = h.url(QStringLiteral("Elsewhere/Copy.qvshow"));
    EXPECT_FALSE(h.manager->saveProjectAs(*h.appState));
    // A save location was ready to be handed out, so a count of zero shows that the refusal came
    // before the dialog.
    EXPECT_EQ(h.dialogs.saveLocationRequests, 0);
    EXPECT_EQ(h.manager->projectURL(), QUrl::fromLocalFile(path));
    EXPECT_EQ(h.manager->liveNotesCloudCode(), QStringLiteral("ABC123"));
    EXPECT_EQ(h.appState->showName(), QStringLiteral("Hamlet"));
    EXPECT_FALSE(QFileInfo::exists(h.path(QStringLiteral("Elsewhere/Copy.qvshow"))));
    EXPECT_EQ(ProjectHarness::readFile(path), original);

    // The state's folder work is done once it is gone: the recording folder
    // this computer keeps was not replaced behind the open either.
    h.manager.reset();
    h.appState.reset();
    const QVariantMap settled = withoutKeys(h.defaults.persistentDomain(), openingKeys);
    EXPECT_EQ(settled, before) << "changed: " << changedSettingKeys(before, settled);
}

TEST(ProjectManagerOpenSave, DamagedFilesAreReportedAndNeverOverwritten)
{
    // The three cases fail at different depths: text that is no JSON at all, JSON cut off after
    // 200 bytes, and well-formed JSON whose showName is a number where a string is needed.
    const QList<std::pair<const char*, QByteArray>> damaged = {
        {"not json", QByteArrayLiteral("this is not a show file")},
        {"truncated", encoded(fullProject()).left(200)},
        {"wrong type", QByteArrayLiteral("{\"showName\":42}")},
    };
    for (const auto& [label, bytes] : damaged) {
        ProjectHarness h;
        const QString previous = openPlainProject(h);
        // This edit exists only in memory. It survives only if the failed open leaves the current
        // project alone, since reloading the previous file would lose it.
        h.manager->setShowTimes({QStringLiteral("19:30")});
        const QString path = h.path(QStringLiteral("Damaged/Broken.qvshow"));
        ProjectHarness::writeFile(path, bytes);

        h.manager->openProject(QUrl::fromLocalFile(path), *h.appState, true);
        ASSERT_TRUE(h.manager->alert().has_value()) << label;
        EXPECT_EQ(h.manager->alert()->title, QStringLiteral("Couldn't Open Project")) << label;
        EXPECT_TRUE(h.manager->alert()->message.contains(QStringLiteral("appears to be damaged"))) << label;
        EXPECT_TRUE(h.logged(QStringLiteral("ERROR"), QStringLiteral("load decode failed"))) << label;
        // The previous project stays open as it was, and saving goes to it.
        EXPECT_EQ(h.manager->projectURL(), QUrl::fromLocalFile(previous)) << label;
        EXPECT_EQ(h.manager->showTimes(), QStringList{QStringLiteral("19:30")}) << label;
        // Run after the failed open to show that the manager still targets the previous file. Had
        // the URL moved on, this save would replace the damaged bytes that are compared next.
        h.manager->saveProject(*h.appState);
        EXPECT_EQ(ProjectHarness::readFile(path), bytes) << label;
        EXPECT_FALSE(h.manager->recentProjectURLs().contains(QUrl::fromLocalFile(path))) << label;
    }
}

// A file that can't be read gets its own message and log line, distinct from one that is read but
// can't be decoded. No project was open before, so the URL stays empty.
TEST(ProjectManagerOpenSave, UnreadableFileIsReported)
{
    ProjectHarness h;
    h.manager->openProject(h.url(QStringLiteral("missing.qvshow")), *h.appState, true);
    ASSERT_TRUE(h.manager->alert().has_value());
    EXPECT_TRUE(h.manager->alert()->message.contains(QStringLiteral("couldn't be read")));
    EXPECT_TRUE(h.logged(QStringLiteral("ERROR"), QStringLiteral("load read failed")));
    EXPECT_FALSE(h.manager->projectURL().has_value());
}

TEST(ProjectManagerOpenSave, FailedWriteLeavesThePreviousFileWhole)
{
    ProjectHarness h;
    const QString path = openPlainProject(h);
    const QByteArray before = ProjectHarness::readFile(path);
    // Kept to show that a failed write does not move the stamp on: it still has to describe the
    // file that is really on disk.
    const auto stamp = h.manager->savedStamp();
    h.manager->setCallerThirty(true);
    {
        // The injected failure lasts as long as this object, so the inner block confines it to one
        // save and the later saves write normally.
        AtomicWriteFailureInjection failing(path);
        h.manager->saveProject(*h.appState);
    }
    ASSERT_TRUE(h.manager->alert().has_value());
    EXPECT_EQ(h.manager->alert()->title, QStringLiteral("Couldn't Save Project"));
    EXPECT_TRUE(h.logged(QStringLiteral("ERROR"), QStringLiteral("write ") + path + QStringLiteral(" failed")));
    EXPECT_EQ(ProjectHarness::readFile(path), before);
    EXPECT_TRUE(h.manager->isDirty());
    EXPECT_EQ(h.manager->savedStamp(), stamp);

    // A file standing where the folder should be makes Save As fail the same way.
    ProjectHarness::writeFile(h.path(QStringLiteral("NotAFolder")), "x");
    h.dialogs.saveChoice = h.url(QStringLiteral("NotAFolder/Copy.qvshow"));
    EXPECT_FALSE(h.manager->saveProjectAs(*h.appState));
    EXPECT_EQ(h.manager->alert()->title, QStringLiteral("Couldn't Save Project"));

    // Once writing works again, the save goes through.
    h.dialogs.saveChoice = h.url(QStringLiteral("Shows/Copy.qvshow"));
    EXPECT_TRUE(h.manager->saveProjectAs(*h.appState));
    EXPECT_FALSE(h.manager->isDirty());
    // The flag was set before both failed saves, so finding it in the copy shows that neither
    // failure dropped the edit.
    EXPECT_TRUE(fileObject(h.path(QStringLiteral("Shows/Copy.qvshow"))).value(QStringLiteral("callerThirty")).toBool());
}

TEST(ProjectManagerOpenSave, AnotherStationsSaveIsNeverOverwrittenSilently)
{
    using Choice = ProjectDialogs::OtherStationChoice;
    // Trailing spaces leave the JSON valid but change its bytes and length, so telling this
    // version from the manager's own does not rest on the file's time alone.
    const QByteArray theirs = encoded(PlimProject()) + QByteArray(64, ' ');
    for (Choice answer : {Choice::cancel, Choice::overwrite, Choice::saveAs}) {
        ProjectHarness h;
        const QString path = openPlainProject(h);
        ProjectHarness::writeFile(path, theirs);  // another station saved meanwhile
        h.dialogs.otherStationAnswer = answer;
        // Set for all three answers, though only the saveAs answer leads to a new file. The other
        // two leave this choice unused.
        h.dialogs.saveChoice = h.url(QStringLiteral("Shows/Hamlet copy.qvshow"));

        const bool written = h.manager->saveProjectCheckingOtherStations(*h.appState);
        EXPECT_EQ(h.dialogs.otherStationQuestions, 1);
        EXPECT_EQ(h.dialogs.lastOtherStationMessage, QStringLiteral("\u201CHamlet.qvshow\u201D was changed by another station"));
        switch (answer) {
        case Choice::cancel:
            EXPECT_FALSE(written);
            EXPECT_EQ(ProjectHarness::readFile(path), theirs);
            break;
        case Choice::overwrite:
            EXPECT_TRUE(written);
            EXPECT_NE(ProjectHarness::readFile(path), theirs);
            break;
        case Choice::saveAs:
            EXPECT_TRUE(written);
            EXPECT_EQ(ProjectHarness::readFile(path), theirs);
            EXPECT_TRUE(QFileInfo::exists(h.path(QStringLiteral("Shows/Hamlet copy.qvshow"))));
            // Outside a take, Save As renames the show after the new file. During a take the name
            // is kept, as SaveAsDuringATakeKeepsNameAndFolder checks.
            EXPECT_EQ(h.appState->showName(), QStringLiteral("Hamlet copy"));
            break;
        }
    }

    // During a take: nothing is written and no dialog interrupts.
    ProjectHarness h;
    const QString path = openPlainProject(h);
    ProjectHarness::writeFile(path, theirs);
    h.appState->setRecording(true);
    EXPECT_FALSE(h.manager->saveProjectCheckingOtherStations(*h.appState));
    h.appState->setRecording(false);
    EXPECT_EQ(h.dialogs.otherStationQuestions, 0);
    EXPECT_EQ(ProjectHarness::readFile(path), theirs);
    EXPECT_TRUE(h.logged(QStringLiteral("WARN"), QStringLiteral("Hamlet.qvshow was changed by another station; save skipped during a take")));
}

TEST(ProjectManagerOpenSave, UnchangedFileSavesWithoutAsking)
{
    ProjectHarness h;
    const QString path = openPlainProject(h);
    // The first save changes the file on disk, so the manager has to take a new stamp from its own
    // write. With the old stamp the second save would ask about another station.
    h.manager->setCallerEnabled(true);
    EXPECT_TRUE(h.manager->saveProjectCheckingOtherStations(*h.appState));
    EXPECT_TRUE(h.manager->saveProjectCheckingOtherStations(*h.appState));  // its own write is no conflict
    EXPECT_EQ(h.dialogs.otherStationQuestions, 0);
    EXPECT_TRUE(fileObject(path).value(QStringLiteral("callerEnabled")).toBool());
}

TEST(ProjectManagerOpenSave, CloudPasswordNeverTravelsInTheShowFile)
{
    ProjectHarness h;
    const QString legacy = h.path(QStringLiteral("Shows/Hamlet.qvshow"));
    ProjectHarness::writeFile(legacy, encoded(fullProject()));  // an older file with the password in the clear
    h.manager->openProject(QUrl::fromLocalFile(legacy), *h.appState, true);
    EXPECT_EQ(h.manager->liveNotesCloudPassword(), QStringLiteral("opensesame"));
    // Opening moves a password found in the file into the secret store, under an account derived
    // from the cloud code. That is what lets the following save leave it out without losing it.
    EXPECT_EQ(h.secrets.read(ProjectManager::cloudPasswordAccount(QStringLiteral("ABC123"))), QStringLiteral("opensesame"));

    h.manager->saveProject(*h.appState);
    const QJsonObject saved = fileObject(legacy);
    EXPECT_FALSE(saved.contains(QStringLiteral("liveNotesCloudPassword")));
    // Searching the raw bytes as well catches the password under any other key, which the check
    // for one key would miss.
    EXPECT_FALSE(ProjectHarness::readFile(legacy).contains("opensesame"));
    EXPECT_EQ(saved.value(QStringLiteral("liveNotesCloudCode")).toString(), QStringLiteral("ABC123"));

    // This station reads it back from its secret store...
    auto again = h.makeManager();
    again->openProject(QUrl::fromLocalFile(legacy), *h.appState, true);
    // The stored password arrives after openProject has returned, so its value means nothing until
    // the reading flag drops.
    ASSERT_TRUE(test::waitUntil([&] { return !again->isLiveNotesCloudPasswordReading(); }));
    EXPECT_EQ(again->liveNotesCloudPassword(), QStringLiteral("opensesame"));

    // ...another station opens the show with the code and enters the password itself.
    ProjectHarness other;
    const QString copy = other.path(QStringLiteral("Hamlet.qvshow"));
    ProjectHarness::writeFile(copy, ProjectHarness::readFile(legacy));
    other.manager->openProject(QUrl::fromLocalFile(copy), *other.appState, true);
    EXPECT_FALSE(other.manager->alert().has_value());
    EXPECT_EQ(other.manager->liveNotesCloudCode(), QStringLiteral("ABC123"));
    ASSERT_TRUE(test::waitUntil([&] { return !other.manager->isLiveNotesCloudPasswordReading(); }));
    EXPECT_FALSE(other.manager->liveNotesCloudPassword().has_value());
}

// Covers the race between a slow secret service and the user. The gate holds the answer back, so
// the state during the read can be checked and, in the second run, a new password assigned before
// the old one arrives.
TEST(ProjectManagerOpenSave, TheStoredCloudPasswordIsReadOffTheMainThreadAndANewerOneWins)
{
    const QString account = ProjectManager::cloudPasswordAccount(QStringLiteral("ABC123"));
    PlimProject doc = fullProject();
    // With no password in the file, the stored one is the only source, and opening has to start a
    // read.
    doc.liveNotesCloudPassword.reset();
    for (const bool assignedMeanwhile : {false, true}) {
        // The shared part is held by the test as well as the service, so the test can open the
        // gate and read the counters after the harness has taken over the service.
        auto service = std::make_shared<test::GatedSecretService::Shared>();
        service->values.insert(account, QStringLiteral("opensesame"));
        ProjectHarness h(std::make_unique<test::GatedSecretService>(service));
        const QString path = h.path(QStringLiteral("Shows/Hamlet.qvshow"));
        ProjectHarness::writeFile(path, encoded(doc));
        int announced = 0;
        QObject::connect(h.manager.get(), &ProjectManager::liveNotesCloudPasswordChanged, [&] { ++announced; });
        // The open returns while the secret service has not answered.
        h.manager->openProject(QUrl::fromLocalFile(path), *h.appState, true);
        EXPECT_TRUE(h.manager->isLiveNotesCloudPasswordReading());
        EXPECT_FALSE(h.manager->liveNotesCloudPassword().has_value());
        if (assignedMeanwhile)
            h.manager->setLiveNotesCloudPassword(QStringLiteral("newer"));
        // Counted after the open and any assignment, so the signals those send are left out and
        // the difference is due to the late answer alone.
        const int before = announced;
        service->open();
        ASSERT_TRUE(test::waitUntil([&] { return service->readsAnswered.load() == 1; }));
        // The answer reaches the main thread on a later turn of its loop.
        ASSERT_TRUE(test::waitUntil([&] { return !h.manager->isLiveNotesCloudPasswordReading(); }));
        EXPECT_NE(service->readOnThread.load(), std::this_thread::get_id());
        if (assignedMeanwhile) {
            EXPECT_EQ(h.manager->liveNotesCloudPassword(), QStringLiteral("newer"));
            // The late answer is dropped without a signal, since nothing changed for listeners. In
            // the other run it sends exactly one.
            EXPECT_EQ(announced, before);
        } else {
            EXPECT_EQ(h.manager->liveNotesCloudPassword(), QStringLiteral("opensesame"));
            EXPECT_EQ(announced, before + 1);
        }
    }
}

TEST(ProjectManagerOpenSave, ApplyingFollowsTheAudioRules)
{
    ProjectHarness h;
    QList<AudioTrack> tracks;
    QList<QList<bool>> matrix;
    // A starting value no device has, so finding nullopt later shows that the hook was really
    // called with "no device" and not just left uncalled.
    std::optional<QString> pgmDevice = QStringLiteral("unchanged");
    h.manager->audioSetup.setTracks = [&](const QList<AudioTrack>& t) { tracks = t; };
    h.manager->audioSetup.setOutputMatrix = [&](const QList<QList<bool>>& m) { matrix = m; };
    h.manager->audioSetup.setPgmDevice = [&](const std::optional<QString>& uid) { pgmDevice = uid; };
    // One connected device. The first apply names a device that is not in this list, the second
    // names this one.
    h.manager->audioSetup.inputDevices = [] {
        return QList<AudioSetupHooks::InputDevice>{{QStringLiteral("usb-1"), QStringLiteral("USB Interface")}};
    };

    PlimProject doc;
    AudioTrack pgm;
    pgm.name = QStringLiteral("PGM");
    AudioTrack line = pgm;
    line.name = QStringLiteral("LINE");
    doc.audioTracks = {pgm, line};
    doc.outputBuses = PlimProject::defaultOutputBuses();
    // Three rows of four values become five rows of two: {true, false, true, true} is cut to
    // {true, false}, {false, true, false, false} to {false, true}, and two rows of false are added
    // at the end.
    doc.outputMatrix = {{true, false, true, true}, {false, true, false, false}, {true, true, true, true}};
    doc.pgmDeviceUID = QStringLiteral("gone-device");
    doc.consoleType = QStringLiteral("Hog");
    // Set before applying, so that the document's "Hog" has a station value to meet. The station's
    // own console type wins.
    h.manager->setConsoleType(QStringLiteral("ETC Eos"));
    h.manager->applyProject(doc, *h.appState);

    // The pair PGM and LINE is replaced by a set of three tracks that starts with "PGM Audio". The
    // second apply below shows that a pair with another second name is kept as it is.
    ASSERT_EQ(tracks.size(), 3);
    EXPECT_EQ(tracks[0].name, QStringLiteral("PGM Audio"));
    EXPECT_EQ(matrix, (QList<QList<bool>>{{true, false}, {false, true}, {true, true}, {false, false}, {false, false}}));
    EXPECT_TRUE(h.defaults.contains(QStringLiteral("corvallet.audio.outputMatrixV2")));
    EXPECT_EQ(pgmDevice, std::nullopt);
    // The missing device is deselected, but its UID is remembered as the expected one. No
    // connected device can supply a name, so the UID stands in for it.
    EXPECT_EQ(h.defaults.stringValue(QStringLiteral("corvallet.audio.expectedPgmUID")), QStringLiteral("gone-device"));
    EXPECT_EQ(h.defaults.stringValue(QStringLiteral("corvallet.audio.expectedPgmName")), QStringLiteral("gone-device"));
    EXPECT_EQ(h.manager->consoleType(), QStringLiteral("ETC Eos"));

    AudioTrack vocals = pgm;
    vocals.name = QStringLiteral("Vocals");
    doc.audioTracks = {pgm, vocals};
    doc.pgmDeviceUID = QStringLiteral("usb-1");
    h.manager->applyProject(doc, *h.appState);
    ASSERT_EQ(tracks.size(), 2);
    EXPECT_EQ(tracks[1].name, QStringLiteral("Vocals"));
    EXPECT_EQ(pgmDevice, QStringLiteral("usb-1"));
    // The device is connected this time, so the name comes from the device list and replaces the
    // UID stored by the first apply.
    EXPECT_EQ(h.defaults.stringValue(QStringLiteral("corvallet.audio.expectedPgmName")), QStringLiteral("USB Interface"));
}

TEST(ProjectManagerOpenSave, OpenAndSaveKeepsEveryValueWithoutTheWiring)
{
    ProjectHarness h;
    PlimProject doc = fullProject();
    // The password is cleared because saving leaves it out of the file, so the key-by-key
    // comparison below would fail on it. The folder bookmarks and the video path are cleared too,
    // which keeps them out of the expected keys.
    doc.liveNotesCloudPassword.reset();
    doc.recordingFolderBookmark.reset();
    doc.snapshotsFolderBookmark.reset();
    doc.reportsFolderBookmark.reset();
    doc.videoFolderBookmark.reset();
    doc.videoFolderPath.reset();
    const QString path = h.path(QStringLiteral("Shows/Hamlet.qvshow"));
    ProjectHarness::writeFile(path, encoded(doc));
    h.manager->openProject(QUrl::fromLocalFile(path), *h.appState, true);
    ASSERT_FALSE(h.manager->alert().has_value());
    h.manager->saveProject(*h.appState);

    // Built from the document again, because by now the save has replaced the file that was
    // opened.
    QJsonObject expected = QJsonDocument::fromJson(encoded(doc)).object();
    QJsonObject saved = fileObject(path);
    // Walks the expected keys only: a value lost in saving fails, as a missing key reads as
    // undefined, while keys that saving adds are not checked.
    for (const QString& key : expected.keys()) {
        if (key == QLatin1String("outputMatrix")) {
            continue;  // applying pads it to five rows, checked below
        }
        EXPECT_EQ(saved.value(key), expected.value(key)) << key.toStdString();
    }
    const QJsonArray matrix = saved.value(QStringLiteral("outputMatrix")).toArray();
    ASSERT_EQ(matrix.size(), 5);
    EXPECT_EQ(matrix.at(0), expected.value(QStringLiteral("outputMatrix")).toArray().at(0));
}

// A bookmark is made only for a recording folder outside the folder that holds the show file,
// which is Shows here.
TEST(ProjectManagerOpenSave, RecordingFolderBookmarkOnlyOutsideTheProject)
{
    ProjectHarness h;
    openPlainProject(h);
    h.appState->setRecordingFolder(h.url(QStringLiteral("Shows/Recordings")));
    EXPECT_FALSE(h.manager->makeRecordingFolderBookmark(*h.appState).has_value());
    // The project's own folder in an untidy spelling. It has to count as inside, so comparing the
    // plain path text would not be enough.
    h.appState->setRecordingFolder(h.url(QStringLiteral("Shows/./")));
    EXPECT_FALSE(h.manager->makeRecordingFolderBookmark(*h.appState).has_value());
    h.appState->setRecordingFolder(h.url(QStringLiteral("Elsewhere")));
    EXPECT_TRUE(h.manager->makeRecordingFolderBookmark(*h.appState).has_value());
}

TEST(ProjectManagerOpenSave, SaveAsDuringATakeKeepsNameAndFolder)
{
    ProjectHarness h;
    openPlainProject(h);
    h.manager->setLiveNotesCloudCode(QStringLiteral("ABC123"));
    h.manager->setLiveNotesCloudEnabled(true);
    // Noted before the take starts. Save As moves the project to another folder, and the recording
    // in progress must go on using this one.
    const QUrl folder = h.appState->recordingFolder();
    h.appState->setRecording(true);
    h.dialogs.saveChoice = h.url(QStringLiteral("Other/Renamed.qvshow"));
    EXPECT_TRUE(h.manager->saveProjectAs(*h.appState));
    h.appState->setRecording(false);
    EXPECT_EQ(h.appState->showName(), QStringLiteral("Hamlet"));
    EXPECT_EQ(h.appState->recordingFolder(), folder);
    EXPECT_EQ(h.manager->projectURL(), h.url(QStringLiteral("Other/Renamed.qvshow")));
    // The new file becomes the open project, yet the cloud code and the enabled flag do not go
    // with it. This holds during a take too, unlike the name and folder, which stay.
    EXPECT_FALSE(h.manager->liveNotesCloudCode().has_value());
    EXPECT_FALSE(h.manager->liveNotesCloudEnabled());
    EXPECT_TRUE(QFileInfo::exists(h.path(QStringLiteral("Other/Renamed.qvshow"))));
}

// saveProject is the quiet path. On a conflict it raises an alert and logs a warning without
// opening a dialog, whereas saveProjectCheckingOtherStations asks what to do.
TEST(ProjectManagerOpenSave, QuietSavesSkipAnotherStationsChange)
{
    ProjectHarness h;
    const QString path = openPlainProject(h);
    const QByteArray theirs = encoded(PlimProject()) + QByteArray(32, ' ');
    ProjectHarness::writeFile(path, theirs);
    h.manager->setCallerThirty(true);
    h.manager->saveProject(*h.appState);
    EXPECT_EQ(ProjectHarness::readFile(path), theirs);
    // The skipped save leaves the project dirty, so the edit still counts as unsaved and is not
    // taken for written.
    EXPECT_TRUE(h.manager->isDirty());
    ASSERT_TRUE(h.manager->alert().has_value());
    EXPECT_EQ(h.manager->alert()->title, QStringLiteral("Project Changed on Another Station"));
    EXPECT_TRUE(h.logged(QStringLiteral("WARN"), QStringLiteral("automatic save skipped")));
    EXPECT_EQ(h.dialogs.otherStationQuestions, 0);
}

}  // namespace ProjectManagerOpenSaveTest_cpp
