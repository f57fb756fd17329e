#pragma once

#include "foundation/Clock.h"
#include "osc/KnownTargets.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

namespace corvallet {

class UserDefaults;

// The hosts seen on the network (consoles sending cues, Art-Net timecode
// sources), most recent first, at most 30, kept in the user defaults under
// "corvallet.osc.knownTargets": a sighting that changes the list is written
// at once when the last write is saveInterval old, else once at the end of
// that interval with whatever came meanwhile, so a crowd of senders costs
// one write an interval. Main thread only (the scheduler's).
class KnownTargetsStore : public QObject {
    Q_OBJECT

public:
    using WallClock = std::function<QDateTime()>;

    static KnownTargetsStore& shared();
    // Loads the list from `defaults`; a list that does not read starts empty
    // (and stays stored until the next save overwrites it).
    // `scheduler` times the writes; none: the main thread's.
    explicit KnownTargetsStore(UserDefaults& defaults, WallClock wall = {}, QObject* parent = nullptr,
                               Scheduler* scheduler = nullptr);
    // A write still due is made now.
    ~KnownTargetsStore() override;

    static constexpr std::chrono::seconds saveInterval{2};

    const QList<KnownTarget>& targets() const { return m_targets; }
    // For "Forget"; the caller saves.
    void setTargets(const QList<KnownTarget>& targets);

    // A sighting. Refused hosts (loopback, empty) are ignored; the same host
    // seen again within 60 seconds with the same kind (or `other`) changes
    // nothing and writes nothing; any other is written as said above.
    void record(const QString& host, KnownTargetKind kind, const std::optional<QString>& label = std::nullopt);
    // Writes the list now.
    void save();

    // The stored form: a JSON array of {"host", "port"?, "kind", "label",
    // "lastSeen" (seconds since 2001)}.
    static QByteArray encode(const QList<KnownTarget>& targets);
    static std::optional<QList<KnownTarget>> decode(const QByteArray& data);

signals:
    void targetsChanged();

private:
    void saveSoon();

    UserDefaults& m_defaults;
    WallClock m_wall;
    Scheduler& m_scheduler;
    QList<KnownTarget> m_targets;
    std::optional<std::chrono::nanoseconds> m_savedAt;
    DelayedWork m_saveWork;
};

}  // namespace corvallet
