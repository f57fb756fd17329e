#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace corvallet {

class SecretStore;
class UserDefaults;

// The cloud client's identity and progress that outlive a project: each show
// code's push token (in the secret store only, never in the defaults or a
// log), the time of the newest note taken in per show code, this station's
// presence identifier, and new show codes. Nothing here is ever deleted.
class NotesCloudTokenStore {
public:
    NotesCloudTokenStore(SecretStore& secrets, UserDefaults& defaults);

    static QString pushTokenAccount(const QString& code);
    static QString lastSyncedAtKey(const QString& code);

    // Reads the code's push token on the secret store's queue (the main
    // thread never waits for the secret service); `done` runs on the main
    // thread, in the order of the calls, unless `context` is gone first. It
    // gets none when the store holds none for the code (letter case counts)
    // or cannot read it; at once, without a code.
    void loadPushToken(const QString& code, const QObject* context,
                       std::function<void(std::optional<QString> token)> done) const;
    // The code's push token as the store's memory holds it (written or read
    // earlier in this run), without asking the secret service: none when
    // nothing is held yet; the inner none when the code has no token.
    std::optional<std::optional<QString>> cachedPushToken(const QString& code) const;
    // Written on the store's queue; a load asked for after it sees it.
    // Write failures are silent: the token still serves the run from memory.
    void savePushToken(const QString& token, const QString& code);

    // Seconds since 1970; 0 when absent or not a number.
    double lastSyncedAt(const QString& code) const;
    void setLastSyncedAt(double seconds, const QString& code);

    // Created on first use (upper-case UUID text), never changed afterwards.
    QString presenceClientID();

    // Six of the 21 consonants, drawn from the system's secure source.
    static QString newShowCode();
    // A code that may enter a path or a folder name: ASCII letters and digits,
    // 1 to 16 of them. Codes come from other stations' sidecars too, so
    // anything else is refused wherever a code enters.
    static bool isUsableCode(const QString& code);

private:
    SecretStore& m_secrets;
    UserDefaults& m_defaults;
};

}  // namespace corvallet
