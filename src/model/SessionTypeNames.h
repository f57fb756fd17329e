#pragma once

#include "model/SessionType.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

namespace corvallet {

class UserDefaults;

// The user's own labels of the four session types, keyed by the type's raw
// value. One shared instance (main thread); the labels are also kept in a
// lock-guarded snapshot that lookups from any thread read.
class SessionTypeNames : public QObject {
    Q_OBJECT

public:

    static SessionTypeNames& shared();

    const QMap<QString, QString>& names() const { return m_names; }

    // Drops blank labels, publishes the rest, stores them (or removes the key
    // when none is left) and replaces the lookup snapshot.
    void set(const QMap<QString, QString>& names);

    // The type's label trimmed; none when absent or blank.
    static std::optional<QString> customName(SessionType type);

    // The store the table is read from and written to; the standard one unless
    // a test installs another (before first use of the table).
    static void useDefaults(UserDefaults* defaults);

signals:
    void namesAboutToChange();
    void namesChanged();

private:
    SessionTypeNames();
    QMap<QString, QString> m_names;
};

}  // namespace corvallet
