#include "notesserver/NotesServer.h"

#include "appstate/AppState.h"
#include "cues/AppendedCueMetadata.h"
#include "cues/CueBackupStore.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/CueEvent.h"
#include "model/LXCue.h"
#include "model/NoteEvent.h"
#include "model/SidecarData.h"
#include "notesserver/CrewNoteTakeFiler.h"
#include "support/PrivateNetwork.h"
#include "support/QueuedNotes.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace NotesTakesBrowserTest_cpp {

using namespace corvallet;

namespace {

using test::noteTitled;
using test::Queued;

// A phone on the venue's Wi-Fi that cannot get its notes through during a
// take and gets them through in a later one, in a real headless Chromium:
// each note is read back from its own take's record (the movie's cue
// metadata and the cue backup) at the moment it was begun, with the still of
// that moment from that take's movie; none is in the take recording when it
// arrived; the note whose take is gone is kept among the show's notes
// without a take with its wall clock, as is one whose draft the computer
// lost; and what the computer refuses stays on the page until the person
// discards it.
TEST(NotesTakesBrowser, ANoteHeldAcrossTakesIsFiledInItsOwnTakeAndNoneIsDropped)
{
    const QString dir = QStringLiteral(CORVALLET_BROWSER_TESTS_DIR);
    const QString chromium = qEnvironmentVariable("CORVALLET_CHROMIUM", QStringLiteral("/usr/bin/chromium"));
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (!QFileInfo::exists(chromium) || node.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
        || !QFileInfo::exists(dir + QStringLiteral("/node_modules/playwright-core/package.json")))
        CORVALLET_MISSING() << "needs Chromium (" << chromium.toStdString() << "), node, ffmpeg and "
                            << "tests/browser/node_modules (scripts/install-deps installs them)";
    // Chromium takes a machine with loopback alone for offline.
    if (!qEnvironmentVariableIsSet(test::kOnlineNetworkVariable)) {
        const test::PrivateNetworkRun run = test::runCurrentTestInOnlineNetwork();
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }

    const QDir temp(test::makeTempDir(QStringLiteral("notestakes")));
    // Take 1 is a finished movie whose record is in it, as a take's final
    // save leaves it; takes 2 and 3 record after it (take 2 leaves nothing).
    const QString take1 = temp.filePath(QStringLiteral("Hamlet Dress 1.mp4"));
    test::TestTakeOptions picture;
    picture.seconds = 30;
    picture.fragmented = true;
    ASSERT_TRUE(test::makeTestTake(take1, picture));
    const QDateTime start1 = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 900, Qt::UTC);
    std::map<int, QDateTime> starts{{1, start1}, {2, start1.addSecs(300)}, {3, start1.addSecs(600)}, {4, start1.addSecs(800)}};
    const std::map<int, QUuid> ids{
        {1, QUuid::createUuid()}, {2, QUuid::createUuid()}, {3, QUuid::createUuid()}, {4, QUuid::createUuid()}};
    const auto takeIdOf = [&](int take) { return *NotesServer::takeIdOf(TakeIdentity{starts[take], ids.at(take)}); };
    const auto recordOf = [&](int take) {
        SidecarData record;
        record.showName = QStringLiteral("Hamlet");
        record.sessionType = QStringLiteral("Dress Rehearsal");
        record.recordingDate = starts[take];
        record.takeId = ids.at(take);
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.cueNumber = 10;
        cue.videoTimestamp = 5;
        cue.wallClockTime = starts[take].addSecs(5);
        record.cues = {cue};
        return record;
    };
    ASSERT_TRUE(AppendedCueMetadata().append(recordOf(1), take1));

    UserDefaults defaults(temp.filePath(QStringLiteral("defaults.json")));
    ManualScheduler scheduler;
    AppState state(defaults, scheduler);
    CueManager cues(scheduler);
    state.setShowName(QStringLiteral("Hamlet"));
    state.setNoteSnapshotsEnabled(true);
    NotesServer::Options options;
    options.defaults = &defaults;
    options.advertise = false;
    NotesServer server(options);
    // Every note of another take is looked for in take 1 first: the note of
    // take 2 meets take 1's record there and is never put in it.
    CrewNoteTakeFiler::Hooks hooks;
    hooks.places = [take1](const QDateTime&) { return QStringList{take1}; };
    hooks.showFolder = [temp] { return temp.filePath(QStringLiteral("Notes without a take")); };
    hooks.showName = [] { return QStringLiteral("Hamlet"); };
    hooks.stillsEnabled = [] { return true; };
    const auto filer = std::make_shared<CrewNoteTakeFiler>(&cues, hooks);
    server.setTakeNoteFiler([filer](const QString& take, const NoteEvent& note, const QString& device,
                                 NotesServer::TakeNoteTold told) {
        filer->file(take, note, device, std::move(told));
    });
    server.configure(&state, &cues);
    server.setPort(0);
    ASSERT_TRUE(server.setPin(QStringLiteral("2468")));
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));

    // Takes as the take controller begins them: the cue state's record,
    // then the recording state; LX <n> tells the page.
    std::map<int, QList<NoteEvent>> liveNotesOf;
    int current = 0;
    const auto begin = [&](int take) {
        if (current)
            liveNotesOf[current] = cues.liveNotes();
        state.setRecording(false);
        cues.beginTake(recordOf(take), QString(), QStringLiteral("00:00:00:00"));
        state.recordingTimestamp = take == 1 ? 12.5 : 3.0;
        state.setRecording(true);
        LXCue cue;
        cue.cueNumber = take;
        state.setLightingCue(cue);
        current = take;
    };

    QProcess browser;
    browser.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVALLET_CHROMIUM"), chromium);
    browser.setProcessEnvironment(env);
    browser.setWorkingDirectory(dir);
    browser.start(node, {dir + QStringLiteral("/notes-takes.mjs"), QStringLiteral("http://127.0.0.1:%1").arg(server.boundPort()),
                         QStringLiteral("2468")});
    QString output;
    qsizetype scanned = 0;
    QHash<QString, Queued> queued;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            output += QString::fromUtf8(browser.readAll());
            qsizetype end = 0;
            while ((end = output.indexOf(QLatin1Char('\n'), scanned)) >= 0) {
                const QString line = output.mid(scanned, end - scanned).trimmed();
                scanned = end + 1;
                if (line.startsWith(QLatin1String("want-take: "))) {
                    begin(line.mid(11).toInt());
                } else if (line.startsWith(QLatin1String("want-delete: "))) {
                    // The operator deletes the note, as the notes list does;
                    // LX 31 tells the page.
                    const std::optional<NoteEvent> note = noteTitled(cues.liveNotes(), line.mid(13));
                    EXPECT_TRUE(note) << "the note to delete is not in the take: " << line.toStdString();
                    if (note)
                        cues.removeNote(note->id);
                    LXCue cue;
                    cue.cueNumber = 31;
                    state.setLightingCue(cue);
                } else if (line.startsWith(QLatin1String("queued: "))) {
                    const QJsonObject o = QJsonDocument::fromJson(line.mid(8).toUtf8()).object();
                    queued.insert(o.value(QStringLiteral("text")).toString(),
                                  {o.value(QStringLiteral("takeId")).toString(), o.value(QStringLiteral("takeTime")).toDouble(),
                                   o.value(QStringLiteral("clientEpoch")).toDouble()});
                }
            }
            scheduler.advance(std::chrono::milliseconds(100));
            return browser.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(150)));
    output += QString::fromUtf8(browser.readAll());
    ASSERT_EQ(browser.exitCode(), 0) << output.toStdString();
    liveNotesOf[current] = cues.liveNotes();

    // Each queued note named the take it was begun in.
    ASSERT_EQ(queued.size(), 3) << output.toStdString();
    EXPECT_EQ(queued[QStringLiteral("Begun online in take 1")].takeId, takeIdOf(1));
    EXPECT_EQ(queued[QStringLiteral("Held over the Stop")].takeId, takeIdOf(1));
    EXPECT_EQ(queued[QStringLiteral("Written in take 2")].takeId, takeIdOf(2));

    // Take 1's record in its movie holds both of its notes at their moments,
    // each with its still, once the still of that moment is named.
    std::optional<SidecarData> inMovie;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto latest = AppendedCueMetadata().latestVersion(take1);
            if (!latest || !*latest)
                return false;
            inMovie = **latest;
            const QList<NoteEvent> notes = inMovie->notes.value_or(QList<NoteEvent>{});
            return notes.size() == 2 && std::all_of(notes.cbegin(), notes.cend(), [](const NoteEvent& n) {
                       return n.snapshotFilename.has_value();
                   });
        },
        std::chrono::seconds(60)))
        << output.toStdString();
    const QList<NoteEvent> take1Notes = inMovie->notes.value_or(QList<NoteEvent>{});
    const std::optional<NoteEvent> online = noteTitled(take1Notes, QStringLiteral("Begun online in take 1"));
    const std::optional<NoteEvent> offline = noteTitled(take1Notes, QStringLiteral("Held over the Stop"));
    ASSERT_TRUE(online && offline);
    // The draft's moment, its own locked time and the cue standing then.
    EXPECT_DOUBLE_EQ(online->videoTimestamp, 12.5);
    EXPECT_TRUE(online->lockedTime.startsWith(QStringLiteral("0:12.50"))) << online->lockedTime.toStdString();
    EXPECT_DOUBLE_EQ(offline->videoTimestamp, queued[QStringLiteral("Held over the Stop")].takeTime);
    // Its wall clock as the page stamped it (a record keeps whole seconds).
    EXPECT_EQ(offline->wallClock.toSecsSinceEpoch(),
              qint64(std::floor(queued[QStringLiteral("Held over the Stop")].clientEpoch)));
    EXPECT_EQ(offline->lastLXCueLabel, std::optional<QString>(QStringLiteral("10")));
    const QString stills = temp.filePath(QStringLiteral("Hamlet Dress 1_note_snapshots"));
    for (const NoteEvent& note : take1Notes) {
        const QImage still(QDir(stills).filePath(*note.snapshotFilename));
        EXPECT_EQ(still.size(), QSize(320, 180)) << note.snapshotFilename->toStdString();
    }
    // Its cue backups hold them too.
    int backedUp = 0;
    for (const CueBackupStore::Backup& backup : cues.cueBackupStore().backups(take1))
        backedUp = std::max(backedUp, backup.noteCount);
    EXPECT_EQ(backedUp, 2);

    // No take that recorded when they arrived took any of them; take 3
    // holds only the notes written there whose first save was never
    // answered or answered by another than this computer, each once.
    for (const auto& [take, notes] : liveNotesOf) {
        if (take == 3) {
            ASSERT_EQ(notes.size(), 2) << output.toStdString();
            EXPECT_EQ(notes[0].text, QStringLiteral("Saved into silence"));
            EXPECT_EQ(notes[1].text, QStringLiteral("Answered by the sign-in page"));
            continue;
        }
        EXPECT_TRUE(notes.isEmpty()) << "take " << take << " holds " << notes.size() << " notes";
    }

    // Take 2 is gone: its note is kept with its wall clock in the show,
    // under take 2's start, and in no take.
    const Expected<CrewNoteTakeFiler::ShowNotes> showNotes = CrewNoteTakeFiler::readShowNotes(filer->showNotesFile(starts[2]));
    ASSERT_TRUE(showNotes) << showNotes.error().message.toStdString();
    EXPECT_EQ(showNotes->takeStart, std::optional<QDateTime>(starts[2]));
    ASSERT_EQ(showNotes->notes.size(), 1);
    const NoteEvent gone = showNotes->notes.first();
    EXPECT_EQ(gone.text, QStringLiteral("Written in take 2"));
    EXPECT_EQ(gone.wallClock.toSecsSinceEpoch(), qint64(std::floor(queued[QStringLiteral("Written in take 2")].clientEpoch)));
    EXPECT_FALSE(noteTitled(take1Notes, gone.text));

    // The note whose draft was lost is take 3's, at the moment its draft
    // gave (take 3 is gone too).
    const Expected<CrewNoteTakeFiler::ShowNotes> ofTake3 = CrewNoteTakeFiler::readShowNotes(filer->showNotesFile(starts[3]));
    ASSERT_TRUE(ofTake3) << ofTake3.error().message.toStdString();
    const std::optional<NoteEvent> lost = noteTitled(ofTake3->notes, QStringLiteral("Begun before its draft was lost"));
    ASSERT_TRUE(lost) << output.toStdString();
    EXPECT_DOUBLE_EQ(lost->videoTimestamp, 3.0);
    EXPECT_TRUE(lost->lockedTime.startsWith(QStringLiteral("0:03.00"))) << lost->lockedTime.toStdString();
}

}  // namespace

}  // namespace NotesTakesBrowserTest_cpp
