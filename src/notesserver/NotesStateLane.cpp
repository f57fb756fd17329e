// The state document's answers on the notes server's queue.

#include "notesserver/NotesStateLane.h"

#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"
#include "platform/net/ByteStreamServer.h"
#include "platform/net/HttpReply.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/LocalHostNames.h"

#include <algorithm>
#include <array>

namespace corvallet {

namespace {
constexpr std::chrono::milliseconds kActivityEvery{100};

}  // namespace

bool NotesStateGate::admits(const Fields& fields) const
{
    // The same tests as the main thread's gate, in its order; whatever one
    // of them would refuse, or would count (a PIN offered), is the main
    // thread's to answer.
    if (pin == Pin::notReady)
        return false;
    if (fields.origin) {
        if (fields.origin->trimmed().compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
            return false;
        const QHash<QString, QString> named{{QStringLiteral("origin"), *fields.origin},
                                            {QStringLiteral("host"), fields.host.value_or(QString())}};
        if (http::isCrossOriginRequest(named))
            return false;
    }
    if (!LocalHostNames::allows(hostNames, fields.host.value_or(QString())))
        return false;
    if (pin == Pin::none)
        return true;
    return sessions.heldBy(fields.cookie.value_or(QString()));
}

bool NotesStateGate::admits(const HttpRequest& request) const
{
    const auto field = [&](const QString& name) {
        const auto it = request.headers.constFind(name);
        return it == request.headers.constEnd() ? std::nullopt : std::optional<QString>(*it);
    };
    return admits(Fields{field(QStringLiteral("origin")), field(QStringLiteral("host")), field(QStringLiteral("cookie")),
                         field(QStringLiteral("x-pin"))});
}

std::optional<NotesStateGate::Refusal> NotesStateGate::refuses(const Fields& fields, QStringView method,
                                                              QStringView path) const
{
    // The main thread's gate in its order (NotesServer::admit).
    if (pin == Pin::notReady)
        return std::nullopt;
    if (fields.origin) {
        if (fields.origin->trimmed().compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
            return Refusal::crossOrigin;
        const QHash<QString, QString> named{{QStringLiteral("origin"), *fields.origin},
                                            {QStringLiteral("host"), fields.host.value_or(QString())}};
        if (http::isCrossOriginRequest(named))
            return Refusal::crossOrigin;
    }
    if (!LocalHostNames::allows(hostNames, fields.host.value_or(QString())))
        return Refusal::unknownHost;
    if (pin == Pin::none || (method == QLatin1String("GET") && path.startsWith(QLatin1String("/fonts/"))))
        return std::nullopt;
    if (sessions.heldBy(fields.cookie.value_or(QString())) || !fields.pin.value_or(QString()).isEmpty())
        return std::nullopt;
    // The PIN page, shown to a device without the PIN.
    if (path == QLatin1String("/"))
        return std::nullopt;
    return Refusal::unauthorized;
}

NotesStateLane::NotesStateLane(Options options) : m_options(std::move(options))
{
    const auto text = [](int status, const QByteArray& body) {
        return std::make_shared<const SharedMessage>(
            http::reply(status, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/plain")}}, body));
    };
    m_refusals = {text(403, QByteArrayLiteral("Cross-origin refused")), text(403, QByteArrayLiteral("Unknown host")),
                  text(401, QByteArrayLiteral("Unauthorized"))};
    m_starting = std::make_shared<const SharedMessage>(
        http::reply(503,
                    {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/plain")},
                     {QByteArrayLiteral("Retry-After"), QByteArrayLiteral("1")},
                     {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")}},
                    QByteArrayLiteral("Starting")));
}

bool NotesStateLane::refuse(const Connection& connection, NotesStateGate::Refusal refusal)
{
    connection->replyOnQueue(m_refusals[std::size_t(refusal)]);
    return true;
}

bool NotesStateLane::refuseHead(const Connection& connection, const HttpRequest& head)
{
    const auto gate = m_gate.load();
    if (!gate)
        return false;
    const auto field = [&](const QString& name) {
        const auto it = head.headers.constFind(name);
        return it == head.headers.constEnd() ? std::nullopt : std::optional<QString>(*it);
    };
    const NotesStateGate::Fields fields{field(QStringLiteral("origin")), field(QStringLiteral("host")),
                                        field(QStringLiteral("cookie")), field(QStringLiteral("x-pin"))};
    const auto refusal = gate->refuses(fields, head.method, head.path);
    if (!refusal)
        return false;
    // As the main thread's head check answers (the body is never read).
    connection->writeAndClose(m_refusals[std::size_t(*refusal)]);
    return true;
}

void NotesStateLane::publishGate(NotesStateGate gate)
{
    m_gate.store(std::make_shared<const NotesStateGate>(std::move(gate)));
}

void NotesStateLane::invalidate()
{
    m_version.fetch_add(1);
}

void NotesStateLane::publishState(QByteArray reply, std::chrono::nanoseconds builtAt)
{
    auto published = std::make_shared<Published>();
    // A long document is teed to each socket from a pipe filled once: the
    // queue hands the system the pages it holds instead of copying them for
    // every request. On loopback at 400 notes (145 kB) a copy into each
    // socket cost the queue more per answer than nginx's sendfile of the
    // same bytes; teed, a fifth less.
    published->reply = std::make_shared<const SharedMessage>(std::move(reply));
    published->builtAt = builtAt;
    published->version = m_version.load();
    m_published.store(std::move(published));
    m_options.queue->async([weak = weak_from_this()] {
        if (const auto lane = weak.lock()) {
            lane->m_mainLate = false;
            lane->answerWaiting(false);
        }
    });
}

bool NotesStateLane::publishedIsFresh() const
{
    const auto published = m_published.load();
    return published && published->version == m_version.load()
           && m_options.clock->now() - published->builtAt < m_options.maxAge / 2;
}

void NotesStateLane::ask()
{
    if (!m_asked.exchange(true))
        m_options.askMain();
}

void NotesStateLane::noteActivity()
{
    const auto at = std::chrono::steady_clock::now();
    if (m_lastActivity != std::chrono::steady_clock::time_point{} && at - m_lastActivity < kActivityEvery)
        return;
    m_lastActivity = at;
    if (m_options.activity)
        m_options.activity();
}

bool NotesStateLane::take(const Connection& connection, const QByteArray& buffer)
{
    const auto gate = m_gate.load();
    if (!gate)
        return false;
    static constexpr std::array<QLatin1StringView, 4> kNames{QLatin1StringView("origin"), QLatin1StringView("host"),
                                                             QLatin1StringView("cookie"), QLatin1StringView("x-pin")};
    std::array<std::optional<QString>, 4> values;
    QString method;
    QString path;
    if (http::readAsciiFields(buffer, kNames, values)) {
        // The request line as parseRequest reads it: the method, then the
        // target up to its "?".
        const QByteArrayView line = QByteArrayView(buffer).first(std::max<qsizetype>(0, buffer.indexOf("\r\n")));
        const qsizetype space = line.indexOf(' ');
        if (space <= 0)
            return false;
        const QByteArrayView target = line.sliced(space + 1);
        const qsizetype targetEnd = target.indexOf(' ');
        const QByteArrayView whole = targetEnd < 0 ? target : target.first(targetEnd);
        const qsizetype query = whole.indexOf('?');
        method = QString::fromLatin1(line.first(space));
        path = QString::fromLatin1(query < 0 ? whole : whole.first(query));
    } else {
        const auto request = http::parseRequest(buffer);
        if (!request)
            return false;
        const auto field = [&](const QString& name) {
            const auto it = request->headers.constFind(name);
            return it == request->headers.constEnd() ? std::nullopt : std::optional<QString>(*it);
        };
        values = {field(QStringLiteral("origin")), field(QStringLiteral("host")), field(QStringLiteral("cookie")),
                  field(QStringLiteral("x-pin"))};
        method = request->method;
        path = request->path;
    }
    const NotesStateGate::Fields fields{values[0], values[1], values[2], values[3]};
    if (const auto refusal = gate->refuses(fields, method, path))
        return refuse(connection, *refusal);
    // Anything but the state goes to the main thread.
    if (method != QLatin1String("GET") || path != QLatin1String("/api/state") || !gate->admits(fields))
        return false;
    return answer(connection);
}

bool NotesStateLane::answer(const Connection& connection)
{
    // Nothing built yet: the request waits for the main thread's first as
    // for a change, and a wait run out is told to come again.
    const auto published = m_published.load();
    noteActivity();
    const auto age = published ? m_options.clock->now() - published->builtAt : std::chrono::nanoseconds(0);
    if (published && published->version == m_version.load() && age < m_options.maxAge) {
        if (age >= m_options.maxAge / 2)
            ask();
        connection->replyOnQueue(published->reply);
        return true;
    }
    ask();
    if (m_mainLate) {
        connection->replyOnQueue(published ? staleReply(published) : m_starting);
        return true;
    }
    m_waiting.push_back({connection, m_version.load(), std::chrono::steady_clock::now()});
    if (m_waiting.size() == 1)
        armWait(m_options.mainWait);
    return true;
}

void NotesStateLane::armWait(std::chrono::nanoseconds after)
{
    const std::uint64_t round = ++m_waitRound;
    m_options.queue->asyncAfter(after, [weak = weak_from_this(), round] {
        if (const auto lane = weak.lock())
            lane->waited(round);
    });
}

void NotesStateLane::waited(std::uint64_t round)
{
    if (round != m_waitRound || m_waiting.empty())
        return;
    m_mainLate = true;
    answerWaiting(true);
}

void NotesStateLane::answerWaiting(bool stale)
{
    if (m_waiting.empty())
        return;
    // A new round: the timer of this one finds nothing to do.
    ++m_waitRound;
    const auto published = m_published.load();
    const auto reply = stale ? (published ? staleReply(published) : m_starting) : published->reply;
    std::vector<Waiting> later;
    for (Waiting& waiting : std::exchange(m_waiting, {})) {
        // Came after a change this answer was built before: it waits on
        // for the next (the main thread was asked when it came).
        if (!stale && waiting.version > published->version)
            later.push_back(std::move(waiting));
        else
            waiting.connection->replyOnQueue(reply);
    }
    if (later.empty())
        return;
    m_waiting = std::move(later);
    // Still within the bound from the first of them to come.
    const auto waited = std::chrono::steady_clock::now() - m_waiting.front().since;
    armWait(std::max<std::chrono::nanoseconds>(m_options.mainWait - waited, std::chrono::nanoseconds(0)));
}

std::shared_ptr<const SharedMessage> NotesStateLane::staleReply(const std::shared_ptr<const Published>& published)
{
    if (m_staleOf == published && m_staleReply)
        return m_staleReply;
    // The document is an object: "stale" goes first in it, and the head's
    // length grows by as much.
    static constexpr QByteArrayView kLength("\r\nContent-Length: ");
    static constexpr QByteArrayView kStale("\"stale\":true");
    const QByteArray& reply = published->reply->bytes();
    const qsizetype headEnd = reply.indexOf(QByteArrayView("\r\n\r\n"));
    const qsizetype length = headEnd < 0 ? -1 : QByteArrayView(reply).first(headEnd).indexOf(kLength);
    const qsizetype bodyAt = headEnd + 4;
    if (length < 0 || bodyAt >= reply.size() || reply[bodyAt] != '{')
        return published->reply;
    const qsizetype lengthEnd = reply.indexOf("\r\n", length + kLength.size());
    const QByteArrayView body = QByteArrayView(reply).sliced(bodyAt + 1);
    const bool empty = body.trimmed() == "}";
    QByteArray stale;
    stale.reserve(reply.size() + kStale.size() + 1);
    stale += QByteArrayView(reply).first(length + kLength.size());
    stale += QByteArray::number(reply.size() - bodyAt + kStale.size() + (empty ? 0 : 1));
    stale += QByteArrayView(reply).sliced(lengthEnd, bodyAt - lengthEnd);
    stale += '{';
    stale += kStale;
    if (!empty)
        stale += ',';
    stale += body;
    m_staleOf = published;
    m_staleReply = std::make_shared<const SharedMessage>(std::move(stale));
    return m_staleReply;
}

}  // namespace corvallet
