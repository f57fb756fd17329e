/*
 * Reads and writes the stream key through the secret store's asynchronous calls. A load first
 * looks for a key in the user defaults; if there is one, it answers with it directly and starts
 * the move to the store.
 */
#include "streaming/RTMPStreamKey.h"

#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "streaming/StreamingSettingsKeys.h"

#include <QPointer>

namespace corvallet {

RTMPStreamKey::RTMPStreamKey(UserDefaults& defaults, SecretStore& secrets) : m_defaults(defaults), m_secrets(secrets) {}

QString RTMPStreamKey::account()
{
    return QString::fromLatin1(StreamingSettingsKeys::rtmpStreamKey);
}

void RTMPStreamKey::load(const QObject* context, std::function<void(const QString&)> done)
{
    const QString legacyKey = QString::fromLatin1(StreamingSettingsKeys::rtmpStreamKey);
    if (const std::optional<QString> legacy = m_defaults.stringValue(legacyKey)) {
        const QString key = *legacy;
        UserDefaults* defaults = &m_defaults;
        // The callback captures the defaults, not this object, so the defaults must outlive the
        // write. When the store refuses, the entry stays and the next load tries again.
        m_secrets.writeAsync(account(), key, context, [defaults, legacyKey](bool stored) {
            if (stored)
                defaults->removeObject(legacyKey);
        });
        // Answers before load returns and without waiting for the write, unlike the store's path
        // below.
        if (done)
            done(key);
        return;
    }
    m_secrets.readAsync(account(), context, [done = std::move(done)](std::optional<QString> secret) {
        if (done)
            done(secret.value_or(QString()));
    });
}

void RTMPStreamKey::save(const QString& key)
{
    m_secrets.writeAsync(account(), key);
}

}  // namespace corvallet
