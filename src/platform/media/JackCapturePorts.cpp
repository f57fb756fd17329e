#include "platform/media/JackCapturePorts.h"

#include "foundation/TextFormat.h"

#include "platform/media/JackProbeClient.h"

#include <jack/jack.h>

#include <cerrno>

namespace corvallet {

namespace {

QStringList jackPortsOf(const QStringList& ports, const QString& client)
{
    QStringList out;
    const QString prefix = client + QLatin1Char(':');
    for (const QString& port : ports)
        if (port.startsWith(prefix))
            out << port;
    return out;
}

}  // namespace

QStringList JackCapturePorts::capturePorts(const QString& deviceClient)
{
    return answeredCapturePorts(deviceClient).value_or(QStringList{});
}

std::optional<QStringList> JackCapturePorts::answeredCapturePorts(const QString& deviceClient)
{
    QStringList ports;
    if (!JackProbeClient::withClient(
            [&](jack_client_t* client) { ports = JackProbeClient::audioPorts(client, nullptr, JackPortIsOutput); }))
        return std::nullopt;
    return jackPortsOf(ports, deviceClient);
}

QString JackCapturePorts::freeClientName(const QString& base)
{
    // The server's limit counts bytes and the terminating zero; room is kept
    // for a " <n>" suffix. Cut at a whole letter: the name stays UTF-8.
    const QString trimmed = fittedToBytes(base, jack_client_name_size() - 1 - 4);
    // A name is taken while a client holds it, with ports or without: a
    // client that is closing drops its ports before its name, and a client
    // opened under a taken name is renamed by the server ("<name>-01"), so
    // its ports would never be found under the name asked for.
    QString name = trimmed;
    JackProbeClient::withClient([&](jack_client_t* client) {
        const QStringList all = JackProbeClient::audioPorts(client, nullptr, 0);
        const auto taken = [&](const QString& candidate) {
            if (!jackPortsOf(all, candidate).isEmpty())
                return true;
            char* uuid = jack_get_uuid_for_client_name(client, candidate.toUtf8().constData());
            if (!uuid)
                return false;
            jack_free(uuid);
            return true;
        };
        for (int n = 2; n < 1000 && taken(name); ++n)
            name = trimmed + QLatin1Char(' ') + QString::number(n);
    });
    return name;
}

Expected<void> JackCapturePorts::connect(const QString& deviceClient, const QString& captureClient)
{
    QStringList sources;
    QStringList failed;
    const bool answered = JackProbeClient::withClient([&](jack_client_t* client) {
        sources = jackPortsOf(JackProbeClient::audioPorts(client, nullptr, JackPortIsOutput), deviceClient);
        const QStringList targets = jackPortsOf(JackProbeClient::audioPorts(client, nullptr, JackPortIsInput), captureClient);
        for (qsizetype i = 0; i < sources.size(); ++i) {
            const QString target = captureClient + QStringLiteral(":input_") + QString::number(i + 1);
            if (!targets.contains(target))
                break;
            const int result = jack_connect(client, sources[i].toUtf8().constData(), target.toUtf8().constData());
            if (result != 0 && result != EEXIST)
                failed << sources[i];
        }
    });
    if (!answered)
        return makeError(QString::fromLatin1(kErrorDomain), 1, QStringLiteral("No JACK server answers"));
    if (sources.isEmpty())
        return makeError(QString::fromLatin1(kErrorDomain), 2, deviceClient + QStringLiteral(" has no capture ports"));
    if (!failed.isEmpty())
        return makeError(QString::fromLatin1(kErrorDomain), 3, QStringLiteral("Could not connect ") + failed.join(QStringLiteral(", ")));
    return {};
}

bool JackCapturePorts::isConnected(const QString& deviceClient, const QString& captureClient)
{
    bool connected = false;
    JackProbeClient::withClient([&](jack_client_t* client) {
        const QStringList sources = jackPortsOf(JackProbeClient::audioPorts(client, nullptr, JackPortIsOutput), deviceClient);
        const QByteArray target = (captureClient + QStringLiteral(":input_1")).toUtf8();
        const jack_port_t* port = jack_port_by_name(client, target.constData());
        connected = !sources.isEmpty() && port && jack_port_connected_to(port, sources.first().toUtf8().constData()) != 0;
    });
    return connected;
}

}  // namespace corvallet
