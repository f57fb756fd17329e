#include "platform/net/HttpRequestReader.h"

#include "platform/net/ByteStreamServer.h"
#include "platform/net/HttpRequest.h"

namespace corvallet {

namespace {
struct HttpReadState {
    std::shared_ptr<ByteStreamConnection> connection;
    HttpReadLimits limits;
    HttpReadHandler handler;
    QByteArray buffer;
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
                state->bodyAt = end + 4;
                const QByteArray head = state->buffer.left(end);
                state->declared = http::contentLength(head);
                if (const auto line = http::requestLine(head)) {
                    if (state->limits.bodyDeadline)
                        if (const auto more = state->limits.bodyDeadline(line->first, line->second))
                            state->connection->setDeadline(*more);
                    if (state->limits.bodyLimit)
                        state->bodyLimit = state->limits.bodyLimit(line->first, line->second);
                    if (state->limits.refuseAbove && state->declared > 0
                        && std::size_t(state->declared) > state->limits.refuseAbove(line->first, line->second)) {
                        state->finish(HttpReadOutcome::tooLarge);
                        return;
                    }
                }
            }
            const qint64 arrived = state->buffer.size() - state->bodyAt;
            if (arrived >= state->declared || std::size_t(state->buffer.size()) >= state->bodyLimit) {
                state->finish(HttpReadOutcome::complete);
                return;
            }
            next(state);
        });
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
    connection->setDeadline(state->limits.deadline);
    HttpReadState::next(state);
}

}  // namespace corvallet
