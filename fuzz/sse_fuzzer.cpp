// The crew client's event-stream reader over a real connection on
// 127.0.0.1: a host answers 200 text/event-stream with the input as the
// stream (its pieces, cut at "FUZZ", written one by one) and closes; the
// client reads it until the connection ends. A line cap of 4 KiB brings the
// long-line path within reach. The host's state document reader also reads
// the whole input as one data line's JSON.
#include "FuzzSupport.h"

#include "shared-client/ServerState.h"
#include "shared-client/net/SSEClient.h"

#include <QHostAddress>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

using namespace CorvalletKit;

namespace {

struct StreamHost {
    QTcpServer server;
    QList<QByteArray> stream;

    StreamHost()
    {
        if (!server.listen(QHostAddress::LocalHost, 0))
            std::abort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                auto head = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                    if (head->contains("\r\n\r\n"))
                        return;
                    *head += socket->readAll();
                    if (!head->contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                                  "Connection: close\r\n\r\n");
                    for (const QByteArray& piece : stream) {
                        socket->write(piece);
                        socket->flush();
                    }
                    socket->disconnectFromHost();
                });
            }
        });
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
    static StreamHost* host = new StreamHost;
    const QByteArray input = fuzzsupport::bytesOf(data, size);
    (void)ServerState::fromJsonBytes(input, 64 * 1024);

    host->stream = fuzzsupport::pieces(input);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/events").arg(host->server.serverPort())));
    SSEClient* client = SSEClient::fixed(request);
    client->setLineLimit(4096);
    // One attempt: done when the client waits to try again (the stream
    // ended, or the host's answer was refused).
    client->setBackoffUnit(std::chrono::milliseconds(60000));
    int states = 0;
    QObject::connect(client, &SSEClient::stateReceived, client, [&states](const ServerState&) { ++states; });
    client->start();
    fuzzsupport::spinUntil([client] { return !client->waits().isEmpty(); }, 10000);
    client->stop();
    delete client;
    return 0;
}
