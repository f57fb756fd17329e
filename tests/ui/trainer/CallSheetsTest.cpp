/*
 * Drives the trainer's scorecard, attempt history and voice setup sheets as a user would, finding
 * child widgets by object name, clicking them and reading their text. Scorecard tests build their
 * inputs from SheetRig, which installs scripted panels and alerts and routes certificate requests
 * to a fake cloud service; an export then runs from the click to a PDF that is read back. Voice
 * tests join a real VoiceCallRecognizer to a scripted speech backend that holds permission
 * requests until the test grants them. Panel answers must be queued before the click that uses
 * them, and late results are awaited with waitUntil.
 */
#include "ui/trainer/CallHistorySheet.h"
#include "ui/trainer/CallScorecardSheet.h"
#include "ui/trainer/VoiceSetupSheet.h"

#include "foundation/DialogTracker.h"
#include "foundation/UserDefaults.h"
#include "platform/speech/SpeechBackend.h"
#include "shared-client/CloudGate.h"
#include "shared-client/CloudService.h"
#include "support/FakeCloudNotesService.h"
#include "support/PdfReadBack.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"
#include "trainer/SherpaModelDownloader.h"
#include "trainer/TrainerSettingsKeys.h"
#include "trainer/VoiceCallRecognizer.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/Palette.h"
#include "shared-client/TestHttpServer.h"
#include "ui/kit/ScriptedAlertPresenter.h"
#include "ui/kit/ScriptedFilePanels.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace CallSheetsTest_cpp {

using namespace corvallet;
using corvallet::test::TestHttpServer;

namespace {

// Builds one scored call whose number doubles as its recorded time in seconds. A miss is passed as
// a null delta and keeps its default go time.
ScoredCall sheetCall(CallType type, double number, CallGrade grade, std::optional<int> delta)
{
    ScoredCall call;
    call.id = QUuid::createUuid();
    call.type = type;
    call.cueNumber = number;
    call.recordedTime = number;
    call.grade = grade;
    call.deltaMs = delta;
    // QLab 21 with 1260 ms gets a go time of 21 + 1.26 = 22.26 s. Dividing by 1000.0 matters, as
    // integer division would cut the offset to 1 s.
    if (delta)
        call.goTime = number + *delta / 1000.0;
    return call;
}

// The totals are written by hand, not scored from the calls, so the sheet's display is tested
// apart from the scoring. Tests below rely on 1260 showing as 1.3s and 66.7 as 67%.
CallScorecard sheetCard()
{
    CallScorecard card;
    card.calls = {sheetCall(CallType::lx, 4, CallGrade::onTime, 0), sheetCall(CallType::fly, 12, CallGrade::miss, std::nullopt),
                  sheetCall(CallType::qlab, 21, CallGrade::late, 1260)};
    card.totalScore = 240;
    card.grade = QStringLiteral("B");
    card.accuracyPct = 66.7;
    card.avgAbsDeltaMs = 1260;
    card.misses = 1;
    card.videoShownPct = 100;
    card.byType = {CallTypeBreakdown{CallType::lx, 1, 1, 0, 0}, CallTypeBreakdown{CallType::qlab, 1, 0, 0, 1260},
                   CallTypeBreakdown{CallType::fly, 1, 0, 1, 0}};
    return card;
}

// The panels, alerts and the one fake cloud service of a sheet test.
struct SheetRig {
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    // Declared ahead of the network manager and the gate, so it is destroyed after both.
    test::FakeCloudNotesService cloud;
    QNetworkAccessManager nam;
    std::unique_ptr<CorvalletKit::CloudGate> gate;
    QString folder = test::makeTempDir(QStringLiteral("scorecard"));

    SheetRig()
    {
        FilePanels::setShared(panels);
        AlertPresenter::setShared(alerts);
        AlertPresenter::installAsDialogTrackerRunner();
        const QUrl base = cloud.baseURL();
        gate = std::make_unique<CorvalletKit::CloudGate>([base] { return CorvalletKit::CloudService::hostsFor(base); },
                                                         CorvalletKit::CloudGate::Environment::system());
    }
    ~SheetRig()
    {
        // The shared panels and alerts outlive a test, so they are cleared here; otherwise one
        // test's scripted answers would reach the next.
        FilePanels::setShared(nullptr);
        AlertPresenter::setShared(nullptr);
    }
    CallScorecardSheet::Inputs inputs(CallScorecard card = sheetCard())
    {
        CallScorecardSheet::Inputs in;
        in.card = std::move(card);
        in.showName = QStringLiteral("Hamlet-010125-1A");
        in.caller = QStringLiteral("Sam Keys");
        in.companyName = QStringLiteral("Northern Rep");
        in.passPercent = 60;
        in.cueCount = 3;
        const QUrl base = cloud.baseURL();
        // The route borrows the gate and the network manager by pointer, so the rig must outlive
        // each sheet built from these inputs. The tests ensure this by declaring the rig first.
        in.route = TrainerCloud::Route{gate.get(), &nam, [base] { return base; }};
        return in;
    }
    // Clicks a button and waits for the PDF it writes.
    QString exportWith(CallScorecardSheet& sheet, const QString& button, const QString& name)
    {
        const QString path = folder + QLatin1Char('/') + name;
        panels->answerSave(path);
        // Watching starts before the click, so an export that finishes at once is still counted.
        QSignalSpy written(&sheet, &CallScorecardSheet::exportFinished);
        sheet.findChild<QPushButton*>(button)->click();
        EXPECT_TRUE(test::waitUntil([&] { return written.count() == 1; }));
        // After a timeout the spy is empty, so isEmpty is tested before first(). The signal's
        // second argument tells whether the export succeeded.
        EXPECT_TRUE(!written.isEmpty() && written.first().at(1).toBool());
        return path;
    }
};

// Renders a page of the PDF to a PNG and lets the external zbarimg decode the code on it. Returns
// an empty string both when the tool is absent and when it finds no code, so the caller checks for
// the tool itself.
QString zbarOfPage(const QString& pdf)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        return {};
    const QImage page = test::pdfPageImage(pdf, 1, 200);
    const QString png = test::makeTempDir(QStringLiteral("qr")) + QStringLiteral("/page.png");
    page.save(png);
    QProcess tool;
    // With --raw the tool prints the bare content without a type prefix, and the trim below drops
    // the final newline, so the result compares directly with the link.
    tool.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), png});
    tool.waitForFinished(60000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QString labelText(QWidget& root, const QString& name)
{
    // A missing label yields a text that names it, so a comparison fails with a readable message
    // instead of crashing on a null pointer.
    auto* label = root.findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

// A speech backend that answers authorisation when told.
class SheetSpeechBackend final : public SpeechBackend {
public:
    QString name() const override { return QStringLiteral("PocketSphinx"); }
    bool isAvailable() const override { return true; }
    void requestAuthorization(std::function<void(bool, std::optional<QString>)> completion) override
    {
        // The request is kept unanswered, which lets a test look at the permission banner before
        // access is granted.
        pending.append(std::move(completion));
    }
    void startRecognition(const QStringList& words) override
    {
        ++starts;
        contextual = words;
    }
    void append(const AudioBuffer&) override {}
    void stopRecognition() override { ++stops; }
    void grantAll()
    {
        // The list is emptied before the answers run, so a callback that asks again appends to a
        // new list and not to the one being walked.
        for (auto& answer : std::exchange(pending, {}))
            answer(true, std::nullopt);
    }

    QList<std::function<void(bool, std::optional<QString>)>> pending;
    int starts = 0;
    int stops = 0;
    QStringList contextual;
};

}  // namespace

// Follows the unsigned route from the sheet's labels to the PDF. An empty attest list at the end
// shows that the cloud service was not asked for a certificate.
TEST(CallScorecardSheetPeer, APlainExportIsAOnePageAssessmentWithoutCertificate)
{
    SheetRig rig;
    CallScorecardSheet sheet(rig.inputs());
    EXPECT_EQ(labelText(sheet, "grade"), "B");
    EXPECT_EQ(labelText(sheet, "tile:Avg \u0394"), "1.3s");
    EXPECT_EQ(labelText(sheet, "tile:Accuracy"), "67%");
    // The rows follow the card's order: LX on time with a signed zero, the missed fly cue with a
    // dash, QLab late by 1.26 s.
    const QList<QLabel*> deltas = sheet.findChildren<QLabel*>("delta");
    ASSERT_EQ(deltas.size(), 3);
    EXPECT_EQ(deltas[0]->text(), "+0.0s");
    EXPECT_EQ(deltas[1]->text(), "\u2014");
    EXPECT_EQ(deltas[2]->text(), "+1.3s");

    const QString pdf = rig.exportWith(sheet, "exportPDF", "plain.pdf");
    ASSERT_EQ(rig.panels->savePanels().size(), 1);
    EXPECT_EQ(rig.panels->savePanels()[0].suggestedName, "Hamlet-010125-1A-scorecard.pdf");
    EXPECT_EQ(test::pdfInfo(pdf).value("Pages"), "1");
    const QString text = test::pdfText(pdf);
    // The page lists the cues that need work, not the ones called well.
    for (const char* expected : {"Calling Assessment", "Hamlet-010125-1A", "Sam Keys", "Northern Rep", "PASS",
                                 "Fly 12", "QLab 21", "+1.3s"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains("Verify this result"));
    EXPECT_FALSE(text.contains("SHA-256"));
    EXPECT_TRUE(rig.cloud.trainerAttests.isEmpty());

    // Cancelling the panel writes nothing.
    QSignalSpy written(&sheet, &CallScorecardSheet::exportFinished);
    // No second answer was queued, so the scripted panel reports a cancel. Events are then run, as
    // a write that finished late would otherwise escape the count.
    sheet.exportPDF(std::nullopt);
    test::processEvents(10);
    EXPECT_EQ(written.count(), 0);
}

TEST(CallScorecardSheetPeer, AVerifiedExportPrintsTheLinkItsScannableCodeAndTheTakesDigest)
{
    SheetRig rig;
    const QString take = rig.folder + QStringLiteral("/Hamlet-010125-1A.mov");
    ASSERT_TRUE(test::makeTestTake(take));
    CallScorecardSheet::Inputs inputs = rig.inputs();
    inputs.recordingURL = QUrl::fromLocalFile(take);
    CallScorecardSheet sheet(std::move(inputs));
    const QString pdf = rig.exportWith(sheet, "verifyAndExport", "verified.pdf");
    EXPECT_FALSE(sheet.exporting());
    ASSERT_EQ(rig.cloud.trainerAttests.size(), 1);
    EXPECT_EQ(rig.cloud.trainerAttests[0].first, "");  // no access token
    const QString link = rig.cloud.baseURL().toString() + "/verify/1";
    const QString text = test::pdfText(pdf);
    // The link travels in the scannable code, read back below.
    EXPECT_TRUE(text.contains("Verify this result")) << text.toStdString();
    // The digest comes from a separate tool, so the sheet is not checked against its own hashing.
    // The output starts with the digest in hex, 256 bits at 4 bits a digit making 64 characters,
    // followed by the file name.
    QProcess sha;
    sha.start("sha256sum", {take});
    ASSERT_TRUE(sha.waitForFinished(60000));
    EXPECT_TRUE(text.contains(QString::fromLatin1(sha.readAllStandardOutput()).left(64))) << text.toStdString();
    EXPECT_TRUE(text.contains("0:02 \u00b7 0 MB \u00b7 3 cues")) << text.toStdString();
    const QString scanned = zbarOfPage(pdf);
    // Without the tool the scan is empty whatever the page holds, so its absence is reported
    // before the comparison.
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        CORVALLET_MISSING() << "zbarimg is not installed";
    EXPECT_EQ(scanned, link);
}

TEST(CallScorecardSheetPeer, VerifyingNeedsANameAndShowsSigningWhileItRuns)
{
    SheetRig rig;
    CallScorecardSheet::Inputs inputs = rig.inputs();
    inputs.caller = QStringLiteral(" \t ");
    inputs.showName.clear();
    CallScorecardSheet sheet(std::move(inputs));
    auto* verify = sheet.findChild<QPushButton*>("verifyAndExport");
    verify->click();
    ASSERT_EQ(rig.alerts->count(), 1);
    EXPECT_EQ(rig.alerts->last().messageText, "Add your name first");
    EXPECT_EQ(rig.alerts->last().informativeText,
              "The certificate needs a caller name to show who the result belongs to.");
    EXPECT_FALSE(sheet.exporting());
    // The name is checked before the network is used, so the refusal costs no request.
    EXPECT_EQ(rig.cloud.server().requestCount(), 0);

    // A service that does not answer yet: the button waits as "Signing…".
    TestHttpServer::Reply held;
    // A held reply leaves the request open, which keeps the sheet in its signing state long enough
    // to inspect. The sheet is destroyed with the request still pending, ahead of the rig it
    // borrows from.
    held.hold = true;
    rig.cloud.fail("POST", "/api/trainer/attest", held);
    sheet.findChild<QLineEdit*>("caller")->setText("Sam");
    verify->click();
    EXPECT_TRUE(sheet.exporting());
    EXPECT_EQ(verify->text(), "Signing\u2026");
    EXPECT_FALSE(verify->isEnabled());
    EXPECT_TRUE(sheet.findChild<QPushButton*>("exportPDF")->isEnabled());
    EXPECT_FALSE(sheet.findChild<QLabel*>("showName"));
}

// The certificate is requested before the save panel opens, so a refusal leaves no panel and no
// file behind.
TEST(CallScorecardSheetPeer, ARefusedCertificateIsShownAndNothingIsWritten)
{
    SheetRig rig;
    // The refusal comes with HTTP status 200, so the sheet has to read the ok field, and the error
    // text reaches the alert word for word.
    rig.cloud.fail("POST", "/api/trainer/attest",
                   TestHttpServer::Reply{200, {}, R"({"ok":false,"error":"Run is too short to certify"})"});
    CallScorecardSheet sheet(rig.inputs());
    sheet.findChild<QPushButton*>("verifyAndExport")->click();
    ASSERT_TRUE(test::waitUntil([&] { return rig.alerts->count() == 1; }));
    EXPECT_EQ(rig.alerts->last().messageText, "Couldn't create a verified certificate");
    EXPECT_EQ(rig.alerts->last().informativeText, "Run is too short to certify");
    EXPECT_FALSE(sheet.exporting());
    EXPECT_TRUE(rig.panels->savePanels().isEmpty());

    // Without calls there is nothing to verify.
    CallScorecard empty;
    CallScorecardSheet none(rig.inputs(empty));
    EXPECT_FALSE(none.findChild<QPushButton*>("verifyAndExport")->isEnabled());
    EXPECT_EQ(labelText(none, "grade"), "\u2014");
}

TEST(CallScorecardSheet, ColoursNamesAndTimings)
{
    // Matching is exact: a lower-case a or a dash is no known grade and falls back to the red of
    // F.
    const QList<std::pair<QString, QColor>> grades{{"A", Palette::green()},  {"B", Palette::mint()},
                                                   {"C", Palette::yellow()}, {"D", Palette::orange()},
                                                   {"F", Palette::red()},    {"\u2014", Palette::red()},
                                                   {"a", Palette::red()}};
    for (const auto& [grade, colour] : grades)
        EXPECT_EQ(CallScorecardSheet::gradeColor(grade), colour) << grade.toStdString();
    EXPECT_EQ(CallScorecardSheet::proposedFileName("Hamlet-010125-1A"), "Hamlet-010125-1A-scorecard.pdf");
    EXPECT_EQ(CallScorecardSheet::proposedFileName(""), "calling-scorecard.pdf");
    EXPECT_EQ(CallScorecardSheet::deltaText(0), "+0.0s");
    EXPECT_EQ(CallScorecardSheet::deltaText(-1200), "-1.2s");
    EXPECT_EQ(CallScorecardSheet::deltaText(std::nullopt), "\u2014");
    EXPECT_EQ(CallScorecardSheet::trimmedCaller(" \tSam \n"), "Sam \n");
}

TEST(CallHistorySheet, RanksTheRecordingsAttemptsByScoreKeepingStoredOrderForTies)
{
    auto attempt = [](const QString& recording, const QString& caller, int score, QStringList modifiers) {
        CallAttempt a;
        a.id = QUuid::createUuid();
        a.recordingID = recording;
        // The date is the same for each attempt, so it cannot settle a tie.
        a.date = QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC);
        a.caller = caller;
        a.modifiers = std::move(modifiers);
        a.scorecard.totalScore = score;
        a.scorecard.grade = QStringLiteral("C");
        return a.toJson();
    };
    // Zed's 900 is the highest score but belongs to another recording and drops out. Ben leads
    // with 500; Ann and Cat tie at 300 and stay in stored order, which needs a stable sort.
    const QList<QJsonObject> stored{attempt("Gala", "Ann", 300, {}), attempt("Other", "Zed", 900, {}),
                                    attempt("Gala", "Ben", 500, {"audio-only", "hints-off"}),
                                    attempt("Gala", "Cat", 300, {"hints-off"})};
    const QList<CallAttempt> ranked = CallHistorySheet::ranking(stored, "Gala");
    ASSERT_EQ(ranked.size(), 3);
    EXPECT_EQ(ranked[0].caller, "Ben");
    EXPECT_EQ(ranked[1].caller, "Ann");
    EXPECT_EQ(ranked[2].caller, "Cat");

    CallHistorySheet sheet(ranked, "Gala", {});
    const QList<QWidget*> rows = sheet.findChildren<QWidget*>("attempt");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(labelText(*rows[0], "place"), "#1");
    EXPECT_EQ(labelText(*rows[1], "place"), "#2");
    EXPECT_EQ(labelText(*rows[0], "modifiers"), "audio-only \u00b7 hints-off");
    EXPECT_FALSE(rows[1]->findChild<QLabel*>("modifiers"));
    EXPECT_EQ(labelText(*rows[0], "score"), "500");

    CallHistorySheet empty({}, "\u2014", {});
    EXPECT_EQ(labelText(empty, "recording"), "\u2014");
    EXPECT_TRUE(empty.findChildren<QWidget*>("attempt").isEmpty());
}

TEST(VoiceSetupSheet, OpeningAsksForAccessListensAndShowsWhatIsHeard)
{
    auto backend = std::make_shared<SheetSpeechBackend>();
    VoiceCallRecognizer voice(backend);
    const QString root = test::makeTempDir(QStringLiteral("voice-sheet"));
    UserDefaults defaults(root + QStringLiteral("/defaults.json"));
    QString chosen;
    bool closed = false;
    VoiceSetupSheet::Inputs inputs;
    inputs.voice = &voice;
    inputs.inputDevices = {{QStringLiteral("usb-mic"), QStringLiteral("USB Mic")}};
    // The chosen device is read and written through these two callbacks. The locals they capture
    // are declared before the sheet and so outlive it.
    inputs.inputDeviceID = [&] { return chosen; };
    inputs.setInputDeviceID = [&](const QString& uid) { chosen = uid; };
    inputs.contextual = {QStringLiteral("LX"), QStringLiteral("4")};
    inputs.onClose = [&] { closed = true; };
    inputs.defaults = &defaults;
    inputs.modelFolder = root + QStringLiteral("/sherpa-model");
    VoiceSetupSheet sheet(std::move(inputs));
    // The sheet must be shown, because Qt reports a child as visible just when its parents are
    // visible too.
    sheet.show();
    auto* banner = sheet.findChild<QWidget*>("permissionBanner");
    EXPECT_TRUE(banner->isVisible());
    // The request may arrive after show() returns, so it is awaited before being granted; granting
    // an empty list would do nothing.
    EXPECT_TRUE(test::waitUntil([&] { return !backend->pending.isEmpty(); }));
    backend->grantAll();
    ASSERT_TRUE(test::waitUntil([&] { return voice.listening(); }));
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(backend->contextual.mid(0, 2), (QStringList{"LX", "4"}));
    EXPECT_EQ(sheet.findChild<QPushButton*>("listen")->text(), "Stop");
    EXPECT_TRUE(labelText(sheet, "status").startsWith("engine: PocketSphinx   mic: \u2713   speech: \u2713   listening"));
    EXPECT_EQ(labelText(sheet, "transcript"), "Heard text appears here\u2026");

    backend->reportTranscript(QStringLiteral("LX 4 go"), true);
    EXPECT_TRUE(test::waitUntil([&] { return !voice.lastHeard().isEmpty(); }));
    EXPECT_EQ(labelText(sheet, "transcript"), "LX 4 go");
    EXPECT_EQ(labelText(sheet, "recognised"), "Recognised: " + voice.lastHeard());

    // A device of its own: the hint shows and listening restarts on it.
    EXPECT_FALSE(sheet.findChild<QLabel*>("inputHint")->isVisible());
    const int starts = backend->starts;
    sheet.chooseInput("usb-mic");
    EXPECT_EQ(chosen, "usb-mic");
    EXPECT_EQ(voice.inputDeviceID, std::optional<QString>("usb-mic"));
    EXPECT_TRUE(sheet.findChild<QLabel*>("inputHint")->isVisible());
    // The device is made up for the test, so opening it may fail; an error is accepted as a sign
    // that the switch was tried.
    EXPECT_TRUE(test::waitUntil([&] { return backend->starts > starts || !voice.error().isEmpty(); }));
    // An empty id clears the choice, which the recogniser stores as no device rather than as an
    // empty string.
    sheet.chooseInput(QString());
    EXPECT_FALSE(voice.inputDeviceID);
    EXPECT_FALSE(sheet.findChild<QLabel*>("inputHint")->isVisible());

    sheet.findChild<QPushButton*>("done")->click();
    EXPECT_TRUE(closed);
}

// Takes the model row through download, removal and a failed download. The button is hidden while
// files are fetched, so its return is what the test waits for.
TEST(VoiceSetupSheet, TheModelRowFetchesAndRemovesAndNeverClaimsTheModelIsUsed)
{
    test::FakeCloudNotesService cloud;
    for (const QString& name : SherpaModelDownloader::modelFileNames())
        cloud.voiceModelFiles.insert(name, name.toUtf8());
    auto backend = std::make_shared<SheetSpeechBackend>();
    VoiceCallRecognizer voice(backend);
    const QString root = test::makeTempDir(QStringLiteral("voice-model-row"));
    UserDefaults defaults(root + QStringLiteral("/defaults.json"));
    defaults.set(QString::fromLatin1(TrainerSettingsKeys::voiceModelBaseURL),
                 cloud.baseURL().toString() + QStringLiteral("/voice-model"));
    VoiceSetupSheet::Inputs inputs;
    inputs.voice = &voice;
    inputs.defaults = &defaults;
    inputs.modelFolder = root + QStringLiteral("/sherpa-model");
    VoiceSetupSheet sheet(std::move(inputs));
    sheet.show();
    auto* button = sheet.findChild<QPushButton*>("modelButton");
    EXPECT_EQ(button->text(), "Download");
    EXPECT_FALSE(labelText(sheet, "modelStatus").contains("used"));
    button->click();
    EXPECT_FALSE(button->isVisible());
    EXPECT_TRUE(sheet.findChild<QWidget*>("modelProgress")->isVisible());
    EXPECT_TRUE(labelText(sheet, "modelStatus").startsWith("Downloading "));
    ASSERT_TRUE(test::waitUntil([&] { return button->isVisible(); }));
    EXPECT_EQ(button->text(), "Remove");
    EXPECT_EQ(labelText(sheet, "modelStatus"), "Installed. Calls are still recognised by PocketSphinx.");
    button->click();
    EXPECT_EQ(button->text(), "Download");

    // A failure shows its message and offers the download again.
    cloud.voiceModelFiles.remove("joiner.onnx");
    button->click();
    ASSERT_TRUE(test::waitUntil([&] { return button->isVisible(); }));
    EXPECT_EQ(labelText(sheet, "modelStatus"), "HTTP 404 for joiner.onnx");
    EXPECT_EQ(button->text(), "Download");
}

}  // namespace CallSheetsTest_cpp
