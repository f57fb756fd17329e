// The show-audio relay: a one-way WebSocket per screen carrying the show's
// sound as mono 16-bit samples. What a screen sends is read and dropped,
// except that a ping is answered with a pong and a close with a close.

#include "stagedisplay/CorvalletLiveServer.h"

#include "foundation/MainThread.h"
#include "log/AppLogManager.h"
#include "platform/net/ByteStreamServer.h"
#include "platform/net/HttpRequest.h"

#include <QCryptographicHash>
#include <QPointer>

#include <cmath>

namespace corvallet {

namespace {

// Unsent relay bytes one screen may have: about two seconds of 48 kHz mono.
// A screen on a stalled link is dropped instead of holding memory.
constexpr std::size_t kRelayQueueLimit = 256 * 1024;
// What a screen may send in one frame we look at (a ping, a close).
constexpr qsizetype kRelayInboundLimit = 4096;

void relayAppendLE(QByteArray& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

QByteArray relayControlFrame(quint8 opcode, const QByteArray& payload)
{
    QByteArray frame;
    frame.append(char(0x80 | opcode));
    frame.append(char(payload.size()));
    frame.append(payload);
    return frame;
}

}  // namespace

std::optional<QByteArray> CorvalletLiveServer::audioPayload(const QList<QList<float>>& channels, double sampleRate)
{
    if (!std::isfinite(sampleRate) || sampleRate < 0 || sampleRate > 4294967295.0)
        return std::nullopt;
    if (channels.isEmpty() || channels.first().isEmpty())
        return std::nullopt;
    const qsizetype n = channels.first().size();
    const double scale = 1.0 / double(channels.size());
    QByteArray payload;
    payload.reserve(4 + 2 * n);
    relayAppendLE(payload, std::uint32_t(sampleRate), 4);
    for (qsizetype i = 0; i < n; ++i) {
        double mix = 0;
        for (const QList<float>& channel : channels) {
            if (i < channel.size())
                mix += channel[i];
        }
        double v = mix * scale;
        // A sample that is not a number is silence, never full scale.
        if (std::isnan(v))
            v = 0;
        const double clipped = v < 1 ? std::max(v, -1.0) * 32767.0 : 32767.0;
        relayAppendLE(payload, std::uint16_t(std::int16_t(clipped)), 2);
    }
    return payload;
}

QByteArray CorvalletLiveServer::webSocketBinaryFrame(const QByteArray& payload)
{
    QByteArray frame;
    frame.append(char(0x82));
    const std::uint64_t length = std::uint64_t(payload.size());
    if (length < 126) {
        frame.append(char(length));
    } else if (length <= 0xffff) {
        frame.append(char(126));
        frame.append(char(length >> 8));
        frame.append(char(length & 0xff));
    } else {
        frame.append(char(127));
        for (int i = 7; i >= 0; --i)
            frame.append(char((length >> (8 * i)) & 0xff));
    }
    frame.append(payload);
    return frame;
}

int CorvalletLiveServer::audioClientCount() const
{
    std::lock_guard lock(m_audioMutex);
    return int(m_audioClients.size());
}

void CorvalletLiveServer::feedShowAudio(const QList<QList<float>>& channels, double sampleRate)
{
    if (!m_hasAudioClients.load())
        return;
    const auto payload = audioPayload(channels, sampleRate);
    if (!payload)
        return;
    const QByteArray frame = webSocketBinaryFrame(*payload);
    QList<Connection> clients;
    {
        std::lock_guard lock(m_audioMutex);
        clients = m_audioClients;
    }
    for (const Connection& connection : clients)
        connection->write(frame);
}

void CorvalletLiveServer::acceptAudioSocket(const Connection& connection, const HttpRequest& request,
                                            ByteStreamConnection::StreamClaim claim)
{
    const QString key = request.header(QStringLiteral("sec-websocket-key"));
    if (request.header(QStringLiteral("upgrade")).toLower() != QLatin1String("websocket") || key.isEmpty()) {
        sendText(connection, 400, QByteArrayLiteral("Expected WebSocket"));
        return;
    }
    // A stream like the events (see openMJPEGStream).
    if (!connection->claimStreamSlot(claim)) {
        connection->writeAndClose(fullReply());
        return;
    }
    const QByteArray accept =
        QCryptographicHash::hash(key.toUtf8() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
            .toBase64();
    connection->setQueueLimit(kRelayQueueLimit);
    connection->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: "
                      + accept + "\r\n\r\n");
    {
        std::lock_guard lock(m_audioMutex);
        m_audioClients.append(connection);
        m_hasAudioClients = true;
    }
    if (m_options.log)
        m_options.log->info(QStringLiteral("stagedisplay"), QStringLiteral("A screen opened the show-audio relay"));
    watchAudioClient(connection, std::make_shared<QByteArray>());
}

void CorvalletLiveServer::watchAudioClient(const Connection& connection, std::shared_ptr<QByteArray> pending)
{
    QPointer<CorvalletLiveServer> self(this);
    std::weak_ptr<ByteStreamConnection> weak = connection;
    // On the queue; the handler holds the connection only weakly.
    connection->read(4096, [self, weak, pending](const QByteArray& bytes) {
        const Connection c = weak.lock();
        if (!c)
            return;
        if (bytes.isEmpty()) {
            c->cancel();
            runOnMain([self, c] {
                if (self)
                    self->removeAudioClient(c);
            });
            return;
        }
        pending->append(bytes);
        // Client frames are masked; only control frames are looked at.
        while (pending->size() >= 2) {
            const quint8 b0 = quint8(pending->at(0));
            const quint8 b1 = quint8(pending->at(1));
            const quint8 opcode = b0 & 0x0f;
            qsizetype length = b1 & 0x7f;
            qsizetype at = 2;
            if (length == 126) {
                if (pending->size() < 4)
                    break;
                length = (qsizetype(quint8(pending->at(2))) << 8) | quint8(pending->at(3));
                at = 4;
            } else if (length == 127) {
                // Nothing a screen needs to send is this long.
                c->cancel();
                return;
            }
            const bool masked = b1 & 0x80;
            const qsizetype total = at + (masked ? 4 : 0) + length;
            if (total > kRelayInboundLimit) {
                c->cancel();
                return;
            }
            if (pending->size() < total)
                break;
            QByteArray payload = pending->mid(at + (masked ? 4 : 0), length);
            if (masked) {
                const QByteArray mask = pending->mid(at, 4);
                for (qsizetype i = 0; i < payload.size(); ++i)
                    payload[i] = char(payload[i] ^ mask[i % 4]);
            }
            pending->remove(0, total);
            if (opcode == 0x9 && payload.size() <= 125) {
                c->write(relayControlFrame(0xA, payload));
            } else if (opcode == 0x8) {
                // Echo the status code, then close once it is out.
                c->writeAndClose(relayControlFrame(0x8, payload.left(2)));
                runOnMain([self, c] {
                    if (self)
                        self->removeAudioClient(c);
                });
                return;
            }
        }
        runOnMain([self, c, pending] {
            if (self)
                self->watchAudioClient(c, pending);
        });
    });
}

void CorvalletLiveServer::removeAudioClient(const Connection& connection)
{
    {
        std::lock_guard lock(m_audioMutex);
        m_audioClients.removeAll(connection);
        m_hasAudioClients = !m_audioClients.isEmpty();
    }
}

}  // namespace corvallet
