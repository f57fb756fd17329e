// The request reader of the local web servers over a real connection on
// 127.0.0.1: the input is sent in pieces (cut at "FUZZ"), then the client
// stops sending; the reader's bounds, head check and body handling decide.
// A small header limit and body bounds keep every path within reach of
// short inputs.
#include "FuzzSupport.h"

#include "foundation/SerialQueue.h"
#include "platform/net/ByteStreamServer.h"
#include "platform/net/HttpReply.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpRequestReader.h"

#include <QThread>

#include <future>

using namespace corvallet;

namespace {

struct ReaderFixture {
    SerialQueue queue{QStringLiteral("corvallet.fuzz.http")};
    ByteStreamServer server{queue};
    quint16 port = 0;

    ReaderFixture()
    {
        HttpReadLimits limits;
        limits.headerLimit = 1024;
        limits.deadline = std::chrono::milliseconds(2000);
        limits.bodyLimit = [](const QString&, const QString& path) -> std::size_t {
            return path.startsWith(QLatin1String("/upload")) ? 4096 : 512;
        };
        limits.refuseAbove = [](const QString&, const QString& path) -> std::size_t {
            return path.startsWith(QLatin1String("/upload")) ? 8192 : 1024;
        };
        limits.bodyDeadline = [](const QString& method, const QString&) -> std::optional<std::chrono::milliseconds> {
            if (method == QLatin1String("PUT"))
                return std::chrono::milliseconds(1000);
            return std::nullopt;
        };
        // Heads of POST requests are looked at before their body: a path
        // under /deny is answered at once, /drop closed, the rest read on.
        limits.checkHead = [](const std::shared_ptr<ByteStreamConnection>& connection, const HttpRequest& head,
                              std::function<void(HttpHeadVerdict)> decide) {
            HttpHeadVerdict verdict;
            if (head.path.startsWith(QLatin1String("/deny"))) {
                connection->writeAndClose(http::textReply(403, {}));
                verdict.kind = HttpHeadVerdict::Kind::answered;
            } else if (head.path.startsWith(QLatin1String("/drop"))) {
                verdict.kind = HttpHeadVerdict::Kind::drop;
            }
            decide(verdict);
        };
        std::promise<quint16> bound;
        ByteStreamServer::Options options;
        options.host = QStringLiteral("127.0.0.1");
        server.start(
            options,
            [limits](const std::shared_ptr<ByteStreamConnection>& connection) {
                readHttpRequest(connection, limits, [connection](HttpReadOutcome outcome, const QByteArray& buffer) {
                    if (outcome == HttpReadOutcome::tooLarge) {
                        connection->writeAndClose(http::textReply(413, {}));
                        return;
                    }
                    if (outcome != HttpReadOutcome::complete) {
                        connection->cancel();
                        return;
                    }
                    const auto request = http::parseRequest(buffer);
                    connection->writeAndClose(http::textReply(request ? 200 : 400, {}));
                });
            },
            [&bound](const ByteStreamServer::ListenerState& state) { bound.set_value(state.ready ? state.port : 0); });
        port = bound.get_future().get();
        if (port == 0)
            std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ReaderFixture* fixture = new ReaderFixture;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), fixture->port);
    if (!socket.waitForConnected(5000))
        return 0;
    const QList<QByteArray> parts = fuzzsupport::pieces(fuzzsupport::bytesOf(data, size));
    for (const QByteArray& part : parts) {
        if (socket.write(part) < 0)
            break;
        socket.waitForBytesWritten(1000);
        if (parts.size() > 1)
            QThread::usleep(200);
    }
    if (socket.state() == QAbstractSocket::ConnectedState)
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    // Everything the server answers until it closes.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        socket.readAll();
    return 0;
}
