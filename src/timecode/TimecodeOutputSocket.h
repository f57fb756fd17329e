#pragma once

#include <QByteArray>
#include <QString>

namespace corvallet {

// The timecode output's one IPv4 UDP sending socket: optionally bound to an
// interface address, broadcast allowed, multicast looped back and sent out
// through that interface. Used on the output's queue only; not thread-safe.
class TimecodeOutputSocket {
public:
    TimecodeOutputSocket() = default;
    ~TimecodeOutputSocket();
    TimecodeOutputSocket(const TimecodeOutputSocket&) = delete;
    TimecodeOutputSocket& operator=(const TimecodeOutputSocket&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // Creates the socket when none is open (bound to `interfaceAddress` with
    // any port when that is not empty), then sets its options. Returns the
    // problem text ("socket() failed: …", "bind to <address> failed: …"),
    // empty when all went well. A socket whose bind failed stays open, unbound.
    QString open(const QString& interfaceAddress);
    void close();

    // One datagram; nothing when closed or the address is not dotted IPv4.
    // Send errors are ignored: a lost timecode frame is replaced by the next.
    void send(const QByteArray& payload, const QString& address, quint16 port);

    // Dotted-decimal IPv4 text (four numbers 0 … 255), nothing else.
    static bool isValidIPv4(const QString& text);

private:
    void configure(const QString& interfaceAddress);

    int m_fd = -1;
};

}  // namespace corvallet
