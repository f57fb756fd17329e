// The crew client's stage messaging against the project's own stage display
// server on 127.0.0.1: the requests it makes are the ones the server takes,
// and its presets are the server's.
#include "shared-client/KitAwait.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "shared-client/NotesAPIError.h"
#include "shared-client/misc/StageMessagingClient.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "stagedisplay/OperatorMessagePreset.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace CrewStageMessagingTest_cpp {

using namespace corvallet;

namespace {

// Runs StageMessagingClient against a live CorvalletLiveServer in the same process: a request goes
// out over the local network interface, and its effect is read directly from the server's getters.
// The fixture starts a new server for each test, and client() builds a client for its port with
// whatever PIN the test wants to try. Each send is awaited before the server's state is checked,
// and the steps within a test build on the state left by earlier ones.
class CrewStageMessagingLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QDir dir(test::makeTempDir(QStringLiteral("crewstage")));
        // Settings go to a file in a new temporary folder, so nothing stored by an earlier test is
        // read back.
        m_defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        CorvalletLiveServer::Options options;
        options.defaults = m_defaults.get();
        // Work the server puts on this scheduler runs only when it is advanced, which no test here
        // does.
        options.mainScheduler = &m_scheduler;
        m_server = std::make_unique<CorvalletLiveServer>(options);
        // The blank in the PIN has to survive the trip in the request.
        m_server->setPin(QStringLiteral("12 4"));
        // Port 0 lets the system pick a free port, so parallel runs do not collide. The real
        // number exists only once the server listens, hence the wait below.
        m_server->setPort(0);
        m_server->setEnabled(true);
        ASSERT_TRUE(test::waitUntil([this] { return m_server->isListening(); }));
    }
    // The server goes first, while the defaults and the scheduler it was given pointers to still
    // exist.
    void TearDown() override { m_server.reset(); }

    CorvalletKit::StageMessagingClient client(const QString& pin) const
    {
        // The server listens on the bound port passed last, not on the endpoint's 8888.
        // boundPort() is dereferenced unchecked, so call this only after SetUp has seen the server
        // listening.
        return CorvalletKit::StageMessagingClient(CorvalletKit::ServerEndpoint::lan(QStringLiteral("127.0.0.1"), 8888),
                                                  pin, *m_server->boundPort());
    }

    ManualScheduler m_scheduler;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<CorvalletLiveServer> m_server;
};

TEST_F(CrewStageMessagingLive, EachActionReachesTheServerWithThePin)
{
    using CorvalletKit::StageMessageAction;
    const auto crew = client(QStringLiteral("12 4"));

    ASSERT_TRUE(test::awaitTask(crew.send(StageMessageAction{StageMessageAction::Preset{QStringLiteral("the-half")}})));
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("THE HALF"));
    EXPECT_EQ(m_server->operatorMessagePresetID(), QStringLiteral("the-half"));

    // The ampersand, blanks and hash sign have special meaning in a URL, so they show that text
    // and colour arrive unaltered. A custom message also empties the preset id left by "the-half".
    ASSERT_TRUE(test::awaitTask(crew.send(
        StageMessageAction{StageMessageAction::Custom{QStringLiteral("Hold & wait"), QStringLiteral("#12ab34"), 5.0}})));
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("Hold & wait"));
    EXPECT_EQ(m_server->operatorMessageColor(), QStringLiteral("#12ab34"));
    EXPECT_TRUE(m_server->operatorMessagePresetID().isEmpty());

    ASSERT_TRUE(test::awaitTask(crew.send(StageMessageAction{StageMessageAction::Mask{true}})));
    EXPECT_TRUE(m_server->outputMasked());
    ASSERT_TRUE(test::awaitTask(crew.send(StageMessageAction{StageMessageAction::Mask{false}})));
    EXPECT_FALSE(m_server->outputMasked());

    ASSERT_TRUE(test::awaitTask(crew.send(StageMessageAction{StageMessageAction::Clear{}})));
    EXPECT_TRUE(m_server->operatorMessageText().isEmpty());
    EXPECT_TRUE(test::awaitTask(crew.ping()));

    // A toggle preset pressed twice is cleared by the second press.
    const StageMessageAction houseOpen{StageMessageAction::Preset{QStringLiteral("house-open")}};
    ASSERT_TRUE(test::awaitTask(crew.send(houseOpen)));
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("HOUSE IS OPEN"));
    // The action is the same as before; the outcome differs because this preset is already
    // showing.
    ASSERT_TRUE(test::awaitTask(crew.send(houseOpen)));
    EXPECT_TRUE(m_server->operatorMessageText().isEmpty());

    // A wrong PIN changes nothing and reads as refused.
    const auto refused =
        test::awaitTask(client(QStringLiteral("9999")).send(StageMessageAction{StageMessageAction::Clear{}}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(CorvalletKit::NotesAPIError::from(refused.error()), CorvalletKit::NotesAPIError::unauthorized());
    // The mask is raised with the right PIN first, so that a wrongly accepted Mask{false} would
    // show up as a change.
    ASSERT_TRUE(test::awaitTask(crew.send(StageMessageAction{StageMessageAction::Mask{true}})));
    const auto wrong =
        test::awaitTask(client(QStringLiteral("9999")).send(StageMessageAction{StageMessageAction::Mask{false}}));
    EXPECT_FALSE(wrong);
    EXPECT_TRUE(m_server->outputMasked());
}

TEST_F(CrewStageMessagingLive, TheClientsPresetsAreTheServersAndEachShows)
{
    const QList<CorvalletKit::StagePreset>& crewPresets = CorvalletKit::StagePreset::builtIn();
    const QList<OperatorMessagePreset>& serverPresets = OperatorMessagePreset::builtIn();
    // The loop indexes both lists with the same i, so a difference in length must stop the test
    // here. The order of the presets has to agree as well.
    ASSERT_EQ(crewPresets.size(), serverPresets.size());
    const auto crew = client(QStringLiteral("12 4"));
    for (qsizetype i = 0; i < crewPresets.size(); ++i) {
        const CorvalletKit::StagePreset& mine = crewPresets[i];
        const OperatorMessagePreset& theirs = serverPresets[i];
        SCOPED_TRACE(theirs.id.toStdString());
        EXPECT_EQ(mine.id, theirs.id);
        EXPECT_EQ(mine.label, theirs.buttonLabel);
        EXPECT_EQ(mine.displayText, theirs.displayText);
        EXPECT_EQ(mine.colorHex, theirs.colorHex);
        EXPECT_EQ(mine.isToggle, theirs.isToggle);
        // No clear is sent between presets: each one replaces the last. A toggle preset shows too,
        // since this is its first press.
        ASSERT_TRUE(test::awaitTask(
            crew.send(CorvalletKit::StageMessageAction{CorvalletKit::StageMessageAction::Preset{mine.id}})));
        EXPECT_EQ(m_server->operatorMessagePresetID(), theirs.id);
        EXPECT_EQ(m_server->operatorMessageText(), theirs.displayText);
    }
}

}  // namespace

}  // namespace CrewStageMessagingTest_cpp
