#include "platform/net/HttpRequestReader.h"

#include "platform/net/ByteStreamServer.h"
#include "platform/net/HttpRequest.h"

namespace corvallet {

namespace {
struct HttpReadState : std::enable_shared_from_this<HttpReadState> {
    std::shared_ptr<ByteStreamConnection> connection;
    HttpReadLimits limits;
    HttpReadHandler handler;
    QByteArray buffer;
    std::chrono::steady_clock::time_point startedAt;
    // The head had to come within the crowded host's shorter deadline.
    bool crowded = false;
    // Known once the head is in.
    qsizetype bodyAt = -1;
    qint64 declared = 0;
    std::size_t bodyLimit = 32768;

    static void next(const std::shared_ptr<HttpReadState>& state)
    {
        state->connection->read(http::kReadChunk, [state](const QByteArray& bytes) {
            if (bytes.isEmpty()) {
                state->finish(HttpReadOutcome::dropped);
                return;
            }
            state->buffer += bytes;
            if (state->bodyAt < 0) {
                const qsizetype end = http::headerEnd(state->buffer);
                if (end < 0) {
                    if (std::size_t(state->buffer.size()) >= state->limits.headerLimit) {
                        state->connection->cancel();
                        state->finish(HttpReadOutcome::dropped);
                        return;
                    }
                    next(state);
                    return;
                }
                state->headIn(end);
                return;
            }
            state->bodyArrived();
        });
    }

    // The head ends at `end`: the route's bounds, then its head check.
    void headIn(qsizetype end)
    {
        bodyAt = end + 4;
        const QByteArray head = buffer.left(end);
        declared = http::contentLength(head);
        const auto line = http::requestLine(head);
        if (line) {
            if (limits.bodyLimit)
                bodyLimit = limits.bodyLimit(line->first, line->second);
            if (limits.refuseAbove && declared > 0
                && std::size_t(declared) > limits.refuseAbove(line->first, line->second)) {
                finish(HttpReadOutcome::tooLarge);
                return;
            }
        }
        if (!limits.checkHead || bodyComplete()) {
            readBody(line);
            return;
        }
        // A head that does not parse would not be answered anyway.
        const auto request = http::parseRequest(head);
        if (!request) {
            finish(HttpReadOutcome::dropped);
            return;
        }
        auto self = shared_from_this();
        limits.checkHead(connection, *request, [self, line](HttpHeadVerdict verdict) {
            self->connection->runOnQueue([self, line, verdict] {
                switch (verdict.kind) {
                case HttpHeadVerdict::Kind::readBody:
                    self->readBody(line);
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

    void readBody(const std::optional<std::pair<QString, QString>>& line)
    {
        if (!handler || !connection->isOpen()) {
            finish(HttpReadOutcome::dropped);
            return;
        }
        if (bodyComplete()) {
            finish(HttpReadOutcome::complete);
            return;
        }
        std::optional<std::chrono::milliseconds> more;
        if (line && limits.bodyDeadline)
            more = limits.bodyDeadline(line->first, line->second);
        if (!more && crowded) {
            // The head came in time; the rest keeps the ordinary deadline.
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                                     - startedAt);
            more = std::max(limits.deadline - spent, std::chrono::milliseconds(0));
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

    void finish(HttpReadOutcome outcome)
    {
        if (!handler)
            return;
        connection->clearDeadline();
        auto done = std::move(handler);
        handler = nullptr;
        done(outcome, buffer);
    }
};
}  // namespace

void readHttpRequest(const std::shared_ptr<ByteStreamConnection>& connection, HttpReadLimits limits,
                     HttpReadHandler handler)
{
    auto state = std::make_shared<HttpReadState>();
    state->connection = connection;
    state->limits = std::move(limits);
    state->handler = std::move(handler);
    state->bodyLimit = state->limits.headerLimit;
    state->startedAt = std::chrono::steady_clock::now();
    auto deadline = state->limits.deadline;
    if (connection->hostConnectionCount() > state->limits.hostShare
        && state->limits.crowdedHeaderDeadline < deadline) {
        deadline = state->limits.crowdedHeaderDeadline;
        state->crowded = true;
    }
    connection->setDeadline(deadline);
    HttpReadState::next(state);
}

}  // namespace corvallet
