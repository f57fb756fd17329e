#include "platform/speech/SpeechBackend.h"
#include "trainer/CallSessionController.h"
#include "trainer/VoiceCallRecognizer.h"
#include "ui/trainer/CallLaneCard.h"
#include "ui/trainer/CallingView.h"

#include "support/TestSupport.h"

#include "foundation/UserDefaults.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace CallingViewTest_cpp {

using namespace corvallet;

namespace {

CueEvent callingViewCue(double time, CueSource source, double number)
{
    CueEvent event;
    event.id = QUuid::createUuid();
    event.videoTimestamp = time;
    event.source = source;
    event.cueNumber = number;
    return event;
}

// A recogniser that never hears anything by itself.
class CallingViewQuietSpeech final : public SpeechBackend {
public:
    QString name() const override { return QStringLiteral("Quiet"); }
    bool isAvailable() const override { return true; }
    void requestAuthorization(std::function<void(bool, std::optional<QString>)> completion) override
    {
        completion(true, std::nullopt);
    }
    void startRecognition(const QStringList&) override { ++starts; }
    void append(const AudioBuffer&) override {}
    void stopRecognition() override {}
    int starts = 0;
};

}  // namespace

TEST(CallingView, VoiceModeRaisesTheMultiplierAndWaitsForPlayback)
{
    CallingView silent(CallingView::Services{});
    EXPECT_FALSE(silent.findChild<QPushButton*>(QStringLiteral("voiceMode"))->isEnabled());
    silent.setVoiceMode(true);
    EXPECT_FALSE(silent.voiceMode());

    auto speech = std::make_shared<CallingViewQuietSpeech>();
    CallingView::Services services;
    services.speech = speech;
    CallingView view(services);
    view.session().load({callingViewCue(2, CueSource::eos, 1)});
    view.findChild<QPushButton*>(QStringLiteral("voiceMode"))->click();
    EXPECT_TRUE(view.voiceMode());
    EXPECT_DOUBLE_EQ(view.session().config().difficultyMultiplier, 1.7);
    ASSERT_NE(view.voice(), nullptr);
    test::processEvents();
    EXPECT_EQ(speech->starts, 0);  // the take is not playing
    // Heard while nothing plays: not a call of the run.
    view.voice()->handleTranscript(QStringLiteral("lights one go"), true);
    EXPECT_TRUE(view.session().presses().isEmpty());
    EXPECT_EQ(view.voice()->lastHeard(), QStringLiteral("LX 1 GO"));
    view.setVoiceMode(false);
    EXPECT_DOUBLE_EQ(view.session().config().difficultyMultiplier, 1.0);
}

TEST(CallingView, DrillSettingsPersistScoreHarderAndRebuildTheRunForTheRange)
{
    UserDefaults defaults(test::makeTempDir() + QStringLiteral("/defaults.json"));
    CallingView::Services services;
    services.defaults = &defaults;
    auto view = std::make_unique<CallingView>(services);
    view->session().load({callingViewCue(2, CueSource::eos, 1)});
    auto* sheet = qobject_cast<QDialog*>(view->openDrillSettings());
    ASSERT_NE(sheet, nullptr);
    sheet->findChild<QCheckBox*>(QStringLiteral("hideVideo"))->setChecked(true);
    sheet->findChild<QCheckBox*>(QStringLiteral("hideHints"))->setChecked(true);
    EXPECT_DOUBLE_EQ(view->session().config().difficultyMultiplier, 1.8);
    EXPECT_TRUE(view->session().videoHidden());
    EXPECT_EQ(defaults.boolValue(QStringLiteral("corvallet.calling.hideVideo")), true);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("corvallet.calling.hideHints")), true);
    const auto lanes = view->findChildren<CallLaneCard*>();
    ASSERT_EQ(lanes.size(), 1);
    EXPECT_EQ(lanes[0]->nextText(), QStringLiteral("Next: LX \u2022"));

    // The range is applied when the sheet goes away: no trainer cues were
    // read for this screen, so the rebuilt run is empty.
    sheet->findChild<QRadioButton*>(QStringLiteral("cueRange"))->setChecked(true);
    sheet->findChild<QLineEdit*>(QStringLiteral("toCue"))->setText(QStringLiteral("12"));
    sheet->findChild<QPushButton*>(QStringLiteral("done"))->click();
    EXPECT_TRUE(view->session().cues().isEmpty());

    // A new screen starts with the stored toggles.
    view = std::make_unique<CallingView>(services);
    EXPECT_TRUE(view->hideVideo());
    EXPECT_TRUE(view->hideHints());
    EXPECT_DOUBLE_EQ(view->session().config().difficultyMultiplier, 1.8);
}

TEST(CallingView, RecordingIdCallerNameAndContextualWords)
{
    EXPECT_EQ(CallingView::recordingID(std::nullopt), QStringLiteral("\u2014"));
    EXPECT_EQ(CallingView::recordingID(QUrl::fromLocalFile(QStringLiteral("/takes/Act 1 Run.mov"))),
              QStringLiteral("Act 1 Run"));

    struct Case {
        std::optional<QString> name;
        std::optional<QString> email;
        QString expected;
    };
    for (const Case& c : {Case{QStringLiteral("Sam"), QStringLiteral("s@x"), QStringLiteral("Sam")},
                          Case{QString(), QStringLiteral("s@x"), QStringLiteral("s@x")},
                          Case{QString(), QString(), QString()},
                          Case{std::nullopt, std::nullopt, QStringLiteral("You")}})
        EXPECT_EQ(CallingView::callerName(c.name, c.email), c.expected);

    EXPECT_EQ(CallingView::contextualWords({1, 2.5, 10}),
              (QStringList{"LX", "media", "Q", "cue", "fly", "automation", "go", "standby", "warn", "1", "2.5", "10"}));
}

TEST(CallingView, LanesFollowThePresentDepartmentsAndKeysWaitForPlayback)
{
    CallingView view(CallingView::Services{});
    EXPECT_EQ(view.findChildren<CallLaneCard*>().size(), 0);
    EXPECT_TRUE(view.findChild<QLabel*>(QStringLiteral("emptyState"))->isVisibleTo(&view));
    EXPECT_FALSE(view.findChild<QPushButton*>(QStringLiteral("finishAndScore"))->isEnabled());

    view.session().load({callingViewCue(5, CueSource::psn, 3), callingViewCue(10, CueSource::eos, 12)});
    const QList<CallLaneCard*> lanes = view.findChildren<CallLaneCard*>();
    ASSERT_EQ(lanes.size(), 2);
    EXPECT_EQ(lanes[0]->type(), CallType::lx);
    EXPECT_EQ(lanes[1]->type(), CallType::fly);
    EXPECT_EQ(lanes[0]->goButton()->text(), QStringLiteral("GO (J)"));
    EXPECT_EQ(lanes[1]->standbyButton()->text(), QStringLiteral("STBY (S)"));
    EXPECT_EQ(lanes[0]->nextText(), QStringLiteral("Next: LX 12"));
    // Not playing: the call keys are ignored and the buttons are off.
    EXPECT_FALSE(lanes[0]->goButton()->isEnabled());
    QTest::keyClick(&view, Qt::Key_J);
    QTest::keyClick(&view, Qt::Key_A);
    EXPECT_TRUE(view.session().presses().isEmpty());

    // A go with no cue due within the window is refused and the card shows it.
    EXPECT_FALSE(view.pressGo(1));
    EXPECT_TRUE(lanes[1]->isRejecting());
    ASSERT_TRUE(test::waitUntil([&] { return !lanes[1]->isRejecting(); }));
    EXPECT_TRUE(view.pressStandby(0));
    EXPECT_EQ(view.session().presses().size(), 1);
    EXPECT_FALSE(view.pressGo(4));
}

TEST(CallingView, FinishStoresNothingWithoutCuesAndReportsTheRun)
{
    CallingView view(CallingView::Services{});
    QList<CallAttempt> saved;
    QObject::connect(&view, &CallingView::attemptSaved, [&](const CallAttempt& a) { saved.append(a); });
    view.finishAndScore();
    EXPECT_TRUE(saved.isEmpty());

    view.session().load({callingViewCue(2, CueSource::eos, 1)});
    ASSERT_TRUE(view.pressGo(0));  // at the trainer player's 0 s, 2 s early
    view.finishAndScore();
    view.finishAndScore();  // each press of the button stores one more run
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].recordingID, QStringLiteral("\u2014"));
    EXPECT_EQ(saved[0].caller, QStringLiteral("You"));
    EXPECT_EQ(saved[0].scorecard.calls.size(), 1);
    EXPECT_EQ(saved[0].scorecard.calls[0].grade, CallGrade::tight);
    EXPECT_EQ(saved[0].scorecard.calls[0].deltaMs, -2000);
    EXPECT_TRUE(view.scorecardShown());
    EXPECT_TRUE(view.session().finished());
}

}  // namespace CallingViewTest_cpp
