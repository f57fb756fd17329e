/*
 * Keeps account of which part of the application uses which port, and finds the processes that
 * hold a port on the system. claim() and release() change one owner's entry and then recompute the
 * collisions; refusals are kept in a map of their own, from which the ports held elsewhere are
 * derived. Signals go out only when a derived set or a claim has really changed. The look-up is
 * separate from that state: it goes from port to socket inodes through the /proc/net tables, then
 * from inodes to processes through their descriptor links.
 */
#include "osc/PortRegistry.h"

#include "log/AppLog.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace corvallet {

size_t qHash(const PortOwner& owner, size_t seed) noexcept
{
    return qHashMulti(seed, owner.pid, owner.name);
}

PortRegistry& PortRegistry::shared()
{
    // Allocated once and not deleted, so it can still be reached while other static objects are
    // being destroyed at exit.
    static PortRegistry* instance = new PortRegistry();
    return *instance;
}

PortRegistry::PortRegistry(QObject* parent) : QObject(parent) {}

QString PortRegistry::rawValue(Proto proto)
{
    return proto == Proto::udp ? QStringLiteral("udp") : QStringLiteral("tcp");
}

QString PortRegistry::rawValue(Owner owner)
{
    switch (owner) {
    case Owner::oscCueInput: return QStringLiteral("OSC Cue Input");
    case Owner::oscRemoteControl: return QStringLiteral("OSC Remote Control");
    case Owner::qlabReply: return QStringLiteral("QLab Reply");
    case Owner::notesServer: return QStringLiteral("Live Notes");
    case Owner::corvalletLive: return QStringLiteral("Stage Display");
    }
    return {};
}

const QList<PortRegistry::Owner>& PortRegistry::allOwners()
{
    static const QList<Owner> owners{Owner::oscCueInput, Owner::oscRemoteControl, Owner::qlabReply,
                                     Owner::notesServer, Owner::corvalletLive};
    return owners;
}

std::optional<PortRegistry::Owner> PortRegistry::ownerFromRawValue(QStringView text)
{
    // Goes through rawValue(), so the two directions cannot drift apart; an owner left out of
    // allOwners() would not be found here.
    for (Owner owner : allOwners()) {
        if (rawValue(owner) == text)
            return owner;
    }
    return std::nullopt;
}

// An owner has one claim at a time, so a new one replaces the last. Claiming also drops the
// owner's earlier refusal, even when the claim itself is unchanged.
void PortRegistry::claim(Owner owner, Proto proto, std::uint16_t port)
{
    const Claim claim{proto, port};
    const auto it = m_claims.find(owner);
    // Compared before the assignment below, which overwrites the very entry that the iterator
    // points to.
    const bool changed = it == m_claims.end() || it->second != claim;
    m_claims[owner] = claim;
    if (changed)
        emit claimsChanged();
    recomputeCollisions();
    clearHeldElsewhere(owner);
}

void PortRegistry::release(Owner owner)
{
    if (m_claims.erase(owner) > 0)
        emit claimsChanged();
    recomputeCollisions();
}

void PortRegistry::markHeldElsewhere(Owner owner, Proto proto, std::uint16_t port)
{
    // One refusal is kept per owner: a second one, on another port, replaces the first.
    m_refused[owner] = Claim{proto, port};
    recomputeHeldElsewhere();
}

void PortRegistry::clearHeldElsewhere(Owner owner)
{
    if (m_refused.erase(owner) > 0)
        recomputeHeldElsewhere();
}

void PortRegistry::recomputeHeldElsewhere()
{
    // Ports are collected by number alone, so two owners refused on the same port give one entry,
    // and it stays until both refusals are cleared.
    QSet<std::uint16_t> found;
    QList<std::pair<std::uint16_t, Owner>> added;
    for (const auto& [owner, refused] : m_refused) {
        found.insert(refused.port);
        // Measured against the old set, so a warning is written for newly held ports and not for
        // those already reported.
        if (!m_heldElsewhere.contains(refused.port))
            added.append({refused.port, owner});
    }
    if (found == m_heldElsewhere)
        return;
    // Stored before the signal, so that a slot reading the set sees the new one.
    m_heldElsewhere = found;
    emit heldElsewhereChanged();
    // Pairs sort by port first and then by owner, which keeps the order of the log lines steady.
    std::sort(added.begin(), added.end());
    for (const auto& [port, owner] : added)
        applog::warn(QStringLiteral("ports"),
                     QStringLiteral("port ") + QString::number(port) + QStringLiteral(" is held by another program: ")
                         + rawValue(owner) + QStringLiteral(" cannot listen on it"),
                     true);
}

void PortRegistry::recomputeCollisions()
{
    QSet<QString> seen;
    QSet<std::uint16_t> found;
    for (const auto& [owner, claim] : m_claims) {
        // The protocol is part of the key because UDP and TCP ports are separate: "udp:8000" and
        // "tcp:8000" do not collide, while a second "udp:8000" puts 8000 in the set.
        const QString key = rawValue(claim.proto) + QLatin1Char(':') + QString::number(claim.port);
        if (seen.contains(key))
            found.insert(claim.port);
        else
            seen.insert(key);
    }
    // Without this return, each claim or release would repeat the signal and the warnings for
    // collisions that still stand.
    if (found == m_collisions)
        return;
    m_collisions = found;
    emit collisionsChanged();
    // Every port of the changed set is reported again; ascending, so the lines
    // read the same from run to run.
    QList<std::uint16_t> ports(found.begin(), found.end());
    std::sort(ports.begin(), ports.end());
    for (std::uint16_t port : ports)
        applog::warn(QStringLiteral("ports"),
                     QStringLiteral("port ") + QString::number(port) + QStringLiteral(" claimed by multiple owners"),
                     true);
}

// The look-up's helpers, in their own namespace: this file is compiled in
// one unit with its library's others.
namespace procwalk {

using WalkClock = std::chrono::steady_clock;

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool allOf(QByteArrayView text, bool (*test)(char))
{
    // Empty text fails, although std::all_of alone would accept it; the callers rely on this to
    // reject missing fields.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), test);
}

bool isDecimal(char c)
{
    return c >= '0' && c <= '9';
}

// Decimal digits only, within 64 bits.
std::optional<quint64> decimal(QByteArrayView text)
{
    bool ok = false;
    // The digit test comes first because toULongLong would also take a sign or surrounding spaces.
    // When it fails, or the number overflows, ok is false and nothing is returned.
    const quint64 value = allOf(text, isDecimal) ? text.toULongLong(&ok, 10) : 0;
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

// "<hex>:<hex>", each side non-empty.
bool hexPair(QByteArrayView text)
{
    const qsizetype colon = text.indexOf(':');
    // Greater than zero rules out both a missing colon (-1) and an empty left side; a second colon
    // fails the hex test.
    return colon > 0 && allOf(text.first(colon), isHex) && allOf(text.sliced(colon + 1), isHex);
}

// An address and port as the tables write them: 8 (IPv4) or 32 (IPv6) hex
// digits, ":", 4 hex digits. The address's length, or nothing.
std::optional<qsizetype> endpoint(QByteArrayView text, std::uint16_t* port)
{
    const qsizetype colon = text.indexOf(':');
    // The size fixes the port at four digits: 8 + 5 = 13 characters for IPv4, 32 + 5 = 37 for
    // IPv6. "0100007F:1F90" gives port 0x1F90 = 8080 and the length 8.
    if ((colon != 8 && colon != 32) || text.size() != colon + 5 || !allOf(text.first(colon), isHex)
        || !allOf(text.sliced(colon + 1), isHex))
        return std::nullopt;
    if (port)
        *port = std::uint16_t(text.sliced(colon + 1).toUInt(nullptr, 16));
    return colon;
}

QList<QByteArrayView> fields(QByteArrayView line)
{
    QList<QByteArrayView> result;
    qsizetype start = 0;
    // Runs one step past the end so that the last field is closed like the others. Runs of spaces
    // yield no empty fields. The results are views into the line, whose bytes must outlive them.
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line.at(i) != ' ')
            continue;
        if (i > start)
            result.append(line.sliced(start, i - start));
        start = i + 1;
    }
    return result;
}

// The whole of a file, up to `limit` bytes; nothing when it cannot be read.
std::optional<QByteArray> readWhole(const QByteArray& path, qsizetype limit)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray text;
    char buffer[65536];
    // Reads until end of file, since one read may return less than the whole and files under /proc
    // do not report their real size.
    while (text.size() < limit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        // The last piece is trimmed to the room left, so the result does not exceed the limit even
        // though the buffer may be larger.
        text.append(buffer, qsizetype(std::min<qint64>(got, limit - text.size())));
    }
    ::close(fd);
    return text;
}

// The process ids under `root`, ascending.
std::optional<QList<std::int32_t>> processIds(const QByteArray& root)
{
    DIR* dir = ::opendir(root.constData());
    if (!dir)
        return std::nullopt;
    QList<std::int32_t> pids;
    while (const dirent* entry = ::readdir(dir)) {
        // The folder also holds entries that are not processes, such as "self" and "net"; a name
        // that is not a plain number in the range of a positive 32-bit id is passed over.
        const auto pid = decimal(QByteArrayView(entry->d_name));
        if (pid && *pid > 0 && *pid <= quint64(std::numeric_limits<std::int32_t>::max()))
            pids.append(std::int32_t(*pid));
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

enum class Holds { no, yes, pastDeadline };

// Whether one of the process's descriptors is one of `inodes`' sockets. Only
// the links are read, never what they lead to, so a descriptor on a hung
// disk holds nothing up. Descriptors that cannot be read count as none.
Holds holdsOneOf(const QByteArray& fdFolder, const QSet<quint64>& inodes, WalkClock::time_point deadline)
{
    DIR* dir = ::opendir(fdFolder.constData());
    if (!dir)
        return Holds::no;
    Holds found = Holds::no;
    int read = 0;
    static constexpr QByteArrayView prefix("socket:[");
    while (const dirent* entry = ::readdir(dir)) {
        // The clock is looked at once in 256 entries, which keeps its cost low yet bounds the time
        // spent on a process with very many descriptors.
        if (++read % 256 == 0 && WalkClock::now() >= deadline) {
            found = Holds::pastDeadline;
            break;
        }
        char target[64];
        const ssize_t length = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target);
        // readlinkat neither terminates the text nor reports truncation, so a result that fills
        // the buffer may be cut and is skipped. A socket link with a 20-digit inode takes 8 + 20 +
        // 1 = 29 characters and fits.
        if (length <= 0 || length >= ssize_t(sizeof target))
            continue;
        const QByteArrayView link(target, length);
        if (!link.startsWith(prefix) || !link.endsWith(']'))
            continue;
        // For "socket:[12345]" this takes 14 - 8 - 1 = 5 characters from position 8.
        const auto inode = decimal(link.sliced(prefix.size(), link.size() - prefix.size() - 1));
        if (inode && inodes.contains(*inode)) {
            found = Holds::yes;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace procwalk

QList<quint64> PortRegistry::socketInodes(QByteArrayView table, std::uint16_t port, bool listening)
{
    using namespace procwalk;
    // The kernel writes the listen state of a TCP socket as 0A.
    static constexpr QByteArrayView listen("0A");
    QList<quint64> inodes;
    qsizetype start = 0;
    // A line counts once its newline is found, so an unfinished last line is ignored.
    for (qsizetype end = table.indexOf('\n'); end >= 0; start = end + 1, end = table.indexOf('\n', start)) {
        // "sl: local remote st tx:rx tr:when retrnsmt uid timeout inode ...".
        const QList<QByteArrayView> f = fields(table.sliced(start, end - start));
        // The heading line drops out here, as its first field does not end in a colon.
        if (f.size() < 10 || !f[0].endsWith(':') || !allOf(f[0].chopped(1), isDecimal))
            continue;
        std::uint16_t localPort = 0;
        const auto local = endpoint(f[1], &localPort);
        const auto remote = endpoint(f[2], nullptr);
        // Both endpoints must have the same address length, and each further field its expected
        // form, before the inode's position is relied on.
        if (!local || remote != local || f[3].size() != 2 || !allOf(f[3], isHex) || !hexPair(f[4]) || !hexPair(f[5])
            || !allOf(f[6], isHex) || !decimal(f[7]) || !decimal(f[8]))
            continue;
        const auto inode = decimal(f[9]);
        // With listening set, connections that merely share the local port are left out. Inode 0
        // belongs to no open descriptor, so it could not lead to a process.
        if (!inode || *inode == 0 || localPort != port || (listening && f[3].compare(listen, Qt::CaseInsensitive) != 0))
            continue;
        inodes.append(*inode);
    }
    return inodes;
}

QList<PortOwner> PortRegistry::lookUpOwners(std::uint16_t port, bool tcp)
{
    // A look-up that takes longer is of no use to the window waiting for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // A failed or late look-up becomes an empty list here, the same as a port without owners; the
    // overload below tells them apart.
    return lookUpOwners(port, tcp, QStringLiteral("/proc"), deadline).value_or(QList<PortOwner>{});
}

std::optional<QList<PortOwner>> PortRegistry::lookUpOwners(std::uint16_t port, bool tcp, const QString& procRoot,
                                                           std::chrono::steady_clock::time_point deadline)
{
    using namespace procwalk;
    // Nothing is returned when the time is up or /proc cannot be read; an empty list means that
    // the tables were read but no owner was found.
    if (WalkClock::now() >= deadline)
        return std::nullopt;
    const QByteArray root = QFile::encodeName(procRoot);
    // A table of a few hundred thousand sockets; a line cut at the limit is
    // passed over as torn.
    constexpr qsizetype tableLimit = 64 * 1024 * 1024;
    QSet<quint64> inodes;
    bool anyTable = false;
    const QByteArray protocol = tcp ? "tcp" : "udp";
    for (const QByteArray& name : {protocol, protocol + '6'}) {
        const auto table = readWhole(root + "/net/" + name, tableLimit);
        if (!table)
            continue;
        anyTable = true;
        for (quint64 inode : socketInodes(*table, port, tcp))
            inodes.insert(inode);
    }
    // One readable table is enough, since the IPv6 one is absent where the kernel runs without
    // IPv6.
    if (!anyTable)
        return std::nullopt;
    QList<PortOwner> owners;
    // Spares the walk over all processes when no socket matches.
    if (inodes.isEmpty())
        return owners;
    const auto pids = processIds(root);
    if (!pids)
        return std::nullopt;
    for (std::int32_t pid : *pids) {
        // Running out of time discards the owners found so far rather than passing off a partial
        // list as complete.
        if (WalkClock::now() >= deadline)
            return std::nullopt;
        const QByteArray folder = root + '/' + QByteArray::number(pid);
        // Processes that share a socket, as after a fork, are each listed.
        const Holds holds = holdsOneOf(folder + "/fd", inodes, deadline);
        if (holds == Holds::pastDeadline)
            return std::nullopt;
        if (holds == Holds::no)
            continue;
        // A process that has ended since is no longer an owner.
        auto name = readWhole(folder + "/comm", 256);
        if (!name)
            continue;
        // The kernel ends the name with a newline, which is not part of it.
        if (name->endsWith('\n'))
            name->chop(1);
        owners.append(PortOwner{pid, QString::fromUtf8(*name)});
    }
    return owners;
}

}  // namespace corvallet
