#pragma once

#include <QString>

namespace corvallet {

// Where secrets go when no secret service takes them (a headless or kiosk
// machine with no D-Bus session): one JSON file readable only by this user
// (0600, in a folder closed to others), replaced whole through a 0600
// temporary, so a reader sees the old content or the new. Besides values it
// keeps "removed" marks: a secret deleted while the service was away stays
// deleted when the service, still holding the older copy, comes back.
//
// Every call reads the file afresh (it is small and read rarely: the secret
// store caches what it learns). Not thread-safe: the secret store serialises
// its calls.
class SecretFile {
public:
    enum class Kind {
        none,     // nothing known here: ask the secret service
        value,    // the secret, newer than anything the service holds
        removed,  // deleted while the service was away
    };
    struct Entry {
        Kind kind = Kind::none;
        QString secret;
    };

    explicit SecretFile(QString path);

    QString path() const { return m_path; }

    Entry read(const QString& service, const QString& account) const;
    // Each answers whether the file now holds what was asked. A file that
    // cannot be parsed is first set aside as "<file>.corrupt-<UTC time>".
    bool put(const QString& service, const QString& account, const QString& secret);
    bool markRemoved(const QString& service, const QString& account);
    // Forgets the account (no write when it was not there).
    bool erase(const QString& service, const QString& account);

private:
    enum class Change { put, markRemoved, erase };
    bool change(Change change, const QString& service, const QString& account, const QString& secret);

    QString m_path;
};

}  // namespace corvallet
