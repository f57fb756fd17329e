// The NDI output tab and badge against a real sender over the tests' FAKE NDI
// runtime (tests/support/fakendi: the runtime's public function names,
// recording what the sender did; not NDI).
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/NDISendBadge.h"
#include "ui/preferences/NDISendPreferencesTab.h"
#include "ui/preferences/StatusDot.h"
#include "video/NDISendManager.h"
#include "video/NDITestSupport.h"
#include "video/VideoSettingsKeys.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace corvallet {
namespace NDISendPreferencesTabTest_cpp {

namespace {

// Each test has its own folder, settings and fake runtime, and calls make before it touches the
// sender or the tab, as both pointers start out null.
class NDISendTabTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fake.loaded()); }
    void TearDown() override
    {
        // The tab goes first because its Environment holds a plain pointer to the sender. The wait
        // then requires that as many senders were destroyed as the fake runtime created, so a
        // leaked one fails the test that made it.
        tab.reset();
        sender.reset();
        EXPECT_TRUE(test::waitUntil([&] {
            const FakeNDISendStats stats = fake.sendStats();
            return stats.sendersDestroyed == stats.sendersCreated;
        }));
    }

    void make(bool withRuntime = true)
    {
        NDISendManager::Options options;
        options.defaults = &defaults;
        // The single candidate is either the fake library or a path inside the test's own folder
        // where nothing has been put, which stands for a machine without the runtime.
        options.libraryCandidates = QStringList{withRuntime ? fake.path() : folder + QStringLiteral("/none/libndi.so.6")};
        sender = std::make_unique<NDISendManager>(options);
        if (withRuntime) {
            // Availability may come after the constructor returns, so it is awaited before the tab
            // is built on this sender.
            ASSERT_TRUE(test::waitUntil([&] { return sender->isAvailable(); }));
        }
        env.defaults = &defaults;
        env.ndiSend = sender.get();
        tab = std::make_unique<NDISendPreferencesTab>(env);
        tab->resize(640, 900);
        // isVisible is false for a child of a window that has not been shown, and the simulated
        // clicks need a laid-out button.
        tab->show();
        test::processEvents();
    }

    void clickStartStop()
    {
        QTest::mouseClick(tab->startStopButton(), Qt::LeftButton);
    }

    QString folder = test::makeTempDir(QStringLiteral("ndisendtab"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    // Members are destroyed in reverse order, so the fake runtime and the settings outlive the
    // sender and the tab.
    test::FakeNDI fake;
    Environment env;
    std::unique_ptr<NDISendManager> sender;
    std::unique_ptr<NDISendPreferencesTab> tab;
};

TEST_F(NDISendTabTest, WithoutTheRuntimeOnlyTheNoticeShows)
{
    make(false);
    test::processEvents();
    test::grabToPng(*tab, QStringLiteral("ndi-output-missing"), QSize(640, 500));
    EXPECT_TRUE(tab->missingNotice()->isVisible());
    EXPECT_FALSE(tab->controls()->isVisible());
}

TEST_F(NDISendTabTest, IdleThenSendingThenIdleAgain)
{
    make();
    EXPECT_FALSE(tab->missingNotice()->isVisible());
    EXPECT_TRUE(tab->controls()->isVisible());
    EXPECT_EQ(tab->statusText()->text(), QStringLiteral("Not sending"));
    EXPECT_EQ(tab->startStopButton()->text(), QStringLiteral("Start NDI Output"));
    EXPECT_NE(tab->statusDot()->color(), Palette::green());
    EXPECT_TRUE(tab->nameField()->isEnabled());
    EXPECT_FALSE(tab->errorText()->isVisible());
    // The placeholder shows the name that an empty field leads to; the fake records the same one
    // once sending has begun.
    EXPECT_EQ(tab->nameField()->placeholderText(), QStringLiteral("Corvallet Output"));

    test::grabToPng(*tab, QStringLiteral("ndi-output-idle"), QSize(640, 900));
    clickStartStop();
    ASSERT_TRUE(test::waitUntil([&] { return tab->statusText()->text() == QStringLiteral("Sending"); }));
    test::grabToPng(*tab, QStringLiteral("ndi-output-sending"), QSize(640, 900));
    EXPECT_EQ(tab->startStopButton()->text(), QStringLiteral("Stop"));
    EXPECT_EQ(tab->statusDot()->color(), Palette::green());
    // The name of a running sender cannot change.
    EXPECT_FALSE(tab->nameField()->isEnabled());
    EXPECT_STREQ(fake.sendStats().lastSenderName, "Corvallet Output");

    clickStartStop();
    test::processEvents();
    EXPECT_EQ(tab->statusText()->text(), QStringLiteral("Not sending"));
    EXPECT_TRUE(tab->nameField()->isEnabled());
}

struct AnnouncedNameCase {
    const char* name;
    const char* typed;
    const char* announced;
};

// Runs the fixture above once per case; WithParamInterface supplies GetParam.
class NDISendTabNames : public NDISendTabTest, public testing::WithParamInterface<AnnouncedNameCase> {};

TEST_P(NDISendTabNames, StartAnnouncesTheTrimmedNameAndKeepsTheField)
{
    const AnnouncedNameCase& c = GetParam();
    make();
    // Selected text is replaced by the first key typed, so the field ends up with exactly the
    // case's text. No Return or change of focus follows: the setting is written while typing.
    tab->nameField()->selectAll();
    QTest::keyClicks(tab->nameField(), QString::fromUtf8(c.typed));
    EXPECT_EQ(defaults.stringValue(QLatin1String(VideoSettingsKeys::ndiSendSourceName)), QString::fromUtf8(c.typed));
    clickStartStop();
    ASSERT_TRUE(test::waitUntil([&] { return sender->isSending(); }));
    EXPECT_STREQ(fake.sendStats().lastSenderName, c.announced);
    EXPECT_EQ(tab->nameField()->text(), QString::fromUtf8(c.typed));
    EXPECT_EQ(defaults.stringValue(QLatin1String(VideoSettingsKeys::ndiSendSourceName)), QString::fromUtf8(c.typed));
}

// Blanks at the ends are dropped only for the announcement: " Stage Left " goes out as "Stage
// Left", and two spaces trim to nothing, so the default name is used. The first member becomes
// part of the test's name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, NDISendTabNames,
                         testing::Values(AnnouncedNameCase{"twoSpaces", "  ", "Corvallet Output"},
                                         AnnouncedNameCase{"padded", " Stage Left ", "Stage Left"}),
                         [](const testing::TestParamInfo<AnnouncedNameCase>& info) { return std::string(info.param.name); });

TEST_F(NDISendTabTest, ChoicesAreStoredAtOnceWhetherOrNotTheSenderRuns)
{
    make();
    QRadioButton* mirror = tab->outputButton(int(NDIOutputSource::guiMirror));
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->text(), QStringLiteral("GUI Mirror (live / playback view)"));
    EXPECT_TRUE(tab->outputButton(int(NDIOutputSource::corvalletLive))->isChecked());
    // The click goes near the left edge, at the round indicator, because a radio button wider than
    // its label need not react at its centre, where mouseClick aims by default.
    QTest::mouseClick(mirror, Qt::LeftButton, {}, QPoint(6, mirror->height() / 2));
    EXPECT_EQ(sender->source(), NDIOutputSource::guiMirror);
    EXPECT_EQ(defaults.stringValue(QLatin1String(VideoSettingsKeys::ndiSendSource)), QStringLiteral("guiMirror"));

    // Audio starts on and messages start off, so one click on each covers both directions of a
    // switch.
    EXPECT_TRUE(tab->audioSwitch()->isChecked());
    QTest::mouseClick(tab->audioSwitch(), Qt::LeftButton);
    EXPECT_FALSE(sender->audioEnabled());
    EXPECT_EQ(defaults.boolValue(QLatin1String(VideoSettingsKeys::ndiSendAudio)), false);

    EXPECT_FALSE(tab->messagesSwitch()->isChecked());
    QTest::mouseClick(tab->messagesSwitch(), Qt::LeftButton);
    EXPECT_TRUE(sender->showMessages());
    EXPECT_EQ(defaults.boolValue(QLatin1String(VideoSettingsKeys::ndiSendShowMessages)), true);

    // A change made elsewhere (the remote control) shows in the tab.
    sender->setSource(NDIOutputSource::corvalletLive);
    test::processEvents();
    EXPECT_TRUE(tab->outputButton(int(NDIOutputSource::corvalletLive))->isChecked());
}

TEST_F(NDISendTabTest, AFailedStartShowsInRedUntilAStartSucceeds)
{
    make();
    // The runtime stays available and only the creation of a sender is refused, so the failure
    // arises when the button is clicked.
    fake.setSendCreateResult(false);
    clickStartStop();
    ASSERT_TRUE(test::waitUntil([&] { return tab->errorText()->isVisible(); }));
    EXPECT_EQ(tab->errorText()->text(), QStringLiteral("Failed to create NDI sender"));
    EXPECT_EQ(tab->statusText()->text(), QStringLiteral("Not sending"));

    fake.setSendCreateResult(true);
    clickStartStop();
    ASSERT_TRUE(test::waitUntil([&] { return tab->statusText()->text() == QStringLiteral("Sending"); }));
    EXPECT_FALSE(tab->errorText()->isVisible());
}

TEST_F(NDISendTabTest, TheBadgeShowsOnlyWhileSending)
{
    make();
    // The window owns the badge as its parent, and being a local it is gone before TearDown
    // destroys the sender that the badge follows.
    QWidget screen;
    auto* badge = new NDISendBadge(&screen);
    badge->follow(sender.get());
    screen.show();
    test::processEvents();
    EXPECT_FALSE(badge->isVisible());

    clickStartStop();
    ASSERT_TRUE(test::waitUntil([&] { return badge->isVisible(); }));
    // No layout manages the badge, so it is given its preferred size before its picture is taken.
    badge->resize(badge->sizeHint());
    const QImage image = badge->grab().toImage();
    // The cyan dot at the left, on the dark capsule.
    const QColor dot = image.pixelColor(int(8 + 3.5), image.height() / 2);
    // The sample lies at x = int(8 + 3.5) = 11, halfway down. Cyan is strong in blue and green and
    // weak in red, and the wide bounds leave room for blending.
    EXPECT_GT(dot.blue(), 150);
    EXPECT_GT(dot.green(), 150);
    EXPECT_LT(dot.red(), 120);

    clickStartStop();
    test::processEvents();
    EXPECT_FALSE(badge->isVisible());
    badge->follow(nullptr);
    EXPECT_FALSE(badge->isVisible());
}

TEST(NDISendTabListing, IdentifierTitleSymbolAndSearchWords)
{
    EXPECT_EQ(NDISendPreferencesTab::tabIdentifier(), QStringLiteral("NDISend"));
    EXPECT_EQ(NDISendPreferencesTab::tabTitle(), QStringLiteral("NDI Output"));
    EXPECT_EQ(NDISendPreferencesTab::tabSymbol(), QStringLiteral("play.display"));
    EXPECT_EQ(NDISendPreferencesTab::searchWords(), QStringLiteral("ndi send output stream tally program"));
}

TEST(NDISendBadgeRule, TheColumnShowsForEitherStreamTheBadgeOnlyForNDI)
{
    // Each row reads: RTMP on, NDI on, column shown, badge shown. With RTMP alone, the second row,
    // the column appears without the badge.
    const std::tuple<bool, bool, bool, bool> cases[] = {
        {false, false, false, false}, {true, false, true, false}, {false, true, true, true}, {true, true, true, true}};
    for (const auto& [rtmp, ndi, column, badge] : cases) {
        EXPECT_EQ(NDISendBadge::showsColumn(rtmp, ndi), column) << rtmp << ndi;
        EXPECT_EQ(NDISendBadge::showsBadge(ndi), badge) << ndi;
    }
}

}  // namespace

}  // namespace NDISendPreferencesTabTest_cpp
}  // namespace corvallet
