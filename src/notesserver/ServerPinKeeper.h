#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace corvallet {

class AppLogManager;
class ByteStreamConnection;
class SecretStore;
class UserDefaults;

// The PIN of one of the two local servers (live notes, stage display): kept
// in the secret store, read from it on the store's queue at start, and told
// apart from "no PIN" by a mark in the settings.
//
// The mark ("a PIN is set", a boolean that holds no secret) is set with a
// PIN and cleared when it is removed. A PIN kept at one launch can be
// unreadable at the next (the secret service gone: a headless machine with no
// D-Bus session, a keyring that no longer answers). The mark then says a PIN
// was set and the server must not run open: the state is `unreadable`, every
// route the PIN guards is refused and the log says the PIN must be entered
// again, until a PIN is set (or removed) in the settings. A PIN kept in the
// keyring by an earlier version, which had no mark, gets one when read.
//
// Until the store answered the state is `loading`: the server holds its
// requests (`hold`) and handles them once the PIN is known. A PIN that an
// earlier version left in the clear in the settings moves to the secret
// store once and leaves the settings only when the store took it; a PIN
// already in the store wins. Main thread.
class ServerPinKeeper final : public QObject {
    Q_OBJECT

public:
    enum class State { loading, known, unreadable };

    struct Options {
        SecretStore* secrets = nullptr;
        // Where the mark is kept (and an old PIN may be); none: no mark.
        UserDefaults* defaults = nullptr;
        QString account;  // the secret store's account, also the old settings key
        QString markKey;
        // Whether a stored text is a PIN at all; anything else reads as none.
        std::function<bool(const QString&)> accepts;
        AppLogManager* log = nullptr;
        QString logCategory;
    };

    // At most this many requests wait for the PIN; more are refused.
    static constexpr std::size_t maxHeld = 256;

    explicit ServerPinKeeper(Options options, QObject* parent = nullptr);
    ~ServerPinKeeper() override;

    // Asks the secret store; the answer lands on a later turn of the loop.
    void load();

    State state() const { return m_state; }
    bool isLoading() const { return m_state == State::loading; }
    bool isUnreadable() const { return m_state == State::unreadable; }
    // Empty: no PIN (or none known: see state()).
    QString pin() const { return m_pin; }

    // Takes effect at once (a load still under way is older), also when the
    // secret store refuses it (logged); the mark follows. False when the PIN
    // and the state were already so.
    bool set(const QString& pin);
    // Whether the PIN lives in the secret store's fallback file.
    bool isKeptInFallbackFile() const;

    // Keeps `work` until the PIN is known (or unreadable); false, and `work`
    // dropped, when `maxHeld` already wait. Only while loading.
    bool hold(std::function<void()> work);
    // The first step of each request to the server: while loading, `again`
    // is held to handle the request once the PIN is known (one beyond
    // `maxHeld` is answered 503 "Starting") and true is returned; once the
    // PIN is known, false (the request is handled now).
    bool holdRequestWhileLoading(const std::shared_ptr<ByteStreamConnection>& connection, std::function<void()> again);

    // The status and text a guarded route is refused with while unreadable.
    static constexpr int unreadableStatus = 503;
    static QByteArray unreadableReply();

signals:
    // The PIN or the state changed (the load landing included), or the
    // secret store answered for a PIN it was given.
    void changed();

private:
    void landed(const std::optional<QString>& kept);
    void setMark(bool on);
    bool markSet() const;
    void logError(const QString& message) const;
    void releaseHeld();

    Options m_options;
    State m_state = State::loading;
    QString m_pin;
    quint64 m_generation = 0;
    std::vector<std::function<void()>> m_held;
};

}  // namespace corvallet
