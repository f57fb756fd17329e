// The cloud's realtime channel as the hub reads it: a secure websocket
// service on 127.0.0.1 (a certificate made with the openssl tool, trusted by
// the hub's own TLS set-up only) sends each piece of the input (cut at
// "FUZZ") as a text message and the whole input as a binary one, then a
// broadcast that ends the input. Every broadcast of a subscribed event comes
// to its handlers exactly once, and nothing else does.
#include "FuzzSupport.h"

#include "shared-client/RealtimeHub.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QWebSocket>
#include <QWebSocketServer>

#include <map>

using CorvalletKit::RealtimeHub;

namespace {

// This name is subscribed next to kEvents but kept apart from them, because its arrival tells the
// test that everything sent before it has been handled. An input may contain it as well, so the
// test waits for a count rather than for the first arrival.
constexpr const char* kEnd = "fuzz-end";
const QStringList kEvents{QStringLiteral("draft"), QStringLiteral("chat"), QStringLiteral("state")};

struct Service {
    QWebSocketServer server{QStringLiteral("realtime"), QWebSocketServer::SecureMode};
    QSslConfiguration trusting;
    // The newest accepted connection, or null from its disconnect until the hub's next one. The
    // test keeps a copy of this pointer and compares it later to notice that the connection was
    // lost or replaced.
    QWebSocket* peer = nullptr;

    Service()
    {
        const QString folder = fuzzsupport::privatePath(QStringLiteral("tls"));
        QDir().mkpath(folder);
        const QString certificatePath = folder + QStringLiteral("/cert.pem");
        const QString keyPath = folder + QStringLiteral("/key.pem");
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                       keyPath, QStringLiteral("-out"), certificatePath});
        // waitForFinished also returns false when the tool could not be started. The exit code
        // means something only after a normal exit, so the exit status is checked before it.
        if (!openssl.waitForFinished(20000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
            std::fprintf(stderr, "realtime fuzzer: the openssl tool could not make a certificate\n");
            std::abort();
        }
        QFile certificateFile(certificatePath);
        QFile keyFile(keyPath);
        if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            std::abort();
        const QSslCertificate certificate(certificateFile.readAll(), QSsl::Pem);
        const QSslKey key(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        QSslConfiguration serving = QSslConfiguration::defaultConfiguration();
        serving.setLocalCertificate(certificate);
        serving.setPrivateKey(key);
        serving.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(serving);
        trusting = QSslConfiguration::defaultConfiguration();
        // The certificate is self-signed, so it has to be its own authority for VerifyPeer to
        // accept it. Its subjectAltName carries the IP address the hub connects to, which the host
        // check needs. Only this copy of the default configuration is changed.
        trusting.addCaCertificate(certificate);
        trusting.setPeerVerifyMode(QSslSocket::VerifyPeer);
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            // One signal may find several sockets pending; the last one taken becomes the peer and
            // the earlier ones are deleted.
            while (QWebSocket* socket = server.nextPendingConnection()) {
                if (peer)
                    peer->deleteLater();
                peer = socket;
                // The service's answer to the join, as the realtime service gives it.
                QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [socket](const QString& text) {
                    // Text that is not a JSON object gives an empty object here, so it has no
                    // event name and gets no answer. The reply repeats the join's topic and ref,
                    // by which a Phoenix client matches it to its request.
                    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                    if (message.value(QStringLiteral("event")).toString() != QLatin1String("phx_join"))
                        return;
                    socket->sendTextMessage(QString::fromUtf8(
                        QJsonDocument(QJsonObject{{QStringLiteral("event"), QStringLiteral("phx_reply")},
                                                  {QStringLiteral("topic"), message.value(QStringLiteral("topic"))},
                                                  {QStringLiteral("ref"), message.value(QStringLiteral("ref"))},
                                                  {QStringLiteral("payload"),
                                                   QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                                                               {QStringLiteral("response"), QJsonObject()}}}})
                            .toJson(QJsonDocument::Compact)));
                });
                QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] {
                    // A replaced socket may disconnect after its successor was stored, and must
                    // not clear that one.
                    if (peer == socket)
                        peer = nullptr;
                    socket->deleteLater();
                });
            }
        });
        if (!server.listen(QHostAddress::LocalHost, 0))
            std::abort();
    }
};

// The broadcasts the hub is to deliver for one text message.
std::optional<QString> broadcastEvent(const QString& text)
{
    // Predicts deliveries independently of the hub:
    // {"event":"broadcast","payload":{"event":"chat"}} gives "chat", while a payload of [] or an
    // inner event of 5 gives nothing. The name is returned even if nobody subscribed to it; the
    // caller filters.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject message = document.object();
    const QJsonValue payload = message.value(QStringLiteral("payload"));
    if (message.value(QStringLiteral("event")).toString() != QLatin1String("broadcast") || !payload.isObject())
        return std::nullopt;
    const QJsonValue name = payload.toObject().value(QStringLiteral("event"));
    if (!name.isString())
        return std::nullopt;
    return name.toString();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Service and hub are created once and never deleted, so the certificate and the connection
    // serve many inputs. The service must come first: the hub's set-up reads its TLS configuration
    // and port.
    static Service* service = new Service;
    static RealtimeHub* hub = [] {
        auto* made = new RealtimeHub;
        made->setTlsConfiguration(service->trusting);
        made->setReconnectUnit(std::chrono::milliseconds(1));
        made->connect({QStringLiteral("https://127.0.0.1:%1").arg(service->server.serverPort()), QStringLiteral("anon"),
                       QStringLiteral("fuzz")});
        return made;
    }();
    // Static because the handlers are registered once and write to it during every later input.
    static std::map<QString, int> delivered;
    static bool subscribed = [] {
        for (const QString& event : kEvents + QStringList{QString::fromLatin1(kEnd)})
            hub->subscribe(event, hub, [event](const QJsonValue& payload) {
                ++delivered[event];
                // What a handler might read of it.
                (void)payload.toObject().value(QStringLiteral("id")).toString();
            });
        return true;
    }();
    (void)subscribed;

    // A socket for this input: the service's last one, or the hub's next
    // after an earlier input closed it.
    if (!fuzzsupport::spinUntil([] { return service->peer && hub->isConnected(); }, 20000)) {
        std::fprintf(stderr, "realtime fuzzer: the hub did not connect\n");
        std::abort();
    }
    // Cleared only after the wait above, so that anything delivered during it is not counted for
    // this input.
    delivered.clear();
    std::map<QString, int> expected;
    const QByteArray input = fuzzsupport::bytesOf(data, size);
    QWebSocket* peer = service->peer;
    for (const QByteArray& piece : fuzzsupport::pieces(input)) {
        // Invalid UTF-8 becomes replacement characters here, and the same converted text is both
        // sent and judged, so the prediction matches what the hub receives.
        const QString text = QString::fromUtf8(piece);
        peer->sendTextMessage(text);
        if (const std::optional<QString> event = broadcastEvent(text); event && (kEvents.contains(*event) || *event == QLatin1String(kEnd)))
            ++expected[*event];
    }
    // Adds nothing to expected, so a handler called because of it would show up as a surplus.
    peer->sendBinaryMessage(input);
    const QString end = QStringLiteral("{\"event\":\"broadcast\",\"payload\":{\"event\":\"%1\"}}").arg(QLatin1String(kEnd));
    // Sent last on the same ordered connection. If the input held two such broadcasts itself, the
    // count to wait for is now 3.
    peer->sendTextMessage(end);
    ++expected[QString::fromLatin1(kEnd)];
    const bool ended = fuzzsupport::spinUntil(
        [&] { return delivered[QString::fromLatin1(kEnd)] >= expected[QString::fromLatin1(kEnd)] || service->peer != peer; },
        10000);
    // A message over the hub's limit closes the socket; otherwise every
    // broadcast arrived, once.
    if (ended && service->peer == peer) {
        // One more pass of the event loop gives a surplus delivery the chance to arrive before the
        // counts are compared.
        QCoreApplication::processEvents();
        // This loop finds lost or repeated broadcasts, a missing entry reading as 0. The next one
        // finds deliveries of events that were not expected at all.
        for (const auto& [event, count] : expected)
            if (delivered[event] != count)
                std::abort();
        for (const auto& [event, count] : delivered)
            if (count != expected[event])
                std::abort();
    } else if (input.size() <= RealtimeHub::kMaxMessageBytes) {
        std::fprintf(stderr, "realtime fuzzer: the input's messages did not arrive\n");
        std::abort();
    }
    return 0;
}
