#include "platform/net/HttpRequestReader.h"

#include "platform/net/ByteStreamServer.h"
#include "platform/net/HttpRequest.h"

namespace corvallet {

namespace {

// The request line's protocol and the Connection field's options decide
// whether the connection may carry another request after this one.
bool asksToPersist(QByteArrayView head)
{
    const qsizetype lineEnd = head.indexOf(QByteArrayView("\r\n"));
    const QByteArrayView line = lineEnd < 0 ? head : head.first(lineEnd);
    const qsizetype space = line.lastIndexOf(' ');
    if (space < 0)
        return false;
    // A reply to HEAD has no body after its Content-Length: only a route
    // that knows it could keep such a connection in step.
    if (line.startsWith("HEAD "))
        return false;
    const QByteArrayView version = line.sliced(space + 1);
    const bool http11 = version == "HTTP/1.1";
    if (!http11 && version != "HTTP/1.0")
        return false;
    const auto named = [](QByteArrayView text, QByteArrayView lowerCase) {
        return text.size() == lowerCase.size() && qstrnicmp(text.data(), text.size(), lowerCase.data(), lowerCase.size()) == 0;
    };
    bool close = false;
    bool keepAlive = false;
    qsizetype at = head.indexOf('\n');
    while (at >= 0) {
        const qsizetype from = at + 1;
        at = head.indexOf('\n', from);
        const QByteArrayView field = head.sliced(from, (at < 0 ? head.size() : at) - from).trimmed();
        const qsizetype colon = field.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArrayView name = field.first(colon).trimmed();
        // A body framed otherwise than by Content-Length cannot be told from
        // the next request.
        if (named(name, "transfer-encoding"))
            return false;
        if (!named(name, "connection"))
            continue;
        QByteArrayView options = field.sliced(colon + 1);
        while (true) {
            const qsizetype comma = options.indexOf(',');
            const QByteArrayView token = (comma < 0 ? options : options.first(comma)).trimmed();
            close = close || named(token, "close");
            keepAlive = keepAlive || named(token, "keep-alive");
            if (comma < 0)
                break;
            options = options.sliced(comma + 1);
        }
    }
    if (close)
        return false;
    return http11 || keepAlive;
}

// The reply of a persistent connection: http::reply's head says
// "Connection: close"; here it says "Connection: keep-alive" instead. None for
// anything else (its end cannot be told by the peer, or it is no reply).
std::optional<ByteStreamConnection::ReplyEdit> keepAliveEdit(const QByteArray& message)
{
    if (!message.startsWith("HTTP/1.1 "))
        return std::nullopt;
    const QByteArrayView start(message.constData(), std::min<qsizetype>(message.size(), 65536));
    const qsizetype headEnd = start.indexOf(QByteArrayView("\r\n\r\n"));
    if (headEnd < 0)
        return std::nullopt;
    const QByteArrayView head = start.first(headEnd + 2);
    static constexpr QByteArrayView kClose("\r\nConnection: close\r\n");
    const qsizetype at = head.indexOf(kClose);
    if (at < 0 || head.indexOf(QByteArrayView("\r\nContent-Length: ")) < 0)
        return std::nullopt;
    ByteStreamConnection::ReplyEdit edit;
    edit.prefix = message.left(at) + QByteArrayLiteral("\r\nConnection: keep-alive");
    edit.skip = std::size_t(at + kClose.size() - 2);
    return edit;
}

// The same, once for a reply many connections are sent (the same bytes, held
// elsewhere too): the edit of the last such reply is kept for the next.
std::optional<ByteStreamConnection::ReplyEdit> keepAliveReply(const QByteArray& message)
{
    struct Last {
        QByteArray message;
        std::optional<ByteStreamConnection::ReplyEdit> edit;
    };
    thread_local Last last;
    // Held here, the kept bytes cannot change: the same place is the same
    // bytes.
    if (!last.message.isEmpty() && last.message.isSharedWith(message))
        return last.edit;
    auto edit = keepAliveEdit(message);
    // Only bytes of their own (a capacity) that others hold too.
    if (!message.isDetached() && message.capacity() > 0)
        last = {message, edit};
    return edit;
}

struct HttpReadState : std::enable_shared_from_this<HttpReadState> {
    std::shared_ptr<ByteStreamConnection> connection;
    // Shared by every request of the connection.
    std::shared_ptr<const HttpReadLimits> limits;
    HttpReadHandler handler;
    QByteArray buffer;
    std::chrono::steady_clock::time_point startedAt;
    // The head had to come within this shorter deadline (a crowded host's,
    // or a host's that has not spoken yet).
    std::optional<std::chrono::milliseconds> headDeadline;
    // Waiting for the first byte of a request after an earlier one.
    bool idle = false;
    // This request went to the handler.
    bool finished = false;
    // The bytes after a request answered on a persistent connection, the
    // start of the next.
    QByteArray leftover;
    // Requests answered on this connection before this one.
    std::size_t served = 0;
    // Known once the head is in.
    qsizetype bodyAt = -1;
    qint64 declared = 0;
    std::size_t bodyLimit = 32768;

    static void begin(const std::shared_ptr<ByteStreamConnection>& connection,
                      std::shared_ptr<const HttpReadLimits> limits, HttpReadHandler handler)
    {
        auto state = std::make_shared<HttpReadState>();
        state->connection = connection;
        state->limits = std::move(limits);
        state->handler = std::move(handler);
        state->start();
    }

    // The next request on the same connection, from the bytes after the
    // last one.
    void again(QByteArray leftover)
    {
        buffer = std::move(leftover);
        ++served;
        headDeadline.reset();
        idle = false;
        bodyAt = -1;
        declared = 0;
        finished = false;
        start();
    }

    void start()
    {
        bodyLimit = limits->headerLimit;
        // A host crowding the server, or one that has not yet sent a whole
        // head, must send its head sooner.
        if (connection->hostConnectionCount() > limits->hostShare)
            headDeadline = limits->crowdedHeaderDeadline;
        else if (limits->firstHeadDeadline && !connection->hostHasSpoken())
            headDeadline = *limits->firstHeadDeadline;
        if (headDeadline && *headDeadline >= limits->deadline)
            headDeadline.reset();
        if (served > 0 && buffer.isEmpty()) {
            idle = true;
            connection->setIdle(true);
            auto wait = limits->keepAliveIdle;
            if (headDeadline)
                wait = std::min(wait, *headDeadline);
            connection->setDeadline(wait);
            next(shared_from_this());
            return;
        }
        connection->setAwaitingHead(true);
        startClock();
        advance();
    }

    // The request's own deadline, from now.
    void startClock()
    {
        startedAt = std::chrono::steady_clock::now();
        connection->setDeadline(headDeadline.value_or(limits->deadline));
    }

    static void next(const std::shared_ptr<HttpReadState>& state)
    {
        state->connection->read(http::kReadChunk, [state](const QByteArray& bytes) {
            if (bytes.isEmpty()) {
                state->finish(HttpReadOutcome::dropped);
                return;
            }
            if (state->idle) {
                state->idle = false;
                state->connection->setIdle(false);
                state->connection->setAwaitingHead(true);
                state->startClock();
            }
            state->buffer += bytes;
            state->advance();
        });
    }

    // What the buffer holds so far: the head's end, the body, or more to read.
    void advance()
    {
        if (bodyAt < 0) {
            const qsizetype end = http::headerEnd(buffer);
            if (end < 0) {
                if (std::size_t(buffer.size()) >= limits->headerLimit) {
                    connection->cancel();
                    finish(HttpReadOutcome::dropped);
                    return;
                }
                next(shared_from_this());
                return;
            }
            headIn(end);
            return;
        }
        bodyArrived();
    }

    // The head ends at `end`: the route's bounds, then its head check.
    void headIn(qsizetype end)
    {
        connection->markHeadIn();
        bodyAt = end + 4;
        // Read here only, while the buffer stays as it is.
        const QByteArray head = QByteArray::fromRawData(buffer.constData(), end);
        declared = http::contentLength(head);
        // Without a body to come no bound of the route applies.
        const auto line = declared > 0 ? http::requestLine(head) : std::nullopt;
        if (line) {
            if (limits->bodyLimit)
                bodyLimit = limits->bodyLimit(line->first, line->second);
            if (limits->refuseAbove && declared > 0
                && std::size_t(declared) > limits->refuseAbove(line->first, line->second)) {
                finish(HttpReadOutcome::tooLarge);
                return;
            }
        }
        if (!limits->checkHead || bodyComplete()) {
            readBody(line, false);
            return;
        }
        // A head that does not parse would not be answered anyway.
        const auto request = http::parseRequest(head);
        if (!request) {
            finish(HttpReadOutcome::dropped);
            return;
        }
        // Until its check finds it a session's, the wait for its body is
        // anyone's.
        connection->setAwaitingBody(true);
        auto self = shared_from_this();
        limits->checkHead(connection, *request, [self, line](HttpHeadVerdict verdict) {
            self->connection->runOnQueue([self, line, verdict] {
                switch (verdict.kind) {
                case HttpHeadVerdict::Kind::readBody:
                    self->readBody(line, verdict.session);
                    return;
                case HttpHeadVerdict::Kind::answered:
                    self->finish(HttpReadOutcome::answered);
                    return;
                case HttpHeadVerdict::Kind::drop:
                    self->finish(HttpReadOutcome::dropped);
                    return;
                }
            });
        });
    }

    // `session`: the head check found the request a session's.
    void readBody(const std::optional<std::pair<QString, QString>>& line, bool session)
    {
        if (finished || !handler || !connection->isOpen()) {
            finish(HttpReadOutcome::dropped);
            return;
        }
        if (bodyComplete()) {
            finish(HttpReadOutcome::complete);
            return;
        }
        // A body nobody vouched for waits as a head does: a host holding
        // more than its share gives such a wait up first.
        connection->setAwaitingBody(!session);
        std::optional<std::chrono::milliseconds> more;
        if (line && limits->bodyDeadline)
            more = limits->bodyDeadline(line->first, line->second);
        if (!more && headDeadline) {
            // The head came in time; the rest keeps the ordinary deadline.
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                                     - startedAt);
            more = std::max(limits->deadline - spent, std::chrono::milliseconds(0));
        }
        if (more)
            connection->setDeadline(*more);
        next(shared_from_this());
    }

    bool bodyComplete() const
    {
        const qint64 arrived = buffer.size() - bodyAt;
        return arrived >= declared || std::size_t(buffer.size()) >= bodyLimit;
    }

    void bodyArrived()
    {
        if (bodyComplete()) {
            finish(HttpReadOutcome::complete);
            return;
        }
        next(shared_from_this());
    }

    // Hands the request (or what came of it) to the handler, once. The
    // handler stays (the same for every request of the connection): the
    // next request may begin, and end, before it returns (a reply written at
    // once), so nothing here touches the state after the call.
    void finish(HttpReadOutcome outcome)
    {
        if (finished)
            return;
        finished = true;
        connection->clearDeadline();
        connection->setAwaitingBody(false);
        const auto self = shared_from_this();
        if (outcome != HttpReadOutcome::complete) {
            handler(outcome, buffer);
            return;
        }
        // A whole request: the bytes after it belong to the next one.
        const bool whole = declared >= 0 && qint64(buffer.size()) - bodyAt >= declared;
        if (!whole) {
            handler(outcome, buffer);
            return;
        }
        const qsizetype end = bodyAt + qsizetype(declared);
        QByteArray request = buffer.left(end);
        QByteArray rest = buffer.mid(end);
        buffer.clear();
        if (served + 1 < limits->maxRequestsPerConnection && asksToPersist(QByteArrayView(request).first(bodyAt - 2))) {
            ByteStreamConnection::ReplyTurn turn;
            turn.finish = keepAliveReply;
            leftover = std::move(rest);
            turn.next = [self] { self->again(std::move(self->leftover)); };
            connection->armReplyTurn(std::move(turn));
        }
        handler(outcome, request);
    }
};
}  // namespace

void readHttpRequest(const std::shared_ptr<ByteStreamConnection>& connection, HttpReadLimits limits,
                     HttpReadHandler handler)
{
    HttpReadState::begin(connection, std::make_shared<const HttpReadLimits>(std::move(limits)), std::move(handler));
}

}  // namespace corvallet
