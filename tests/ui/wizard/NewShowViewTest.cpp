// The new-show window: its counter, dots and footer as the steps go by, the
// choice cards adding set-up steps, Back to the first page starting over,
// the close button's usage event, the review rows, the shared controls and
// the fresh wizard on every opening.
#include "support/TestSupport.h"

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/SessionTypeNames.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/wizard/NewShowView.h"
#include "ui/wizard/WizardControls.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace NewShowViewTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

struct WizardRig {
    QString folder = makeTempDir(QStringLiteral("new-show-view"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SecretStore secrets{SecretStore::makeInMemoryBackend()};
    ManualScheduler scheduler;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<ProjectManager> project;
    std::unique_ptr<AudioSetupManager> audio;
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    QList<QPair<QString, QVariantMap>> events;
    int dismissals = 0;
    QList<NewShowState> linkChoices;

    WizardRig()
    {
        SessionTypeNames::useDefaults(&defaults);
        appState = std::make_unique<AppState>(defaults, scheduler);
        project = std::make_unique<ProjectManager>(defaults, secrets);
        AudioSetupManager::Options options;
        options.defaults = &defaults;
        options.mainScheduler = &scheduler;
        options.audioSystem = std::make_shared<MemoryAudioSystem>();
        options.devicePollInterval = std::chrono::nanoseconds(0);
        options.meterTickInterval = std::chrono::nanoseconds(0);
        options.log = [](const QString&, const QString&, const QString&) {};
        options.testToneSpeech = [](const QString&) { return std::vector<float>(4800, 0.0f); };
        audio = std::make_unique<AudioSetupManager>(options);
        waitUntil([this] {
            scheduler.runDue();
            return audio->hasRestoredSettings();
        });
        FilePanels::setShared(panels);
    }
    ~WizardRig()
    {
        FilePanels::setShared(nullptr);
        project->waitForDocumentQueue();
        audio.reset();
        project.reset();
        appState.reset();
        SessionTypeNames::useDefaults(nullptr);
    }

    NewShowView::Services services()
    {
        NewShowView::Services services;
        services.project = project.get();
        services.appState = appState.get();
        services.audio = audio.get();
        services.track = [this](const QString& event, const QVariantMap& properties) {
            events.append({event, properties});
        };
        services.applyLinkChoices = [this](const NewShowState& state) { linkChoices.append(state); };
        services.cameraSummary = [] { return QStringLiteral("Stage Cam"); };
        services.dismiss = [this] { ++dismissals; };
        return services;
    }
};

template <typename T>
T* part(QWidget& view, const QString& name)
{
    T* found = view.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << qPrintable(name);
    return found;
}

QString counter(QWidget& view)
{
    return part<QLabel>(view, QStringLiteral("wizardStepCounter"))->text();
}

void click(QWidget& view, const QString& name)
{
    if (auto* button = part<QPushButton>(view, name))
        button->click();
}

}  // namespace

TEST(NewShowView, StepsCounterAndFooterFollowTheChoices)
{
    WizardRig rig;
    NewShowView view(rig.services());
    EXPECT_TRUE(view.state().name.startsWith(QStringLiteral("The ")));
    EXPECT_EQ(counter(view), QString::fromUtf8("Step 1 of 9 \u00b7 Show details"));
    EXPECT_FALSE(part<QPushButton>(view, QStringLiteral("wizardBack"))->isVisibleTo(&view));
    auto* primary = part<QPushButton>(view, QStringLiteral("wizardPrimary"));
    EXPECT_EQ(primary->text(), QString::fromUtf8("Next \u2192"));
    EXPECT_TRUE(primary->isEnabled());

    // A blank name keeps the primary button off; one character turns it on.
    auto* name = part<QLineEdit>(view, QStringLiteral("showNameField"));
    name->selectAll();
    QTest::keyClicks(name, QString::fromUtf8(" \u00a0"));
    EXPECT_FALSE(primary->isEnabled());
    QTest::keyClicks(name, QStringLiteral("H"));
    EXPECT_TRUE(primary->isEnabled());
    EXPECT_EQ(view.state().name, QString::fromUtf8(" \u00a0H"));

    for (int i = 0; i < 4; ++i)
        primary->click();
    EXPECT_EQ(view.state().currentStep(), NewShowState::Step::consoleSel);
    QList<OptionCard*> cards = view.page()->findChildren<OptionCard*>();
    ASSERT_EQ(cards.size(), 4);
    EXPECT_TRUE(cards.first()->isSelected());
    QTest::mouseClick(cards.at(1), Qt::LeftButton);
    EXPECT_TRUE(cards.at(1)->isSelected());
    EXPECT_FALSE(cards.first()->isSelected());
    EXPECT_EQ(counter(view), QString::fromUtf8("Step 5 of 10 \u00b7 Lighting console"));
    primary->click();
    EXPECT_EQ(counter(view), QString::fromUtf8("Step 6 of 10 \u00b7 grandMA3 setup"));
    EXPECT_EQ(part<QLabel>(view, QStringLiteral("wizardHeading"))->text(), QStringLiteral("grandMA3"));

    while (!view.state().isLastStep())
        primary->click();
    EXPECT_EQ(primary->text(), QString::fromUtf8("Create Show \u2713"));
    EXPECT_FALSE(part<QPushButton>(view, QStringLiteral("wizardSkip"))->isVisibleTo(&view));
    const auto rows = view.reviewRows();
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows.at(0), (QPair<QString, QString>{"Show", QString::fromUtf8(" \u00a0H")}));
    EXPECT_EQ(rows.at(1).second, QString::fromUtf8("2 \u00b7 1 interval"));
    EXPECT_EQ(rows.at(2).second, QStringLiteral("Stage Cam"));
    EXPECT_EQ(rows.at(3).second, QString::fromUtf8("\u2014"));
    EXPECT_EQ(rows.at(4).second, QStringLiteral("grandMA3"));
    EXPECT_EQ(rows.at(5).second, QStringLiteral("None"));
    EXPECT_EQ(rows.at(6).second, QStringLiteral("No timecode"));
    EXPECT_EQ(rows.at(7).second, QStringLiteral("No"));

    // Back all the way: the first page starts over with a new name.
    while (view.state().stepIdx > 0)
        click(view, QStringLiteral("wizardBack"));
    EXPECT_EQ(view.state().console, NewShowState::Console::none);
    EXPECT_TRUE(view.state().name.startsWith(QStringLiteral("The ")));
    EXPECT_EQ(counter(view), QString::fromUtf8("Step 1 of 9 \u00b7 Show details"));
}

TEST(NewShowView, SchedulePageEditsTheWizardsSchedule)
{
    WizardRig rig;
    NewShowView view(rig.services());
    view.goNext();
    ASSERT_EQ(view.state().currentStep(), NewShowState::Step::schedule);
    auto* stepper = part<QSpinBox>(view, QStringLiteral("actCountStepper"));
    EXPECT_EQ(stepper->minimum(), 1);
    EXPECT_EQ(stepper->maximum(), 6);
    QTest::keyClicks(part<QLineEdit>(view, QStringLiteral("actCue.0.1")), QStringLiteral("45"));
    QTest::keyClicks(part<QLineEdit>(view, QStringLiteral("intervalMins.0")), QStringLiteral("20"));
    stepper->setValue(3);
    EXPECT_EQ(view.state().schedule.actCues.size(), 3);
    EXPECT_EQ(view.state().schedule.actCues.at(0).second, QStringLiteral("45"));
    EXPECT_EQ(part<QLineEdit>(view, QStringLiteral("intervalMins.0"))->text(), QStringLiteral("20"));
    EXPECT_NE(view.findChild<QLineEdit*>(QStringLiteral("intervalMins.1")), nullptr);

    auto* entry = part<QLineEdit>(view, QStringLiteral("newCurtainField"));
    QTest::keyClicks(entry, QStringLiteral("7:5"));
    QTest::keyClick(entry, Qt::Key_Return);
    QTest::keyClicks(entry, QStringLiteral("25:00"));
    click(view, QStringLiteral("addCurtainButton"));
    EXPECT_EQ(view.state().schedule.curtainTimes, QStringList{QStringLiteral("07:05")});
    EXPECT_EQ(entry->text(), QStringLiteral("25:00"));
    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("curtainChip.07:05")), nullptr);
}

TEST(NewShowView, CloseButtonRecordsTheAbandonedStep)
{
    WizardRig rig;
    NewShowView view(rig.services());
    for (int i = 0; i < 3; ++i)
        view.goNext();
    click(view, QStringLiteral("wizardClose"));
    ASSERT_EQ(rig.events.size(), 1);
    EXPECT_EQ(rig.events.first().first, QStringLiteral("wizard_abandoned"));
    EXPECT_EQ(rig.events.first().second,
              (QVariantMap{{QStringLiteral("last_step"), QStringLiteral("audio")}, {QStringLiteral("steps_seen"), 4}}));
    EXPECT_EQ(rig.dismissals, 1);
}

TEST(NewShowView, SkipSetupCreatesTheShowFromWhatItHolds)
{
    WizardRig rig;
    NewShowView view(rig.services());
    QSignalSpy finished(&view, &NewShowView::creationFinished);
    const QString file = rig.folder + QStringLiteral("/Shows/Brindlewick.qvshow");
    rig.panels->answerSave(file);
    click(view, QStringLiteral("wizardSkip"));
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1 && rig.project->pendingDocumentWrites() == 0; }));
    EXPECT_TRUE(finished.first().first().toBool());
    ASSERT_EQ(rig.panels->savePanels().size(), 1);
    const FilePanels::SaveOptions& panel = rig.panels->savePanels().first();
    EXPECT_EQ(panel.suggestedName, view.state().name.trimmed());
    EXPECT_FALSE(panel.confirmsOverwrite);
    EXPECT_EQ(panel.allowedExtensions, QStringList{QStringLiteral("qvshow")});
    EXPECT_EQ(rig.project->projectURL(), QUrl::fromLocalFile(file));
    EXPECT_EQ(rig.appState->showName(), QStringLiteral("Brindlewick"));
    EXPECT_EQ(rig.dismissals, 1);
    ASSERT_EQ(rig.linkChoices.size(), 1);
    EXPECT_EQ(rig.linkChoices.first().console, NewShowState::Console::none);
    ASSERT_EQ(rig.events.size(), 1);
    EXPECT_EQ(rig.events.first().second.value(QStringLiteral("skipped")), QVariant(true));
}

TEST(NewShowView, ConsoleEchoConfirmsWithinTenSecondsOfTheClock)
{
    WizardRig rig;
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    NewShowView::Services services = rig.services();
    services.now = [&clock] { return clock; };
    NewShowView view(services);
    for (int i = 0; i < 4; ++i)
        view.goNext();
    view.chooseConsole(NewShowState::Console::eos);
    view.goNext();
    ASSERT_EQ(view.state().currentStep(), NewShowState::Step::consoleSet);
    ASSERT_EQ(rig.linkChoices.size(), 1);  // switched on as the page came
    auto* cueOut = view.page()->findChild<CheckRow*>(QStringLiteral("cueOutCheck"));
    auto* testCue = view.page()->findChild<QLineEdit*>(QStringLiteral("testCueField"));
    ASSERT_TRUE(cueOut && testCue);
    testCue->clear();
    QTest::keyClicks(testCue, QStringLiteral("7"));
    click(view, QStringLiteral("sendTestGo"));
    ASSERT_TRUE(view.state().testGoSent);

    LXCue echo;
    echo.cueNumber = 7;
    // Ten seconds on, the echo is too late; sent again, three seconds on, it counts.
    clock = clock.addSecs(10);
    rig.appState->setLightingCue(echo);
    EXPECT_FALSE(cueOut->isPassed());
    click(view, QStringLiteral("sendTestGo"));
    clock = clock.addSecs(3);
    rig.appState->setLightingCue(std::nullopt);
    rig.appState->setLightingCue(echo);
    EXPECT_TRUE(cueOut->isPassed());
    EXPECT_FALSE(view.state().testGoSent);
    EXPECT_FALSE(view.page()->findChild<QPushButton*>(QStringLiteral("confirmTestGo"))->isVisibleTo(view.page()));
}

TEST(WizardControls, PortsClampAndRowsAndCardsSwitchTogether)
{
    PortField port(8000);
    QSignalSpy changed(&port, &PortField::portChanged);
    struct Case {
        const char* typed;
        quint16 stored;
    };
    for (const Case& c : {Case{"70000", 65535}, Case{"-5", 0}, Case{"12000", 12000}}) {
        port.clear();
        QTest::keyClicks(&port, QString::fromUtf8(c.typed));
        QTest::keyClick(&port, Qt::Key_Return);
        EXPECT_EQ(port.port(), c.stored) << c.typed;
        EXPECT_EQ(port.text(), QString::number(c.stored)) << c.typed;
    }
    EXPECT_GE(changed.count(), 3);
    port.setPort(65535);
    EXPECT_EQ(port.text(), QStringLiteral("65535"));

    CheckRow row(false, QStringLiteral("Cue from the desk"), QStringLiteral("Fire any cue."));
    EXPECT_EQ(row.symbolName(), QStringLiteral("circle.dotted"));
    row.setPassed(true);
    EXPECT_EQ(row.symbolName(), QStringLiteral("checkmark.circle.fill"));

    QWidget host;
    OptionCard* card = optionCard(QStringLiteral("QLab"), QStringLiteral("OSC"), false, &host);
    host.show();
    auto* check = card->findChildren<QLabel*>().last();
    EXPECT_FALSE(check->isVisible());
    card->setSelected(true);
    EXPECT_TRUE(check->isVisible());

    QWidget* label = fieldLabel(QStringLiteral("Show name"), true, &host);
    EXPECT_NE(label->findChild<QLabel*>(QStringLiteral("requiredMark")), nullptr);
    EXPECT_EQ(fieldLabel(QStringLiteral("Host"), false, &host)->findChild<QLabel*>(QStringLiteral("requiredMark")),
              nullptr);
}

TEST(FreshEachOpen, EveryShowingBuildsANewContent)
{
    int built = 0;
    FreshEachOpen fresh([&built](QWidget* parent) {
        ++built;
        return new QLabel(QStringLiteral("wizard"), parent);
    });
    fresh.show();
    ASSERT_NE(fresh.content(), nullptr);
    QPointer<QWidget> first(fresh.content());
    const QUuid session = fresh.session();
    fresh.hide();
    EXPECT_EQ(fresh.content(), nullptr);
    EXPECT_NE(fresh.session(), session);
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }));
    fresh.show();
    EXPECT_EQ(built, 2);
    EXPECT_NE(fresh.content(), nullptr);
}

}  // namespace NewShowViewTest_cpp
