/*
 * Turns path segments, a token rule and a body into network requests, sends them through the cloud
 * gate and reads from each outcome whether the service can be reached. A caller picks a token,
 * gets an address, passes both to makeRequest and awaits perform, which sorts the result into
 * answer, gate refusal or transport error and sets the online flag, edge flag, status text and
 * activity time from it. Setters emit on a real change only. The detached send skips that
 * bookkeeping, and the rate line compares the gate's running counts with a remembered baseline.
 */
#include "cloudnotes/NotesCloudRequestFrame.h"

#include "cloudnotes/NotesCloudTokenStore.h"

#include "shared-client/CloudGate.h"
#include "shared-client/CloudService.h"
#include "shared-client/KitLog.h"

#include "foundation/Clock.h"
#include "foundation/Tasks.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace corvallet {

using CorvalletKit::CloudGate;
using CorvalletKit::CloudGateError;
using CorvalletKit::CloudResult;

// The clock is kept by reference and must outlive the frame. A route without a gate is enough for
// building addresses and requests; sending, updateEdgeState and logRequestRate dereference the
// gate.
NotesCloudRequestFrame::NotesCloudRequestFrame(Route route, const Clock& monotonic, QObject* parent)
    : QObject(parent), m_route(std::move(route)), m_clock(monotonic)
{
    m_rateWindowStartedAt = m_clock.nowSeconds();
    // The gate may have counted requests before this frame existed. Taking its counts as the
    // baseline keeps those out of the first rate line.
    if (m_route.gate) {
        const CloudGate::Counts counts = m_route.gate->counts();
        m_rateWindowSent = counts.sent;
        m_rateWindowRefused = counts.refused;
    }
}

std::optional<QString> NotesCloudRequestFrame::bearerToken(const QString& code) const
{
    const std::optional<QString> active = m_tokens.sessionCode ? m_tokens.sessionCode() : std::nullopt;
    const std::optional<QString> push = m_tokens.pushToken ? m_tokens.pushToken() : std::nullopt;
    // The push token belongs to the active session's code, so a request for another code, such as
    // a recording under review, must not carry it and falls through to the account token. An empty
    // push token counts as none.
    if (active && *active == code && push && !push->isEmpty())
        return push;
    std::optional<QString> account = accountToken();
    if (account && account->isEmpty())
        return std::nullopt;
    return account;
}

std::optional<QString> NotesCloudRequestFrame::tokenFor(TokenRule rule, const QString& code) const
{
    switch (rule) {
    case TokenRule::none:
        return std::nullopt;
    // This rule does not look at the code: it yields the push token or none, and never falls back
    // to the account.
    case TokenRule::show: {
        std::optional<QString> push = m_tokens.pushToken ? m_tokens.pushToken() : std::nullopt;
        return push && !push->isEmpty() ? push : std::nullopt;
    }
    case TokenRule::showOrAccount:
        return bearerToken(code);
    case TokenRule::account: {
        std::optional<QString> account = accountToken();
        return account && !account->isEmpty() ? account : std::nullopt;
    }
    }
    return std::nullopt;
}

std::optional<QUrl> NotesCloudRequestFrame::urlFor(const QStringList& segments,
                                                   const QList<QPair<QString, QString>>& query) const
{
    const QUrl base = m_route.baseURL ? m_route.baseURL() : CorvalletKit::CloudService::baseURL();
    if (!base.isValid() || base.host().isEmpty())
        return std::nullopt;
    QByteArray path;
    for (const QString& segment : segments) {
        // An empty segment would leave "//" in the path and address something else, so the whole
        // address is refused instead.
        if (segment.isEmpty())
            return std::nullopt;
        path += '/';
        // Encoding per segment keeps a slash or question mark inside a value from splitting the
        // path: {"api", "a/b"} becomes "/api/a%2Fb". The result is plain ASCII, which is why
        // fromLatin1 below loses nothing.
        path += QUrl::toPercentEncoding(segment);
    }
    if (!query.isEmpty()) {
        path += '?';
        bool first = true;
        for (const auto& [name, value] : query) {
            if (!first)
                path += '&';
            first = false;
            path += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
        }
    }
    const QUrl url = CorvalletKit::CloudService::urlForPath(base, QString::fromLatin1(path));
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> NotesCloudRequestFrame::showURL(const QString& code, const QStringList& segments,
                                                    const QList<QPair<QString, QString>>& query) const
{
    if (!NotesCloudTokenStore::isUsableCode(code))
        return std::nullopt;
    QStringList all{QStringLiteral("api"), QStringLiteral("livenotes"), code};
    all += segments;
    return urlFor(all, query);
}

QNetworkRequest NotesCloudRequestFrame::makeRequest(const QUrl& url, const std::optional<QString>& token,
                                                    bool hasBody, int timeoutMs) const
{
    QNetworkRequest request(url);
    if (m_route.tlsConfiguration)
        request.setSslConfiguration(*m_route.tlsConfiguration);
    // The smaller limit wins: the default 60000 ms against a route limit of 8000 gives 8000, while
    // a caller asking for 3000 keeps 3000. It bounds a stall between pieces of data, not the total
    // time; perform's timer does that.
    request.setTransferTimeout(std::min(timeoutMs, m_route.requestTimeoutMs));
    request.setAttribute(CloudGate::maxAnswerBytesAttribute(), qint64(kMaxAnswerBytes));
    // A redirect leaves the token behind unless it stays on the same origin:
    // the gate sets that policy for every request that carries one.
    if (hasBody)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (token && !token->isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8());
    return request;
}

QByteArray NotesCloudRequestFrame::compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString NotesCloudRequestFrame::hostName() const
{
    const QUrl base = m_route.baseURL ? m_route.baseURL() : CorvalletKit::CloudService::baseURL();
    return CorvalletKit::CloudService::hostsFor(base).domain;
}

// The arguments are taken by value because the coroutine can stay suspended long after the
// caller's own objects are gone.
QCoro::Task<CloudResult> NotesCloudRequestFrame::perform(QNetworkRequest request, QByteArray method, QByteArray body)
{
    // The frame can be destroyed during the await. The pointer reveals that afterwards, and until
    // it has been checked the code below may use locals but no members.
    QPointer<NotesCloudRequestFrame> self(this);
    CloudGate* gate = m_route.gate;
    QNetworkAccessManager* nam = m_route.nam;
    // The whole exchange is bounded as well as each wait for data.
    CancelToken token;
    // Tells a cancel by the time limit from one caused by the frame's destruction, which both
    // reach the gate through the same token. It is shared because the timer's handler and this
    // coroutine both hold it.
    auto timedOut = std::make_shared<bool>(false);
    // Without a parent, the timer does not die with the frame, so the coroutine can still stop and
    // delete it after the await. Deleting it also ends the connection to the frame's destroyed
    // signal.
    QTimer* limit = new QTimer();
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, limit, [token, timedOut] {
        *timedOut = true;
        token.cancel();
    });
    limit->start(m_route.resourceTimeoutMs);
    // A request still waiting in the gate's back-off when the frame (and the
    // client with its network manager) goes away must end there, not send
    // later through a network manager that no longer exists.
    QObject::connect(this, &QObject::destroyed, limit, [token] { token.cancel(); });
    CloudResult result = co_await gate->perform(*nam, std::move(request), std::move(method), std::move(body), token);
    limit->stop();
    limit->deleteLater();
    // An answer that arrived just as the limit fired is kept; only a transport error is reworded
    // as a timeout.
    if (*timedOut && result.isTransportError())
        result = CloudResult(makeError(networkErrorDomain(), QNetworkReply::TimeoutError,
                                       QStringLiteral("The cloud service did not answer in time.")));
    // Judged before the state is updated, so an oversized body counts as a failed exchange and not
    // as an answer. Exactly 8388608 bytes still passes, one more does not.
    if (result.hasAnswer() && result.answer().body.size() > kMaxAnswerBytes)
        result = CloudResult(makeError(networkErrorDomain(), QNetworkReply::UnknownContentError,
                                       QStringLiteral("The cloud service's answer was too large.")));
    if (!self)
        co_return result;
    if (result.hasAnswer()) {
        m_lastActivityAt = QDateTime::currentDateTimeUtc();
        emit lastActivityAtChanged();
        // Must run before setOnline, since it refreshes the edge flag that the next line reads.
        // The status code plays no part here: an answer with an error status still shows that the
        // service was reached.
        updateEdgeState();
        setOnline(!m_edgeBlocked);
    } else if (result.isRefusal()) {
        // A refusal comes from the gate, not the service, so the activity time stays as it is.
        // Kinds other than paused leave the online flag alone too.
        updateEdgeState();
        if (result.refusal().kind == CloudGateError::Kind::paused)
            setOnline(false);
    } else {
        // A failed exchange moves this time as well, so it must not be read as the time of the
        // last success.
        m_lastActivityAt = QDateTime::currentDateTimeUtc();
        emit lastActivityAtChanged();
        setOnline(false);
        // A certificate this computer does not trust is no network fault:
        // say so, so that no one waits for the network to come back.
        const int code = result.transportError().code;
        if (code == QNetworkReply::SslHandshakeFailedError)
            setStatusMessage(hostName() + QStringLiteral("'s certificate is not trusted, cloud sync stopped"));
        else if (code == QNetworkReply::UnknownContentError)
            setStatusMessage(hostName() + QStringLiteral(" sent an answer too large to take, cloud sync stopped"));
        else
            setStatusMessage(QStringLiteral("Can't reach ") + hostName()
                             + QStringLiteral(", cloud sync stopped (no network?)"));
    }
    co_return result;
}

void NotesCloudRequestFrame::performDetached(QNetworkRequest request, QByteArray method, QByteArray body,
                                             std::function<void(const CloudResult&)> completion)
{
    // The limit on the whole exchange and the size check of perform do not apply here; the
    // request's own transfer timeout does. The frame is not captured, so the completion must guard
    // whatever it captures itself.
    m_route.gate->dataTask(*m_route.nam, std::move(request), std::move(method), std::move(body),
                           [completion = std::move(completion)](const CloudResult& result) {
                               if (completion)
                                   completion(result);
                           });
}

void NotesCloudRequestFrame::updateEdgeState()
{
    const bool paused = m_route.gate->isPaused();
    // This text is both the start of the pause message and the mark by which it is recognised
    // later: when the pause is over, a message starting with it is cleared and other status texts
    // are left standing.
    const QString refusing = hostName() + QStringLiteral(" is refusing");
    if (paused) {
        if (const std::optional<QDateTime> until = m_route.gate->pausedUntil()) {
            const double seconds = QDateTime::currentDateTimeUtc().msecsTo(*until) / 1000.0;
            if (seconds > 0) {
                // Rounded up so that the text never promises too short a wait: 90 seconds left
                // reads as 2 min, 10 seconds as 1 min.
                const int minutes = std::max(1, int(std::ceil(seconds / 60.0)));
                setStatusMessage(refusing + QStringLiteral(" this network's connections, cloud sync paused for ")
                                 + QString::number(minutes) + QStringLiteral(" min (firewall / rate ban?)"));
            }
        }
    } else if (m_statusMessage.startsWith(refusing)) {
        setStatusMessage(QString());
    }
    // Signalled on a change of the flag only, and after the text has been set, so a listener
    // already finds the matching status message.
    if (m_edgeBlocked != paused) {
        m_edgeBlocked = paused;
        emit edgeBlockedChanged();
    }
}

std::optional<QString> NotesCloudRequestFrame::logRequestRate()
{
    const double now = m_clock.nowSeconds();
    const double elapsed = now - m_rateWindowStartedAt;
    // Nothing is reset on an early call, so the window keeps growing until a call finds at least
    // 60 seconds gone. The interval therefore depends on how often the caller asks.
    if (elapsed < 60.0)
        return std::nullopt;
    const CloudGate::Counts counts = m_route.gate->counts();
    // Both numbers are differences from the baseline: a sent count going from 120 to 150 over 63.7
    // seconds reads "30 in the last 63s".
    const QString line = QStringLiteral("Request rate: ") + QString::number(counts.sent - m_rateWindowSent)
        + QStringLiteral(" in the last ") + QString::number(qint64(elapsed)) + QStringLiteral("s (")
        + QString::number(counts.refused - m_rateWindowRefused) + QStringLiteral(" held back by the gate)");
    CorvalletKit::KitLog::info(QStringLiteral("cloud"), line);
    // The next window starts from the same counts that were just reported, so no request is
    // counted twice or missed between lines.
    m_rateWindowSent = counts.sent;
    m_rateWindowRefused = counts.refused;
    m_rateWindowStartedAt = now;
    return line;
}

void NotesCloudRequestFrame::setOnline(bool online)
{
    if (m_isOnline == online)
        return;
    m_isOnline = online;
    emit isOnlineChanged();
}

void NotesCloudRequestFrame::setStatusMessage(const QString& text)
{
    if (m_statusMessage == text)
        return;
    m_statusMessage = text;
    emit statusMessageChanged();
}

}  // namespace corvallet
