#include "notesserver/NotesServer.h"

#include "appstate/AppState.h"
#include "cues/CueJournal.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "model/LXCue.h"
#include "model/NoteEvent.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"
#include "support/UnreadPipe.h"

#include <QDir>
#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>

namespace NotesPageBrowserTest_cpp {

using namespace corvallet;

namespace {

// The crew pages in a real headless Chromium (Debian's chromium, driven by
// npm playwright-core installed by scripts/install-deps under tests/browser).
TEST(NotesPageBrowser, PinPageCueDigitsNoteOfflineResendChatAndDrawing)
{
    const QString dir = QStringLiteral(CORVALLET_BROWSER_TESTS_DIR);
    const QString chromium = qEnvironmentVariable("CORVALLET_CHROMIUM", QStringLiteral("/usr/bin/chromium"));
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (!QFileInfo::exists(chromium) || node.isEmpty()
        || !QFileInfo::exists(dir + QStringLiteral("/node_modules/playwright-core/package.json")))
        CORVALLET_MISSING() << "needs Chromium (" << chromium.toStdString() << "), node and tests/browser/node_modules "
                     << "(scripts/install-deps installs them); run ctest -LE browser to leave this out";
    // Chromium takes a machine with loopback alone for offline (a note waits
    // in its drafts and never shows "Note saved"), so the page runs in a
    // network of its own that has a default route.
    if (!qEnvironmentVariableIsSet(test::kOnlineNetworkVariable)) {
        const test::PrivateNetworkRun run = test::runCurrentTestInOnlineNetwork();
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }

    const QDir temp(test::makeTempDir(QStringLiteral("notesbrowser")));
    UserDefaults defaults(temp.filePath(QStringLiteral("defaults.json")));
    ManualScheduler scheduler;
    AppState state(defaults, scheduler);
    CueManager cues(scheduler);
    state.setShowName(QStringLiteral("Hamlet"));
    state.setRecording(true);
    NotesServer::Options options;
    options.defaults = &defaults;
    options.advertise = false;
    NotesServer server(options);
    const QString stills = temp.filePath(QStringLiteral("Run 1_note_snapshots"));
    server.setActiveSnapshotFolder([stills]() -> std::optional<QString> { return stills; });
    NotesChat chat;
    chat.enabled = true;
    server.setChatProvider([&chat] { return chat; });
    QObject::connect(&server, &NotesServer::chatPosted, [&chat](const std::optional<QString>&, const QString& author,
                                                                const QString& role, const QString& department,
                                                                const QString& body, bool) {
        NotesChatMessage message;
        message.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        message.authorName = author;
        message.authorRole = role;
        message.department = department;
        message.body = body;
        message.createdAtEpoch = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        chat.messages.append(message);
        ++chat.seq;
    });
    // As the note stills do in the application: a still of the stage is
    // written and named on a note when it is made (here for the first one).
    QObject::connect(&cues, &CueManager::noteCreated, [&cues, stills](const QUuid& id) {
        for (const NoteEvent& note : cues.notes()) {
            if (note.id != id || !note.text.startsWith(QLatin1String("Spot")))
                continue;
            QImage picture(320, 180, QImage::Format_RGB32);
            picture.fill(QColor(40, 60, 90));
            const QString name = QStringLiteral("note_") + id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpg");
            QDir().mkpath(stills);
            picture.save(QDir(stills).filePath(name), "JPEG");
            cues.setNoteSnapshotFilename(name, id);
        }
    });
    server.configure(&state, &cues);
    server.setPort(0);
    ASSERT_TRUE(server.setPin(QStringLiteral("2468")));
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));

    QProcess browser;
    browser.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVALLET_CHROMIUM"), chromium);
    browser.setProcessEnvironment(env);
    browser.setWorkingDirectory(dir);
    browser.start(node, {dir + QStringLiteral("/notes-page.mjs"), QStringLiteral("http://127.0.0.1:%1").arg(server.boundPort()),
                         QStringLiteral("2468")});
    // The pushes run on the manual scheduler: the test moves it along while
    // the browser works.
    // It asks for lighting cues ("want-cue: 13") to watch the cue digits roll,
    // and for a take whose journal takes no write ("want-held-journal", a
    // pipe nobody reads until "release-journal"), answered with LX 77.
    const QString recovery = temp.filePath(QStringLiteral("Held_recovery.json"));
    std::optional<test::UnreadPipe> journal;
    QList<NoteEvent> before;
    // However the test ends, the journal is let go before the cue manager.
    const auto released = qScopeGuard([&] {
        if (!journal)
            return;
        cues.stopRecoveryAutosave();
        test::waitUntil([&] {
            journal->release();
            return !cues.cueJournalHealth().waiting;
        });
    });
    QString output;
    qsizetype scanned = 0;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            output += QString::fromUtf8(browser.readAll());
            qsizetype end = 0;
            while ((end = output.indexOf(QLatin1Char('\n'), scanned)) >= 0) {
                const QString line = output.mid(scanned, end - scanned).trimmed();
                scanned = end + 1;
                if (line.startsWith(QLatin1String("want-take-time: "))) {
                    state.recordingTimestamp = line.mid(16).toDouble();
                } else if (line.startsWith(QLatin1String("want-cue: "))) {
                    LXCue cue;
                    cue.cueNumber = line.mid(10).toDouble();
                    state.setLightingCue(cue);
                } else if (line == QLatin1String("want-held-journal")) {
                    before = cues.notes();
                    journal.emplace(CueJournal::pathFor(recovery));
                    EXPECT_TRUE(journal->made());
                    cues.beginTake(SidecarData{}, QString(), QStringLiteral("00:00:00:00"));
                    cues.startRecoveryAutosave(recovery, 3600);
                    LXCue cue;
                    cue.cueNumber = 77;
                    state.setLightingCue(cue);
                } else if (line == QLatin1String("release-journal") && journal) {
                    journal->release();
                }
            }
            if (journal && journal->released())
                journal->release();
            scheduler.advance(std::chrono::milliseconds(100));
            return browser.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(150)));
    output += QString::fromUtf8(browser.readAll());
    EXPECT_EQ(browser.exitCode(), 0) << output.toStdString();
    ASSERT_EQ(before.size(), 4) << output.toStdString();
    // Written while the page had not heard of the take: kept, and stored
    // once the computer was heard at the take's time it was begun at (a
    // minute before it was heard, the take then at 300 s: 240 s, less the
    // page's wait to hear the computer again), never the moment it arrived.
    const auto unheard = std::find_if(before.begin(), before.end(),
                                      [](const NoteEvent& note) { return note.text == QStringLiteral("Begun unheard"); });
    ASSERT_NE(unheard, before.end()) << output.toStdString();
    EXPECT_LE(unheard->videoTimestamp, 240.5);
    EXPECT_GT(unheard->videoTimestamp, 180.0);
    before.erase(unheard);
    EXPECT_EQ(before[0].text, QStringLiteral("Spot <b>late</b> in 3"));
    EXPECT_EQ(before[0].category, NoteCategory::lighting);
    EXPECT_TRUE(before[0].annotation && !before[0].annotation->isEmpty());
    // Begun at 1:51.95, sent once the page was back at 3:26.12: stored at
    // the moment it was begun.
    EXPECT_EQ(before[1].text, QStringLiteral("Begun online"));
    EXPECT_EQ(before[1].videoTimestamp, 111.95);
    EXPECT_TRUE(before[1].lockedTime.startsWith(QStringLiteral("1:51.95 \u00b7 "))) << before[1].lockedTime.toStdString();
    EXPECT_EQ(before[2].text, QStringLiteral("Written offline"));
    // The held note, once, and in the journal once it took its writes.
    ASSERT_EQ(cues.liveNotes().size(), 1) << output.toStdString();
    EXPECT_EQ(cues.liveNotes()[0].text, QStringLiteral("Held <i>here</i>"));
    ASSERT_TRUE(journal);
    EXPECT_TRUE(journal->reached().contains("Held <i>here</i>")) << journal->reached().toStdString();
    ASSERT_EQ(chat.messages.size(), 1);
    EXPECT_EQ(chat.messages[0].body, QStringLiteral("Standby **LX 12**"));
}

}  // namespace

}  // namespace NotesPageBrowserTest_cpp
