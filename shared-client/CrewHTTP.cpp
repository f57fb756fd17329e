/*
 * Sends crew requests through the cloud gate and turns their answers into bytes or errors. The
 * POST helpers serialise first and then call send(), as get() does; send() decides whether a PIN
 * or a session cookie travels, and sendOnce() hands the finished request to the gate. Cookies and
 * refusals live in one process-wide book behind a mutex, while network access managers are per
 * thread. No lock is held across a co_await, because a coroutine may be suspended there for as
 * long as the network takes. failureOf() and failureOfRead() judge the results afterwards.
 */
#include "CrewHTTP.h"

#include "CloudGate.h"
#include "NotesAPIError.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QThreadStorage>

#include <chrono>
#include <cmath>

namespace CorvalletKit::CrewHTTP {

namespace {

constexpr int kRequestTimeoutMs = 60'000;

QNetworkRequest crewRequest(const QUrl& url, const Headers& headers, int timeoutMs = kRequestTimeoutMs)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    // A PIN session's cookie is this client's to send (the session book's),
    // never the access manager's jar's: the jar would keep one a stream's
    // answer set and send it in place of the book's to every port of that
    // host, long after the host ended that session.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    return request;
}

// QJsonDocument writes a non-finite number as null without complaint, so serialise() has to ask
// here before it inserts a value.
bool crewJSONIsFinite(const QJsonValue& value)
{
    return !value.isDouble() || std::isfinite(value.toDouble());
}

// ---- PIN sessions ---------------------------------------------------------

const QByteArray kPinHeader = QByteArrayLiteral("X-PIN");

// Per host and PIN (the PIN only as its hash): the session's cookie, or until
// when the host is taken to give none (it is asked again after that: a host
// that had no PIN may have one now).
struct PinSessionBook {
    // Guards both maps below. Each is keyed by pinSessionKey(), so a changed PIN finds neither the
    // old cookie nor the old refusal.
    QMutex mutex;
    QHash<QByteArray, QByteArray> cookies;
    QHash<QByteArray, std::chrono::steady_clock::time_point> withoutSessions;
};
// Measured on the steady clock, so setting the machine's time neither shortens nor prolongs the
// pause.
constexpr std::chrono::seconds kAskAgainAfter{60};

PinSessionBook& pinSessionBook()
{
    static PinSessionBook book;
    return book;
}

// The first match counts, whatever the case of its name. A PIN field with an empty value comes
// back as an empty array, not as none, so callers test for both.
std::optional<QByteArray> pinIn(const Headers& headers)
{
    for (const auto& [name, value] : headers)
        if (name.compare(kPinHeader, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

// Drops every field of that name, not just the first, so no copy of the PIN travels beside the
// cookie.
Headers withoutPin(const Headers& headers)
{
    Headers rest;
    for (const auto& field : headers)
        if (field.first.compare(kPinHeader, Qt::CaseInsensitive) != 0)
            rest.append(field);
    return rest;
}

// The port is always written out, so an http URL without one and the same URL with port 80 share a
// session, while another port on that host has its own. The PIN goes in only as its SHA-256 hash,
// so the book's keys never hold it as text.
QByteArray pinSessionKey(const QUrl& url, const QByteArray& pin)
{
    return url.scheme().toLatin1() + "://" + url.host(QUrl::FullyEncoded).toLatin1() + ':'
           + QByteArray::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80)) + ' '
           + QCryptographicHash::hash(pin, QCryptographicHash::Sha256).toHex();
}

// Returns a copy made under the lock, so the caller can keep using it after another thread has
// replaced or removed the entry.
std::optional<QByteArray> heldCookie(const QByteArray& key)
{
    PinSessionBook& book = pinSessionBook();
    const QMutexLocker lock(&book.mutex);
    const auto found = book.cookies.constFind(key);
    if (found == book.cookies.cend())
        return std::nullopt;
    return *found;
}

// A 429 with the seconds its Retry-After gives (a PIN guard's answer).
std::optional<int> tooManyTriesWait(const CloudAnswer& answer)
{
    if (answer.statusCode != 429)
        return std::nullopt;
    for (const auto& [name, value] : answer.headers) {
        if (name.compare("Retry-After", Qt::CaseInsensitive) != 0)
            continue;
        // Only the form in seconds is understood: "30" gives 30, while an HTTP date fails toInt()
        // and the search goes on. With no usable field the 429 is reported like any other status.
        bool number = false;
        const int seconds = value.trimmed().toInt(&number);
        if (number && seconds >= 0)
            return seconds;
    }
    return std::nullopt;
}

// The first name=value of a Set-Cookie field.
std::optional<QByteArray> cookieGiven(const HeaderFields& headers)
{
    for (const auto& [name, value] : headers) {
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) != 0)
            continue;
        // "sid=abc; Path=/" gives "sid=abc": the attributes are for the receiver and are not sent
        // back. A pair without "=" or with nothing before it is passed over.
        const QByteArray pair = value.split(';').first().trimmed();
        if (pair.indexOf('=') > 0)
            return pair;
    }
    return std::nullopt;
}

// The headers with the held session's cookie in the PIN's place, when one
// is held for the host and the PIN they carry.
Headers withHeldSession(const QUrl& url, const Headers& headers)
{
    // Only looks the cookie up and never takes a session, so it can serve request(), which returns
    // at once and cannot wait for the network. An absent or empty PIN leaves the headers
    // untouched.
    const std::optional<QByteArray> pin = pinIn(headers);
    if (!pin || pin->isEmpty())
        return headers;
    const std::optional<QByteArray> cookie = heldCookie(pinSessionKey(url, *pin));
    if (!cookie)
        return headers;
    Headers out = withoutPin(headers);
    out.append({QByteArrayLiteral("Cookie"), *cookie});
    return out;
}

}  // namespace

// A QNetworkAccessManager may be used only on the thread it lives in, hence one per thread.
// QThreadStorage deletes it when its thread ends, so the reference must not be kept longer or
// handed to another thread.
QNetworkAccessManager& session()
{
    static QThreadStorage<QNetworkAccessManager*> perThread;
    if (!perThread.hasLocalData()) {
        auto* nam = new QNetworkAccessManager;
        // Requests made straight on the session (not through the gate)
        // follow no redirect to another origin either.
        nam->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        perThread.setLocalData(nam);
    }
    return *perThread.localData();
}

// A base path of "/api" or "/api/" with "notes" gives "/api/notes", and an empty one gives
// "/notes". `path` should have no leading slash, or the slash is doubled. setPath() takes decoded
// text, so a "%" in `path` is a literal percent sign.
QUrl join(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString basePath = url.path();
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    url.setPath(basePath + path);
    return url;
}

namespace {

QCoro::Task<CloudResult> sendOnce(QUrl url, Headers headers, QByteArray method, std::optional<QByteArray> jsonPayload,
                                  int timeoutMs)
{
    QNetworkRequest request = crewRequest(url, {}, timeoutMs);
    if (jsonPayload)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Set after the JSON content type, so a Content-Type among the caller's headers replaces the
    // default one.
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    if (jsonPayload)
        co_return co_await CloudGate::shared().perform(session(), std::move(request), std::move(method),
                                                       std::move(*jsonPayload));
    co_return co_await CloudGate::shared().perform(session(), std::move(request), std::move(method));
}

// POST /api/session on the host of `url` with the PIN.
QCoro::Task<CloudResult> takePinSession(QUrl url, QByteArray pin)
{
    // Keeps scheme, host and port, the parts the session is keyed by, and replaces the rest: a
    // request to "/api/notes?since=5" asks "/api/session" on the same port.
    QUrl sessionURL = url;
    sessionURL.setPath(QStringLiteral("/api/session"));
    sessionURL.setQuery(QString());
    sessionURL.setFragment(QString());
    QNetworkRequest request = crewRequest(sessionURL, {{kPinHeader, pin}}, 10'000);
    // The cookie is this client's to send, not the access manager's jar's.
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // The PIN travels in its header and the body is empty, so the length is stated as 0.
    request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
    co_return co_await CloudGate::shared().perform(session(), std::move(request), QByteArrayLiteral("POST"), QByteArray());
}

}  // namespace

QCoro::Task<CloudResult> send(QUrl url, Headers headers, QByteArray method, std::optional<QByteArray> jsonPayload,
                              int timeoutMs)
{
    // Without a PIN there is no session to manage, and the arguments can be moved on. Further down
    // they are copied, because a second pass may need them again.
    const std::optional<QByteArray> pin = pinIn(headers);
    if (!pin || pin->isEmpty())
        co_return co_await sendOnce(std::move(url), std::move(headers), std::move(method), std::move(jsonPayload), timeoutMs);
    const QByteArray key = pinSessionKey(url, *pin);
    PinSessionBook& book = pinSessionBook();
    const auto givesNoSessions = [&book, &key] {
        const QMutexLocker lock(&book.mutex);
        const auto until = book.withoutSessions.constFind(key);
        return until != book.withoutSessions.cend() && *until > std::chrono::steady_clock::now();
    };
    const auto noteNoSessions = [&book, &key] {
        const QMutexLocker lock(&book.mutex);
        book.withoutSessions.insert(key, std::chrono::steady_clock::now() + kAskAgainAfter);
    };
    CloudResult result;
    // Two passes are enough for either detour: a host found to give no sessions is sent the PIN on
    // the second, and a held cookie answered with 401 is replaced on the second.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (givesNoSessions())
            co_return co_await sendOnce(url, headers, method, jsonPayload, timeoutMs);
        std::optional<QByteArray> cookie = heldCookie(key);
        // Remembers whether this pass took the session itself, which decides below whether a 401
        // is worth another try.
        const bool fresh = !cookie;
        if (!cookie) {
            const CloudResult taken = co_await takePinSession(url, *pin);
            if (!taken.hasAnswer())
                co_return taken;
            const int status = taken.answer().statusCode;
            if (status == 404 || status == 405 || (status >= 200 && status <= 299 && !cookieGiven(taken.answer().headers))) {
                // A host without sessions (or without a PIN): the PIN as before.
                noteNoSessions();
                // The next pass finds the note just made and sends the request with its PIN.
                continue;
            }
            // A wrong PIN (401) or a wait (429, with its Retry-After) is the
            // request's own answer.
            if (status < 200 || status > 299)
                co_return taken;
            // Holds a value here, since a 2xx answer without a cookie has already left through the
            // branch above. The lock that follows ends with this block, before the next co_await.
            cookie = cookieGiven(taken.answer().headers);
            const QMutexLocker lock(&book.mutex);
            book.cookies.insert(key, *cookie);
        }
        Headers sessionHeaders = withoutPin(headers);
        sessionHeaders.append({QByteArrayLiteral("Cookie"), *cookie});
        result = co_await sendOnce(url, std::move(sessionHeaders), method, jsonPayload, timeoutMs);
        // A 401 to a session taken a moment ago is not about its age, so it goes to the caller
        // instead of starting another round.
        if (fresh || !result.hasAnswer() || result.answer().statusCode != 401)
            co_return result;
        // The session has ended: taken again once.
        const QMutexLocker lock(&book.mutex);
        // Another thread may have stored a newer cookie while this request was under way; only the
        // one that was refused is removed.
        if (book.cookies.value(key) == *cookie)
            book.cookies.remove(key);
    }
    // Reached, for instance, when the second pass used a cookie another thread had stored and that
    // was refused too; the caller then gets that 401.
    co_return result;
}

void forgetPinSessions()
{
    PinSessionBook& book = pinSessionBook();
    const QMutexLocker lock(&book.mutex);
    book.cookies.clear();
    book.withoutSessions.clear();
}

QCoro::Task<CloudResult> get(QUrl url, Headers headers)
{
    co_return co_await send(std::move(url), std::move(headers), QByteArrayLiteral("GET"), std::nullopt, kRequestTimeoutMs);
}

QCoro::Task<CloudResult> get(QUrl url, Headers headers, int timeoutMs)
{
    co_return co_await send(std::move(url), std::move(headers), QByteArrayLiteral("GET"), std::nullopt, timeoutMs);
}

// Builds the request without sending it, so there is no retry here: a reader whose cookie has
// ended sees the 401 itself.
QNetworkRequest request(const QUrl& url, const Headers& headers, int timeoutMs)
{
    return crewRequest(url, withHeldSession(url, headers), timeoutMs);
}

corvallet::Expected<QByteArray> serialise(const Body& body)
{
    QJsonObject object;
    for (const auto& [key, value] : body) {
        // An absent value leaves its key out altogether; a JSON null is a present value and is
        // written.
        if (!value)
            continue;
        if (!crewJSONIsFinite(*value))
            return corvallet::makeError(QStringLiteral("JSONSerialization"), 1,
                                        QStringLiteral("Invalid number in JSON body (%1)").arg(key));
        object.insert(key, *value);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<corvallet::Error> failureOf(const CloudResult& result)
{
    if (!result.hasAnswer())
        return result.error();
    const int status = result.answer().statusCode;
    if (status >= 200 && status <= 299)
        return std::nullopt;
    if (status == 0)
        return NotesAPIError::http(0).toError();
    // Must come before forStatus(), which is given only the status and so could not pass on the
    // number of seconds.
    if (const std::optional<int> wait = tooManyTriesWait(result.answer()))
        return NotesAPIError::tooManyTries(*wait).toError();
    return NotesAPIError::forStatus(status).toError();
}

// Stricter than failureOf(): only 200 passes, so a 204, a success for a POST, is an HTTP error for
// a read.
std::optional<corvallet::Error> failureOfRead(const CloudResult& result)
{
    if (!result.hasAnswer())
        return result.error();
    const int status = result.answer().statusCode;
    if (status == 200)
        return std::nullopt;
    if (status == 401)
        return NotesAPIError::unauthorized().toError();
    if (const std::optional<int> wait = tooManyTriesWait(result.answer()))
        return NotesAPIError::tooManyTries(*wait).toError();
    return NotesAPIError::http(status).toError();
}

// The parameters are taken by value because the coroutine outlives the call expression, and
// references to a caller's temporaries would dangle after the first suspension.
QCoro::Task<corvallet::Expected<QByteArray>> postJSONForBody(QUrl url, Body body, Headers headers)
{
    const corvallet::Expected<QByteArray> bytes = serialise(body);
    if (!bytes)
        co_return bytes.error();
    const CloudResult result =
        co_await send(std::move(url), std::move(headers), QByteArrayLiteral("POST"), *bytes, kRequestTimeoutMs);
    if (auto failure = failureOf(result))
        co_return *failure;
    co_return result.answer().body;
}

QCoro::Task<corvallet::Expected<void>> postJSON(QUrl url, Body body, Headers headers)
{
    const corvallet::Expected<QByteArray> answer = co_await postJSONForBody(std::move(url), std::move(body), std::move(headers));
    if (!answer)
        co_return answer.error();
    co_return corvallet::Expected<void>();
}

}  // namespace CorvalletKit::CrewHTTP
