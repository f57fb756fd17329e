#pragma once

#include <QString>

#include <functional>

class QObject;

namespace corvallet {

class SecretStore;
class UserDefaults;

// The RTMP stream key in the secret store, under the account
// "corvallet.rtmp.streamKey". A key an earlier version left in the user
// defaults is moved into the store once: it leaves the defaults only after
// the store took it, so a machine without a secret service never loses it.
// Main thread; the store's work runs off it.
class RTMPStreamKey {
public:
    RTMPStreamKey(UserDefaults& defaults, SecretStore& secrets);

    // The key (empty when none), handed to `done` on the main thread unless
    // `context` is gone.
    void load(const QObject* context, std::function<void(const QString& key)> done);
    // Keeps `key` (every change of the field).
    void save(const QString& key);

    static QString account();

private:
    UserDefaults& m_defaults;
    SecretStore& m_secrets;
};

}  // namespace corvallet
