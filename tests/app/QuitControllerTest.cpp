/*
 * Drives a QuitController through vetoes that record when they are asked and with which
 * interactive flag. A veto answers Now to pass, Cancel to end the request, or Later to hold it
 * until reply() is called. Tests whose request is refused check isQuitting() directly, while those
 * that expect a quit run a real event loop through loopQuits.
 */
#include "app/quit/QuitController.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <csignal>

namespace QuitControllerTest_cpp {

using namespace corvallet;
using Answer = QuitController::Answer;

namespace {

// Runs the event loop until the controller quits it (or a bounded fallback).
bool loopQuits(QuitController& controller, const std::function<void()>& trigger)
{
    bool quit = false;
    QObject::connect(&controller, &QuitController::quitting, [&] { quit = true; });
    QTimer fallback;
    fallback.setSingleShot(true);
    // The fallback ends the loop without the quitting signal, so a controller that never quits
    // gives false after 10 s instead of hanging the test.
    QObject::connect(&fallback, &QTimer::timeout, qApp, &QCoreApplication::quit);
    fallback.start(10000);
    // Queued so that it runs inside exec(): a quit asked for before the loop starts would have no
    // effect on it.
    QTimer::singleShot(0, trigger);
    QCoreApplication::exec();
    return quit;
}

}  // namespace

TEST(QuitController, VetoesAreAskedInOrderAndCancelStops)
{
    QuitController controller;
    std::vector<int> asked;
    controller.addVeto([&](bool) { asked.push_back(1); return Answer::Now; });
    controller.addVeto([&](bool) { asked.push_back(2); return Answer::Cancel; });
    controller.addVeto([&](bool) { asked.push_back(3); return Answer::Now; });
    controller.requestQuit(true);
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));
    EXPECT_FALSE(controller.isQuitting());
}

TEST(QuitController, DeferredAnswerResumesWithTheNextVeto)
{
    QuitController controller;
    std::vector<int> asked;
    // Starts as true so that the final false can only have come from requestQuit(false).
    bool interactive = true;
    controller.addVeto([&](bool i) { interactive = i; asked.push_back(1); return Answer::Later; });
    controller.addVeto([&](bool) { asked.push_back(2); return Answer::Now; });
    const bool quit = loopQuits(controller, [&] {
        controller.requestQuit(false);
        controller.requestQuit(false);  // a second request while one waits is ignored
        EXPECT_EQ(asked, (std::vector<int>{1}));
        // Goes on to veto 2 without asking veto 1 again, hence {1, 2} at the end.
        controller.reply(true);
    });
    EXPECT_TRUE(quit);
    EXPECT_FALSE(interactive);
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));
}

TEST(QuitController, DeferredRefusalKeepsRunning)
{
    QuitController controller;
    controller.addVeto([](bool) { return Answer::Later; });
    controller.requestQuit(true);
    controller.reply(false);
    EXPECT_FALSE(controller.isQuitting());
}

TEST(QuitController, TerminationSignalEntersTheQuitFlowWithoutPrompts)
{
    QuitController controller;
    // Must come before the raise, as SIGTERM's default action would end the test process.
    controller.installSignalHandlers();
    std::optional<bool> interactive;
    controller.addVeto([&](bool i) { interactive = i; return Answer::Now; });
    const bool quit = loopQuits(controller, [] { ::raise(SIGTERM); });
    EXPECT_TRUE(quit);
    ASSERT_TRUE(interactive.has_value());
    EXPECT_FALSE(*interactive);
}

TEST(QuitController, ARequestWhileAVetoAsksJoinsTheOneInProgress)
{
    QuitController controller;
    int asked = 0;
    controller.addVeto([&](bool) {
        ++asked;
        // A signal handled inside the prompt's own event loop.
        controller.requestQuit(false);
        return Answer::Cancel;
    });
    controller.requestQuit(true);
    // A nested request that asked the vetoes afresh would raise this count above 1.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(controller.isQuitting());
}

}  // namespace QuitControllerTest_cpp
