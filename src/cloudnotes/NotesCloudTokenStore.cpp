/*
 * Keeps each show code's push token in the secret store and its sync time in the defaults, both
 * under a prefix followed by the code. Tokens are loaded and saved asynchronously, while
 * cachedPushToken answers at once from what the store holds in memory. Both ways of reading treat
 * an empty token text as no token.
 */
#include "cloudnotes/NotesCloudTokenStore.h"

#include "cloudnotes/CloudNotesSettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"

#include <QRandomGenerator>
#include <QUuid>

namespace corvallet {

NotesCloudTokenStore::NotesCloudTokenStore(SecretStore& secrets, UserDefaults& defaults)
    : m_secrets(secrets), m_defaults(defaults)
{
}

QString NotesCloudTokenStore::pushTokenAccount(const QString& code)
{
    return QString::fromLatin1(CloudNotesSettingsKeys::pushTokenPrefix) + code;
}

QString NotesCloudTokenStore::lastSyncedAtKey(const QString& code)
{
    return QString::fromLatin1(CloudNotesSettingsKeys::lastSyncedAtPrefix) + code;
}

void NotesCloudTokenStore::loadPushToken(const QString& code, const QObject* context,
                                         std::function<void(std::optional<QString> token)> done) const
{
    // Without a code the answer comes before this call returns, so the caller must be ready for
    // done to run inside it.
    if (code.isEmpty()) {
        if (done)
            done(std::nullopt);
        return;
    }
    m_secrets.readAsync(pushTokenAccount(code), context, [done = std::move(done)](std::optional<QString> token) {
        if (token && token->isEmpty())
            token.reset();
        if (done)
            done(std::move(token));
    });
}

std::optional<std::optional<QString>> NotesCloudTokenStore::cachedPushToken(const QString& code) const
{
    // The outer optional is filled and the inner one empty: it is known that there is no token,
    // which differs from nothing being held yet.
    if (code.isEmpty())
        return std::optional<QString>();
    std::optional<std::optional<QString>> held = m_secrets.cachedRead(pushTokenAccount(code));
    // Only the inner optional is cleared; the outer one stays filled, so the answer remains a
    // known absence.
    if (held && *held && (*held)->isEmpty())
        held->reset();
    return held;
}

void NotesCloudTokenStore::savePushToken(const QString& token, const QString& code)
{
    if (code.isEmpty())
        return;
    m_secrets.writeAsync(pushTokenAccount(code), token);
}

double NotesCloudTokenStore::lastSyncedAt(const QString& code) const
{
    return m_defaults.doubleValue(lastSyncedAtKey(code)).value_or(0.0);
}

void NotesCloudTokenStore::setLastSyncedAt(double seconds, const QString& code)
{
    m_defaults.set(lastSyncedAtKey(code), seconds);
}

QString NotesCloudTokenStore::presenceClientID()
{
    const std::optional<QString> stored = m_defaults.stringValue(CloudNotesSettingsKeys::presenceClientID);
    // An empty stored text counts as absent and is replaced by a new identifier.
    if (stored && !stored->isEmpty())
        return *stored;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_defaults.set(CloudNotesSettingsKeys::presenceClientID, made);
    return made;
}

QString NotesCloudTokenStore::newShowCode()
{
    static constexpr char letters[] = "BCDFGHJKLMNPQRSTVWXYZ";
    constexpr quint32 count = sizeof(letters) - 1;
    // The largest multiple of 21 below 2^32: draws at or above it are thrown
    // away so that every letter is equally likely.
    constexpr quint32 limit = quint32(0xFFFFFFFFull - (0x100000000ull % count) + 1);
    QString code;
    while (code.size() < 6) {
        const quint32 draw = QRandomGenerator::system()->generate();
        // Dividing 2^32 by 21 leaves 4, so the limit is 4294967292 and only the top four values
        // are drawn again; each letter then stands for 204522252 draws.
        if (draw >= limit)
            continue;
        code.append(QLatin1Char(letters[draw % count]));
    }
    return code;
}

bool NotesCloudTokenStore::isUsableCode(const QString& code)
{
    if (code.isEmpty() || code.size() > 16)
        return false;
    for (const QChar c : code) {
        const char16_t u = c.unicode();
        // Compared with ASCII ranges because QChar's own letter test also accepts accented and
        // non-Latin letters. Dots and slashes fail too, so "../A" is refused.
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace corvallet
