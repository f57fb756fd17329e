/*
 * Pins two behaviours of the dialog tracker: how a message becomes a dialog name, and that the
 * summary can be read on one thread while another opens and closes dialogs. The first runs a table
 * of messages through the static naming call. The second shares one tracker between two threads
 * and checks the summary's shape during the churn and its exact text afterwards.
 */
#include "foundation/DialogTracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace DialogTrackerTest_cpp {

using namespace corvallet;

TEST(DialogTracker, AlertNamesAreOneLineAndCutOnWholeCharacters)
{
    const QString sixty(60, u'a');
    struct Case {
        QString message;
        QString name;
    };
    // Sixty characters pass untouched; a sixty-first is replaced by an ellipsis. The "\r\n" row
    // yields one space, not two.
    const QList<Case> cases{
        {QStringLiteral("Save changes?"), QStringLiteral("alert: Save changes?")},
        {QStringLiteral("One\nTwo\r\nThree\rFour\u2028Five"), QStringLiteral("alert: One Two Three Four Five")},
        {sixty, QStringLiteral("alert: ") + sixty},
        {sixty + u'b', QStringLiteral("alert: ") + sixty + QChar(0x2026)},
        // A pair of UTF-16 units across the cut stays whole or goes whole.
        {QString(59, u'a') + QStringLiteral("\U0001F3AD") + u'z', QStringLiteral("alert: ") + QString(59, u'a') + QChar(0x2026)},
        // So does a letter with its combining accent.
        {QString(59, u'a') + QStringLiteral("e\u0301") + u'z', QStringLiteral("alert: ") + QString(59, u'a') + QChar(0x2026)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DialogTracker::alertDialogName(c.message), c.name) << c.message.toStdString();
}

TEST(DialogTracker, TheListIsReadWhileDialogsOpenAndClose)
{
    DialogTracker tracker;
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    // The hang watchdog reads the summary from its own queue.
    std::thread watchdog([&] {
        while (!stop.load()) {
            const QString summary = tracker.openSummary();
            EXPECT_TRUE(summary.isEmpty() || summary.startsWith(QStringLiteral(" [dialogs open: ")));
            ++reads;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        tracker.opened(QStringLiteral("alert: %1").arg(i));
        tracker.closed(QStringLiteral("alert: %1").arg(i));
    }
    tracker.opened(QStringLiteral("confirm: Quit"));
    // Keeps the reader going until it has overlapped enough, since the loop above could end before
    // the thread has even started.
    while (reads.load() < 100)
        std::this_thread::yield();
    stop = true;
    watchdog.join();
    EXPECT_EQ(tracker.openSummary(), QStringLiteral(" [dialogs open: confirm: Quit]"));
}

}  // namespace DialogTrackerTest_cpp
