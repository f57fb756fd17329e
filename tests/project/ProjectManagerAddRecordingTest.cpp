/*
 * Asks the project manager to add recordings to the open show and checks what is then listed,
 * logged and shown to the user. Real files are written into the harness folder, with an encoded
 * sidecar beside a movie where cues or a show name matter. An add answers later through the event
 * loop, so the adding cases wait for a visible effect, such as a changed list, a log line or a
 * notice, or for the background work to end, before they check anything. The last case holds a
 * folder's queue to switch shows while an add is still pending.
 */
#include "ProjectManagerTestHarness.h"
#include "support/BackgroundWork.h"

#include "project/PlimProjectCodec.h"
#include "support/HeldFolderQueues.h"
#include "model/SidecarData.h"

#include <QThreadPool>

#include <gtest/gtest.h>

namespace ProjectManagerAddRecordingTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Makes one cue for each entry in sources, so an empty list gives a sidecar that carries only the
// show name and session. The ASSERT macros return from this helper alone: after a failure here the
// calling test goes on, with no sidecar on disk.
void writeSidecar(const QString& moviePath, const QString& showName, QList<CueSource> sources)
{
    SidecarData data;
    data.showName = showName;
    data.sessionType = QStringLiteral("Tech Rehearsal");
    // A fixed UTC instant, so the times in the sidecar depend neither on the clock nor on the time
    // zone of the machine. The cues below reuse it.
    data.recordingDate = QDateTime::fromSecsSinceEpoch(1'714'590'000, Qt::UTC);
    for (CueSource source : sources) {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.source = source;
        // Number, label and time are the same for all cues. Only the id and the source tell them
        // apart, which is enough for checks on the has... flags.
        cue.cueNumber = 1;
        cue.cueLabel = QStringLiteral("Q1");
        cue.wallClockTime = data.recordingDate;
        data.cues.append(cue);
    }
    const QFileInfo movie(moviePath);
    const auto bytes = data.encodedJSON();
    ASSERT_TRUE(bytes.hasValue()) << bytes.error().message.toStdString();
    // Decoding the bytes just encoded shows that the sidecar is readable before it is written, so
    // a later failure points at the manager and not at bad input.
    ASSERT_TRUE(SidecarData::decode(*bytes).hasValue()) << SidecarData::decode(*bytes).error().message.toStdString();
    // completeBaseName drops only the last suffix, so Hamlet_Tech_01A.mov gets
    // Hamlet_Tech_01A_cues.json in its own folder.
    ProjectHarness::writeFile(movie.absolutePath() + QLatin1Char('/') + movie.completeBaseName() +
                                  QStringLiteral("_cues.json"),
                              *bytes);
}

// Only the project URL is set and no document is opened, which is enough for relative paths to be
// worked out against the Shows folder.
struct AddHarness : ProjectHarness {
    AddHarness()
    {
        writeFile(path(QStringLiteral("Shows/Hamlet.qvshow")), "{}");
        manager->setProjectURL(url(QStringLiteral("Shows/Hamlet.qvshow")));
    }
    // Adds and waits until the list changes or a line is logged.
    void add(const QString& relative, std::optional<QString> projectName, QStringList* notices = nullptr,
             bool showAlert = false)
    {
        // These counts must be taken before the call, since the wait below recognises an answer by
        // comparing with them.
        const auto before = manager->recordings().size();
        const auto logged = lines.size();
        const int noticeCount = notices ? notices->size() : 0;
        // The callback holds the notices pointer and writes through it when the answer comes, so
        // the list must live as long as the add is pending.
        manager->addRecordingFile(url(relative), QFileInfo(relative).fileName(), projectName, showAlert,
                                  [notices](const QString& text) {
                                      if (notices) notices->append(text);
                                  });
        // The first sign of an answer ends the wait. An add that leaves no such sign uses up the
        // five seconds, and the result is not checked here, so the caller's own checks have to
        // catch it.
        waitUntil([&] {
            return manager->recordings().size() != before || lines.size() != logged ||
                   (notices && notices->size() != noticeCount);
        }, std::chrono::seconds(5));
        // One sign is enough to end the wait, so events still queued are run before the caller
        // checks for the others.
        processEvents();
    }
};

}  // namespace

TEST(ProjectManagerAddRecording, AddsAPlayableFileAtTheFront)
{
    AddHarness h;
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Recordings/Hamlet_Tech_01A.mov")), "movie bytes");
    // This file shares the movie's base name. hasPosition is expected to be true below although
    // none of the cues is a position source.
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Recordings/Hamlet_Tech_01A_psn.bin")), "psn");
    writeSidecar(h.path(QStringLiteral("Shows/Recordings/Hamlet_Tech_01A.mov")), QStringLiteral("Hamlet"),
                 {CueSource::qlab, CueSource::qlab, CueSource::eos});
    // With Older.mov already listed, finding the new take at index 0 proves that it was put in
    // front and not appended.
    ProjectRecording existing;
    existing.filename = QStringLiteral("Older.mov");
    h.manager->setRecordings({existing});

    h.add(QStringLiteral("Shows/Recordings/Hamlet_Tech_01A.mov"), QStringLiteral("Hamlet"));
    ASSERT_EQ(h.manager->recordings().size(), 2);
    const ProjectRecording& added = h.manager->recordings()[0];
    EXPECT_EQ(added.relativePath, QStringLiteral("Recordings/Hamlet_Tech_01A.mov"));
    EXPECT_EQ(added.filename, QStringLiteral("Hamlet_Tech_01A.mov"));
    EXPECT_TRUE(added.hasCues);
    EXPECT_TRUE(added.hasQLabCues);
    EXPECT_TRUE(added.hasLXCues);
    EXPECT_EQ(added.hasMillumin, false);
    EXPECT_EQ(added.hasPosition, true);
    // "movie bytes" has 11 characters.
    EXPECT_EQ(added.size, 11);
    EXPECT_EQ(added.showName, QStringLiteral("Hamlet"));
    EXPECT_FALSE(added.bookmarkData.isEmpty());
    EXPECT_TRUE(h.manager->isDirty());

    // The same name again, even from another folder, is not listed twice.
    ProjectHarness::writeFile(h.path(QStringLiteral("Elsewhere/Hamlet_Tech_01A.mov")), "other bytes");
    // Called without add(), because that helper waits for a change which a refused duplicate need
    // not make.
    h.manager->addRecordingFile(h.url(QStringLiteral("Elsewhere/Hamlet_Tech_01A.mov")),
                                QStringLiteral("Hamlet_Tech_01A.mov"), std::nullopt, false);
    // Let the check run to its end: the worker finishes, then its result is delivered here.
    ASSERT_TRUE(test::waitForBackgroundWork());
    processEvents(5);
    EXPECT_EQ(h.manager->recordings().size(), 2);
}

TEST(ProjectManagerAddRecording, RefusesEmptyUnplayableAndForeignFiles)
{
    AddHarness h;
    ProjectHarness::writeFile(h.path(QStringLiteral("Empty.mov")), "");
    // The file has a movie's name but no bytes. As showAlert is true here, the refusal must reach
    // the user as a warning as well as the log.
    h.add(QStringLiteral("Empty.mov"), QStringLiteral("Hamlet"), nullptr, true);
    EXPECT_TRUE(h.manager->recordings().isEmpty());
    EXPECT_TRUE(h.logged(QStringLiteral("WARN"), QStringLiteral("Empty.mov has no video track, not adding it to the library")));
    EXPECT_EQ(h.dialogs.warnings, QStringList{QStringLiteral("Can't open Empty.mov")});

    // This probe ignores the path and always says no, so the refusal comes from its answer and not
    // from the file's contents.
    h.manager->setVideoTrackProbe([](const QString&) { return false; });  // an audio-only file
    ProjectHarness::writeFile(h.path(QStringLiteral("Audio.m4a")), "audio");
    h.add(QStringLiteral("Audio.m4a"), QStringLiteral("Hamlet"));
    EXPECT_TRUE(h.manager->recordings().isEmpty());
    // Left in place, the probe above would also refuse the Macbeth file, and the last add of this
    // case could not succeed.
    h.manager->setVideoTrackProbe({});

    QStringList notices;
    ProjectHarness::writeFile(h.path(QStringLiteral("Macbeth_Tech_01.mov")), "movie");
    writeSidecar(h.path(QStringLiteral("Macbeth_Tech_01.mov")), QStringLiteral("Macbeth"), {});
    // The sidecar says Macbeth and the caller says Hamlet. That mismatch alone refuses the file,
    // as the same file is taken further down when no name is given.
    h.add(QStringLiteral("Macbeth_Tech_01.mov"), QStringLiteral("Hamlet"), &notices);
    EXPECT_TRUE(h.manager->recordings().isEmpty());
    EXPECT_EQ(notices, QStringList{QStringLiteral("Opened without adding it to Hamlet: it belongs to Macbeth.")});
    EXPECT_TRUE(h.logged(QStringLiteral("INFO"), QStringLiteral("Macbeth_Tech_01.mov belongs to Macbeth, not adding it to Hamlet")));

    // Without a project name the check is skipped; the file lies outside the project folder.
    h.add(QStringLiteral("Macbeth_Tech_01.mov"), std::nullopt);
    ASSERT_EQ(h.manager->recordings().size(), 1);
    // The project lies in Shows and the file one level above it, so the entry keeps the bare file
    // name and not a path such as ../Macbeth_Tech_01.mov.
    EXPECT_EQ(h.manager->recordings()[0].relativePath, QStringLiteral("Macbeth_Tech_01.mov"));
}

TEST(ProjectManagerAddRecording, ContentSummaryOfAFileWithoutMetadataIsEmpty)
{
    ProjectHarness h;
    ProjectHarness::writeFile(h.path(QStringLiteral("Bare.mov")), "movie");
    // The call is static and answers at once, so no open project or wait is needed. With no
    // sidecar beside the movie the result must equal a default-made summary.
    EXPECT_EQ(ProjectManager::recordingContentSummary(h.url(QStringLiteral("Bare.mov"))), RecordingContentSummary());
}

TEST(ProjectManagerAddRecording, MediaServerFlagsAreFilledInAfterOpening)
{
    ProjectHarness h;
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Take.mov")), "movie");
    writeSidecar(h.path(QStringLiteral("Shows/Take.mov")), QStringLiteral("Hamlet"), {CueSource::pixera});
    PlimProject doc;
    // The stored entry has only a path and a name, so hasPixera starts without a value and the
    // wait below can see it arrive.
    ProjectRecording rec;
    rec.relativePath = QStringLiteral("Take.mov");
    rec.filename = QStringLiteral("Take.mov");
    doc.recordings = {rec};
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Hamlet.qvshow")),
                              PlimProjectCodec::encode(doc).valueOr(QByteArray()));
    h.manager->openProject(h.url(QStringLiteral("Shows/Hamlet.qvshow")), *h.appState, true);
    // value(0) gives a default-made recording while the list is empty, so the condition can be
    // polled before the takes are there.
    ASSERT_TRUE(waitUntil([&] { return h.manager->recordings().value(0).hasPixera.has_value(); }));
    EXPECT_EQ(h.manager->recordings()[0].hasPixera, true);
    EXPECT_EQ(h.manager->recordings()[0].hasMillumin, false);
    // Filling in flags is no edit. If it counted as one, merely opening a show would leave it
    // marked as changed.
    EXPECT_FALSE(h.manager->isDirty());
}

// A take is added while its folder does not answer, and the show is closed
// and another opened before the folder does: the take joins neither the
// show opened after, nor is it said added; the log says it was not added
// to the show it was asked for, and why.
TEST(ProjectManagerAddRecording, ATakeWhoseFileAnswersAfterItsShowClosedJoinsNoOtherShow)
{
    ProjectHarness h;
    ProjectHarness::writeFile(h.path(QStringLiteral("Takes/Hamlet_Show_1.mov")), "movie");
    const QByteArray empty = PlimProjectCodec::encode(PlimProject()).valueOr(QByteArray());
    ASSERT_FALSE(empty.isEmpty());
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Hamlet.qvshow")), empty);
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Lear.qvshow")), empty);
    h.manager->openProject(h.url(QStringLiteral("Shows/Hamlet.qvshow")), *h.appState, true);
    // Work started by the open ends first, so that the add is what waits in the held queue.
    ASSERT_TRUE(test::waitForBackgroundWork());
    {
        // Only the Takes folder is held. Lear can still be read from Shows while the add is stuck.
        test::HeldFolderQueues held({h.path(QStringLiteral("Takes"))});
        h.manager->addRecordingFile(h.url(QStringLiteral("Takes/Hamlet_Show_1.mov")), QStringLiteral("Hamlet_Show_1.mov"),
                                    std::nullopt, false);
        h.manager->openProject(h.url(QStringLiteral("Shows/Lear.qvshow")), *h.appState, true);
        held.release();
        // Its answer lands: the take listed, or said not added.
        ASSERT_TRUE(waitUntil([&] {
            // Either outcome ends the wait, so a take listed by mistake fails the checks below
            // instead of running out of time.
            return !h.manager->recordings().isEmpty()
                || h.logged(QStringLiteral("WARN"), QStringLiteral("Hamlet_Show_1.mov"));
        }));
    }
    // Lets a take that arrives after the warning show up before the list is checked.
    ASSERT_TRUE(test::waitForBackgroundWork());
    processEvents();
    EXPECT_TRUE(h.manager->recordings().isEmpty());
    EXPECT_TRUE(h.logged(QStringLiteral("WARN"), QStringLiteral("Hamlet_Show_1.mov")));
    EXPECT_FALSE(h.manager->isDirty());
    // The log must name Hamlet.qvshow, the show open when the add was asked for, and not
    // Lear.qvshow, which is open when the answer lands.
    EXPECT_TRUE(h.logged(QStringLiteral("WARN"), QStringLiteral("Hamlet.qvshow")));
}

}  // namespace ProjectManagerAddRecordingTest_cpp
