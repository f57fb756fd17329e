// Commands from the cloud for this computer (stage messages, record start
// and stop) and the show's report mode kept in step with the service.
#include "cloudnotes/NotesCloudClient.h"

#include "cloudnotes/NotesCloudTokenStore.h"

#include "foundation/MainThread.h"
#include "project/ProjectManager.h"
#include "project/ReportSettings.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvallet {

using CorvalletKit::CloudResult;

// Fetches commands waiting on the service and keeps the report mode equal on both sides. The poll
// runs detached, one at a time behind m_messagePollInFlight, and hands its body on the main thread
// to dispatchOperatorMessages, which turns each entry into a record command or a stage message and
// passes it to the callback set for it. The report mode travels through two coroutines on the same
// request frame: one applies the service's mode and trigger to the project, the other sends them
// up.
void NotesCloudClient::pollOperatorMessages()
{
    if (m_messagePollInFlight || !m_session.enabled || !m_session.sessionCode || m_session.sessionCode->isEmpty() || !m_session.pushToken)
        return;
    const std::optional<QUrl> url = m_frame->showURL(*m_session.sessionCode, {QStringLiteral("message"), QStringLiteral("pending")});
    if (!url)
        return;
    m_messagePollInFlight = true;
    QPointer<NotesCloudClient> self(this);
    // Past the frame on purpose: this poll leaves the connection state alone.
    m_frame->performDetached(m_frame->makeRequest(*url, m_session.pushToken, false), QByteArrayLiteral("GET"), {},
                             [self](const CloudResult& result) {
                                 // A failed request becomes an empty body instead of an early
                                 // return, because the flag has to be lowered either way; if it
                                 // stayed up, no later poll would start.
                                 const QByteArray body = result.hasAnswer() ? result.answer().body : QByteArray();
                                 // The body is captured by value, since result is only a reference
                                 // and the lambda may run after this callback has returned.
                                 runOnMain([self, body] {
                                     if (!isAlive(self))
                                         return;
                                     self->m_messagePollInFlight = false;
                                     self->dispatchOperatorMessages(body);
                                 });
                             });
}

void NotesCloudClient::dispatchOperatorMessages(const QByteArray& body)
{
    if (body.isEmpty())
        return;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // A document that failed to parse or holds an array gives an empty object, so the key can be
    // read before the isObject test.
    const QJsonValue messages = document.object().value(QLatin1String("messages"));
    if (!document.isObject() || !messages.isArray())
        return;
    for (const QJsonValue& entry : messages.toArray()) {
        // A malformed entry is skipped alone; the entries after it are still delivered.
        if (!entry.isObject())
            continue;
        const QJsonObject object = entry.toObject();
        // Gives nullopt for a missing key or a value that is not a string, so the receiver can
        // tell an absent text from an empty one.
        const auto text = [&](const char* key) -> std::optional<QString> {
            const QJsonValue value = object.value(QLatin1String(key));
            return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
        };
        OperatorMessage message;
        message.action = text("action").value_or(QString());
        // Record commands end here even when no callback is set, so they never show up as stage
        // messages. For example, record-stop calls onCloudRecordControl with false.
        if (message.action == QLatin1String("record-start") || message.action == QLatin1String("record-stop")) {
            if (onCloudRecordControl)
                onCloudRecordControl(message.action == QLatin1String("record-start"));
            continue;
        }
        message.preset = text("preset");
        message.text = text("text");
        message.color = text("color");
        const QJsonValue duration = object.value(QLatin1String("duration"));
        // Without a number the duration keeps the default of OperatorMessage, whereas flashes
        // falls back to false.
        if (duration.isDouble())
            message.duration = duration.toDouble();
        const QJsonValue flashes = object.value(QLatin1String("flashes"));
        message.flashes = flashes.isBool() && flashes.toBool();
        // Any other action is passed on as it came, even an empty one, so telling these actions
        // apart is up to the callback.
        if (onCloudOperatorMessage)
            onCloudOperatorMessage(message);
    }
}

QCoro::Task<void> NotesCloudClient::pullReportMode()
{
    if (!m_session.pushToken || !m_session.sessionCode || m_session.sessionCode->isEmpty())
        co_return;
    const std::optional<QUrl> url = m_frame->urlFor(
        {QStringLiteral("api"), QStringLiteral("shows"), *m_session.sessionCode, QStringLiteral("report"), QStringLiteral("mode")});
    if (!url || !NotesCloudTokenStore::isUsableCode(*m_session.sessionCode))
        co_return;
    QPointer<NotesCloudClient> self(this);
    const CloudResult result = co_await m_frame->perform(m_frame->makeRequest(*url, m_session.pushToken, false));
    // The status code is not tested: an answer counts when its body is an object with a known
    // mode, and otherwise the project stays as it is.
    if (!isAlive(self) || !result.hasAnswer())
        co_return;
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    if (!document.isObject())
        co_return;
    const QJsonValue modeValue = document.object().value(QLatin1String("mode"));
    const std::optional<ReportMode> mode =
        modeValue.isString() ? reportModeFromExactRawValue(modeValue.toString()) : std::nullopt;
    // An unknown mode drops the whole answer, trigger included. An unknown or missing trigger only
    // leaves the project's trigger alone, and the mode is still applied.
    if (!mode)
        co_return;
    const QJsonValue triggerValue = document.object().value(QLatin1String("trigger"));
    const std::optional<AutoSendTrigger> trigger =
        triggerValue.isString() ? autoSendTriggerFromExactRawValue(triggerValue.toString()) : std::nullopt;
    if (!m_projectManager)
        co_return;
    // Only a real change marks the project changed.
    if (m_projectManager->reportMode() != *mode)
        m_projectManager->setReportMode(*mode);
    if (trigger && m_projectManager->autoSendTrigger() != *trigger)
        m_projectManager->setAutoSendTrigger(*trigger);
}

// The strings come by value because the coroutine keeps its own copies across the wait. Nothing
// touches this object after the request, so no guard pointer is held.
QCoro::Task<void> NotesCloudClient::postReportMode(QString code, QString mode, std::optional<QString> trigger)
{
    if (!NotesCloudTokenStore::isUsableCode(code))
        co_return;
    // Looked up for the given code, which need not be the session's own.
    const std::optional<QString> token = m_frame->bearerToken(code);
    const std::optional<QUrl> url =
        m_frame->urlFor({QStringLiteral("api"), QStringLiteral("shows"), code, QStringLiteral("report"), QStringLiteral("mode")});
    if (!token || !url)
        co_return;
    QJsonObject body{{QStringLiteral("mode"), mode}};
    // Without a trigger the key is left out of the body, not sent as null.
    if (trigger)
        body.insert(QStringLiteral("trigger"), *trigger);
    co_await m_frame->perform(m_frame->makeRequest(*url, token, true), QByteArrayLiteral("POST"),
                              NotesCloudRequestFrame::compactJson(body));
}

}  // namespace corvallet
