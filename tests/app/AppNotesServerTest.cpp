#include "WiredApp.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "model/NoteEvent.h"
#include "notesserver/NoteSnapshotManager.h"
#include "notesserver/NotesServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace corvallet;

namespace {

QByteArray curlBody(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("10")} + args);
    EXPECT_TRUE(test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(15)));
    return process.readAllStandardOutput();
}

TEST(AppNotesServerTest, TheRunningApplicationServesItsStateAndTakesCrewNotes)
{
    test::WiredApp app;
    NotesServer& server = app.managers->notesServer();
    // Built, configured, and not listening until switched on.
    EXPECT_FALSE(server.isListening());
    app.managers->appState().setShowName(QStringLiteral("Hamlet"));
    server.setPort(0);
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.boundPort());

    const QJsonObject state = QJsonDocument::fromJson(curlBody({base + QStringLiteral("/api/state")})).object();
    EXPECT_EQ(state.value(QStringLiteral("showName")).toString(), QStringLiteral("Hamlet"));

    EXPECT_EQ(curlBody({QStringLiteral("--data-binary"), QStringLiteral("{\"text\":\"Spot late\",\"category\":\"lighting\"}"),
                        base + QStringLiteral("/api/note")}),
              QByteArray("{\"ok\":true}"));
    ASSERT_EQ(app.managers->cueManager().notes().size(), 1);
    EXPECT_EQ(app.managers->cueManager().notes().first().text, QStringLiteral("Spot late"));

    // The take's still folder is where crew stills go and come from.
    const QString take = app.folder + QStringLiteral("/Run 3.mov");
    app.managers->appState().setNoteSnapshotsEnabled(true);
    app.managers->noteSnapshots().reset();
    app.managers->noteSnapshots().prepareForTake(QUrl::fromLocalFile(take));
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(64, 'j');
    const QString name = QStringLiteral("note_3F2504E0-4F89-41D3-9A0C-0305E82C3301.jpg");
    EXPECT_EQ(curlBody({QStringLiteral("--data-binary"), QStringLiteral("{\"imageBase64\":\"%1\"}").arg(QString::fromLatin1(jpeg.toBase64())),
                        base + QStringLiteral("/api/note-snapshot/") + name}),
              QByteArray("{\"ok\":true}"));
    EXPECT_EQ(curlBody({base + QStringLiteral("/api/note-snapshot/") + name}), jpeg);
}

}  // namespace
