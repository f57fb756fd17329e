#pragma once

#include <QByteArray>
#include <QString>

namespace corvallet {

// The sessions of the devices that gave a server's PIN: a token handed to a
// device in an HttpOnly, SameSite=Strict cookie once its PIN was right, which
// carries it from then on (a request with a valid one never meets the PIN
// guard). A token is a random nonce and its MAC under a key of this run of
// the server: nothing is stored per device, so a stranger cannot crowd out
// the crew's sessions, and every session ends together when the PIN changes
// (endAll) or the application restarts (a new key). Main thread.
class PinSessions {
public:
    // `cookieName`: the cookie the token travels in (one per server).
    explicit PinSessions(QByteArray cookieName);

    // A new token for a device that gave the right PIN.
    QString issue() const;
    // Whether `token` is one this run issued since the last endAll().
    bool holds(const QString& token) const;
    // Whether a request's Cookie field carries a token this run issued.
    bool heldBy(const QString& cookieHeader) const;
    // Every token issued so far stops being valid.
    void endAll();

    // The Set-Cookie value that gives a device `token`.
    QByteArray setCookie(const QString& token) const;
    const QByteArray& cookieName() const { return m_cookieName; }

private:
    QByteArray m_cookieName;
    QByteArray m_key;
};

}  // namespace corvallet
