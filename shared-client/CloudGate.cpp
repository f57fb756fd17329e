/*
 * Decides whether a request to the cloud hosts may go out now, sends it and learns from the
 * result. A request for another host goes straight to send(); a gated one first needs a Ticket
 * from admit(), and its result passes through recordResult() to report(). Three brakes share the
 * state under m_mutex: a pause for all gated requests, a back-off per endpoint and a token bucket
 * that may run into debt. Deadlines are kept on the monotonic clock and become dates only when
 * shown to a caller. Log lines are written after that mutex is released.
 */
#include "CloudGate.h"

#include <foundation/AppInfo.h>
#include <foundation/NumberText.h>
#include <platform/net/AddressedRequest.h>
#include <platform/net/HostLookup.h>

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace CorvalletKit {

namespace {

constexpr int bodySnippetBytes = 200;
// Bounds in seconds for a wait that the server itself names in an edge refusal: a Retry-After of
// 5000 pauses for 900, one of 0 still pauses for 1.
constexpr double maxRetryAfterPause = 900;
constexpr double minRetryAfterPause = 1;

QString networkDomain()
{
    return corvallet::networkErrorDomain();
}

// Follows redirects only on the same origin, so a token or PIN never goes
// to another host and no other host answers for the one asked. A policy the
// caller chose stays.
void keepCredentialsOnOrigin(QNetworkRequest& request)
{
    if (request.attribute(QNetworkRequest::RedirectPolicyAttribute).isValid())
        return;
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
}

// Test programs never reach past this machine (the telemetry sink and other
// cloud clients would otherwise post to the real service from a test run).
bool isLoopback(const QUrl& url)
{
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    // No name is looked up here. Text that is not an IP address gives a null address, so any name
    // but "localhost" counts as another machine.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Delay seconds as a server may write them: "+" may also stand before a "-",
// "inf" and "nan" are read, and a delay too long for a double is infinite.
std::optional<double> parseDecimal(const QString& text)
{
    QStringView digits(text);
    // "+-5" is read as "-5", which parseRetryAfter() then raises to 0.
    if (digits.startsWith(QLatin1Char('+')) && digits.size() > 1 && digits[1] == QLatin1Char('-'))
        digits = digits.mid(1);
    return corvallet::parseDouble(digits);
}

// "EEE, dd MMM yyyy HH:mm:ss zzz" in the POSIX English locale, zone GMT.
std::optional<QDateTime> parseHttpDate(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([A-Za-z]{3}), (\\d{1,2}) ([A-Za-z]{3}) (\\d{4}) (\\d{2}):(\\d{2}):(\\d{2}) (GMT|UTC|UT)$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    static const QStringList months = {
        QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"), QStringLiteral("apr"),
        QStringLiteral("may"), QStringLiteral("jun"), QStringLiteral("jul"), QStringLiteral("aug"),
        QStringLiteral("sep"), QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    static const QStringList weekdays = {
        QStringLiteral("mon"), QStringLiteral("tue"), QStringLiteral("wed"), QStringLiteral("thu"),
        QStringLiteral("fri"), QStringLiteral("sat"), QStringLiteral("sun")};
    if (!weekdays.contains(match.captured(1).toLower()))
        return std::nullopt;
    // indexOf() gives -1 for an unknown name, so 0 marks a bad month here and "nov", at index 10,
    // becomes 11.
    const int month = months.indexOf(match.captured(3).toLower()) + 1;
    if (month == 0)
        return std::nullopt;
    const QDate date(match.captured(4).toInt(), month, match.captured(2).toInt());
    const QTime time(match.captured(5).toInt(), match.captured(6).toInt(), match.captured(7).toInt());
    // The pattern only limits the number of digits; a date such as 31 Feb or a time such as
    // 25:00:00 matches it and is turned away here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

// The error for a transfer that Qt gave up on: nothing arrived within the
// request's (or the access manager's) transfer time-out. The service or the
// path to it stalled, so it is the endpoint's failure, not a cancellation.
corvallet::Error timeoutError(const QNetworkRequest& request, const QNetworkAccessManager& nam)
{
    const int limitMs = request.transferTimeout() > 0 ? request.transferTimeout() : nam.transferTimeout();
    QString message = QStringLiteral("The request timed out");
    if (limitMs > 0)
        message += QStringLiteral(" after ") + QString::number(limitMs) + QStringLiteral(" ms without data");
    return corvallet::makeError(networkDomain(), QNetworkReply::TimeoutError, message + QLatin1Char('.'));
}

}  // namespace

CloudGate::Environment CloudGate::Environment::system()
{
    Environment env;
    env.clock = &corvallet::SystemClock::shared();
    env.wallNow = [] { return QDateTime::currentDateTimeUtc(); };
    env.random = [](double low, double high) {
        // Written as a negation so that a NaN bound also ends here, as does an empty range;
        // otherwise the result is at least low and below high.
        if (!(high > low))
            return low;
        return low + QRandomGenerator::global()->generateDouble() * (high - low);
    };
    env.sleep = [](corvallet::CancelToken token, std::chrono::nanoseconds duration) {
        // Timers count whole milliseconds; round up so the debt is fully paid.
        return corvallet::sleepFor(std::move(token), std::chrono::ceil<std::chrono::milliseconds>(duration));
    };
    return env;
}

CloudGate& CloudGate::shared()
{
    // Allocated and never deleted, so a transfer that finishes while the program shuts down still
    // finds the gate. The hosts are asked for at each use instead of being kept from the first
    // call.
    static CloudGate* gate = new CloudGate([] { return CloudService::hosts(); }, Environment::system());
    return *gate;
}

namespace {

// Pieces a caller leaves out come from the system.
CloudGate::Environment completed(CloudGate::Environment env)
{
    const CloudGate::Environment system = CloudGate::Environment::system();
    if (!env.clock)
        env.clock = system.clock;
    if (!env.wallNow)
        env.wallNow = system.wallNow;
    if (!env.random)
        env.random = system.random;
    if (!env.sleep)
        env.sleep = system.sleep;
    return env;
}

}  // namespace

CloudGate::CloudGate(std::function<CloudService::Hosts()> hosts, Environment environment)
    : m_hosts(std::move(hosts)), m_env(completed(std::move(environment)))
{
    // The refill counts from the gate's creation; without this the first admit() would measure its
    // elapsed time from whatever value the member started with.
    m_lastRefill = monotonicNow();
}

bool CloudGate::isGated(const QUrl& url) const
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // The host list is asked for on each call, so a changed setting takes effect with the next
    // request.
    return m_hosts().contains(url.host());
}

// The key is the method and the decoded path, without host or query: a GET of "/chat?after=1" and
// one of "/chat?after=2" share "GET /chat" and so one back-off, while a POST to the same path has
// its own. An empty method counts as GET, just as send() treats it.
QString CloudGate::endpointKey(const QUrl& url, const QByteArray& method)
{
    const QString verb = method.isEmpty() ? QStringLiteral("GET") : QString::fromLatin1(method);
    return verb + QLatin1Char(' ') + url.path(QUrl::FullyDecoded);
}

QDateTime CloudGate::dateFor(Seconds deadline, Seconds now) const
{
    // Only the distance to the deadline carries over to the wall clock: a deadline of 130 at
    // monotonic time 100 becomes the present date plus 30000 ms.
    const double ahead = deadline - now;
    return m_env.wallNow().addMSecs(static_cast<qint64>(std::llround(ahead * 1000.0)));
}

CloudGateError CloudGate::refusal(CloudGateError::Kind kind, Seconds deadline, Seconds now) const
{
    // Called after the lock is released: the host name may come from the
    // settings store and the date from the wall clock.
    CloudGateError error;
    error.kind = kind;
    // A rate-limit refusal has no deadline (admit() leaves it at 0), so it carries no date.
    if (kind != CloudGateError::Kind::rateLimited)
        error.until = dateFor(deadline, now);
    if (kind == CloudGateError::Kind::paused)
        error.hostName = m_hosts().domain;
    return error;
}

// Gives either a Ticket or the reason for refusing. The pause is checked first, then the
// endpoint's back-off, and the bucket last, so a request stopped by one of the first two costs no
// token.
CloudGate::Admission CloudGate::admit(const QString& key)
{
    CloudGateError::Kind kind = CloudGateError::Kind::rateLimited;
    Seconds deadline = 0;
    Seconds now = 0;
    {
        std::lock_guard lock(m_mutex);
        now = monotonicNow();
        if (m_pauseEnd && now < *m_pauseEnd) {
            ++m_refusedCount;
            kind = CloudGateError::Kind::paused;
            deadline = *m_pauseEnd;
        } else if (const auto endpoint = m_endpoints.constFind(key);
                   endpoint != m_endpoints.constEnd() && now < endpoint->nextAllowed) {
            ++m_refusedCount;
            kind = CloudGateError::Kind::backingOff;
            deadline = endpoint->nextAllowed;
        } else {
            // A clock that stands still never refills backwards.
            const Seconds elapsed = std::max(0.0, now - m_lastRefill);
            // Tokens are credited when a request asks, not by a timer. The cap keeps a long quiet
            // spell from saving up more than one full bucket.
            m_tokens = std::min(m_tokens + elapsed * refillPerSecond, capacity);
            m_lastRefill = now;

            // The balance may fall below zero, down to -maxDebt: such a request is admitted but
            // has to wait. Past that limit it is refused and the balance stays as it was.
            const double v = m_tokens - 1;
            if (v >= -maxDebt) {
                m_tokens = v;
                ++m_sentCount;
                // The wait is the time the refill needs to bring the balance back to zero. With
                // 0.5 tokens left, v is -0.5 and the wait is 0.5 / refillPerSecond; with exactly 1
                // left, v is 0 and there is no wait.
                const Seconds wait = v < 0 ? v / -refillPerSecond : 0;
                // The admission time is when the request is due, wait included. report() compares
                // it with the pause to tell old answers from new ones.
                return Ticket{key, now + wait, wait};
            }
            ++m_refusedCount;
            kind = CloudGateError::Kind::rateLimited;
        }
    }
    return refusal(kind, deadline, now);
}

// Asks again after a ticket's wait, since another request may have opened a pause or a back-off in
// the meantime. The bucket is not consulted, because the ticket has already paid its token.
std::optional<CloudGateError> CloudGate::recheck(const Ticket& ticket)
{
    CloudGateError::Kind kind = CloudGateError::Kind::rateLimited;
    Seconds deadline = 0;
    Seconds now = 0;
    {
        std::lock_guard lock(m_mutex);
        now = monotonicNow();
        if (m_pauseEnd && now < *m_pauseEnd) {
            kind = CloudGateError::Kind::paused;
            deadline = *m_pauseEnd;
        } else if (const auto endpoint = m_endpoints.constFind(ticket.key);
                   endpoint != m_endpoints.constEnd() && now < endpoint->nextAllowed) {
            kind = CloudGateError::Kind::backingOff;
            deadline = endpoint->nextAllowed;
        } else {
            return std::nullopt;
        }
        // admit() counted this request as sent; it will not be, so it moves from one count to the
        // other and their sum stays the same.
        --m_sentCount;
        ++m_refusedCount;
    }
    return refusal(kind, deadline, now);
}

// Turns one outcome into the state that later calls to admit() meet. What is to be logged is only
// noted under the lock and written after it, because the sink is the application's code and the
// host name comes from a callback.
void CloudGate::report(const Ticket& ticket, const Outcome& outcome)
{
    bool cleared = false;
    int openedStrike = 0;
    double openedPause = 0;
    {
        std::lock_guard lock(m_mutex);
        const Seconds now = monotonicNow();
        switch (outcome.kind) {
        case Outcome::Kind::success:
            m_endpoints.remove(ticket.key);
            // Only a request due at or after the end of the pause proves that the service accepts
            // this network again. With a pause from 100 to 160, a success admitted at 95 leaves it
            // in place, while one admitted at 161 clears it and the strikes.
            if (m_pauseEnd && ticket.admittedAt >= *m_pauseEnd) {
                m_pauseStart.reset();
                m_pauseEnd.reset();
                m_strikes = 0;
                cleared = true;
            }
            break;
        case Outcome::Kind::ignored:
            break;
        case Outcome::Kind::endpointFailure: {
            EndpointState state = m_endpoints.value(ticket.key, EndpointState{0, -HUGE_VAL});
            state.streak += 1;
            const int n = state.streak;
            // The ceiling doubles with each failure in a row: backoffBase after the first, twice
            // that after the second, four times after the third, up to backoffCap. Limiting the
            // exponent keeps the power finite however long the streak grows.
            const double ceiling = std::min(std::pow(2.0, std::min(n, 31) - 1) * backoffBase, backoffCap);
            // The delay is drawn from the whole range up to the ceiling, so clients that failed
            // together do not all come back together.
            const double jitter = m_env.random(0, ceiling);
            // A Retry-After acts as a lower limit, itself held to backoffCap: with a draw of 3 and
            // a header of 10, the delay is 10 as long as the cap allows it.
            const double delay = outcome.retryAfter
                ? std::max(jitter, std::min(*outcome.retryAfter, backoffCap))
                : jitter;
            state.nextAllowed = now + delay;
            m_endpoints.insert(ticket.key, state);
            break;
        }
        case Outcome::Kind::edgeRefusal: {
            // Several requests may be under way when the first refusal opens a pause. Their own
            // refusals arrive later but belong to the same event, so they must not add strikes.
            if (m_pauseStart && ticket.admittedAt < *m_pauseStart)
                break;
            // A ticket that had to wait can be due after the pause began, so the test above does
            // not catch it; a running pause is neither extended nor counted again.
            if (m_pauseEnd && now < *m_pauseEnd)
                break;
            m_strikes += 1;
            const int s = m_strikes;
            // Without a Retry-After the pause doubles per strike: pauseBase, then 2 and 4 times
            // that, up to pauseCap. Strikes survive the end of a pause and return to 0 only
            // through the success branch above, so a refusal right after a pause leads to a longer
            // one.
            const double pause = outcome.retryAfter
                ? std::clamp(*outcome.retryAfter, minRetryAfterPause, maxRetryAfterPause)
                : std::min(pauseBase * std::pow(2.0, std::min(s, 31) - 1), pauseCap);
            m_pauseStart = now;
            m_pauseEnd = now + pause;
            openedStrike = s;
            openedPause = pause;
            break;
        }
        }
    }
    if (cleared)
        writeLog(QStringLiteral("Cloud breaker cleared, ") + m_hosts().domain + QStringLiteral(" answering again"));
    if (openedStrike > 0)
        writeLog(QStringLiteral("Cloud breaker open (strike ") + QString::number(openedStrike) + QStringLiteral("): ")
                 + m_hosts().domain + QStringLiteral(" refused this network, pausing ")
                 + QString::number(static_cast<qint64>(openedPause)) + QStringLiteral("s"));
}

// Stays true after the end time has passed, until a success clears the pause. Use pausedUntil() to
// learn whether requests are being held back at this moment.
bool CloudGate::isPaused() const
{
    std::lock_guard lock(m_mutex);
    return m_pauseEnd.has_value();
}

std::optional<QDateTime> CloudGate::pausedUntil() const
{
    Seconds now = 0;
    Seconds end = 0;
    {
        std::lock_guard lock(m_mutex);
        now = monotonicNow();
        if (!m_pauseEnd || now >= *m_pauseEnd)
            return std::nullopt;
        end = *m_pauseEnd;
    }
    return dateFor(end, now);
}

CloudGate::Counts CloudGate::counts() const
{
    std::lock_guard lock(m_mutex);
    return Counts{m_sentCount, m_refusedCount};
}

double CloudGate::availableTokens() const
{
    std::lock_guard lock(m_mutex);
    // Works out the refill without storing it, so asking changes nothing. The result is negative
    // while the bucket is in debt.
    const Seconds elapsed = std::max(0.0, monotonicNow() - m_lastRefill);
    return std::min(m_tokens + elapsed * refillPerSecond, capacity);
}

void CloudGate::setLog(LogSink sink)
{
    std::lock_guard lock(m_logMutex);
    m_log = std::move(sink);
}

void CloudGate::writeLog(const QString& message) const
{
    // The sink is copied under its lock and called outside it, so a sink that logs again or calls
    // setLog() does not deadlock.
    LogSink sink;
    {
        std::lock_guard lock(m_logMutex);
        sink = m_log;
    }
    if (sink)
        sink(message);
}

std::optional<QString> CloudGate::headerValue(const QByteArray& name, const HeaderFields& headers)
{
    for (const auto& [field, value] : headers) {
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(value);
    }
    return std::nullopt;
}

// Gives the wait in seconds, or nothing when the text is neither a number nor an HTTP date. "120"
// gives 120, "-5" and "nan" give 0, and a date 30 seconds after the reference gives 30, while one
// in the past gives 0. "inf" stays infinite here; report() limits it.
std::optional<double> CloudGate::parseRetryAfter(const std::optional<QString>& value, const QDateTime& reference)
{
    if (!value)
        return std::nullopt;
    const QString text = value->trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (const std::optional<double> seconds = parseDecimal(text)) {
        if (std::isnan(*seconds) || *seconds < 0)
            return 0.0;
        return *seconds;
    }
    if (const std::optional<QDateTime> date = parseHttpDate(text))
        return std::max(0.0, reference.msecsTo(*date) / 1000.0);
    return std::nullopt;
}

// Sorts an answer by who is in trouble: an endpoint failure slows down one key, an edge refusal
// pauses every gated request, and a success clears the key's back-off.
CloudGate::Outcome CloudGate::classifyResponse(int statusCode, const HeaderFields& headers, const QByteArray& body,
                                               const QDateTime& reference)
{
    const std::optional<double> retryAfter =
        parseRetryAfter(headerValue(QByteArrayLiteral("Retry-After"), headers), reference);
    if (statusCode == 401)
        return Outcome::endpointFailure(retryAfter);
    // A 403 may come from the service itself or from the edge in front of it. The edge's own
    // header fields decide first, then the service's field; without either, a body that is a JSON
    // object is taken for the service, and anything else, such as an HTML page, for the edge.
    if (statusCode == 403) {
        if (headerValue(QByteArrayLiteral("x-vercel-mitigated"), headers)
            || headerValue(QByteArrayLiteral("x-vercel-error"), headers))
            return Outcome::edgeRefusal(retryAfter);
        if (headerValue(QByteArrayLiteral("x-corvallet"), headers))
            return Outcome::endpointFailure(retryAfter);
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error == QJsonParseError::NoError && document.isObject())
            return Outcome::endpointFailure(retryAfter);
        return Outcome::edgeRefusal(retryAfter);
    }
    if (statusCode == 429)
        return Outcome::edgeRefusal(retryAfter);
    if (statusCode >= 500 && statusCode <= 599)
        return Outcome::endpointFailure(retryAfter);
    // Other statuses count as success even when the caller will see an error: a 404 shows that the
    // service is answering.
    return Outcome::success();
}

bool CloudGate::isCancellation(const corvallet::Error& error)
{
    return corvallet::isCancellation(error);
}

CloudGate::Outcome CloudGate::classifyError(const corvallet::Error& error)
{
    if (isCancellation(error))
        return Outcome::ignored();
    if (error.domain == networkDomain()) {
        // This machine's network failing says nothing about the service.
        switch (error.code) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            return Outcome::ignored();
        default:
            break;
        }
    }
    // The time-out and the oversized answer that send() reports both end here and so lengthen the
    // endpoint's back-off.
    return Outcome::endpointFailure();
}

QString CloudGate::edgeRefusalDetail(int statusCode, const QUrl& url, const HeaderFields& headers,
                                     const QByteArray& body)
{
    QStringList selected;
    for (const auto& [field, value] : headers) {
        const QString name = QString::fromLatin1(field).toLower();
        if (name == QLatin1String("server") || name.startsWith(QLatin1String("x-vercel-"))
            || name == QLatin1String("retry-after") || name == QLatin1String("content-type"))
            selected.append(name + QLatin1Char('=') + QString::fromLatin1(value));
    }
    // Sorted so that equal refusals give equal log text whatever order the fields arrived in.
    selected.sort();
    // The limit counts bytes before decoding, so a character of several bytes may be cut at the
    // end and show as a replacement character.
    QString snippet = QString::fromUtf8(body.left(bodySnippetBytes));
    snippet.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("Edge refusal HTTP ") + QString::number(statusCode) + QStringLiteral(" on ") + url.path()
        + QStringLiteral(" [") + selected.join(QLatin1Char(' ')) + QStringLiteral("] body: ") + snippet;
}

// Carries out one transfer without consulting the gate. Any HTTP status comes back as an answer; a
// result is an error only when no complete answer arrived.
QCoro::Task<CloudResult> CloudGate::send(QNetworkAccessManager& nam, QNetworkRequest request, QByteArray method,
                                         QByteArray body, corvallet::CancelToken token)
{
    if (token.isCancelled())
        co_return CloudResult(corvallet::cancellationError());
    // The test programs may reach only this machine: the real cloud cannot
    // take part in a test. Every send below runs in the tests against a fake
    // cloud on 127.0.0.1; only an address elsewhere is refused here.
    if (corvallet::AppInfo::isRunningTests() && !isLoopback(request.url()))
        co_return CloudResult(corvallet::makeError(
            networkDomain(), QNetworkReply::HostNotFoundError,
            QStringLiteral("Only this machine is reachable under tests: ") + request.url().host()));
    // The name is looked up where nothing waits for it, and Qt is handed
    // the address: a name server that does not answer never holds the quit.
    const QStringList addresses = co_await corvallet::HostLookup::addresses(request.url().host());
    if (addresses.isEmpty())
        co_return CloudResult(corvallet::makeError(networkDomain(), QNetworkReply::HostNotFoundError,
                                                   QStringLiteral("Host %1 not found").arg(request.url().host())));
    // Checked again because the lookup may have taken a while and the abort callback is not
    // registered until the request exists.
    if (token.isCancelled())
        co_return CloudResult(corvallet::cancellationError());
    keepCredentialsOnOrigin(request);
    request = corvallet::requestAtAddress(std::move(request), addresses);
    const QByteArray verb = method.isEmpty() ? QByteArrayLiteral("GET") : method;
    // The access manager owns the reply and may be destroyed during the wait; the guarded pointer
    // then turns null, which is tested after the wait.
    QPointer<QNetworkReply> reply = body.isEmpty() && verb == "GET"
        ? nam.get(request)
        : nam.sendCustomRequest(request, verb, body);
    // Qt reports its own abort at the transfer time-out exactly as an abort by
    // the caller ("Operation canceled"); only this flag tells them apart.
    const auto abortedForCaller = std::make_shared<std::atomic<bool>>(false);
    // The cancelling thread may be another one: the abort runs on the reply's.
    const auto cancelId = token.onCancel([reply, abortedForCaller] {
        // Set before the abort is queued, so the flag is already true when the aborted transfer
        // finishes and is not mistaken for a time-out.
        abortedForCaller->store(true);
        if (QNetworkReply* target = reply.data())
            QMetaObject::invokeMethod(target, [target] { target->abort(); }, Qt::QueuedConnection);
    });
    // A body over the caller's limit ends the transfer as soon as it is
    // announced or has arrived that far, so it never fills the memory.
    const qint64 maxAnswerBytes = request.attribute(maxAnswerBytesAttribute()).toLongLong();
    // Shared because the handlers stay connected until the reply is deleted, which can be after
    // this coroutine has ended.
    const auto tooLarge = std::make_shared<bool>(false);
    // A request without the attribute yields 0, which means no limit.
    if (maxAnswerBytes > 0 && reply) {
        // The announced length, as soon as the header arrives (progress
        // signals are spaced out and may come only with further data).
        QObject::connect(reply.data(), &QNetworkReply::metaDataChanged, reply.data(),
                         [target = reply.data(), maxAnswerBytes, tooLarge] {
                             const QVariant announced = target->header(QNetworkRequest::ContentLengthHeader);
                             if (*tooLarge || !announced.isValid() || announced.toLongLong() <= maxAnswerBytes)
                                 return;
                             *tooLarge = true;
                             target->abort();
                         });
        QObject::connect(reply.data(), &QNetworkReply::downloadProgress, reply.data(),
                         [target = reply.data(), maxAnswerBytes, tooLarge](qint64 received, qint64 total) {
                             // Qt gives a total of -1 when the length is unknown, so then only the
                             // received bytes count. With a limit of 1000, 400 of -1 goes on, 1001
                             // of -1 stops, and 400 of 5000 stops at once.
                             if (*tooLarge || (received <= maxAnswerBytes && total <= maxAnswerBytes))
                                 return;
                             *tooLarge = true;
                             target->abort();
                         });
    }
    co_await reply.get();
    // The token may outlive this request; without the removal it would keep the callback and what
    // that captured.
    token.removeOnCancel(cancelId);
    if (!reply)
        co_return CloudResult(corvallet::makeError(networkDomain(), QNetworkReply::OperationCanceledError,
                                                   QStringLiteral("The request was abandoned.")));
    // The deletion waits for the event loop, so the reads below still work as long as no co_await
    // comes between them.
    reply->deleteLater();
    // Must come before the error checks: the abort for size also ends as OperationCanceledError
    // with the caller's flag unset and would be reported as a time-out.
    if (*tooLarge)
        co_return CloudResult(corvallet::makeError(networkDomain(), QNetworkReply::UnknownContentError,
                                                   QStringLiteral("The answer was larger than ")
                                                       + QString::number(maxAnswerBytes) + QStringLiteral(" bytes.")));
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError && !abortedForCaller->load())
        co_return CloudResult(timeoutError(request, nam));
    // A transfer cut off after the header arrived has a status but only part
    // of its body: it is no answer.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError
        || error == QNetworkReply::RemoteHostClosedError)
        co_return CloudResult(corvallet::makeError(networkDomain(), error, reply->errorString()));
    // Qt also sets an error for statuses such as 404 or 500. With a status present these are
    // answers, so the remaining errors matter only when there is none.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (error != QNetworkReply::NoError)
            co_return CloudResult(corvallet::makeError(networkDomain(), error, reply->errorString()));
        // Not an HTTP answer (another scheme): status 0, no header fields.
        co_return CloudResult(CloudAnswer{0, {}, reply->readAll(), reply->url()});
    }
    CloudAnswer answer;
    answer.statusCode = status.toInt();
    answer.headers = reply->rawHeaderPairs();
    answer.body = reply->readAll();
    answer.url = reply->url();
    co_return CloudResult(std::move(answer));
}

// Reports what a sent request showed. The details of an edge refusal are put together only when a
// sink is installed, and are logged before report() announces the pause.
void CloudGate::recordResult(const Ticket& ticket, const QUrl& url, const CloudResult& result)
{
    if (result.hasAnswer()) {
        const CloudAnswer& answer = result.answer();
        const Outcome outcome = classifyResponse(answer.statusCode, answer.headers, answer.body, m_env.wallNow());
        if (outcome.kind == Outcome::Kind::edgeRefusal) {
            bool hasLog = false;
            {
                std::lock_guard lock(m_logMutex);
                hasLog = static_cast<bool>(m_log);
            }
            if (hasLog)
                writeLog(edgeRefusalDetail(answer.statusCode, url, answer.headers, answer.body));
        }
        report(ticket, outcome);
    } else if (result.isTransportError()) {
        report(ticket, classifyError(result.transportError()));
    }
}

QCoro::Task<CloudResult> CloudGate::perform(QNetworkAccessManager& nam, QNetworkRequest request, QByteArray method,
                                            QByteArray body, corvallet::CancelToken token)
{
    // Copied now because the request is moved into send(), while the address is still needed to
    // record the result.
    const QUrl url = request.url();
    if (!isGated(url))
        co_return co_await send(nam, std::move(request), std::move(method), std::move(body), token);

    const Admission admission = admit(endpointKey(url, method));
    if (const auto* refused = std::get_if<CloudGateError>(&admission))
        co_return CloudResult(*refused);
    const Ticket ticket = std::get<Ticket>(admission);

    if (ticket.wait > 0) {
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(ticket.wait));
        // The sleep returns true when the token ended it early; the token is also tested directly,
        // for a cancellation that came just as the wait ran out.
        const bool cutShort = co_await m_env.sleep(token, wait);
        if (cutShort || token.isCancelled())
            co_return CloudResult(corvallet::cancellationError());
        if (std::optional<CloudGateError> error = recheck(ticket))
            co_return CloudResult(*error);
    }

    CloudResult result = co_await send(nam, std::move(request), std::move(method), std::move(body), token);
    // Recorded before the caller gets the result, so a retry made at once already meets the new
    // back-off or pause.
    recordResult(ticket, url, result);
    co_return result;
}

namespace {

// Runs detached: nobody keeps the returned task, so the parameters are taken by value and live in
// the coroutine. The result is recorded before the completion runs, since the completion may send
// the next request.
QCoro::Task<> runDataTask(QCoro::Task<CloudResult> sending, CloudGate::Completion completion,
                          std::function<void(const CloudResult&)> record)
{
    CloudResult result = co_await std::move(sending);
    if (record)
        record(result);
    completion(result);
}

}  // namespace

void CloudGate::dataTask(QNetworkAccessManager& nam, QNetworkRequest request, QByteArray method, QByteArray body,
                         Completion completion)
{
    const QUrl url = request.url();
    if (!isGated(url)) {
        // An ungated request passes no recorder, so its result leaves the gate's state alone.
        runDataTask(send(nam, std::move(request), std::move(method), std::move(body), corvallet::CancelToken()),
                    std::move(completion), {});
        return;
    }
    const Admission admission = admit(endpointKey(url, method));
    if (const auto* refused = std::get_if<CloudGateError>(&admission)) {
        // A refusal calls the completion before dataTask() returns, so the caller must have its
        // own state ready beforehand.
        completion(CloudResult(*refused));
        return;
    }
    const Ticket ticket = std::get<Ticket>(admission);
    // The recorder holds a plain pointer to this gate, which therefore has to outlive the
    // transfer; shared() does, and a gate made elsewhere must be kept until its completions have
    // run.
    runDataTask(send(nam, std::move(request), std::move(method), std::move(body), corvallet::CancelToken()), std::move(completion),
                [this, ticket, url](const CloudResult& result) { recordResult(ticket, url, result); });
}

}  // namespace CorvalletKit
