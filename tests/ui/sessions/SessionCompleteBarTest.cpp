/*
 * Exercises the bar offered when a session ends, from its summary text through its model to the
 * widget on screen. A report placed in the app state opens the bar, and clearing that report
 * closes it. The model's actions save a take name, send the report or a draft to a local HTTP
 * server, or open the take, and the tests read the outcome from the model's status, title and
 * saved mark. Metadata writes, server answers and mode changes arrive through the event loop, so
 * the tests wait for them, while the close after an answer runs on a hand-driven scheduler.
 */
#include "ui/sessions/SessionCompleteBar.h"

#include "account/AccountManager.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "project/TakeCueMetadata.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "playback/PlayerManager.h"
#include "shared-client/CloudGate.h"
#include "shared-client/CloudService.h"
#include "shared-client/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace SessionCompleteBarTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using corvallet::test::TestHttpServer;

namespace {

// One case of the summary table: the first five fields go into a report and the last is the whole
// line expected from it.
struct SummaryRow {
    int cues;
    int lx;
    int notes;
    // Without a department the notes part is just the count, as in "2 notes".
    std::optional<QString> department;
    QString duration;
    QString expected;
};

// A part that has nothing to say is left out together with its dot, so a report with no counts and
// no duration gives an empty line.
TEST(SessionCompleteBarSummary, PartsThatApplyJoinedByTheDot)
{
    const QString dot = QStringLiteral("  \u00B7  ");
    // The LX part is left out when it is zero and also when it equals the cue count, where it
    // would add nothing: 5 of 5 gives "5 cues". A single note names its department plainly, while
    // three notes say "mostly".
    const std::vector<SummaryRow> rows{
        {12, 8, 3, QStringLiteral("Props"), "2:05:07", "12 cues" + dot + "8 LX" + dot + "3 notes, mostly Props" + dot + "2:05:07"},
        {1, 0, 1, QStringLiteral("Sound"), "0:01:00", "1 cue" + dot + "1 note, Sound" + dot + "0:01:00"},
        {5, 5, 0, std::nullopt, "0:00:09", "5 cues" + dot + "0:00:09"},
        {0, 0, 2, std::nullopt, "", "2 notes"},
        {0, 0, 0, std::nullopt, "", ""},
    };
    for (const SummaryRow& row : rows) {
        // A fresh report for each row, so that no field carries over from the row before.
        PendingReportEmail report;
        report.cueCount = row.cues;
        report.lxCueCount = row.lx;
        report.noteCount = row.notes;
        report.topDepartment = row.department;
        report.durationText = row.duration;
        EXPECT_EQ(SessionCompleteBarModel::summaryLine(report), row.expected);
    }
}

// The bar with the real state, account, cue manager and player, sending to a
// cloud service on this machine; the close after a delivery on a manual
// scheduler.
class SessionCompleteBarTest : public ::testing::Test {
protected:
    // Puts a take and a PDF on disk before a test body runs. Both files close when the constructor
    // returns, so their contents are written out by then.
    SessionCompleteBarTest()
    {
        const QUrl base = server.url(QStringLiteral("/"));
        // The gate's hosts come from the same base address that the route hands out, so requests
        // to the local server match what the gate was built for.
        gate = std::make_unique<CorvalletKit::CloudGate>([base] { return CorvalletKit::CloudService::hostsFor(base); },
                                                         CorvalletKit::CloudGate::Environment::system());
        QFile take(takePath);
        EXPECT_TRUE(take.open(QIODevice::WriteOnly));
        // The tests look at whether the file exists and which URL gets loaded, not at a picture,
        // so the contents need not be playable.
        take.write("not really a movie");
        QFile pdf(pdfPath);
        EXPECT_TRUE(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF-1.4\n%%EOF\n");
    }

    // Hands out pointers to the fixture's own members, so whatever is built from them must go
    // first. A model or bar local to a test body does, since the fixture is destroyed after the
    // body ends.
    SessionCompleteBarModel::Neighbours neighbours()
    {
        SessionCompleteBarModel::Neighbours n;
        n.appState = &state;
        n.account = &account;
        n.player = &player;
        n.cueManager = &cues;
        n.scheduler = &scheduler;
        // Read at the moment of the call, so a test can change the start time after the model has
        // been built.
        n.lastRecordingStartedAtEpoch = [this] { return startedAt; };
        const QUrl base = server.url(QStringLiteral("/"));
        // The base address is captured by value, because the local variable is gone by the time
        // the model asks for a route. The gate is looked up on each call.
        n.route = [this, base] { return ReportDelivery::Route{gate.get(), &nam, [base] { return base; }}; };
        return n;
    }
    // Each call makes a new report, so two offers are different objects even with equal contents.
    // The code has three states that matter to drafts: a real code, an empty string, and none at
    // all.
    std::shared_ptr<PendingReportEmail> offer(bool withTake = true, std::optional<QString> code = QStringLiteral("GALA"))
    {
        auto report = std::make_shared<PendingReportEmail>();
        report->pdfURL = QUrl::fromLocalFile(pdfPath);
        if (withTake)
            report->videoURL = QUrl::fromLocalFile(takePath);
        report->recipients = {QStringLiteral("sm@x.org"), QStringLiteral("lx@x.org")};
        report->showName = QStringLiteral("Gala");
        report->sessionType = QStringLiteral("Show");
        report->showCode = code;
        report->isShow = true;
        report->cueCount = 12;
        report->lxCueCount = 8;
        report->noteCount = 3;
        report->topDepartment = QStringLiteral("Props");
        report->durationText = QStringLiteral("2:05:07");
        return report;
    }
    // Being signed in here means just that an access token is stored. The same token is expected
    // back in the Authorization header of the request.
    void signIn() { secrets.write(QStringLiteral("auth0.accessToken"), QStringLiteral("tok-bar")); }

    // Members are initialised in this order, so the folder must come before the paths and the
    // defaults built from it, and the secrets and defaults before the account that takes them.
    QString folder = test::makeTempDir(QStringLiteral("bar"));
    QString takePath = folder + QStringLiteral("/Gala Show 1.mov");
    QString pdfPath = folder + QStringLiteral("/Gala.pdf");
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SecretStore secrets;
    // The state and the cue manager use the main thread's scheduler, not the manual one, so their
    // deferred work needs the event loop to run and is not moved by advance().
    AppState state{defaults, mainThreadScheduler()};
    AccountManager account{secrets, defaults};
    CueManager cues{mainThreadScheduler()};
    PlayerManager player{defaults};
    // Time on this scheduler passes only through advance(), which lets a test stop one millisecond
    // before the bar closes.
    ManualScheduler scheduler;
    TestHttpServer server;
    QNetworkAccessManager nam;
    std::unique_ptr<CorvalletKit::CloudGate> gate;
    // Seconds since the epoch, sent as the draft's "ts". The draft test also sets it to 0 to stand
    // for a start time that is not known yet.
    std::optional<double> startedAt = 1741385400;
};

// Title, controls and help text all follow from the pending report's fields.
TEST_F(SessionCompleteBarTest, WhatTheRowOffers)
{
    SessionCompleteBarModel model(neighbours());
    EXPECT_FALSE(model.report());
    state.setPendingSessionReport(offer());
    EXPECT_EQ(model.title(), QStringLiteral("Show complete"));
    EXPECT_TRUE(model.offersTakeControls());
    EXPECT_TRUE(model.offersDraft());
    EXPECT_EQ(model.emailHelpText(), QStringLiteral("Email the report PDF to: sm@x.org, lx@x.org"));

    // An empty code, no take, no show flag and no recipients: each of these moves one of the
    // answers below to its other form.
    auto plain = offer(false, QString());
    plain->isShow = false;
    plain->recipients.clear();
    state.setPendingSessionReport(plain);
    EXPECT_EQ(model.title(), QStringLiteral("Recording complete"));
    EXPECT_FALSE(model.offersTakeControls());
    EXPECT_FALSE(model.offersDraft());
    EXPECT_EQ(model.emailHelpText(),
              QStringLiteral("Email the report PDF to everyone who joined this show's team online"));
    // Changes the report the state already holds, without setting it again: the model looks at the
    // code when asked. A missing code and an empty one both mean no draft.
    plain->showCode.reset();
    EXPECT_FALSE(model.offersDraft());
}

TEST_F(SessionCompleteBarTest, SavingTheTakeName)
{
    SessionCompleteBarModel model(neighbours());
    state.setPendingSessionReport(offer());
    // Gives the cue manager a record to write the name into. Without one the save takes another
    // path, tested further down.
    cues.sidecarMeta = SidecarData{};
    model.setTakeLabel(QStringLiteral("   "));
    model.saveTakeLabel();
    EXPECT_FALSE(model.labelSaved());
    // A blank name is not saved as an empty one: the record stays without a label.
    EXPECT_EQ(cues.sidecarMeta->takeLabel, std::nullopt);

    model.setTakeLabel(QStringLiteral("  Final dress \n"));
    model.saveTakeLabel();
    // The mark follows the write, which lands on the metadata queue.
    ASSERT_TRUE(test::waitUntil([&] { return model.labelSaved(); }));
    // The name is trimmed at both ends, line break included, before it is stored.
    EXPECT_EQ(model.savedLabel(), QStringLiteral("Final dress"));
    EXPECT_EQ(cues.sidecarMeta->takeLabel, QStringLiteral("Final dress"));
    EXPECT_EQ(model.title(), QStringLiteral("Show complete: Final dress"));

    // Blanks around the same name keep the mark; another name drops it, and
    // typing the saved name back does not bring it back.
    model.setTakeLabel(QStringLiteral(" Final dress "));
    EXPECT_TRUE(model.labelSaved());
    model.setTakeLabel(QStringLiteral("Final dres"));
    EXPECT_FALSE(model.labelSaved());
    model.setTakeLabel(QStringLiteral("Final dress"));
    EXPECT_FALSE(model.labelSaved());
    // The title keeps the name that was saved, whatever has been typed since and although the mark
    // is gone.
    EXPECT_EQ(model.title(), QStringLiteral("Show complete: Final dress"));
}

// The player has loaded another take since: that take's record is left
// alone, and the name goes into the report's take's own files.
TEST_F(SessionCompleteBarTest, ATakeNameNeverLandsInAnotherTakeLoadedSince)
{
    SessionCompleteBarModel model(neighbours());
    state.setPendingSessionReport(offer());
    cues.sidecarMeta = SidecarData{};
    // This path is what tells the model that the held record belongs to another take: it differs
    // from the report's video.
    cues.metadataVideoURL = folder + QStringLiteral("/Another_Take.mov");

    // Without a record of its own nothing is written and no mark shows.
    model.setTakeLabel(QStringLiteral("Final dress"));
    model.saveTakeLabel();
    // Gives a queued write the chance to run, so that the checks below do not pass merely because
    // they came too early.
    test::processEvents();
    EXPECT_FALSE(model.labelSaved());
    EXPECT_EQ(cues.sidecarMeta->takeLabel, std::nullopt);
    EXPECT_EQ(model.title(), QStringLiteral("Show complete"));

    // With its sidecar: the name lands there, the mark follows.
    SidecarData own;
    // A field that the save does not touch. Finding it again afterwards shows that the name was
    // added to the existing record and did not replace it.
    own.showName = QStringLiteral("Gala");
    ASSERT_TRUE(writeSidecarFile(own, CueManager::sidecarURL(takePath)));
    // The name is not typed again: the model still holds it after the save that found no record.
    model.saveTakeLabel();
    ASSERT_TRUE(test::waitUntil([&] { return model.labelSaved(); }));
    EXPECT_EQ(model.title(), QStringLiteral("Show complete: Final dress"));
    // Read back from disk, since the held record is the wrong place to look here.
    const std::optional<SidecarData> written = TakeCueMetadata::load(QUrl::fromLocalFile(takePath));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->takeLabel, QStringLiteral("Final dress"));
    EXPECT_EQ(written->showName, QStringLiteral("Gala"));
    // Even a save that succeeds leaves the other take's record alone.
    EXPECT_EQ(cues.sidecarMeta->takeLabel, std::nullopt);
}

// The cue manager holds no record at all (it let the take go): the name is
// never saved as a fresh, empty record over the take's cues.
TEST_F(SessionCompleteBarTest, ANameWithoutAHeldRecordGoesIntoTheTakesOwnRecordOrIsSaidToFail)
{
    SessionCompleteBarModel model(neighbours());
    state.setPendingSessionReport(offer());
    // The whole test rests on this starting state, so it stops here if the manager ever begins
    // with a record.
    ASSERT_FALSE(cues.sidecarMeta.has_value());

    model.setTakeLabel(QStringLiteral("Final dress"));
    model.saveTakeLabel();
    // The failure is known only once the take's files have been looked at, so the message comes
    // later than the call.
    ASSERT_TRUE(test::waitUntil([&] { return model.status().has_value(); }));
    EXPECT_EQ(model.status(), QStringLiteral("The take's name could not be saved: its cue record was not found."));
    EXPECT_FALSE(model.labelSaved());
    // The failed save must not leave a new sidecar behind, as a later load would take it for the
    // take's real record.
    EXPECT_FALSE(TakeCueMetadata::load(QUrl::fromLocalFile(takePath)).has_value());
    EXPECT_FALSE(cues.sidecarMeta.has_value());
    // Editing the name again takes the word back.
    model.setTakeLabel(QStringLiteral("Final dress 2"));
    EXPECT_EQ(model.status(), std::nullopt);

    SidecarData own;
    own.showName = QStringLiteral("Gala");
    CueEvent cue;
    cue.id = QUuid::createUuid();
    // The cue is there to be lost: if the save wrote a fresh record with only the name in it,
    // number 7 would be missing below.
    cue.cueNumber = 7;
    own.cues = {cue};
    ASSERT_TRUE(writeSidecarFile(own, CueManager::sidecarURL(takePath)));
    model.saveTakeLabel();
    ASSERT_TRUE(test::waitUntil([&] { return model.labelSaved(); }));
    const std::optional<SidecarData> written = TakeCueMetadata::load(QUrl::fromLocalFile(takePath));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->takeLabel, QStringLiteral("Final dress 2"));
    // Checked before first() is called, which needs a list that is not empty.
    ASSERT_EQ(written->cues.size(), 1);
    EXPECT_EQ(written->cues.first().cueNumber, 7);
    EXPECT_EQ(model.status(), std::nullopt);
}

// Follows one delivery to its end: the progress text at once, the answer when the server replies,
// then the bar closing by itself.
TEST_F(SessionCompleteBarTest, EmailingTheReportShowsTheAnswerThenCloses)
{
    SessionCompleteBarModel model(neighbours());
    state.setPendingSessionReport(offer());
    // Signed out: nothing happens and nothing is said.
    model.emailReport();
    EXPECT_EQ(model.status(), std::nullopt);

    signIn();
    // The reply is queued before the request goes out, so the server has an answer ready.
    server.enqueue(200, {}, "");
    model.emailReport();
    // Set within the call itself, so no waiting is needed before this check.
    EXPECT_EQ(model.status(), QStringLiteral("Emailing session report\u2026"));
    // The number comes from the report's two addresses.
    ASSERT_TRUE(test::waitUntil([&] { return model.status() == QStringLiteral("Report emailed to 2 recipients"); }));
    const TestHttpServer::Request request = server.requests().first();
    EXPECT_EQ(request.target, "/api/session-report/email");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-bar");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value("code"), QJsonValue("GALA"));
    // Compares the whole object, so a key added to the summary fails here too, not only a wrong
    // value.
    EXPECT_EQ(body.value("summary").toObject(),
              (QJsonObject{{"duration", "2:05:07"}, {"cues", 12}, {"lxCues", 8}, {"notes", 3}}));

    // Brackets the delay from both sides: the report is still there after 3,499 ms and gone at
    // 3,500.
    scheduler.advance(3499ms);
    EXPECT_TRUE(state.pendingSessionReport());
    scheduler.advance(1ms);
    EXPECT_FALSE(state.pendingSessionReport());
    EXPECT_EQ(model.status(), std::nullopt);
}

// Two guards answer on the spot with a message, one for a show without a code and one for a
// recording without a start time. Only when both are passed does a request go out.
TEST_F(SessionCompleteBarTest, TheDraftAndItsGuards)
{
    SessionCompleteBarModel model(neighbours());
    signIn();
    state.setPendingSessionReport(offer(true, QString()));
    model.submitDraft();
    EXPECT_EQ(model.status(), QStringLiteral("Enable cloud for this show to use report drafts."));

    state.setPendingSessionReport(offer());
    EXPECT_EQ(model.status(), std::nullopt) << "a new report starts without a status";
    // Zero is treated like a start time that is not there yet, not as a moment in 1970.
    startedAt = 0;
    model.submitDraft();
    EXPECT_EQ(model.status(), QStringLiteral("Give the cloud a moment to sync this recording, then try again."));
    // Well past the 3.5 s that close the bar after a server answer, which shows that a guard
    // message starts no such timer.
    scheduler.advance(10s);
    EXPECT_TRUE(state.pendingSessionReport()) << "a guard message stays until the bar is closed";

    model.close();
    EXPECT_FALSE(state.pendingSessionReport());
    EXPECT_EQ(model.status(), std::nullopt);

    // The half second must survive the trip: one half is exact in a double, so the comparison with
    // "ts" below can be an equality.
    startedAt = 1741385400.5;
    state.setPendingSessionReport(offer());
    // When the server refuses, the reason in its reply becomes the status, word for word.
    server.enqueue(403, {}, R"({"reason":"Drafts are off for this show"})");
    model.submitDraft();
    EXPECT_EQ(model.status(), QStringLiteral("Submitting report draft\u2026"));
    ASSERT_TRUE(test::waitUntil([&] { return model.status() == QStringLiteral("Drafts are off for this show"); }));
    // The first request the server saw is the complete draft, so the two guarded attempts sent
    // nothing.
    const TestHttpServer::Request request = server.requests().first();
    EXPECT_EQ(request.target, "/api/shows/GALA/report/draft");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value("notify"), QJsonValue(true));
    EXPECT_EQ(body.value("ts").toDouble(), 1741385400.5);
    EXPECT_FALSE(body.contains("customNotes"));
    // A refusal closes the bar after the same delay as a success.
    scheduler.advance(3500ms);
    EXPECT_FALSE(state.pendingSessionReport());
}

// The answer and the delayed close belong to the report they were started for. If they acted on
// whatever report is pending, the new one would vanish or show a status that is not its own.
TEST_F(SessionCompleteBarTest, ALateAnswerLeavesANewerReportAlone)
{
    SessionCompleteBarModel model(neighbours());
    signIn();
    state.setPendingSessionReport(offer());
    server.enqueue(200, {}, "");
    model.emailReport();
    // Closed while the e-mail is on its way, then the next take's report.
    model.close();
    const auto next = offer();
    next->showName = QStringLiteral("Matinee");
    state.setPendingSessionReport(next);
    // Makes sure the request did reach the server; otherwise the test would pass without any late
    // answer to ignore.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }));
    test::processEvents(10);
    // Longer than the 3.5 s delay, so a close still pending from the first report would have fired
    // by now.
    scheduler.advance(5s);
    // Compares the pointers: it must be the very same report, not one like it.
    EXPECT_EQ(state.pendingSessionReport(), next);
    EXPECT_EQ(model.status(), std::nullopt);
}

// The bar closes in each case, even when the take cannot be opened. The player loads only if the
// file exists, the mode change is allowed and that take is not loaded already.
TEST_F(SessionCompleteBarTest, ViewRecordingClosesAndOpensTheTake)
{
    SessionCompleteBarModel model(neighbours());
    // Counts changes of the loaded URL, which is how a reload is told apart from a mere change of
    // mode.
    int loads = 0;
    QObject::connect(&player, &PlayerManager::loadedURLChanged, [&] { ++loads; });

    // A take that is gone: the bar closes and nothing opens.
    auto gone = offer();
    gone->videoURL = QUrl::fromLocalFile(folder + QStringLiteral("/gone.mov"));
    state.setPendingSessionReport(gone);
    model.viewRecording();
    EXPECT_FALSE(state.pendingSessionReport());
    // The mode change may come later than the call, so events run before the test checks that
    // nothing happened.
    test::processEvents(10);
    EXPECT_EQ(state.modeState(), AppMode::live);
    EXPECT_EQ(loads, 0);

    // While recording the mode change is refused: nothing loads.
    state.setRecording(true);
    state.setPendingSessionReport(offer());
    model.viewRecording();
    EXPECT_FALSE(state.pendingSessionReport());
    test::processEvents(10);
    EXPECT_EQ(state.modeState(), AppMode::live);
    EXPECT_EQ(loads, 0);
    // Lifts the refusal again, so that the next attempt can go through.
    state.setRecording(false);

    state.setPendingSessionReport(offer());
    model.viewRecording();
    ASSERT_TRUE(test::waitUntil([&] { return loads == 1; }));
    EXPECT_EQ(state.modeState(), AppMode::playback);
    EXPECT_EQ(player.loadedURL(), QUrl::fromLocalFile(takePath));

    // Already loaded: playback without a reload.
    state.switchMode(AppMode::live);
    state.setPendingSessionReport(offer());
    model.viewRecording();
    ASSERT_TRUE(test::waitUntil([&] { return state.modeState() == AppMode::playback; }));
    // Leaves time for an unwanted second load to show up before the count is read.
    test::processEvents(10);
    EXPECT_EQ(loads, 1);
}

// Goes through the real widget with clicks and keys. The bar lies over the whole stage, so the
// test also checks that it lets the mouse through when no report is offered and outside its row.
TEST_F(SessionCompleteBarTest, TheRowFollowsTheModelAndOnlyItTakesClicks)
{
    QWidget stage;
    stage.resize(1200, 700);
    // The stage owns the bar and deletes it. The stage is local to this body, so the bar is gone
    // before the fixture members it points to.
    auto* bar = new SessionCompleteBar(neighbours(), &stage);
    bar->setGeometry(stage.rect());
    stage.show();
    EXPECT_FALSE(bar->row()->isVisible());
    EXPECT_TRUE(bar->testAttribute(Qt::WA_TransparentForMouseEvents));

    state.setPendingSessionReport(offer(false, std::nullopt));
    // The row follows the state through the event loop, so its visibility is checked only after
    // events have run.
    test::processEvents();
    ASSERT_TRUE(bar->row()->isVisible());
    EXPECT_FALSE(bar->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Hidden labels remain children of the bar, so only visible ones with text count as what the
    // user can read.
    const auto texts = [bar] {
        QStringList list;
        for (QLabel* label : bar->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty())
                list.append(label->text());
        return list;
    };
    EXPECT_TRUE(texts().contains(QStringLiteral("Show complete")));
    EXPECT_TRUE(texts().contains(QStringLiteral("Gala")));
    // Finds hidden buttons as well, which lets the checks ask for their visibility. An unknown
    // text gives a null pointer, so the wording here must match the bar's exactly.
    const auto button = [bar](const QString& text) -> QPushButton* {
        for (QPushButton* b : bar->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    };
    EXPECT_FALSE(button(QStringLiteral("View recording"))->isVisible());
    EXPECT_FALSE(button(QStringLiteral("Submit as draft"))->isVisible());
    EXPECT_FALSE(bar->findChild<QLineEdit*>()->isVisible());
    ASSERT_TRUE(button(QStringLiteral("Email report to team"))->isVisible());
    EXPECT_EQ(button(QStringLiteral("Email report to team"))->toolTip(),
              QStringLiteral("Email the report PDF to: sm@x.org, lx@x.org"));
    // The accent line along the row's bottom edge.
    const QImage row = bar->row()->grab().toImage();
    // The last pixel row has the accent colour and the fourth from the bottom does not, so the
    // line is between one and three pixels thick.
    EXPECT_EQ(row.pixelColor(row.width() / 2, row.height() - 1), QColor(59, 110, 246));
    EXPECT_NE(row.pixelColor(row.width() / 2, row.height() - 4), QColor(59, 110, 246));
    // Clicks below the row reach the picture.
    EXPECT_TRUE(bar->mask().contains(QPoint(600, 5)));
    // This point lies inside the bar's 1200 x 700 area but outside its mask, so the bar does not
    // take the click.
    EXPECT_FALSE(bar->mask().contains(QPoint(600, 400)));

    state.setPendingSessionReport(offer());
    test::processEvents();
    EXPECT_TRUE(button(QStringLiteral("View recording"))->isVisible());
    EXPECT_TRUE(button(QStringLiteral("Submit as draft"))->isVisible());
    QLineEdit* field = bar->findChild<QLineEdit*>();
    ASSERT_TRUE(field->isVisible());
    // The name needs a held record to be written into, or the title below would never change.
    cues.sidecarMeta = SidecarData{};
    QTest::keyClicks(field, QStringLiteral("Opening"));
    // Return in the field saves the name, with no button involved.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return texts().contains(QStringLiteral("Show complete: Opening")); }));

    // A status stands in place of the controls.
    signIn();
    server.enqueue(TestHttpServer::Reply{200, {}, "", true});
    QTest::mouseClick(button(QStringLiteral("Email report to team")), Qt::LeftButton);
    // No events are processed between the click and this check, so the label must change within
    // the click itself.
    EXPECT_TRUE(texts().contains(QStringLiteral("Emailing session report\u2026")));
    EXPECT_FALSE(button(QStringLiteral("Email report to team"))->isVisible());

    // The close button works while the e-mail status is still showing. The report goes at once,
    // and the row hides when events have run.
    QTest::mouseClick(bar->findChild<QToolButton*>(), Qt::LeftButton);
    EXPECT_FALSE(state.pendingSessionReport());
    test::processEvents();
    EXPECT_FALSE(bar->row()->isVisible());
    EXPECT_TRUE(bar->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Escape closes an offered report; without one it is left to others.
    QShortcut* escape = bar->findChild<QShortcut*>();
    ASSERT_NE(escape, nullptr);
    EXPECT_EQ(escape->key(), QKeySequence(Qt::Key_Escape));
    state.setPendingSessionReport(offer());
    test::processEvents();
    // A window's shortcuts react only while that window is active, so the stage is activated
    // before the key is sent.
    stage.activateWindow();
    QTest::keyClick(&stage, Qt::Key_Escape);
    EXPECT_FALSE(state.pendingSessionReport());
    // Qt does not fire a shortcut whose parent widget is hidden. Hanging it on the row, and not on
    // the bar that is always there, is what leaves Escape to others when no report is offered.
    EXPECT_EQ(escape->parent(), bar->row());
}

}  // namespace

}  // namespace SessionCompleteBarTest_cpp
