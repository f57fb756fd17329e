/*
 * Drives a project manager through its setters and checks what follows from each assignment: the
 * changed flag, the published signal, a dropped cache, a derived name, or a write to a
 * neighbouring store. Each test builds its own ProjectHarness, so preferences, secrets and folder
 * start out private to it. Cloud behaviour is observed through callables placed on the manager,
 * which record the calls in local variables. The department tables are the exception to this
 * isolation: they are read through static functions, so the test that fills them also empties
 * them.
 */
#include "ProjectManagerTestHarness.h"

#include "model/NoteCategory.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace ProjectManagerStateTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

TEST(ProjectManagerState, ReopenSwitchCountsOnlyAStoredBoolean)
{
    {
        ProjectHarness h;
        EXPECT_FALSE(h.manager->reopenLastProjectOnLaunch());
        // The stored value is read through a manager made after the write, so the check holds
        // whether the switch is read at construction or on demand. The text "true" would convert
        // to a true QVariant, yet it must read as off; the number 1 below is refused the same way.
        h.defaults.set(QStringLiteral("corvallet.reopenLastProjectOnLaunch"), QStringLiteral("true"));
        EXPECT_FALSE(h.makeManager()->reopenLastProjectOnLaunch());
        h.defaults.set(QStringLiteral("corvallet.reopenLastProjectOnLaunch"), 1);
        EXPECT_FALSE(h.makeManager()->reopenLastProjectOnLaunch());

        h.manager->setReopenLastProjectOnLaunch(true);
        // The setter has to store a real boolean, since that is the one form the next manager
        // accepts as on.
        EXPECT_EQ(h.defaults.object(QStringLiteral("corvallet.reopenLastProjectOnLaunch")), QVariant(true));
        EXPECT_TRUE(h.makeManager()->reopenLastProjectOnLaunch());
        // The switch is a preference kept in the defaults, not part of the project document, so
        // changing it must not ask for a save.
        EXPECT_FALSE(h.manager->isDirty());
    }
}

TEST(ProjectManagerState, WhichAssignmentsMarkTheProjectChanged)
{
    using Assign = std::function<void(ProjectManager&)>;
    // The names serve as failure messages. The psnBindings entry assigns the value it has just
    // read, so it proves that assigning an equal value still marks the project.
    const QList<std::pair<const char*, Assign>> marking = {
        {"callerEnabled", [](ProjectManager& m) { m.setCallerEnabled(false); }},
        {"callerLeadSeconds", [](ProjectManager& m) { m.setCallerLeadSeconds(10); }},
        {"callerThirty", [](ProjectManager& m) { m.setCallerThirty(false); }},
        {"reportMode", [](ProjectManager& m) { m.setReportMode(ReportMode::autoSend); }},
        {"autoSendTrigger", [](ProjectManager& m) { m.setAutoSendTrigger(AutoSendTrigger::everyRecording); }},
        {"timecodeSections", [](ProjectManager& m) { m.setTimecodeSections({}); }},
        {"libraryCustomOrder", [](ProjectManager& m) { m.setLibraryCustomOrder(std::nullopt); }},
        {"sessionDetails", [](ProjectManager& m) { m.setSessionDetails({}); }},
        {"exportWatermark", [](ProjectManager& m) { m.setExportWatermark(std::nullopt); }},
        {"stageDisplayLogoData", [](ProjectManager& m) { m.setStageDisplayLogoData(std::nullopt); }},
        {"stageDisplayUsesCustomLogo", [](ProjectManager& m) { m.setStageDisplayUsesCustomLogo(false); }},
        {"mvrData", [](ProjectManager& m) { m.setMvrData(std::nullopt); }},
        {"mvrBookmarkData", [](ProjectManager& m) { m.setMvrBookmarkData(std::nullopt); }},
        {"mvrFilename", [](ProjectManager& m) { m.setMvrFilename(std::nullopt); }},
        {"psnBindings", [](ProjectManager& m) { m.setPsnBindings(m.psnBindings()); }},
        {"safeZones", [](ProjectManager& m) { m.setSafeZones({}); }},
        {"safeZoneRules", [](ProjectManager& m) { m.setSafeZoneRules({}); }},
        {"callAttempts", [](ProjectManager& m) { m.setCallAttempts({}); }},
        {"stageObjects", [](ProjectManager& m) { m.setStageObjects({}); }},
        {"oscEventActions", [](ProjectManager& m) { m.setOscEventActions({}); }},
        {"lxTracksSeen", [](ProjectManager& m) { m.setLxTracksSeen({}); }},
        {"ignoredCueLists", [](ProjectManager& m) { m.setIgnoredCueLists(QString()); }},
        {"externalVideoFolder", [](ProjectManager& m) { m.setExternalVideoFolder(std::nullopt); }},
        {"filesInSubfolders", [](ProjectManager& m) { m.setFilesInSubfolders(false); }},
        {"snapshotsFolderOverride", [](ProjectManager& m) { m.setSnapshotsFolderOverride(std::nullopt); }},
        {"reportsFolderOverride", [](ProjectManager& m) { m.setReportsFolderOverride(std::nullopt); }},
    };
    // These setters leave the flag alone even when the value differs: showTimes, for example,
    // receives a real time here. A caller that wants such a change saved has to mark the project
    // itself.
    const QList<std::pair<const char*, Assign>> notMarking = {
        {"showTimes", [](ProjectManager& m) { m.setShowTimes({QStringLiteral("19:30")}); }},
        {"chatEnabled", [](ProjectManager& m) { m.setChatEnabled(true); }},
        {"showBible", [](ProjectManager& m) { m.setShowBible({}); }},
        {"recordings", [](ProjectManager& m) { m.setRecordings({}); }},
        {"departmentColors", [](ProjectManager& m) { m.setDepartmentColors({}); }},
        {"liveNotesCloudCode", [](ProjectManager& m) { m.setLiveNotesCloudCode(QStringLiteral("X")); }},
    };
    // One manager serves both tables, so every assignment stays in place for the entries after it;
    // nothing but the flag is reset in between.
    ProjectHarness h;
    for (const auto& [name, assign] : marking) {
        // Without this reset the first marking setter would leave the flag up and every later
        // entry would pass unseen.
        h.manager->setIsDirty(false);
        assign(*h.manager);
        EXPECT_TRUE(h.manager->isDirty()) << name;
    }
    for (const auto& [name, assign] : notMarking) {
        // The last entry of the first table leaves the flag raised, so it must be lowered before
        // each check that it stays down.
        h.manager->setIsDirty(false);
        assign(*h.manager);
        EXPECT_FALSE(h.manager->isDirty()) << name;
    }
}

TEST(ProjectManagerState, EveryAssignmentIsPublishedEvenWhenEqual)
{
    ProjectHarness h;
    // The second call assigns exactly what the first one stored. A setter that skipped equal
    // values would bring the count to 1 at most.
    QSignalSpy spy(h.manager.get(), &ProjectManager::showTimesChanged);
    h.manager->setShowTimes({});
    h.manager->setShowTimes({});
    EXPECT_EQ(spy.count(), 2);
}

TEST(ProjectManagerState, AssigningRecordingsDropsTheFileCache)
{
    ProjectHarness h;
    // One entry is enough to fill the cache; its URL may be empty because the test asks just
    // whether a table exists.
    h.manager->setResolvedRecordingURLs(QHash<QUuid, QUrl>{{QUuid::createUuid(), QUrl()}});
    h.manager->setRecordings({});
    // The cache goes back to having no value, which differs from an empty table: it must be
    // resolved again rather than read as "no files found".
    EXPECT_FALSE(h.manager->resolvedRecordingURLs().has_value());
    EXPECT_FALSE(h.manager->isDirty());
}

TEST(ProjectManagerState, DisplayNameAndFolder)
{
    ProjectHarness h;
    EXPECT_EQ(h.manager->projectDisplayName(), QStringLiteral("Untitled"));
    EXPECT_FALSE(h.manager->projectFolderURL().has_value());
    // The extra dot shows that just the last suffix is cut: "Hamlet.final.qvshow" gives
    // "Hamlet.final", not "Hamlet".
    h.manager->setProjectURL(h.url(QStringLiteral("Shows/Hamlet.final.qvshow")));
    EXPECT_EQ(h.manager->projectDisplayName(), QStringLiteral("Hamlet.final"));
    EXPECT_EQ(h.manager->projectFolderURL(), h.url(QStringLiteral("Shows")));
}

TEST(ProjectManagerState, TurningCloudLiveNotesOnKeepsTheFirstCode)
{
    ProjectHarness h;
    QStringList switched;
    int enabledCalls = 0;
    // The hooks are replaced before the first call, so a fixed code is handed out and each switch
    // can be recorded.
    h.manager->notesCloud.generateShowCode = [] { return QStringLiteral("QWE234"); };
    h.manager->notesCloud.switchToCode = [&](const QString& code) { switched.append(code); };
    // Counts calls that turn the cloud on; a call with false would leave the number as it is.
    h.manager->notesCloud.setEnabled = [&](bool on) { enabledCalls += on ? 1 : 0; };

    h.manager->enableCloudLiveNotes();
    EXPECT_EQ(h.manager->liveNotesCloudCode(), QStringLiteral("QWE234"));
    EXPECT_TRUE(h.manager->liveNotesCloudEnabled());
    EXPECT_TRUE(h.manager->isDirty());

    // A different generator makes a regenerated code visible. The stored code has to win, because
    // people may already be using it to join the show.
    h.manager->notesCloud.generateShowCode = [] { return QStringLiteral("OTHER1"); };
    h.manager->setIsDirty(false);
    h.manager->enableCloudLiveNotes();
    EXPECT_EQ(h.manager->liveNotesCloudCode(), QStringLiteral("QWE234"));
    EXPECT_TRUE(h.manager->isDirty());
    // The second call is not a no-op: it hands the kept code to the client again, enables it again
    // and marks the project again.
    EXPECT_EQ(switched, (QStringList{QStringLiteral("QWE234"), QStringLiteral("QWE234")}));
    EXPECT_EQ(enabledCalls, 2);

    // Without the client's generator a code is still made.
    ProjectHarness other;
    other.manager->enableCloudLiveNotes();
    // A missing code becomes an empty string of size 0, so this one check covers both that a code
    // exists and that it has six characters.
    EXPECT_EQ(other.manager->liveNotesCloudCode().value_or(QString()).size(), 6);
}

TEST(ProjectManagerState, DepartmentTablesFollowAtOnce)
{
    ProjectHarness h;
    // The setters pass their value on to the static tables at once; no save or signal handling is
    // needed before the reads below.
    h.manager->setDepartmentColors({{QStringLiteral("lighting"), QStringLiteral("#123456")}});
    h.manager->setDepartmentLabels({{QStringLiteral("lighting"), QStringLiteral("LX")}});
    h.manager->setQuickNotes({{QStringLiteral("sound"), {QStringLiteral("Louder")}}});
    EXPECT_EQ(DepartmentTables::colors().value(QStringLiteral("lighting")), QStringLiteral("#123456"));
    EXPECT_EQ(DepartmentTables::labels().value(QStringLiteral("lighting")), QStringLiteral("LX"));
    EXPECT_EQ(DepartmentTables::quickNotes().value(QStringLiteral("sound")), QStringList{QStringLiteral("Louder")});
    // The tables outlive this harness, so entries left here would reach whatever test runs next in
    // the process.
    h.manager->setDepartmentColors({});
    h.manager->setDepartmentLabels({});
    h.manager->setQuickNotes({});
}

TEST(ProjectManagerState, CloudPasswordLivesInTheSecretStore)
{
    ProjectHarness h;
    // The code must be set first, because the name of the secret's account is built from it.
    h.manager->setLiveNotesCloudCode(QStringLiteral("ABC123"));
    h.manager->setLiveNotesCloudPassword(QStringLiteral("opensesame"));
    EXPECT_EQ(h.secrets.read(ProjectManager::cloudPasswordAccount(QStringLiteral("ABC123"))),
              QStringLiteral("opensesame"));
    // Assigning no password removes the entry, so a later read finds nothing rather than an empty
    // password.
    h.manager->setLiveNotesCloudPassword(std::nullopt);
    EXPECT_FALSE(h.secrets.read(ProjectManager::cloudPasswordAccount(QStringLiteral("ABC123"))).has_value());
}

}  // namespace ProjectManagerStateTest_cpp
