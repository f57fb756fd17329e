// Commands from the cloud for this computer (stage messages, record start
// and stop) and the show's report mode kept in step with the service.
#include "cloudnotes/NotesCloudMessages.h"

#include "cloudnotes/NotesCloudRequestFrame.h"
#include "cloudnotes/NotesCloudSession.h"
#include "cloudnotes/NotesCloudTokenStore.h"

#include "foundation/MainThread.h"
#include "project/ProjectManager.h"
#include "project/ReportSettings.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvallet {

using CorvalletKit::CloudResult;

NotesCloudMessages::NotesCloudMessages(const NotesCloudSession& session, QObject* parent)
    : QObject(parent), m_session(session)
{
}

// Callbacks and coroutines here can resume after the object has been destroyed, so they hold a
// QPointer and ask this before touching a member. The pointer is tested first because the closing
// flag is reached through it.
bool NotesCloudMessages::alive(const QPointer<NotesCloudMessages>& self)
{
    return self && !self->m_session.closing;
}

void NotesCloudMessages::pollOperatorMessages()
{
    // One poll at a time: a call made while an answer is outstanding returns without queuing
    // anything. The dereference of sessionCode below relies on servesShow() having held.
    if (m_pollInFlight || !m_session.servesShow())
        return;
    const std::optional<QUrl> url = m_session.frame->showURL(*m_session.sessionCode, {QStringLiteral("message"), QStringLiteral("pending")});
    if (!url)
        return;
    // Raised only once there is a URL, because nothing but the answer's callback lowers it again.
    // Raising it before the early return above would block every later poll.
    m_pollInFlight = true;
    QPointer<NotesCloudMessages> self(this);
    // Past the frame on purpose: this poll leaves the connection state alone.
    m_session.frame->performDetached(m_session.frame->makeRequest(*url, m_session.pushToken, false), QByteArrayLiteral("GET"), {},
                             [self](const CloudResult& result) {
                                 // A request without an answer becomes an empty body instead of an
                                 // early return, so the main thread step still runs and lowers the
                                 // in-flight flag.
                                 const QByteArray body = result.hasAnswer() ? result.answer().body : QByteArray();
                                 runOnMain([self, body] {
                                     // Tested on the main thread, right before the members are
                                     // used. If the session is closing, the flag stays up and no
                                     // further poll starts.
                                     if (!alive(self))
                                         return;
                                     // Lowered before dispatching, so a slot that runs directly
                                     // from one of the signals can already start the next poll.
                                     self->m_pollInFlight = false;
                                     self->dispatchOperatorMessages(body);
                                 });
                             });
}

void NotesCloudMessages::dispatchOperatorMessages(const QByteArray& body)
{
    if (body.isEmpty())
        return;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue messages = document.object().value(QLatin1String("messages"));
    if (!document.isObject() || !messages.isArray())
        return;
    // Entries are handled in the order of the array, and one that is not an object is skipped
    // without losing those after it.
    for (const QJsonValue& entry : messages.toArray()) {
        if (!entry.isObject())
            continue;
        const QJsonObject object = entry.toObject();
        // A key that is missing or not a string gives none, which keeps "not sent" apart from an
        // empty string in the message's optional fields.
        const auto text = [&](const char* key) -> std::optional<QString> {
            const QJsonValue value = object.value(QLatin1String(key));
            return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
        };
        OperatorMessage message;
        message.action = text("action").value_or(QString());
        // Record commands leave by their own signal and skip the rest: "record-stop" emits
        // recordControl(false) and no operatorMessage. An entry with no action at all is not
        // dropped; it goes out below with an empty action.
        if (message.action == QLatin1String("record-start") || message.action == QLatin1String("record-stop")) {
            emit recordControl(message.action == QLatin1String("record-start"));
            continue;
        }
        message.preset = text("preset");
        message.text = text("text");
        message.color = text("color");
        const QJsonValue duration = object.value(QLatin1String("duration"));
        if (duration.isDouble())
            message.duration = duration.toDouble();
        const QJsonValue flashes = object.value(QLatin1String("flashes"));
        // Only a JSON true turns this on; the number 1 or the string "true" leaves it false.
        message.flashes = flashes.isBool() && flashes.toBool();
        emit operatorMessage(message);
    }
}

QCoro::Task<void> NotesCloudMessages::pullReportMode()
{
    if (!m_session.pushToken || !m_session.sessionCode || m_session.sessionCode->isEmpty())
        co_return;
    const std::optional<QUrl> url = m_session.frame->urlFor(
        {QStringLiteral("api"), QStringLiteral("shows"), *m_session.sessionCode, QStringLiteral("report"), QStringLiteral("mode")});
    if (!url || !NotesCloudTokenStore::isUsableCode(*m_session.sessionCode))
        co_return;
    QPointer<NotesCloudMessages> self(this);
    // The object may be destroyed or the session may start closing during this wait, so everything
    // after it depends on the alive() check, which has to come before any use of m_session.
    const CloudResult result = co_await m_session.frame->perform(m_session.frame->makeRequest(*url, m_session.pushToken, false));
    if (!alive(self) || !result.hasAnswer())
        co_return;
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    if (!document.isObject())
        co_return;
    const QJsonValue modeValue = document.object().value(QLatin1String("mode"));
    const std::optional<ReportMode> mode =
        modeValue.isString() ? reportModeFromExactRawValue(modeValue.toString()) : std::nullopt;
    // An unknown mode ends the whole update, so a valid trigger sent along with it is not applied
    // either.
    if (!mode)
        co_return;
    const QJsonValue triggerValue = document.object().value(QLatin1String("trigger"));
    const std::optional<AutoSendTrigger> trigger =
        triggerValue.isString() ? autoSendTriggerFromExactRawValue(triggerValue.toString()) : std::nullopt;
    // Looked up after the wait rather than before it, since the project manager may have gone
    // while the request was under way.
    if (!m_session.projectManager)
        co_return;
    // Only a real change marks the project changed.
    if (m_session.projectManager->reportMode() != *mode)
        m_session.projectManager->setReportMode(*mode);
    // A missing or unknown trigger leaves the project's own as it is, while the mode set above
    // stays applied.
    if (trigger && m_session.projectManager->autoSendTrigger() != *trigger)
        m_session.projectManager->setAutoSendTrigger(*trigger);
}

// The arguments are taken by value so that the coroutine owns them across its wait. The token is
// looked up for the given code, not taken from the session's pushToken, so the code need not be
// that of the current session.
QCoro::Task<void> NotesCloudMessages::postReportMode(QString code, QString mode, std::optional<QString> trigger)
{
    if (!NotesCloudTokenStore::isUsableCode(code))
        co_return;
    const std::optional<QString> token = m_session.frame->bearerToken(code);
    const std::optional<QUrl> url =
        m_session.frame->urlFor({QStringLiteral("api"), QStringLiteral("shows"), code, QStringLiteral("report"), QStringLiteral("mode")});
    if (!token || !url)
        co_return;
    QJsonObject body{{QStringLiteral("mode"), mode}};
    // Without a trigger the key is left out altogether rather than sent as null or as an empty
    // string.
    if (trigger)
        body.insert(QStringLiteral("trigger"), *trigger);
    // No member is used after this wait, which is why no alive() check follows. The answer is not
    // looked at.
    co_await m_session.frame->perform(m_session.frame->makeRequest(*url, token, true), QByteArrayLiteral("POST"),
                              NotesCloudRequestFrame::compactJson(body));
}

}  // namespace corvallet
