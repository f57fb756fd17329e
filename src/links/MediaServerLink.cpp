/*
 * Loads a media-server link's settings at construction and writes later changes straight through
 * to the user defaults. The setters keep the value in effect in a member, and those for the send
 * target then call the hooks through which a subclass reacts. Construction calls no hook and
 * writes nothing.
 */
#include "links/MediaServerLink.h"

#include "foundation/UserDefaults.h"

namespace corvallet {

MediaServerLink::MediaServerLink(Keys keys, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_keys(keys), m_defaults(defaults)
{
    m_enabled = defaults.boolValue(QLatin1String(m_keys.enabled)).value_or(false);
    m_listenPort = portOrDefault(defaults.integerFor(QLatin1String(m_keys.listenPort)), m_keys.defaultListenPort);
    m_host = defaults.stringValue(QLatin1String(m_keys.host)).value_or(QStringLiteral("127.0.0.1"));
    m_sendPort = portOrDefault(defaults.integerFor(QLatin1String(m_keys.sendPort)), m_keys.defaultSendPort);
}

quint16 MediaServerLink::portOrDefault(qint64 value, quint16 fallback) const
{
    return value < 1 || value > 65535 ? fallback : quint16(value);
}

void MediaServerLink::setEnabled(bool value)
{
    const bool changed = value != m_enabled;
    m_enabled = value;
    m_defaults.set(QLatin1String(m_keys.enabled), value);
    if (changed)
        emit enabledChanged();
}

void MediaServerLink::setListenPort(int value)
{
    m_listenPort = portOrDefault(value, m_keys.defaultListenPort);
    // The number is stored as given: 70000 is saved as 70000, yet the default is in effect now and
    // after reloading.
    m_defaults.set(QLatin1String(m_keys.listenPort), value);
}

void MediaServerLink::setHost(const QString& value)
{
    m_host = value;
    m_defaults.set(QLatin1String(m_keys.host), value);
    // Called once m_host is updated, so an override already sees the new host.
    sendTargetChanged();
    hostChanged();
}

void MediaServerLink::setSendPort(int value)
{
    m_sendPort = portOrDefault(value, m_keys.defaultSendPort);
    m_defaults.set(QLatin1String(m_keys.sendPort), value);
    sendTargetChanged();
}

}  // namespace corvallet
