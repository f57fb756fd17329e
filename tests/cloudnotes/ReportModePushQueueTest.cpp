// Report-mode pushes against the fake cloud: one at a time, in order, the
// service ending on the last choice.
#include "NotesCloudTestRig.h"

#include "cloudnotes/ReportModePushQueue.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace ReportModePushQueueTest_cpp {

using namespace corvallet;

namespace {

TEST(ReportModePushQueue, QuickChangesEndOnTheLastChoice)
{
    CloudRig rig;
    const QString code = QStringLiteral("MODES1");
    rig.cloud.issueToken(code);
    // The client's stored token must match the one the service issued for this code.
    rig.secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, rig.cloud.show(code).token);
    rig.client->setEnabled(true);
    rig.client->activateSessionCode(code);

    ReportModePushQueue& queue = ReportModePushQueue::of(*rig.client);
    EXPECT_EQ(&ReportModePushQueue::of(*rig.client), &queue);
    QString mode = QStringLiteral("draft");
    // Passed as a callable, not a value, so the queue can ask for the mode later than submit().
    const auto current = [&mode] { return mode; };
    // Set up before the first submit so that the signal cannot be missed.
    QSignalSpy idle(&queue, &ReportModePushQueue::idle);
    queue.submit(code, current, std::nullopt);
    queue.submit(code, current, std::nullopt);                      // replaced by the next
    queue.submit(code, current, QStringLiteral("completed"));
    mode = QStringLiteral("draft_notify");                          // read when the push starts
    EXPECT_TRUE(queue.isBusy());
    ASSERT_TRUE(idle.wait(30000));
    const auto& show = rig.cloud.show(code);
    // Three submits make two posts: the first had begun, and the third took the waiting second's
    // place. Both carry "draft_notify", though it was set after the last submit, so even the first
    // push had not read the mode by then. The trigger, in contrast, stays with its own submit:
    // only the second post has "completed".
    ASSERT_EQ(show.reportModePosts.size(), 2);
    EXPECT_EQ(show.reportModePosts[0], (QJsonObject{{"mode", "draft_notify"}}));
    EXPECT_EQ(show.reportModePosts[1], (QJsonObject{{"mode", "draft_notify"}, {"trigger", "completed"}}));
    EXPECT_EQ(show.reportMode.value(QStringLiteral("trigger")).toString(), QStringLiteral("completed"));
    EXPECT_FALSE(queue.isBusy());
}

}  // namespace

}  // namespace ReportModePushQueueTest_cpp
