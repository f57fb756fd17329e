// Note capture from the crew station.
#include "SessionStore.h"

#include "shared-client/KitLog.h"
#include "shared-client/PeerChatMesh.h"

#include <foundation/Tasks.h>
#include <foundation/UserDefaults.h>

#include <QDateTime>
#include <QJsonObject>
#include <QVariantMap>

#include <algorithm>
#include <chrono>

namespace CorvalletKit {

QList<RemoteNote> SessionStore::recordingNotesOf(const ServerState& state)
{
    if (!state.isRecording)
        return {};
    if (!state.recordingStartedAtEpoch)
        return state.notes;
    const double start = *state.recordingStartedAtEpoch;
    QList<RemoteNote> out;
    for (const RemoteNote& note : state.notes)
        if (!note.wallClockEpoch || *note.wallClockEpoch >= start - 1)
            out.append(note);
    return out;
}

QCoro::Task<std::optional<NoteDraft>> SessionStore::requestDraft()
{
    const std::shared_ptr<NotesAPI> api = m_api;
    if (!api)
        co_return std::nullopt;
    const corvallet::Expected<std::optional<NoteDraft>> draft = co_await api->draft();
    if (!draft)
        co_return std::nullopt;
    co_return *draft;
}

QCoro::Task<void> SessionStore::cancelDraft(QString draftId)
{
    const std::shared_ptr<NotesAPI> api = m_api;
    if (!api)
        co_return;
    const corvallet::Expected<void> cancelled = co_await api->cancelDraft(std::move(draftId));
    (void)cancelled;
}

QCoro::Task<void> SessionStore::submitNote(QString text, QString category, QStringList extraCategories,
                                           std::optional<QString> draftId, std::optional<double> ageSeconds)
{
    const QString name = authorName();
    const QString role = authorRole();
    NoteSubmission note = NoteSubmission::make(std::move(text), std::move(category), std::move(extraCategories),
                                               name.isEmpty() ? std::nullopt : std::optional<QString>(name),
                                               role.isEmpty() ? std::nullopt : std::optional<QString>(role),
                                               std::move(draftId));
    note.clientEpoch = wallNow();
    if (ageSeconds && *ageSeconds > 0) {
        note.videoEpoch = note.clientEpoch - *ageSeconds;
        note.videoTimestamp = std::max(0.0, m_state.recordTimeSeconds - *ageSeconds);
    }
    // The take it belongs to and its time there, however long it waits in
    // the queue (a host killed and relaunched records another take by then).
    if (m_state.isRecording && !m_state.takeId.isEmpty()) {
        note.takeId = m_state.takeId;
        double position = m_state.recordTimeSeconds;
        if (m_stateAt)
            position += std::chrono::duration<double>(m_clock.now() - *m_stateAt).count();
        note.takeTime = std::max(0.0, position - std::max(0.0, ageSeconds.value_or(0.0)));
    }
    m_queue->enqueue(note);
    std::weak_ptr<bool> alive = m_alive;
    co_await flushPendingNotes();
    if (alive.expired())
        co_return;
    // Still waiting: another crew station may reach the host.
    if (m_pendingNoteCount > 0)
        handToMesh(note);
}

void SessionStore::handToMesh(const NoteSubmission& note)
{
    if (!PeerNoteRelay::send())
        return;
    QVariantMap handOver = note.toJson().toVariantMap();
    handOver.insert(QStringLiteral("id"), note.clientId);
    // The station that reaches the host passes the note on only with the
    // PIN this station joined with.
    if (const ServerEndpoint::Lan* lan = m_endpoint ? m_endpoint->asLan() : nullptr; lan && lan->pin)
        handOver.insert(QStringLiteral("pin"), *lan->pin);
    PeerNoteRelay::send()(handOver);
}

void SessionStore::relayRefused(const QString& clientId)
{
    // Only this station's own note, still waiting for the host here.
    if (!m_queue->isWaiting(clientId) || m_queue->isHeld(clientId) || m_queue->relayedFor().contains(clientId))
        return;
    m_relayRefused.insert(clientId);
    if (m_relayRetry.isPending())
        return;
    m_relayRetry = after(m_relayRetryWait, [this] { retryRefusedRelays(); });
    m_relayRetryWait = std::min<std::chrono::seconds>(m_relayRetryWait * 2, kRelayRetryLongest);
}

void SessionStore::retryRefusedRelays()
{
    const QSet<QString> refused = std::exchange(m_relayRefused, {});
    bool handed = false;
    for (const NoteSubmission& note : m_queue->pending()) {
        if (!refused.contains(note.clientId) || m_queue->isHeld(note.clientId))
            continue;
        handToMesh(note);
        handed = true;
    }
    // Nothing refused is left waiting: the next refusal starts afresh.
    if (!handed)
        m_relayRetryWait = kRelayRetryFirst;
}

void SessionStore::relayNote(const NoteSubmission& note, const QString& relayedFor)
{
    m_queue->enqueue(note, relayedFor);
    // One flush for the notes relayed before it starts (a flush running
    // sends those that come meanwhile); after one stopped, the notes relayed
    // wait for this station's next flush instead of one try each.
    if (m_relayFlushQueued || m_relayWaitsForHost)
        return;
    m_relayFlushQueued = true;
    corvallet::spawnOnMain([this, alive = std::weak_ptr<bool>(m_alive)]() -> QCoro::Task<void> {
        if (alive.expired())
            co_return;
        m_relayFlushQueued = false;
        if (m_queue->isFlushing())
            co_return;
        co_await flushPendingNotes();
        if (alive.expired() || m_queue->stoppedBy().isEmpty())
            co_return;
        m_relayWaitsForHost = true;
        KitLog::warning(QStringLiteral("notes"),
                        QStringLiteral("Notes relayed by other stations wait in the queue: the host did not take them "
                                       "(%1). They are sent with this station's next send.")
                            .arg(m_queue->stoppedBy()));
    });
}

}  // namespace CorvalletKit
