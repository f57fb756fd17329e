/*
 * Sends one push at a time: submit starts it or, while another is under way, puts it in the single
 * waiting slot; the end of a push starts the waiting one or emits idle().
 */
#include "cloudnotes/ReportModePushQueue.h"

#include "cloudnotes/NotesCloudClient.h"
#include "foundation/Tasks.h"

namespace corvallet {

ReportModePushQueue& ReportModePushQueue::of(NotesCloudClient& client)
{
    if (auto* existing = client.findChild<ReportModePushQueue*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    // The constructor makes the client its parent, so the next findChild finds it and the client
    // deletes it.
    return *new ReportModePushQueue(client);
}

ReportModePushQueue::ReportModePushQueue(NotesCloudClient& client)
    : QObject(&client)
    , m_client(&client)
{
}

void ReportModePushQueue::submit(const QString& code, std::function<QString()> mode, std::optional<QString> trigger)
{
    Push push{code, std::move(mode), std::move(trigger)};
    if (m_busy) {
        // With A under way, submitting B and then C sends A and C; B is overwritten unsent.
        m_waiting = std::move(push);
        return;
    }
    start(std::move(push));
}

void ReportModePushQueue::start(Push push)
{
    m_busy = true;
    const QPointer<ReportModePushQueue> self(this);
    spawnOnMain([self, push]() -> QCoro::Task<void> {
        if (self && self->m_client)
            co_await self->m_client->postReportMode(push.code, push.mode ? push.mode() : QString(), push.trigger);
        // The client, and this queue with it, may have been destroyed during the push.
        if (!self)
            co_return;
        self->m_busy = false;
        if (self->m_waiting) {
            Push next = std::move(*self->m_waiting);
            self->m_waiting.reset();
            self->start(std::move(next));
            co_return;
        }
        emit self->idle();
    });
}

}  // namespace corvallet
