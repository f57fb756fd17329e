/*
 * Checks that DialogTracker keeps open dialogs in opening order and reports each opening and
 * closing as one line to its log sink. Recorder attaches a sink that collects those lines, so a
 * test can compare the open list and the log side by side. The modal alert cases replace the real
 * alert with a runner that returns a fixed response, and no window is needed.
 */
#include "foundation/DialogTracker.h"

#include <gtest/gtest.h>

namespace DialogTrackerTest_cpp {

using namespace corvallet;

namespace {
struct Recorder {
    QStringList lines;
    DialogTracker tracker;
    // The sink holds this Recorder's address, so a Recorder must stay where it was built and not
    // be copied or moved.
    Recorder() { tracker.setLogSink([this](const QString& m) { lines.append(m); }); }
};
}  // namespace

TEST(DialogTracker, OpenSummaryListsOpenDialogsInOrder)
{
    Recorder r;
    EXPECT_EQ(r.tracker.openSummary(), QString());
    r.tracker.opened(QStringLiteral("confirm: Delete note"));
    r.tracker.track(QStringLiteral("alert: CSV Import"), true);
    EXPECT_EQ(r.tracker.openSummary(), QStringLiteral(" [dialogs open: confirm: Delete note, alert: CSV Import]"));

    // The same name is now open twice; one close removes one entry, so the list still holds it
    // once.
    r.tracker.opened(QStringLiteral("alert: CSV Import"));
    r.tracker.closed(QStringLiteral("alert: CSV Import"));
    // Closing a name that isn't open leaves the list alone but is still logged, with the detail in
    // parentheses.
    r.tracker.closed(QStringLiteral("not open"), QStringLiteral("x"));
    EXPECT_EQ(r.tracker.openDialogs(), (QStringList{"confirm: Delete note", "alert: CSV Import"}));
    EXPECT_EQ(r.lines, (QStringList{"opened: confirm: Delete note", "opened: alert: CSV Import", "opened: alert: CSV Import",
                                    "closed: alert: CSV Import", "closed: not open (x)"}));
}

TEST(DialogTracker, RunModalAlertLogsNameAndChosenButton)
{
    struct Case {
        QString message;
        int response;
        QString expectedName;
        QString expectedClosed;
    };
    const QString sixty(60, QLatin1Char('x'));
    // Responses count buttons from 1000, so 1001 picks the second label; 1002 has no button here
    // and is logged without one. A 60-character message is kept whole, while 61 characters become
    // 60 plus an ellipsis.
    const Case cases[] = {
        {QStringLiteral("Stop the Show recording?"), 1001, QStringLiteral("alert: Stop the Show recording?"),
         QStringLiteral("closed: alert: Stop the Show recording? (Stop Recording)")},
        {sixty, 1000, QStringLiteral("alert: ") + sixty, QStringLiteral("closed: alert: ") + sixty + QStringLiteral(" (Cancel)")},
        {sixty + QStringLiteral("y"), 1000, QStringLiteral("alert: ") + sixty + QChar(0x2026), QString()},
        {QStringLiteral("two\nlines"), 1002, QStringLiteral("alert: two lines"), QStringLiteral("closed: alert: two lines")},
        {QStringLiteral("aborted"), DialogTracker::abortResponse, QStringLiteral("alert: aborted"),
         QStringLiteral("closed: alert: aborted")},
    };
    for (const Case& c : cases) {
        Recorder r;
        QStringList openDuringRun;
        // The list is read inside the runner because the alert is tracked only while it runs.
        r.tracker.setAlertRunner([&](const DialogTracker::ModalAlert&) {
            openDuringRun = r.tracker.openDialogs();
            return c.response;
        });
        DialogTracker::ModalAlert alert;
        alert.messageText = c.message;
        alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Stop Recording")};
        EXPECT_EQ(r.tracker.runModalAlert(alert), c.response);
        EXPECT_EQ(openDuringRun, QStringList{c.expectedName});
        ASSERT_EQ(r.lines.size(), 2);
        EXPECT_EQ(r.lines[0], QStringLiteral("opened: ") + c.expectedName);
        if (!c.expectedClosed.isEmpty()) {
            EXPECT_EQ(r.lines[1], c.expectedClosed);
        }
        EXPECT_TRUE(r.tracker.openDialogs().isEmpty());
    }
}

}  // namespace DialogTrackerTest_cpp
