#pragma once

#include "foundation/Expected.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

// The JACK side of a session audio input. Its client (JackCaptureClient)
// registers unconnected input ports ("input_1", ...), so on its own it
// records silence; this finds how many capture ports a device
// (a JACK client: "system", or another program) offers and wires them to
// that client once it is active. Every call goes through the process' one
// probe client (JackProbeClient) and waits on the sound server: call it off
// the main thread.
class JackCapturePorts {
public:
    static constexpr auto kErrorDomain = "JackCapturePorts";

    // The device's audio output ports, which are what a capture reads, in
    // the server's order; empty without a server or such a client.
    static QStringList capturePorts(const QString& deviceClient);
    // The same, none when no server answers: a device without ports is not
    // a server that went away.
    static std::optional<QStringList> answeredCapturePorts(const QString& deviceClient);
    // `base`, or `base` with " 2", " 3", ... when a client of that name is
    // already there (with ports or none), cut to what the server accepts.
    static QString freeClientName(const QString& base);
    // Connects the device's capture port i to "<client>:input_<i + 1>" for
    // as many ports as both sides have; an existing connection counts.
    static Expected<void> connect(const QString& deviceClient, const QString& captureClient);
    // Whether the device's first capture port feeds "<client>:input_1"; false
    // without a server, either port or the connection.
    static bool isConnected(const QString& deviceClient, const QString& captureClient);
};

}  // namespace corvallet
