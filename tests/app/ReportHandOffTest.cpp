/*
 * Checks which follow-up a finished session report gets and then that the follow-up is carried
 * out. The first two tests call static functions with hand-built facts; the fixture tests go
 * through AppState and ProjectManager, with lambdas in place of the account, the recorder and the
 * sending. There run() makes one hand-off, and its effects show up in the recorded lists or in the
 * state's pending report. Sends need the event loop to turn before they show, and drafts also need
 * the manual scheduler advanced.
 */
#include "app/live/ReportHandOff.h"

#include "appstate/AppState.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace ReportHandOffTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

using Action = ReportHandOff::Action;
using Facts = ReportHandOff::Facts;

CueEvent handOffCue(double number, CueSource source = CueSource::eos)
{
    CueEvent cue;
    cue.cueNumber = number;
    cue.source = source;
    return cue;
}

// Markers count as notes but not towards the top department, so tests of either figure have to
// choose the flag on purpose.
NoteEvent handOffNote(NoteCategory category, bool marker = false)
{
    NoteEvent note;
    note.category = category;
    note.isMarker = marker;
    return note;
}

// One row of the table: `change` edits a fresh base. A row that leaves out `notify` still requires
// the decision's flag to be false.
struct DecisionRow {
    const char* name;
    std::function<void(Facts&)> change;
    Action action;
    bool notify = false;
};

TEST(ReportHandOffDecision, OneActionPerSituation)
{
    // The base: a scheduled (not manual) tech take with a recipient, signed
    // in with a token, cloud notes off, automatic sending after every take.
    const auto base = [] {
        Facts facts;
        facts.recipients = {QStringLiteral("sm@example.org")};
        facts.signedIn = true;
        facts.accessToken = QStringLiteral("token");
        facts.sessionType = SessionType::techRehearsal;
        return facts;
    };
    // Sets cloud notes, code and mode together, since a draft needs all three; the rows below take
    // one away again to show the fall-through.
    const auto cloud = [](Facts& f, ReportMode mode) {
        f.cloudEnabled = true;
        f.cloudCode = QStringLiteral("GALA");
        f.mode = mode;
    };
    const std::vector<DecisionRow> table{
        {"scheduled take, every recording", [](Facts&) {}, Action::sendNow},
        {"scheduled take, daily", [](Facts& f) { f.trigger = AutoSendTrigger::oncePerDayLast; }, Action::holdDaily},
        {"scheduled take, completed show without the end cue",
         [](Facts& f) {
             // 249.9 is 0.1 short of the end cue 250, so the show does not count as completed and
             // nothing is sent.
             f.trigger = AutoSendTrigger::completedShow;
             f.sessionType = SessionType::show;
             f.showEndCue = 250;
             f.cues = {handOffCue(249.9)};
         },
         Action::nothing},
        {"scheduled take, completed show with the end cue as 250.0004",
         [](Facts& f) {
             f.trigger = AutoSendTrigger::completedShow;
             f.sessionType = SessionType::show;
             f.showEndCue = 250;
             f.cues = {handOffCue(250.0004)};
         },
         Action::sendNow},
        {"scheduled take, completed trigger but a rehearsal",
         [](Facts& f) {
             // The session type stays the base's tech rehearsal, so even an exact end cue does not
             // complete a show.
             f.trigger = AutoSendTrigger::completedShow;
             f.showEndCue = 250;
             f.cues = {handOffCue(250)};
         },
         Action::nothing},
        {"scheduled take, no token", [](Facts& f) { f.accessToken.reset(); }, Action::nothing},
        {"scheduled take, empty token", [](Facts& f) { f.accessToken = QString(); }, Action::nothing},
        {"scheduled take, signed out", [](Facts& f) { f.signedIn = false; }, Action::nothing},
        {"scheduled take, no recipients", [](Facts& f) { f.recipients = {QStringLiteral("  nobody  ")}; }, Action::nothing},
        {"cloud draft with notify, signed in, recipients too",
         [&](Facts& f) { cloud(f, ReportMode::storeDraftNotify); }, Action::submitDraft, true},
        {"cloud draft, manual stop", [&](Facts& f) {
             // A possible draft wins over the e-mail offer of a manual stop; plain storeDraft
             // leaves `notify` false.
             cloud(f, ReportMode::storeDraft);
             f.stopWasManual = true;
         }, Action::submitDraft, false},
        {"cloud draft, signed out", [&](Facts& f) {
             // The take is still a scheduled one: signed out, it asks for a sign-in because a
             // draft is wanted, where the same take without cloud notes does nothing.
             cloud(f, ReportMode::storeDraftNotify);
             f.signedIn = false;
         }, Action::signInForDraft},
        {"cloud draft mode with an empty code falls through", [&](Facts& f) {
             cloud(f, ReportMode::storeDraft);
             f.cloudCode = QString();
         }, Action::sendNow},
        {"draft mode with cloud notes off falls through", [](Facts& f) { f.mode = ReportMode::storeDraft; f.cloudCode = QStringLiteral("GALA"); }, Action::sendNow},
        {"auto-send mode with a code and only the code", [&](Facts& f) {
             // A cloud code is enough to send in this mode, although the recipients are empty;
             // without a code, a scheduled take with no usable recipient does nothing.
             cloud(f, ReportMode::autoSend);
             f.recipients.clear();
         }, Action::sendNow},
        {"manual stop of a show", [](Facts& f) {
             f.stopWasManual = true;
             f.sessionType = SessionType::show;
         }, Action::offerEmail},
        {"manual stop of a show, signed out", [](Facts& f) {
             f.stopWasManual = true;
             f.sessionType = SessionType::show;
             f.signedIn = false;
         }, Action::signInForEmail},
        {"manual stop of a tech, e-mail after rehearsals off", [](Facts& f) { f.stopWasManual = true; }, Action::nothing},
        {"manual stop of a tech, e-mail after rehearsals on", [](Facts& f) {
             // A rehearsal offers the e-mail only with this setting on, while a show offers it
             // without.
             f.stopWasManual = true;
             f.autoEmailSessionReport = true;
         }, Action::offerEmail},
        {"manual stop of a show with nowhere to send", [](Facts& f) {
             f.stopWasManual = true;
             f.sessionType = SessionType::show;
             f.recipients.clear();
         }, Action::nothing},
    };
    for (const DecisionRow& row : table) {
        // A new copy for each row keeps one row's change from leaking into the next.
        Facts facts = base();
        row.change(facts);
        const ReportHandOff::Decision decision = ReportHandOff::decide(facts);
        EXPECT_EQ(decision.action, row.action) << row.name;
        EXPECT_EQ(decision.notify, row.notify) << row.name;
    }
}

TEST(ReportHandOffRules, RecipientsDurationDepartmentsAndCueNumbers)
{
    // Entries are trimmed, empty ones and those that are no address are dropped, and the order of
    // the rest is kept.
    EXPECT_EQ(ReportHandOff::cleanRecipients({" a@x.org\n", "", "plain", "\tb@y.org", "c@z.org"}),
              QStringList({"a@x.org", "b@y.org", "c@z.org"}));
    // 7507 s is 2 x 3600 + 5 x 60 + 7. Hours are not padded, minutes and seconds take two digits.
    EXPECT_EQ(ReportHandOff::durationText(7507), QStringLiteral("2:05:07"));
    // Rounding comes before the split into parts: 59.5 becomes 60 s and carries into the minutes,
    // so "0:00:60" cannot appear.
    EXPECT_EQ(ReportHandOff::durationText(59.5), QStringLiteral("0:01:00"));
    EXPECT_EQ(ReportHandOff::durationText(36000.4), QStringLiteral("10:00:00"));
    EXPECT_EQ(ReportHandOff::topDepartment({handOffNote(NoteCategory::cast, true), handOffNote(NoteCategory::sound, true)}),
              std::nullopt);
    // Without markers sound leads cast by 2 to 1; were the two cast markers counted, cast would
    // win by 3 to 2.
    EXPECT_EQ(ReportHandOff::topDepartment({handOffNote(NoteCategory::cast), handOffNote(NoteCategory::sound),
                                            handOffNote(NoteCategory::sound), handOffNote(NoteCategory::cast, true),
                                            handOffNote(NoteCategory::cast, true)}),
              QStringLiteral("Sound"));
    // Cue numbers match within a small tolerance: 0.0004 off is the same cue, 0.002 off is
    // another.
    EXPECT_TRUE(ReportHandOff::cuesContainCueNumber({handOffCue(12.0004)}, 12));
    EXPECT_FALSE(ReportHandOff::cuesContainCueNumber({handOffCue(12.002)}, 12));
    EXPECT_FALSE(ReportHandOff::cuesContainCueNumber({}, 0));
}

// Holds a ReportHandOff whose neighbours read the fixture's fields and write to its lists. The
// fields are read when a lambda is called, so a test may change `signedIn`, `token` or `startedAt`
// after construction and before run().
class ReportHandOffTest : public ::testing::Test {
protected:
    ReportHandOffTest()
    {
        neighbours.isSignedIn = [this] { return signedIn; };
        neighbours.storedAccessToken = [this] { return token; };
        neighbours.lastRecordingStartedAtEpoch = [this] { return startedAt; };
        neighbours.postReportDraft = [this](QString code, bool notify, QString accessToken,
                                            double started) -> QCoro::Task<QString> {
            // Recorded as "code notify token start": the flag prints as 1 or 0 and the start
            // without decimals, as in "GALA 1 token 1740000000".
            drafts.append(QStringLiteral("%1 %2 %3 %4").arg(code).arg(notify).arg(accessToken).arg(started, 0, 'f', 0));
            co_return QStringLiteral("Draft submitted. A reviewer can open it to send.");
        };
        neighbours.sendReport = [this](AutoReportPayload payload) -> QCoro::Task<void> {
            sent.append(payload);
            // The co_return is what makes this lambda a coroutine, which its Task return type
            // needs even with nothing to wait for.
            co_return;
        };
        neighbours.holdDaily = [this](const AutoReportPayload& payload) { held.append(payload); };
        neighbours.showCloudSyncToast = [this](const QString& text) { toasts.append(text); };
        // Rounds up to 7507 s, which the tests expect as "2:05:07".
        neighbours.recorderDuration = [] { return 7506.6; };
        handOff = std::make_unique<ReportHandOff>(state, project, scheduler, neighbours);
        // Padded with spaces so that the tests also see the recipients cleaned on their way
        // through the hand-off.
        project.setSessionReportRecipients({QStringLiteral(" sm@example.org ")});
    }

    // Makes one hand-off with fixed input: three cues, of which two count as LX cues, and two
    // notes, of which the general one is a marker and so leaves props as top department.
    ReportHandOff::Decision run()
    {
        return handOff->handOff(QUrl::fromLocalFile("/r/Gala.pdf"), QUrl::fromLocalFile("/t/Gala.mov"),
                                {handOffCue(1), handOffCue(2, CueSource::qlab), handOffCue(3, CueSource::unknown)},
                                {handOffNote(NoteCategory::props), handOffNote(NoteCategory::general, true)},
                                QStringLiteral("Gala"), QStringLiteral("Show"));
    }

    // The order of these members matters: each is built from ones above it, and `handOff` is
    // destroyed before the state, project and scheduler it was given.
    QString folder = test::makeTempDir(QStringLiteral("hand-off"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SecretStore secrets;
    AppState state{defaults, mainThreadScheduler()};
    ProjectManager project{defaults, secrets};
    // Time stands still here until a test calls advance(), so delays are checked to the
    // millisecond without waiting.
    ManualScheduler scheduler;
    ReportHandOff::Neighbours neighbours;
    std::unique_ptr<ReportHandOff> handOff;
    bool signedIn = true;
    std::optional<QString> token = QStringLiteral("token");
    std::optional<double> startedAt = 1'740'000'000;
    QStringList drafts;
    QList<AutoReportPayload> sent;
    QList<AutoReportPayload> held;
    QStringList toasts;
};

TEST_F(ReportHandOffTest, AManuallyStoppedShowOffersTheReportEmail)
{
    state.setSessionType(SessionType::show);
    state.stopWasManual = true;
    EXPECT_EQ(run().action, Action::offerEmail);
    const auto offer = state.pendingSessionReport();
    // Stops the test when there is no offer, as the lines below dereference it.
    ASSERT_TRUE(offer);
    EXPECT_FALSE(offer->id.isNull());
    EXPECT_EQ(offer->pdfURL, QUrl::fromLocalFile("/r/Gala.pdf"));
    EXPECT_EQ(offer->recipients, QStringList({"sm@example.org"}));
    EXPECT_EQ(offer->showName, QStringLiteral("Gala"));
    EXPECT_EQ(offer->sessionType, QStringLiteral("Show"));
    // No cloud code was set in the project, so the offer carries none.
    EXPECT_EQ(offer->showCode, std::nullopt);
    EXPECT_TRUE(offer->isShow);
    EXPECT_EQ(offer->cueCount, 3);
    EXPECT_EQ(offer->lxCueCount, 2);
    EXPECT_EQ(offer->noteCount, 2);
    EXPECT_EQ(offer->topDepartment, QStringLiteral("Props"));
    EXPECT_EQ(offer->durationText, QStringLiteral("2:05:07"));
    // Lets a wrongly started task run first; otherwise the empty lists would prove nothing.
    test::processEvents();
    EXPECT_TRUE(sent.isEmpty() && held.isEmpty() && toasts.isEmpty());
}

TEST_F(ReportHandOffTest, ScheduledTakesAreSentAsATaskOrHeldForTheDay)
{
    EXPECT_EQ(run().action, Action::sendNow);
    EXPECT_TRUE(sent.isEmpty()) << "sent from a task of its own, not inside the hand-off";
    ASSERT_TRUE(test::waitUntil([&] { return sent.size() == 1; }));
    const AutoReportPayload& payload = sent.first();
    EXPECT_EQ(payload.recipients, QStringList({"sm@example.org"}));
    EXPECT_EQ(payload.accessToken, QStringLiteral("token"));
    EXPECT_EQ(payload.summary, (QVariantMap{{"duration", "2:05:07"}, {"cues", 3}, {"lxCues", 2}, {"notes", 2}}));

    project.setAutoSendTrigger(AutoSendTrigger::oncePerDayLast);
    run();
    run();
    test::processEvents();
    // Both takes reach holdDaily: the hand-off itself does not drop the earlier one.
    EXPECT_EQ(held.size(), 2);
    EXPECT_EQ(sent.size(), 1);
}

TEST_F(ReportHandOffTest, TheDraftIsSubmittedTwoAndAHalfSecondsLater)
{
    project.setLiveNotesCloudEnabled(true);
    project.setLiveNotesCloudCode(QStringLiteral("GALA"));
    project.setReportMode(ReportMode::storeDraftNotify);
    // A manually stopped show would otherwise offer the e-mail, which gives the check for no
    // pending report its meaning.
    state.stopWasManual = true;
    state.setSessionType(SessionType::show);
    EXPECT_EQ(run().action, Action::submitDraft);
    // One millisecond short of the 2500 ms delay; the next advance completes it.
    scheduler.advance(2499ms);
    test::processEvents();
    EXPECT_TRUE(drafts.isEmpty());
    scheduler.advance(1ms);
    // The toast shows the text the post returned, so once it is there the draft has been recorded
    // too.
    ASSERT_TRUE(test::waitUntil([&] { return toasts.size() == 1; }));
    EXPECT_EQ(drafts, QStringList({"GALA 1 token 1740000000"}));
    EXPECT_EQ(toasts, QStringList({"Draft submitted. A reviewer can open it to send."}));
    EXPECT_FALSE(state.pendingSessionReport()) << "no e-mail follows a draft";
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(ReportHandOffTest, ADraftBeforeTheCloudIsReadySaysSo)
{
    project.setLiveNotesCloudEnabled(true);
    project.setLiveNotesCloudCode(QStringLiteral("GALA"));
    project.setReportMode(ReportMode::storeDraft);
    // Each row lacks one thing: row 0 has a start time but no token, row 1 has a token but a start
    // of 0, which counts as no start.
    for (int row = 0; row < 2; ++row) {
        token = row == 0 ? std::nullopt : std::optional<QString>(QStringLiteral("token"));
        startedAt = row == 0 ? std::optional<double>(1) : std::optional<double>(0);
        toasts.clear();
        run();
        scheduler.advance(2500ms);
        test::processEvents();
        EXPECT_EQ(toasts, QStringList({"Couldn't store the report draft, cloud not ready."})) << row;
    }
    EXPECT_TRUE(drafts.isEmpty());

    // The start is still 0 from the last row, yet the sign-in request comes instead of the "not
    // ready" text, and at once, before the scheduler moves.
    signedIn = false;
    toasts.clear();
    EXPECT_EQ(run().action, Action::signInForDraft);
    EXPECT_EQ(toasts, QStringList({"Sign in to store the report draft for this show."}));
    // Twice the draft delay: a second toast would mean that a draft had been scheduled after all.
    scheduler.advance(5s);
    EXPECT_EQ(toasts.size(), 1);
}

TEST_F(ReportHandOffTest, SignedOutAfterAManualShowIsAskedToSignIn)
{
    // The token stays set, so being signed out is alone enough to ask for the sign-in and hold
    // back the offer.
    signedIn = false;
    state.stopWasManual = true;
    state.setSessionType(SessionType::show);
    EXPECT_EQ(run().action, Action::signInForEmail);
    EXPECT_EQ(toasts, QStringList({"Sign in to email the session report to the show team."}));
    EXPECT_FALSE(state.pendingSessionReport());
}

}  // namespace

}  // namespace ReportHandOffTest_cpp
