// The stage display messages window offscreen over a real (not listening)
// stage display server on a manual clock: the built-in and the operator's
// own buttons, the composer, Stage Hold through a scripted alert, the mask
// and Clear, with the active button read off sampled pixels; and, with the
// server listening on 127.0.0.1, curl reading its event stream.
#include "ui/stagedisplay/StageDisplayMessagesView.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "stagedisplay/CustomMessagePresetStore.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"
#include "support/TestSupport.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/ScriptedAlertPresenter.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/stagedisplay/StageMessageGrid.h"
#include "ui/stagedisplay/StageMessageTile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>

namespace StageDisplayMessagesViewTest_cpp {

using namespace corvallet;

namespace {

class StageDisplayMessagesViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = test::makeTempDir(QStringLiteral("stagemessages"));
        m_defaults = std::make_unique<UserDefaults>(m_folder + QStringLiteral("/defaults.json"));
        CorvalletLiveServer::Options options;
        options.defaults = m_defaults.get();
        options.mainScheduler = &m_scheduler;
        m_server = std::make_unique<CorvalletLiveServer>(options);
        m_store = std::make_unique<CustomMessagePresetStore>(*m_defaults);
        m_alerts = std::make_shared<ScriptedAlertPresenter>();
        AlertPresenter::setShared(m_alerts);
    }
    void TearDown() override
    {
        m_view.reset();
        AlertPresenter::setShared(nullptr);
    }
    StageDisplayMessagesView& view()
    {
        if (!m_view) {
            m_view = std::make_unique<StageDisplayMessagesView>(*m_server, *m_store);
            m_view->resize(620, 540);
            m_view->show();
            test::processEvents();
        }
        return *m_view;
    }
    static StageMessageTile* tile(StageMessageGrid* grid, const QString& id)
    {
        for (StageMessageTile* candidate : grid->tiles())
            if (candidate->objectName() == id)
                return candidate;
        return nullptr;
    }
    // The face's colour a few pixels in from its left edge, at mid height.
    static QColor faceColor(StageMessageTile* tile)
    {
        return tile->grab().toImage().pixelColor(4, tile->height() / 2);
    }
    QJsonArray storedPresets() const
    {
        const auto data = m_defaults->dataValue(QLatin1String(StageDisplaySettingsKeys::customMessagePresets));
        return data ? QJsonDocument::fromJson(*data).array() : QJsonArray();
    }

    QString m_folder;
    ManualScheduler m_scheduler;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<CorvalletLiveServer> m_server;
    std::unique_ptr<CustomMessagePresetStore> m_store;
    std::shared_ptr<ScriptedAlertPresenter> m_alerts;
    std::unique_ptr<StageDisplayMessagesView> m_view;
};

TEST_F(StageDisplayMessagesViewTest, BuiltInButtonsToggleAndTheActiveOneIsFilled)
{
    StageDisplayMessagesView& v = view();
    ASSERT_EQ(v.builtInGrid()->tiles().size(), 28);
    // 620 wide less padding and the scroll bar: three columns of at least 168.
    EXPECT_EQ(v.builtInGrid()->columnCount(), 3);
    EXPECT_FALSE(v.myMessagesHeading()->isVisible());
    EXPECT_TRUE(v.notRunningRow()->isVisible());
    EXPECT_EQ(v.messageLabel()->text(), QStringLiteral("No message showing"));
    EXPECT_FALSE(v.clearButton()->isEnabled());

    StageMessageTile* interval = tile(v.builtInGrid(), QStringLiteral("interval"));
    ASSERT_NE(interval, nullptr);
    const QColor idle = faceColor(interval);
    interval->click();
    test::processEvents();
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("INTERVAL"));
    EXPECT_EQ(m_server->operatorMessagePresetID(), QStringLiteral("interval"));
    EXPECT_EQ(v.messageLabel()->text(), QStringLiteral("INTERVAL"));
    EXPECT_TRUE(interval->isActive());
    // Purple #b06cff at 85 % over the dark window, against 16 % when idle.
    const QColor active = faceColor(interval);
    EXPECT_GT(active.red(), 140);
    EXPECT_GT(active.blue(), 200);
    EXPECT_LT(idle.blue(), 100);
    EXPECT_TRUE(v.clearButton()->isEnabled());
    // A toggle preset pressed while up comes down.
    interval->click();
    test::processEvents();
    EXPECT_TRUE(m_server->operatorMessageText().isEmpty());
    EXPECT_FALSE(interval->isActive());

    // A timed one takes itself down on the server's clock.
    tile(v.builtInGrid(), QStringLiteral("the-half"))->click();
    m_scheduler.advance(std::chrono::seconds(29));
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("THE HALF"));
    m_scheduler.advance(std::chrono::seconds(1));
    EXPECT_TRUE(m_server->operatorMessageText().isEmpty());
}

TEST_F(StageDisplayMessagesViewTest, MyMessagesSitAboveTheBuiltInOnesAndPutTheirOwnFieldsUp)
{
    ASSERT_TRUE(m_store->addPreset(QStringLiteral("Fire drill"), QStringLiteral(" FIRE DRILL AT 7 "),
                                   QStringLiteral("#00ff00"), 10));
    ASSERT_TRUE(m_store->addPreset(QString(), QStringLiteral("<b>Tea</b> is up"), QStringLiteral("teal"), std::nullopt));
    StageDisplayMessagesView& v = view();
    EXPECT_TRUE(v.myMessagesHeading()->isVisible());
    ASSERT_EQ(v.myMessagesGrid()->tiles().size(), 2);
    StageMessageTile* drill = v.myMessagesGrid()->tiles().at(0);
    StageMessageTile* tea = v.myMessagesGrid()->tiles().at(1);
    EXPECT_EQ(drill->text(), QStringLiteral("Fire drill"));
    // No label: the text, shown (and in the tooltip) as plain text.
    EXPECT_EQ(tea->text(), QStringLiteral("<b>Tea</b> is up"));
    EXPECT_TRUE(tea->toolTip().contains(QStringLiteral("&lt;b&gt;")));
    // A colour that is not #rrggbb draws in the accent colour.
    EXPECT_NE(tea->tileColor(), QColor(QStringLiteral("#008080")));

    QStringList told;
    QObject::connect(m_server.get(), &CorvalletLiveServer::operatorMessageShown,
                     [&told](const QString& text, const QString& id) { told << text + QLatin1Char('|') + id; });
    m_server->showOperatorText(QStringLiteral("x"), QStringLiteral("#123456"), std::nullopt, true,
                               CorvalletLiveServer::MessageLevel::urgent);
    told.clear();
    drill->click();
    test::processEvents();
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("FIRE DRILL AT 7"));
    EXPECT_EQ(m_server->operatorMessageColor(), QStringLiteral("#00ff00"));
    EXPECT_EQ(m_server->operatorMessagePresetID(), m_store->presets().at(0).id);
    EXPECT_FALSE(m_server->operatorMessageFlashes());
    EXPECT_EQ(m_server->operatorMessageLevel(), CorvalletLiveServer::MessageLevel::info);
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.at(0), QStringLiteral("FIRE DRILL AT 7|") + m_store->presets().at(0).id);
    EXPECT_TRUE(drill->isActive());
    EXPECT_GT(faceColor(drill).green(), 200);
    m_scheduler.advance(std::chrono::seconds(10));
    test::processEvents();
    EXPECT_TRUE(m_server->operatorMessageText().isEmpty());
    EXPECT_FALSE(drill->isActive());

    // Without a timeout it holds; a second press takes it down; a malformed
    // colour leaves the server's as it was.
    tea->click();
    m_scheduler.advance(std::chrono::hours(2));
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("<b>Tea</b> is up"));
    EXPECT_EQ(m_server->operatorMessageColor(), QStringLiteral("#00ff00"));
    tea->click();
    EXPECT_TRUE(m_server->operatorMessageText().isEmpty());

    // Delete Button: gone from the grid and from the stored list; the
    // message on the screens stays.
    drill->click();
    const QString drillID = m_store->presets().at(0).id;
    v.deleteMyMessage(drillID);
    test::processEvents();
    ASSERT_EQ(v.myMessagesGrid()->tiles().size(), 1);
    EXPECT_EQ(storedPresets().size(), 1);
    EXPECT_EQ(storedPresets().at(0).toObject().value(QStringLiteral("text")).toString(), QStringLiteral("<b>Tea</b> is up"));
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("FIRE DRILL AT 7"));
    v.deleteMyMessage(m_store->presets().at(0).id);
    test::processEvents();
    EXPECT_FALSE(v.myMessagesHeading()->isVisible());
    EXPECT_FALSE(v.myMessagesGrid()->isVisible());
}

TEST_F(StageDisplayMessagesViewTest, TheComposerSendsAndSavesButtons)
{
    StageDisplayMessagesView& v = view();
    EXPECT_FALSE(v.sendButton()->isEnabled());
    v.textField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(v.sendButton()->isEnabled());
    EXPECT_FALSE(v.saveButton()->isEnabled());

    // Send: level, colour and the timeout as set; the field is emptied.
    v.textField()->setText(QStringLiteral("  Doors in five  "));
    v.levelPicker()->setCurrentIndex(1);
    v.setCustomColor(QColor(0x12, 0xab, 0xef));
    v.durationBox()->setValue(15);
    v.sendButton()->click();
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("Doors in five"));
    EXPECT_EQ(m_server->operatorMessageLevel(), CorvalletLiveServer::MessageLevel::warning);
    EXPECT_EQ(m_server->operatorMessageColor(), QStringLiteral("#12abef"));
    EXPECT_TRUE(m_server->operatorMessagePresetID().isEmpty());
    EXPECT_TRUE(v.textField()->text().isEmpty());
    m_scheduler.advance(std::chrono::seconds(15));
    EXPECT_TRUE(m_server->operatorMessageText().isEmpty());

    // Hold: no timeout; Return in the field sends.
    v.holdBox()->setChecked(true);
    EXPECT_TRUE(v.durationBox()->isHidden());
    v.textField()->setText(QStringLiteral("Held"));
    emit v.textField()->returnPressed();
    m_scheduler.advance(std::chrono::hours(1));
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("Held"));

    // Save as My Message: the last button, saved; the fields are emptied.
    v.textField()->setText(QStringLiteral("Cast to stage"));
    v.labelField()->setText(QStringLiteral("Cast"));
    v.saveButton()->click();
    test::processEvents();
    ASSERT_EQ(m_store->presets().size(), 1);
    EXPECT_EQ(m_store->presets().at(0).label, QStringLiteral("Cast"));
    EXPECT_EQ(m_store->presets().at(0).colorHex, QStringLiteral("#12abef"));
    EXPECT_FALSE(m_store->presets().at(0).duration.has_value());
    EXPECT_EQ(storedPresets().size(), 1);
    EXPECT_TRUE(v.textField()->text().isEmpty());
    EXPECT_TRUE(v.labelField()->text().isEmpty());
    ASSERT_EQ(v.myMessagesGrid()->tiles().size(), 1);
    EXPECT_EQ(v.myMessagesGrid()->tiles().at(0)->text(), QStringLiteral("Cast"));

    // A full list refuses and keeps what was typed.
    for (int i = 1; i < CustomMessagePresetStore::maxPresets; ++i)
        ASSERT_TRUE(m_store->addPreset(QString(), QStringLiteral("M%1").arg(i), QString(), 5));
    v.textField()->setText(QStringLiteral("One too many"));
    v.saveButton()->click();
    EXPECT_EQ(m_store->presets().size(), 40);
    EXPECT_EQ(v.textField()->text(), QStringLiteral("One too many"));
}

TEST_F(StageDisplayMessagesViewTest, StageHoldAsksFirstAndTheMaskAndClearGoToTheServer)
{
    StageDisplayMessagesView& v = view();
    v.textField()->setText(QStringLiteral(" Lift fault "));
    m_alerts->answerNext(1);  // Cancel
    v.stageHoldButton()->click();
    test::processEvents();
    ASSERT_EQ(m_alerts->count(), 1);
    EXPECT_EQ(m_alerts->last().messageText, QStringLiteral("Send a Stage Hold to every screen?"));
    EXPECT_TRUE(m_server->operatorMessageText().isEmpty());
    EXPECT_EQ(v.textField()->text(), QStringLiteral(" Lift fault "));

    m_alerts->answerNext(0);  // Hold the stage
    v.stageHoldButton()->click();
    test::processEvents();
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("Lift fault"));
    EXPECT_EQ(m_server->operatorMessageLevel(), CorvalletLiveServer::MessageLevel::emergency);
    EXPECT_TRUE(m_server->operatorMessageFlashes());
    EXPECT_TRUE(v.textField()->text().isEmpty());

    v.maskSwitch()->click();
    EXPECT_TRUE(m_server->outputMasked());
    m_server->setOutputMasked(false);
    test::processEvents();
    EXPECT_FALSE(v.maskSwitch()->isChecked());
    v.clearButton()->click();
    EXPECT_TRUE(m_server->operatorMessageText().isEmpty());
    // The mask and colour stay through a clear.
    EXPECT_EQ(m_server->operatorMessageColor(), QStringLiteral("#ff2222"));
}

// The same window over a listening server, with curl reading the screens'
// event stream as a screen would.
class StageDisplayMessagesPeer : public StageDisplayMessagesViewTest {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
            CORVALLET_MISSING() << "curl is not installed";
        StageDisplayMessagesViewTest::SetUp();
        m_server->setPort(0);
        m_server->setEnabled(true);
        ASSERT_TRUE(test::waitUntil([this] { return m_server->isListening(); }));
    }
    void TearDown() override
    {
        if (m_curl.state() != QProcess::NotRunning) {
            m_curl.kill();
            m_curl.waitForFinished(10000);
        }
        StageDisplayMessagesViewTest::TearDown();
    }
    // The state events curl has printed so far (the unnamed events, each one
    // JSON document; the screen's own settings come as named events).
    QList<QJsonObject> events()
    {
        m_seen += QString::fromUtf8(m_curl.readAllStandardOutput());
        QList<QJsonObject> found;
        QStringList blocks = m_seen.split(QStringLiteral("\n\n"));
        blocks.removeLast();  // not ended yet
        for (const QString& block : blocks)
            if (block.startsWith(QLatin1String("data: ")))
                found << QJsonDocument::fromJson(block.mid(6).toUtf8()).object();
        return found;
    }

    QProcess m_curl;
    QString m_seen;
};

// One broadcast per action of the window, each carrying that action's
// state, however many changes the action made inside the server (a preset
// replacing another clears first, then sets).
TEST_F(StageDisplayMessagesPeer, CurlSeesOneBroadcastPerAction)
{
    StageDisplayMessagesView& v = view();
    m_curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-N"),
                                          QStringLiteral("http://127.0.0.1:%1/events").arg(m_server->boundPort().value_or(0))});
    ASSERT_TRUE(test::waitUntil([&] { return events().size() == 1; })) << m_seen.toStdString();
    const auto message = [](const QJsonObject& state) { return QJsonDocument(state).toJson(QJsonDocument::Compact); };

    m_alerts->answerNext(0);  // Hold the stage
    const struct {
        const char* name;
        std::function<void()> act;
    } actions[] = {
        {"a built-in button", [&] { tile(v.builtInGrid(), QStringLiteral("interval"))->click(); }},
        {"another built-in button over it", [&] { tile(v.builtInGrid(), QStringLiteral("beginners"))->click(); }},
        {"the composer's Send", [&] {
             v.textField()->setText(QStringLiteral("Doors in five"));
             v.sendButton()->click();
         }},
        {"Stage Hold", [&] {
             v.textField()->setText(QStringLiteral("Lift fault"));
             v.stageHoldButton()->click();
         }},
        {"the mask", [&] { v.maskSwitch()->click(); }},
        {"Clear", [&] { v.clearButton()->click(); }},
    };
    int expected = 1;
    for (const auto& action : actions) {
        SCOPED_TRACE(action.name);
        const QByteArray before = message(events().last());
        action.act();
        test::processEvents();
        // The server gathers what one turn changed and sends it once.
        m_scheduler.advance(std::chrono::seconds(1));
        ++expected;
        ASSERT_TRUE(test::waitUntil([&] { return events().size() >= expected; })) << m_seen.toStdString();
        EXPECT_NE(message(events().last()), before);
    }
    // Nothing more was on its way: a last change arrives as the very next event.
    m_server->setOutputMasked(false);
    m_scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return events().size() >= expected + 1; })) << m_seen.toStdString();
    EXPECT_EQ(events().size(), expected + 1) << m_seen.toStdString();
}

TEST(StageMessageColors, ColourTextsAreLowerCaseSixDigitsAndOnlyThoseAreRead)
{
    EXPECT_EQ(StageDisplayMessagesView::colorText(QColor(255, 159, 45)), QStringLiteral("#ff9f2d"));
    EXPECT_EQ(StageDisplayMessagesView::colorText(QColor()), QStringLiteral("#ffffff"));
    EXPECT_EQ(StageDisplayMessagesView::colorText(QColor::fromHsvF(0.0, 1.0, 1.0)), QStringLiteral("#ff0000"));
    EXPECT_TRUE(StageMessageTile::colorFromHex(QStringLiteral("#A0b1C2")).has_value());
    for (const char* bad : {"#12345", "red", "#1234567", "123456", "#12345g", ""})
        EXPECT_FALSE(StageMessageTile::colorFromHex(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(StageMessageExpiry, HugeAndNonFiniteTimeoutsNeverReachTheClock)
{
    const QString folder = test::makeTempDir(QStringLiteral("stageexpiry"));
    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    ManualScheduler scheduler;
    CorvalletLiveServer::Options options;
    options.defaults = &defaults;
    options.mainScheduler = &scheduler;
    CorvalletLiveServer server(options);
    // 1e300 seconds would overflow the clock; it holds for a week instead.
    server.showOperatorText(QStringLiteral("Long"), QString(), 1e300, false, std::nullopt);
    scheduler.advance(std::chrono::hours(24 * 7) - std::chrono::seconds(1));
    EXPECT_EQ(server.operatorMessageText(), QStringLiteral("Long"));
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_TRUE(server.operatorMessageText().isEmpty());
    server.applyCustomPreset({QStringLiteral("custom-1"), QString(), QStringLiteral("Inf"), QString(),
                              std::numeric_limits<double>::infinity()});
    scheduler.advance(std::chrono::hours(24 * 365));
    EXPECT_EQ(server.operatorMessageText(), QStringLiteral("Inf"));

    // Stored timeouts of 0 or below hold the message.
    defaults.set(QLatin1String(StageDisplaySettingsKeys::customMessagePresets),
                 QByteArray(R"([{"id":"custom-a","label":"","text":"A","colorHex":"","duration":0},)"
                            R"({"id":"custom-b","label":"","text":"B","colorHex":"","duration":-5}])"));
    CustomMessagePresetStore store(defaults);
    ASSERT_EQ(store.presets().size(), 2);
    EXPECT_FALSE(store.presets().at(0).duration.has_value());
    EXPECT_FALSE(store.presets().at(1).duration.has_value());
    EXPECT_FALSE(store.addPreset(QString(), QString(), QString(), 5));
    ASSERT_TRUE(store.addPreset(QString(), QStringLiteral("C"), QString(), std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(store.presets().last().duration.has_value());
}

}  // namespace

}  // namespace StageDisplayMessagesViewTest_cpp
