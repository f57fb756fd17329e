/*
 * Keeps the cloud service's copy of the show current by posting payloads one at a time. Payloads
 * go, at once or after a debounce, into a single pending slot where a newer one replaces the
 * older, and one flush coroutine drains that slot. Signatures save traffic: an unchanged debounced
 * payload is not queued, and notes already confirmed are left out of the body. Each push may
 * register the session to obtain a token and is repeated at most once after a 401. Quitting uses a
 * separate, blocking path with its own thread.
 */
#include "cloudnotes/NotesCloudPushLoop.h"

#include "cloudnotes/NotesCloudPayload.h"
#include "cloudnotes/NotesCloudRequestFrame.h"

#include "shared-client/CloudGate.h"

#include "foundation/Clock.h"
#include "foundation/Tasks.h"
#include "foundation/Timer.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <thread>

namespace corvallet {

using CorvalletKit::CloudResult;

// The frame and the scheduler are held by reference and must outlive this object.
NotesCloudPushLoop::NotesCloudPushLoop(NotesCloudRequestFrame& frame, Scheduler& scheduler, Hooks hooks,
                                       QObject* parent)
    : QObject(parent), m_frame(frame), m_scheduler(scheduler), m_hooks(std::move(hooks)),
      m_debounce(std::make_unique<Timer>(scheduler))
{
}

// Defined where Timer is a complete type, which the unique_ptr needs to destroy it.
NotesCloudPushLoop::~NotesCloudPushLoop() = default;

void NotesCloudPushLoop::schedulePush()
{
    // Calls during a running delay are absorbed and do not restart it, so steady changes cannot
    // put the push off forever: calls at 0, 0.5 and 1.4 s give one firing at 1.5 s.
    if (m_pendingDebounce || !m_hooks.mayScheduleDebounced || !m_hooks.mayScheduleDebounced())
        return;
    m_pendingDebounce = true;
    m_debounce->scheduleOnce(std::chrono::milliseconds(1500), bindWeak(this, [this] { debounceFired(); }));
}

void NotesCloudPushLoop::cancelDebounce()
{
    // The flag must fall together with the timer; left set, it would block every later
    // schedulePush.
    m_pendingDebounce = false;
    m_debounce->cancel();
}

void NotesCloudPushLoop::debounceFired()
{
    // Cleared first, so a change from here on starts a new delay. The payload is built now, not
    // when the push was scheduled, and so holds the latest state.
    m_pendingDebounce = false;
    const QJsonObject payload = m_hooks.buildPayload();
    const std::optional<quint64> signature = NotesCloudPayload::materialSignature(payload);
    // A payload without a signature never counts as unchanged and is sent.
    if (signature && m_lastMaterialSignature && *signature == *m_lastMaterialSignature)
        return;
    m_lastMaterialSignature = signature;
    m_pendingPayload = payload;
    startFlush();
}

void NotesCloudPushLoop::queueFreshPayload()
{
    // Without a session the flush would drop the payload unsent: it is not
    // built (it holds the whole take, and a cue can ask for it many times a
    // second), and the next debounced push goes out whatever it holds.
    const std::optional<QString> code = m_hooks.sessionCode ? m_hooks.sessionCode() : std::nullopt;
    if (!code || code->isEmpty()) {
        m_lastMaterialSignature.reset();
        return;
    }
    const QJsonObject payload = m_hooks.buildPayload();
    // This path skips the comparison but records the signature, so a debounced push that follows
    // with the same content is dropped.
    m_lastMaterialSignature = NotesCloudPayload::materialSignature(payload);
    m_pendingPayload = payload;
    startFlush();
}

void NotesCloudPushLoop::queueRecordingPayload()
{
    // Queued without a comparison and without touching the material signature: the next debounced
    // push is still measured against the earlier one. Without a session, flushPending drops the
    // payload.
    m_pendingPayload = m_hooks.buildPayload();
    startFlush();
}

void NotesCloudPushLoop::startFlush()
{
    // The task may run after this object is gone, hence the weak pointer. Starting it while a
    // flush is running does no harm, since flushPending then returns at once.
    QPointer<NotesCloudPushLoop> self(this);
    spawnOnMain([self]() -> QCoro::Task<void> {
        if (self)
            co_await self->flushPending();
    });
}

QCoro::Task<void> NotesCloudPushLoop::flushPending()
{
    // The running flush finds the new payload in the slot on its next round.
    if (m_isFlushing)
        co_return;
    const std::optional<QString> code = m_hooks.sessionCode();
    if (!code || code->isEmpty()) {
        // Dropped, so that an old payload does not go out under a session opened later.
        m_pendingPayload.reset();
        co_return;
    }
    QPointer<NotesCloudPushLoop> self(this);
    m_isFlushing = true;
    while (self && m_pendingPayload) {
        const QJsonObject taken = *m_pendingPayload;
        // Emptied before the await, so that whatever is queued during the push is seen as new. If
        // B and then C arrive while A is under way, the next round sends C alone.
        m_pendingPayload.reset();
        QJsonObject payload = taken;
        const std::optional<quint64> notesSignature = NotesCloudPayload::notesSignature(payload);
        if (notesSignature && m_lastConfirmedNotesSignature && *notesSignature == *m_lastConfirmedNotesSignature)
            payload.remove(QStringLiteral("notes"));
        const Outcome outcome = co_await pushState(*code, payload, false);
        if (!self)
            co_return;
        if (outcome.accepted) {
            // When the notes were left out this is the same value again; otherwise it marks the
            // notes just sent as confirmed.
            m_lastConfirmedNotesSignature = notesSignature;
            m_frame.setOnline(true);
            m_frame.setStatusMessage(QString());
            m_loggedGateRefusal = false;
            if (m_hooks.accepted)
                m_hooks.accepted(*code);
            // Read from the untouched copy, because the notes may have been removed from the
            // payload that was sent.
            const QJsonValue notes = taken.value(QLatin1String("notes"));
            if (notes.isArray()) {
                QSet<QUuid> ids;
                for (const QJsonValue& note : notes.toArray()) {
                    const QUuid id = QUuid::fromString(note.toObject().value(QLatin1String("id")).toString());
                    if (!id.isNull())
                        ids.insert(id);
                }
                if (ids != m_syncedNoteIDs) {
                    m_syncedNoteIDs = ids;
                    emit syncedNoteIDsChanged();
                }
            }
            emit pushFinished(true, QString());
            continue;
        }
        // A conflict goes to its own hook and skips handleRefusal, so the status message and the
        // notes signature stay as they are.
        if (outcome.reason == QStringLiteral("host-conflict")) {
            if (m_hooks.hostConflict)
                m_hooks.hostConflict();
            emit pushFinished(false, *outcome.reason);
            break;
        }
        handleRefusal(outcome.reason);
        emit pushFinished(false, outcome.reason.value_or(QString()));
        // A refusal ends the flush without a retry; a payload queued meanwhile waits in the slot
        // for the next startFlush.
        break;
    }
    // Nothing suspends between the loop's last look at the slot and this line, so no payload can
    // slip in unseen between them.
    if (self)
        m_isFlushing = false;
}

void NotesCloudPushLoop::handleRefusal(const std::optional<QString>& reason)
{
    // Forgotten, so that the next push carries the notes in full.
    m_lastConfirmedNotesSignature.reset();
    // The prefix is the one pushState puts before a gate's refusal; the two texts must change
    // together.
    const bool gateRefusal = reason && reason->startsWith(QStringLiteral("held back"));
    if (gateRefusal) {
        // While the edge blocks requests, the status message already set is kept.
        if (!m_frame.edgeBlocked())
            m_frame.setStatusMessage(*reason);
        // Only the first of a run of gate refusals is reported; an accepted push starts the count
        // afresh.
        if (m_loggedGateRefusal)
            return;
        m_loggedGateRefusal = true;
    } else {
        m_frame.setStatusMessage(reason.value_or(QStringLiteral("Cloud Live Notes offline")));
    }
    if (m_hooks.report)
        m_hooks.report(QStringLiteral("error"), QStringLiteral("cloud-notes"),
                       QStringLiteral("push failed: ") + (reason ? *reason : m_frame.statusMessage()), true);
}

// Calls itself for a second attempt with reRegistered set, which rules out a third. The arguments
// are taken by value because they must last across the suspensions.
QCoro::Task<NotesCloudPushLoop::Outcome> NotesCloudPushLoop::pushState(QString code, QJsonObject payload,
                                                                       bool reRegistered)
{
    QPointer<NotesCloudPushLoop> self(this);
    const std::optional<QUrl> url = m_frame.showURL(code, {QStringLiteral("push")});
    if (!url)
        co_return Outcome{false, QStringLiteral("bad URL")};
    if (m_hooks.pushTokenRead) {
        // Waits for the token read to finish first; asking earlier could find no token and
        // register the session needlessly.
        co_await m_hooks.pushTokenRead();
        if (!self)
            co_return Outcome{false, QStringLiteral("no push token")};
    }
    std::optional<QString> token = m_hooks.pushToken();
    if (!token) {
        if (reRegistered)
            co_return Outcome{false, QStringLiteral("no push token")};
        if (!m_hooks.hasAppState())
            co_return Outcome{false, QStringLiteral("appState deallocated")};
        // The hook answers with the failure text, or nullopt on success, after which the token is
        // read again.
        const std::optional<QString> failure = co_await m_hooks.registerSession(code);
        if (!self)
            co_return Outcome{false, QStringLiteral("no push token")};
        if (failure)
            co_return Outcome{false, failure};
        token = m_hooks.pushToken();
        if (!token)
            co_return Outcome{false, QStringLiteral("no push token")};
    }
    const QByteArray body = NotesCloudRequestFrame::compactJson(payload);
    const double started = m_scheduler.clock().nowSeconds();
    const CloudResult result =
        co_await m_frame.perform(m_frame.makeRequest(*url, token, true), QByteArrayLiteral("POST"), body);
    if (!self)
        co_return Outcome{false, QStringLiteral("no push token")};
    // Must keep the "held back" prefix, by which handleRefusal recognises it.
    if (result.isRefusal())
        co_return Outcome{false, QStringLiteral("held back: ") + result.refusal().description()};
    if (result.isTransportError()) {
        // A certificate this computer does not trust: the frame has said so
        // in words that tell no one to wait for the network; that stays,
        // with what the handshake answered.
        if (result.transportError().code == QNetworkReply::SslHandshakeFailedError)
            co_return Outcome{false, m_frame.statusMessage() + QStringLiteral(" (") + result.transportError().message
                                         + QLatin1Char(')')};
        co_return Outcome{false, QStringLiteral("network: ") + result.transportError().message};
    }
    // Measured only for requests that got an answer. The size is cut to whole KB: 2500 bytes are
    // reported as 2 KB.
    const double took = m_scheduler.clock().nowSeconds() - started;
    if (took > kSlowPushSeconds && m_hooks.report)
        m_hooks.report(QStringLiteral("warning"), QStringLiteral("cloud"),
                       QString::asprintf("slow push: %.1fs for %d KB", took, int(body.size() / 1024)), false);
    const int status = result.answer().statusCode;
    if (status >= 200 && status <= 299)
        co_return Outcome{true, std::nullopt};
    if (status == 401 && !reRegistered) {
        // A token that arrived while this push was under way is newer than
        // the one refused: push again with it. Forgetting it would leave the
        // client without a token (its other requests would send nothing) and
        // register the show once more, replacing the token at the service.
        if (const std::optional<QString> current = m_hooks.pushToken(); current && current != token)
            co_return co_await pushState(code, payload, true);
        m_hooks.forgetPushToken();
        // Asked again, because the session may have changed during the push; the registration and
        // the second attempt go to the show open now.
        const std::optional<QString> active = m_hooks.sessionCode();
        if (m_hooks.hasAppState() && active) {
            const std::optional<QString> failure = co_await m_hooks.registerSession(*active);
            if (!self)
                co_return Outcome{false, QStringLiteral("no push token")};
            if (failure)
                co_return Outcome{false, failure};
            co_return co_await pushState(*active, payload, true);
        }
        co_return co_await pushState(active.value_or(QString()), payload, true);
    }
    // The status serves when the body has no text reason, giving for example "HTTP 500". A reason
    // from the body is passed on unchanged, which is how "host-conflict" reaches flushPending.
    QString reason = QStringLiteral("HTTP ") + QString::number(status);
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    if (document.isObject() && document.object().value(QLatin1String("reason")).isString())
        reason = document.object().value(QLatin1String("reason")).toString();
    if (m_hooks.report)
        m_hooks.report(QStringLiteral("error"), QStringLiteral("cloud-notes"),
                       QStringLiteral("push HTTP ") + QString::number(status) + QStringLiteral(": ") + reason, true);
    co_return Outcome{false, reason};
}

// Blocks the caller until the worker ends. True means that the service answered, whatever the
// status; no registration or second attempt is made.
bool NotesCloudPushLoop::pushOfflineOnQuit(const QString& code, const QString& token, QJsonObject payload,
                                           int limitMs)
{
    const std::optional<QUrl> url = m_frame.showURL(code, {QStringLiteral("push")});
    if (!url)
        return false;
    payload.insert(QStringLiteral("macOffline"), true);
    const QByteArray body = NotesCloudRequestFrame::compactJson(payload);
    const QNetworkRequest request = m_frame.makeRequest(*url, token, true, limitMs);
    CorvalletKit::CloudGate* gate = &m_frame.gate();
    std::atomic<bool> answered{false};
    // The worker bounds its own wait, so joining it keeps the quit within the limit.
    std::thread worker([&] {
        // The network manager, loop and timer belong to the thread that creates them, so they are
        // made inside the worker, whose own loop delivers the reply while the caller is blocked.
        QNetworkAccessManager nam;
        QEventLoop loop;
        QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
        gate->dataTask(nam, request, QByteArrayLiteral("POST"), body, [&](const CloudResult& result) {
            answered = result.hasAnswer();
            // Queued, because a quit made before exec() starts would be lost if the callback ran
            // inside dataTask.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
    });
    // The worker uses this function's locals by reference, so it must have ended before they go
    // out of scope and before the result is read.
    worker.join();
    return answered.load();
}

}  // namespace corvallet
