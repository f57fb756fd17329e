#pragma once

#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

namespace corvallet {

// One process that has a port open: its id and its command name.
struct PortOwner {
    std::int32_t pid = 0;
    QString name;

    std::int32_t id() const { return pid; }
    bool operator==(const PortOwner&) const = default;
};

size_t qHash(const PortOwner& owner, size_t seed = 0) noexcept;

// Which of the application's listeners holds which port, and the ports that
// two of them hold with the same protocol. Listeners claim when they become
// ready and release when they fail, are cancelled or stopped. Main thread
// only; nothing is stored.
class PortRegistry : public QObject {
    Q_OBJECT

public:
    enum class Proto { udp, tcp };
    // Iterated in this order; the raw value is the display name.
    enum class Owner { oscCueInput, oscRemoteControl, qlabReply, notesServer, corvalletLive };

    struct Claim {
        Proto proto = Proto::udp;
        std::uint16_t port = 0;
        bool operator==(const Claim&) const = default;
    };

    static PortRegistry& shared();
    explicit PortRegistry(QObject* parent = nullptr);

    static QString rawValue(Proto proto);
    static QString rawValue(Owner owner);
    static std::optional<Owner> ownerFromRawValue(QStringView text);
    static const QList<Owner>& allOwners();

    const std::map<Owner, Claim>& claims() const { return m_claims; }
    const QSet<std::uint16_t>& collisions() const { return m_collisions; }
    // The ports a listener of this process could not have because another
    // process holds them: a conflict as much as a collision.
    const QSet<std::uint16_t>& heldElsewhere() const { return m_heldElsewhere; }

    // Replaces any earlier claim of `owner`.
    void claim(Owner owner, Proto proto, std::uint16_t port);
    void release(Owner owner);
    // `owner`'s listener found `port` held by another process; it stays so
    // until the owner claims a port or clearHeldElsewhere(). Each port that
    // joins the set is logged once (WARN, "ports").
    void markHeldElsewhere(Owner owner, Proto proto, std::uint16_t port);
    void clearHeldElsewhere(Owner owner);
    // Publishes and reports (one WARN line per port of the new set) only
    // when the set changed.
    void recomputeCollisions();

    // The processes that have `port` open (UDP) or listen on it (TCP), each
    // once, in process id order: the sockets of this computer's socket tables
    // bound to the port, then the processes holding one of them. Reads every
    // process's descriptors, which takes long on a busy computer: call it off
    // the main thread. Empty on every failure (no socket table, a walk past
    // 3 seconds); processes whose descriptors this user may not read are
    // left out.
    static QList<PortOwner> lookUpOwners(std::uint16_t port, bool tcp);
    // The same in the process tree `procRoot` ("/proc": net/udp, net/udp6,
    // net/tcp, net/tcp6, <pid>/fd, <pid>/comm); nothing once `deadline` has
    // passed, or when neither table of the protocol can be read.
    static std::optional<QList<PortOwner>> lookUpOwners(std::uint16_t port, bool tcp, const QString& procRoot,
                                                       std::chrono::steady_clock::time_point deadline);
    // The inodes of the sockets of one socket table's text (as /proc/net/udp,
    // udp6, tcp and tcp6 list them) whose local port is `port`; `listening`
    // keeps only those in the listen state. A line that does not read as a
    // whole table line (the heading, a torn last line) is passed over.
    static QList<quint64> socketInodes(QByteArrayView table, std::uint16_t port, bool listening);

signals:
    void claimsChanged();
    void collisionsChanged();
    void heldElsewhereChanged();

private:
    void recomputeHeldElsewhere();

    std::map<Owner, Claim> m_claims;
    QSet<std::uint16_t> m_collisions;
    std::map<Owner, Claim> m_refused;
    QSet<std::uint16_t> m_heldElsewhere;
};

}  // namespace corvallet
