#include "osc/PortRegistry.h"

#include "foundation/ChildProcess.h"
#include "foundation/NumberText.h"
#include "log/AppLog.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace corvallet {

size_t qHash(const PortOwner& owner, size_t seed) noexcept
{
    return qHashMulti(seed, owner.pid, owner.name);
}

PortRegistry& PortRegistry::shared()
{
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
    for (Owner owner : allOwners()) {
        if (rawValue(owner) == text)
            return owner;
    }
    return std::nullopt;
}

void PortRegistry::claim(Owner owner, Proto proto, std::uint16_t port)
{
    const Claim claim{proto, port};
    const auto it = m_claims.find(owner);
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
    QSet<std::uint16_t> found;
    QList<std::pair<std::uint16_t, Owner>> added;
    for (const auto& [owner, refused] : m_refused) {
        found.insert(refused.port);
        if (!m_heldElsewhere.contains(refused.port))
            added.append({refused.port, owner});
    }
    if (found == m_heldElsewhere)
        return;
    m_heldElsewhere = found;
    emit heldElsewhereChanged();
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
        const QString key = rawValue(claim.proto) + QLatin1Char(':') + QString::number(claim.port);
        if (seen.contains(key))
            found.insert(claim.port);
        else
            seen.insert(key);
    }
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

QString PortRegistry::openFilesToolPath()
{
    for (const char* candidate : {"/usr/sbin/lsof", "/usr/bin/lsof", "/sbin/lsof", "/bin/lsof"}) {
        const QString path = QString::fromLatin1(candidate);
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return QStringLiteral("lsof");
}

QList<PortOwner> PortRegistry::lookUpOwners(std::uint16_t port, bool tcp)
{
    return lookUpOwners(port, tcp, openFilesToolPath());
}

QList<PortOwner> PortRegistry::lookUpOwners(std::uint16_t port, bool tcp, const QString& toolPath)
{
    QStringList arguments{QStringLiteral("+c0"), QStringLiteral("-nP"), QStringLiteral("-F"), QStringLiteral("pc")};
    if (tcp) {
        arguments << QStringLiteral("-iTCP:") + QString::number(port) << QStringLiteral("-sTCP:LISTEN");
    } else {
        arguments << QStringLiteral("-iUDP:") + QString::number(port);
    }
    const auto output = runToolWithTimeout(toolPath, arguments, 3.0);
    if (!output)
        return {};
    return parseOwners(*output);
}

QList<PortOwner> PortRegistry::parseOwners(const QString& fieldOutput)
{
    static const QString breaks = QStringLiteral("\n\v\f\r\u0085\u2028\u2029");
    QList<PortOwner> result;
    QSet<std::int32_t> added;
    // A plain pair rather than an optional: g++ 12 misreads the optional
    // as possibly uninitialised inside QSet::contains.
    std::int32_t current = 0;
    bool hasCurrent = false;
    qsizetype start = 0;
    const qsizetype n = fieldOutput.size();
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && !breaks.contains(fieldOutput.at(i)))
            continue;
        const QStringView line = QStringView(fieldOutput).mid(start, i - start);
        start = i + 1;
        if (line.isEmpty())
            continue;
        const QChar tag = line.front();
        const QStringView value = line.mid(1);
        if (tag == QLatin1Char('p')) {
            // Field output never signs a process id with "+": such a line names none.
            const auto pid = value.startsWith(QLatin1Char('+')) ? std::nullopt : parseInteger(value);
            hasCurrent = pid && *pid >= std::numeric_limits<std::int32_t>::min()
                         && *pid <= std::numeric_limits<std::int32_t>::max();
            current = hasCurrent ? std::int32_t(*pid) : 0;
        } else if (tag == QLatin1Char('c')) {
            if (hasCurrent && !added.contains(current)) {
                added.insert(current);
                result.append(PortOwner{current, value.toString()});
            }
        }
    }
    return result;
}

std::optional<QString> PortRegistry::runToolWithTimeout(const QString& path, const QStringList& arguments,
                                                        double timeoutSeconds)
{
    ChildProcessRequest request;
    request.program = path;
    request.arguments = arguments;
    request.timeLimit = std::chrono::milliseconds(qint64(timeoutSeconds * 1000.0));
    // Ended at once at the limit: the caller is waiting for an answer.
    request.terminateGrace = std::chrono::milliseconds(200);
    const ChildProcessResult result = ChildProcess::run(request);
    if (!result.started || result.timedOut || result.cancelled)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(result.standardOutput);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

}  // namespace corvallet
