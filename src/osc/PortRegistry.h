#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>

namespace corvallet {

// One process that has a port open, as the open-files tool reports it.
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

    // The processes that have `port` open (UDP) or listen on it (TCP). Blocks
    // for up to about 3 seconds: call it off the main thread. Empty on every
    // failure (no tool, time-out, unreadable output).
    static QList<PortOwner> lookUpOwners(std::uint16_t port, bool tcp);
    static QList<PortOwner> lookUpOwners(std::uint16_t port, bool tcp, const QString& toolPath);
    // The open-files tool's field output ("p<pid>", "c<command>", ...) into
    // one owner per process, in the order listed.
    static QList<PortOwner> parseOwners(const QString& fieldOutput);
    // Standard output of a program run with a time limit, as UTF-8 text;
    // nothing when it cannot start, runs too long or writes no valid UTF-8.
    // The exit status is not consulted.
    static std::optional<QString> runToolWithTimeout(const QString& path, const QStringList& arguments,
                                                     double timeoutSeconds);
    // Where the open-files tool is on this system.
    static QString openFilesToolPath();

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
