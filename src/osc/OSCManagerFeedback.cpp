// State feedback of OSCManager: one "/corvallet/state/<key>" message per
// state value to a control surface such as Companion. Main thread; the
// datagrams leave from the cue queue.

#include "osc/OSCManager.h"

#include "log/AppLog.h"

namespace corvallet {

// Accepts 1 to 64 characters from a-z, 0-9 and underscore. The key becomes the last part of the
// address, so a slash, space or capital is refused: "cue_12" passes, "Cue/12" does not.
bool OSCManager::isValidStateKey(const QString& key)
{
    if (key.isEmpty() || key.size() > 64)
        return false;
    for (const QChar c : key) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'))
            return false;
    }
    return true;
}

void OSCManager::sendCompanionState(const QString& key, const QString& value)
{
    if (!m_companionFeedbackEnabled)
        return;
    if (!isValidStateKey(key)) {
        applog::warn(QStringLiteral("osc"), QStringLiteral("State feedback key refused: ") + key.left(64));
        return;
    }
    // A key with no entry yet is sent even when its value is empty, because a missing entry is
    // told apart from an empty one.
    const auto it = m_lastCompanionState.constFind(key);
    if (it != m_lastCompanionState.constEnd() && *it == value)
        return;
    m_lastCompanionState.insert(key, value);
    sendDatagram(OSCPacket::encodeStringMessage(QStringLiteral("/corvallet/state/") + key, {value}),
                 m_companionFeedbackHost, m_companionFeedbackPort);
}

// The map is emptied first, so sendCompanionState finds no earlier value to compare with and sends
// and records each pair anew.
void OSCManager::resendCompanionState()
{
    if (!m_companionFeedbackEnabled)
        return;
    const QMap<QString, QString> taken = std::exchange(m_lastCompanionState, {});
    for (auto it = taken.constBegin(); it != taken.constEnd(); ++it)
        sendCompanionState(it.key(), it.value());
}

// Sends past the unchanged-value check and leaves the map as it is.
void OSCManager::repeatCompanionState()
{
    if (!m_companionFeedbackEnabled)
        return;
    for (auto it = m_lastCompanionState.constBegin(); it != m_lastCompanionState.constEnd(); ++it)
        sendDatagram(OSCPacket::encodeStringMessage(QStringLiteral("/corvallet/state/") + it.key(), {it.value()}),
                     m_companionFeedbackHost, m_companionFeedbackPort);
}

}  // namespace corvallet
