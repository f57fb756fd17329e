#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>
#include <functional>

namespace corvallet {

// State feedback to a control surface such as Companion: one
// "/corvallet/state/<key>" message per state value, its value as one string,
// sent only when it differs from the value last sent for the key. Remembers
// the last value of every key, so a surface that joins late is brought up to
// date by a resend or the periodic repeat.
//
// Main thread. It sends through the owner's `send` and reads the target at
// each message; nothing is sent or remembered while feedback is off.
class CompanionFeedback {
public:
    struct Target {
        bool enabled = false;
        QString host;
        std::uint16_t port = 0;
    };
    using Send = std::function<void(const QByteArray& datagram, const QString& host, std::uint16_t port)>;

    CompanionFeedback(std::function<Target()> target, Send send);

    // A key that is not valid is refused with a WARN line.
    void sendState(const QString& key, const QString& value);
    // Sends every remembered value once more, through sendState.
    void resend();
    // Sends every remembered value again without comparing (the refresh).
    void repeat();
    const QMap<QString, QString>& lastState() const { return m_lastState; }

    // Keys become part of an OSC address: lower-case letters, digits and "_"
    // only, at most 64, so no key can carry a wildcard or another path.
    static bool isValidStateKey(const QString& key);

private:
    void sendMessage(const Target& target, const QString& key, const QString& value);

    std::function<Target()> m_target;
    Send m_send;
    QMap<QString, QString> m_lastState;
};

}  // namespace corvallet
