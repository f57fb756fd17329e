#pragma once

#include "osc/KnownTargets.h"

#include <QObject>

#include <functional>

namespace corvallet {

class UserDefaults;

// The hosts seen on the network (consoles sending cues, Art-Net timecode
// sources), most recent first, at most 30, kept in the user defaults under
// "corvallet.osc.knownTargets". Main thread only.
class KnownTargetsStore : public QObject {
    Q_OBJECT

public:
    using WallClock = std::function<QDateTime()>;

    static KnownTargetsStore& shared();
    // Loads the list from `defaults`; a list that does not read starts empty
    // (and stays stored until the next save overwrites it).
    explicit KnownTargetsStore(UserDefaults& defaults, WallClock wall = {}, QObject* parent = nullptr);

    const QList<KnownTarget>& targets() const { return m_targets; }
    // For "Forget"; the caller saves.
    void setTargets(const QList<KnownTarget>& targets);

    // A sighting. Refused hosts (loopback, empty) are ignored; the same host
    // seen again within 60 seconds with the same kind (or `other`) changes
    // nothing and writes nothing.
    void record(const QString& host, KnownTargetKind kind, const std::optional<QString>& label = std::nullopt);
    void save();

    // The stored form: a JSON array of {"host", "port"?, "kind", "label",
    // "lastSeen" (seconds since 2001)}.
    static QByteArray encode(const QList<KnownTarget>& targets);
    static std::optional<QList<KnownTarget>> decode(const QByteArray& data);

signals:
    void targetsChanged();

private:
    UserDefaults& m_defaults;
    WallClock m_wall;
    QList<KnownTarget> m_targets;
};

}  // namespace corvallet
