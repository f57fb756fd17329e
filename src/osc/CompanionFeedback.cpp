/*
 * Sends state values as OSC messages and keeps the last one per key in m_lastState, which is what
 * suppresses repeats. New values enter through sendState; resend passes the remembered ones
 * through it again, while repeat goes straight to sendMessage.
 */
#include "osc/CompanionFeedback.h"

#include "log/AppLog.h"
#include "osc/OSCPacket.h"

#include <utility>

namespace corvallet {

CompanionFeedback::CompanionFeedback(std::function<Target()> target, Send send)
    : m_target(std::move(target)), m_send(std::move(send))
{
}

bool CompanionFeedback::isValidStateKey(const QString& key)
{
    if (key.isEmpty() || key.size() > 64)
        return false;
    for (const QChar c : key) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'))
            return false;
    }
    return true;
}

void CompanionFeedback::sendMessage(const Target& target, const QString& key, const QString& value)
{
    m_send(OSCPacket::encodeStringMessage(QStringLiteral("/corvallet/state/") + key, {value}), target.host,
           target.port);
}

void CompanionFeedback::sendState(const QString& key, const QString& value)
{
    const Target target = m_target();
    if (!target.enabled)
        return;
    if (!isValidStateKey(key)) {
        applog::warn(QStringLiteral("osc"), QStringLiteral("State feedback key refused: ") + key.left(64));
        return;
    }
    // An empty value is compared like any other, so a key never sent before still sends its first
    // empty text.
    const auto it = m_lastState.constFind(key);
    if (it != m_lastState.constEnd() && *it == value)
        return;
    m_lastState.insert(key, value);
    sendMessage(target, key, value);
}

void CompanionFeedback::resend()
{
    if (!m_target().enabled)
        return;
    // Emptying the map makes each value look new to sendState, which fills it again while this
    // loop walks the copy taken. The enabled test has to come first, or the remembered values
    // would be lost while feedback is off.
    const QMap<QString, QString> taken = std::exchange(m_lastState, {});
    for (auto it = taken.constBegin(); it != taken.constEnd(); ++it)
        sendState(it.key(), it.value());
}

void CompanionFeedback::repeat()
{
    const Target target = m_target();
    if (!target.enabled)
        return;
    for (auto it = m_lastState.constBegin(); it != m_lastState.constEnd(); ++it)
        sendMessage(target, it.key(), it.value());
}

}  // namespace corvallet
