#pragma once

// Peers for the mesh tests that speak the link's protocol by hand: a station
// that links (RawPeer), one that listens as an advertised stranger would
// (StrangerListener), a TCP relay that can hold and reset its connections,
// and the brute force a stranger would run over every PIN with what it got.

#include "shared-client/mesh/MeshFrame.h"
#include "shared-client/mesh/MeshIdentity.h"
#include "shared-client/mesh/MeshPinExchange.h"
#include "shared-client/mesh/MeshTlsLink.h"
#include "shared-client/mesh/MeshTlsServer.h"
#include "shared-client/mesh/MeshWireReader.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <memory>
#include <utility>

namespace CorvalletKit::test {

// A fixed scalar, so that the brute force can run the exchange again under
// every PIN (the draft's test value for yb).
inline QByteArray strangerScalar()
{
    return QByteArray::fromHex("0e6566d32d80a5a1135f99c27f2d637aa24da23027c3fa76b9d1cfd9742fdc00");
}

inline QByteArray helloBytes(const QJsonObject& payload)
{
    QJsonObject versioned = payload;
    versioned.insert(QStringLiteral("v"), 2);
    return MeshWireReader::wrap(MeshFrame::encode(MeshFrame::helloFrame(versioned)).value(), MeshFrame::maxBytes);
}

inline QByteArray hexOf(const QJsonObject& object, const char* key)
{
    return QByteArray::fromHex(object.value(QLatin1String(key)).toString().toLatin1());
}

// What one side of a link got, for the brute force.
struct Heard {
    QList<QJsonObject> hellos;  // the payloads of every hello received
    QByteArray sid, ci;         // of its own run
    MeshPinExchange::Role role = MeshPinExchange::Role::initiator;
    QByteArray ownCertificate, peerCertificate;  // digests
};

// The PINs among all 10,000 that what a peer got confirms: an old hello's
// proof (HMAC under the PIN of both certificates' digests), or a tag that the
// exchange run again under that PIN, with the peer's own scalar, reproduces.
inline QStringList pinsThatFit(const Heard& heard)
{
    QStringList fits;
    for (int n = 0; n < 10000; ++n) {
        const QString pin = QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
        bool fit = false;
        for (const QJsonObject& hello : heard.hellos) {
            const QByteArray proof = hexOf(hello, "proof");
            if (!proof.isEmpty()) {
                const QByteArray message = QByteArrayLiteral("corvallet crew station\n") + heard.peerCertificate.toHex()
                                           + QByteArrayLiteral("\n") + heard.ownCertificate.toHex();
                fit = fit || proof == QMessageAuthenticationCode::hash(message, pin.toUtf8(), QCryptographicHash::Sha256);
            }
            const QByteArray message = hexOf(hello, "msg");
            const QByteArray tag = hexOf(hello, "tag");
            if (!heard.sid.isEmpty() && !message.isEmpty() && !tag.isEmpty()) {
                MeshPinExchange again(heard.role, pin, heard.ci, heard.sid, strangerScalar(), QByteArrayLiteral("x"));
                fit = fit || (again.takePeerMessage(message) && again.peerTagMatches(tag));
            }
            if (!tag.isEmpty() && message.isEmpty() && !heard.sid.isEmpty()) {
                // A confirming tag alone (the initiator's): checked against the last answer.
                for (const QJsonObject& earlier : heard.hellos) {
                    const QByteArray peerMessage = hexOf(earlier, "msg");
                    if (peerMessage.isEmpty())
                        continue;
                    MeshPinExchange again(heard.role, pin, heard.ci, heard.sid, strangerScalar(), QByteArrayLiteral("x"));
                    fit = fit || (again.takePeerMessage(peerMessage) && again.peerTagMatches(tag));
                }
            }
        }
        if (fit)
            fits << pin;
    }
    return fits;
}

// A station's side of a link made by hand: TLS, then the exchange with `pin`.
// `insist`: it sends its tag even when the station's did not prove its PIN.
// `hold`: it keeps the link open after the station's answer and says nothing
// more (its try taken meanwhile).
class RawPeer : public QObject {
public:
    RawPeer(quint16 port, const QString& pin, bool insist = false, bool hold = false)
        : m_pin(pin), m_insist(insist), m_hold(hold)
    {
        m_identity = MeshIdentity::generate();
        link = MeshTlsLink::connectTo(MeshTlsLink::makeContext(*m_identity), QStringLiteral("127.0.0.1"), port, this);
        connect(link, &MeshTlsLink::encrypted, this, [this] {
            heard.role = MeshPinExchange::Role::initiator;
            heard.ownCertificate = link->ownCertificateDigest();
            heard.peerCertificate = link->peerCertificateDigest();
            heard.ci = MeshPinExchange::channelIdentifier(
                link->exportKeyingMaterial(MeshPinExchange::exporterLabel, MeshPinExchange::exporterBytes),
                heard.ownCertificate, heard.peerCertificate);
            m_exchange = std::make_unique<MeshPinExchange>(MeshPinExchange::Role::initiator, m_pin, heard.ci, QByteArray(),
                                                           strangerScalar(), QByteArrayLiteral("x"));
            heard.sid = m_exchange->sid();
            link->write(helloBytes({{QStringLiteral("sid"), QString::fromLatin1(heard.sid.toHex())},
                                    {QStringLiteral("msg"), QString::fromLatin1(m_exchange->ownMessage().toHex())}}));
        });
        connect(link, &MeshTlsLink::readyRead, this, [this] {
            for (const QByteArray& frame : m_reader.feed(link->readAll())) {
                received << frame;
                const auto decoded = MeshFrame::decode(frame);
                if (!decoded || decoded->type != MeshFrame::Type::hello || introduced)
                    continue;
                heard.hellos << decoded->object;
                if (m_hold)
                    continue;
                const bool right = m_exchange->takePeerMessage(hexOf(decoded->object, "msg"))
                                   && m_exchange->peerTagMatches(hexOf(decoded->object, "tag"));
                if (right || m_insist)
                    link->write(helloBytes({{QStringLiteral("tag"), QString::fromLatin1(m_exchange->ownTag().toHex())}}));
                introduced = right;
                if (!right && !m_insist)
                    link->abort(), closed = true;
            }
        });
        connect(link, &MeshTlsLink::closed, this, [this] { closed = true; });
    }
    void write(const QByteArray& bytes) { link->write(bytes); }

    MeshTlsLink* link = nullptr;
    bool introduced = false;
    bool closed = false;
    QList<QByteArray> received;
    Heard heard;

private:
    QString m_pin;
    bool m_insist;
    bool m_hold;
    std::optional<MeshIdentity> m_identity;
    std::unique_ptr<MeshPinExchange> m_exchange;
    MeshWireReader m_reader{MeshFrame::maxBytes};
};

// A host that advertises a station's name (any number of them, all at its
// one port) and waits for the station to link to it: it answers each link as
// a station that guesses `guess`, `hold` after the station's share came (or,
// while `holding`, once release() is called), and keeps what it got.
class StrangerListener : public QObject {
public:
    explicit StrangerListener(const QString& guess, const QHostAddress& address = QHostAddress::LocalHost,
                              std::chrono::milliseconds hold = {})
        : m_guess(guess), m_hold(hold)
    {
        m_identity = MeshIdentity::generate();
        m_context = MeshTlsLink::makeContext(*m_identity);
        m_server.onIncoming = [this](qintptr descriptor) {
            MeshTlsLink* link = MeshTlsLink::accepted(m_context, descriptor, this);
            if (!link)
                return;
            ++links;
            auto reader = std::make_shared<MeshWireReader>(MeshFrame::maxBytes);
            auto exchange = std::make_shared<std::unique_ptr<MeshPinExchange>>();
            connect(link, &MeshTlsLink::readyRead, this, [this, link, reader, exchange] {
                for (const QByteArray& frame : reader->feed(link->readAll())) {
                    const auto decoded = MeshFrame::decode(frame);
                    if (!decoded || decoded->type != MeshFrame::Type::hello)
                        continue;
                    heard.hellos << decoded->object;
                    const QByteArray sid = hexOf(decoded->object, "sid");
                    if (sid.isEmpty() || *exchange)
                        continue;
                    ++tries;
                    heard.role = MeshPinExchange::Role::responder;
                    heard.sid = sid;
                    heard.ownCertificate = link->ownCertificateDigest();
                    heard.peerCertificate = link->peerCertificateDigest();
                    heard.ci = MeshPinExchange::channelIdentifier(
                        link->exportKeyingMaterial(MeshPinExchange::exporterLabel, MeshPinExchange::exporterBytes),
                        heard.peerCertificate, heard.ownCertificate);
                    *exchange = std::make_unique<MeshPinExchange>(MeshPinExchange::Role::responder, m_guess, heard.ci, sid,
                                                                  strangerScalar(), QByteArrayLiteral("x"));
                    if (!(*exchange)->takePeerMessage(hexOf(decoded->object, "msg")))
                        continue;
                    const QByteArray answer =
                        helloBytes({{QStringLiteral("msg"), QString::fromLatin1((*exchange)->ownMessage().toHex())},
                                    {QStringLiteral("tag"), QString::fromLatin1((*exchange)->ownTag().toHex())}});
                    QPointer<MeshTlsLink> held(link);
                    if (holding) {
                        m_held.append({held, answer});
                        continue;
                    }
                    QTimer::singleShot(m_hold, this, [this, held, answer] { sendAnswer(held, answer); });
                }
            });
            connect(link, &MeshTlsLink::closed, this, [this] { ++closedLinks; });
        };
        m_server.listen(address, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    // The answers held so far go out, and those after them at once.
    void release()
    {
        holding = false;
        for (const auto& [link, answer] : std::exchange(m_held, {}))
            sendAnswer(link, answer);
    }

    int links = 0;
    int closedLinks = 0;
    int tries = 0;  // the station's shares that came: each a PIN this host could guess
    bool answered = false;
    bool holding = false;
    Heard heard;

private:
    void sendAnswer(const QPointer<MeshTlsLink>& link, const QByteArray& answer)
    {
        if (!link || link->isClosed())
            return;
        link->write(answer);
        answered = true;
    }

    QList<std::pair<QPointer<MeshTlsLink>, QByteArray>> m_held;
    QString m_guess;
    std::chrono::milliseconds m_hold;
    std::optional<MeshIdentity> m_identity;
    std::shared_ptr<MeshTlsLink::Context> m_context;
    MeshTlsServer m_server;
};

// A TCP relay to `target` (at `to`, its connections made from `from` when
// set) that can hold what comes in until released, and reset every
// connection it carries.
class HoldingRelay : public QObject {
public:
    explicit HoldingRelay(quint16 target, const QHostAddress& to = QHostAddress::LocalHost, const QHostAddress& from = {})
        : m_target(target), m_to(to), m_from(from)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* in = m_server.nextPendingConnection()) {
                ++accepted;
                auto* out = new QTcpSocket(this);
                m_pairs.append(std::make_pair(QPointer<QTcpSocket>(in), QPointer<QTcpSocket>(out)));
                if (!m_from.isNull())
                    out->bind(m_from);
                out->connectToHost(m_to, m_target);
                const qsizetype index = firstBytes.size();
                firstBytes.append(QByteArray());
                QObject::connect(in, &QTcpSocket::readyRead, this, [this, in, out, index] {
                    if (firstBytes[index].size() < 4096)
                        firstBytes[index] += in->peek(4096 - firstBytes[index].size());
                    if (!holding)
                        out->write(in->readAll());
                });
                QObject::connect(out, &QTcpSocket::connected, this, [this, in, out] {
                    if (!holding)
                        out->write(in->readAll());
                });
                QObject::connect(out, &QTcpSocket::readyRead, this, [in, out] { in->write(out->readAll()); });
                QObject::connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
                QObject::connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    void release()
    {
        holding = false;
        for (const auto& [in, out] : m_pairs) {
            if (in && out && out->state() == QAbstractSocket::ConnectedState)
                out->write(in->readAll());
        }
    }
    // Every connection ends at once, both ways.
    void resetAll()
    {
        for (const auto& [in, out] : m_pairs) {
            if (in)
                in->abort();
            if (out)
                out->abort();
        }
        m_pairs.clear();
    }
    // Connections that still stand, both halves.
    int standing() const
    {
        int count = 0;
        for (const auto& [in, out] : m_pairs)
            count += in && in->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return count;
    }

    bool holding = false;
    int accepted = 0;
    // The first bytes each connection sent this way, in the order they came.
    QList<QByteArray> firstBytes;

private:
    QTcpServer m_server;
    quint16 m_target;
    QHostAddress m_to;
    QHostAddress m_from;
    QList<std::pair<QPointer<QTcpSocket>, QPointer<QTcpSocket>>> m_pairs;
};

}  // namespace CorvalletKit::test
