/*
 * Maintains a list of network devices, latest first, and derives from it the choices offered
 * beside the configured ones. The list functions leave their input untouched and return a new
 * list, so the caller must keep the result. Merging, removing and the filtering of known devices
 * ignore the case of host names.
 */
#include "osc/KnownTargets.h"

#include "foundation/TextTrim.h"

#include <QSet>

#include <algorithm>

namespace corvallet::KnownTargets {

namespace {

bool sameHost(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

QString rawValue(KnownTargetKind kind)
{
    switch (kind) {
    case KnownTargetKind::ma3: return QStringLiteral("ma3");
    case KnownTargetKind::eos: return QStringLiteral("eos");
    case KnownTargetKind::qlab: return QStringLiteral("qlab");
    case KnownTargetKind::companion: return QStringLiteral("companion");
    case KnownTargetKind::other: return QStringLiteral("other");
    }
    return {};
}

std::optional<KnownTargetKind> kindFromRawValue(QStringView text)
{
    // Comparing against rawValue keeps each spelling in one place, but a new kind must also be
    // added to this list or its text won't be recognised.
    for (KnownTargetKind kind : {KnownTargetKind::ma3, KnownTargetKind::eos, KnownTargetKind::qlab,
                                 KnownTargetKind::companion, KnownTargetKind::other}) {
        if (rawValue(kind) == text)
            return kind;
    }
    return std::nullopt;
}

QString defaultLabel(KnownTargetKind kind)
{
    switch (kind) {
    case KnownTargetKind::ma3: return QStringLiteral("grandMA3");
    case KnownTargetKind::eos: return QStringLiteral("Eos");
    case KnownTargetKind::qlab: return QStringLiteral("QLab");
    case KnownTargetKind::companion: return QStringLiteral("Companion");
    case KnownTargetKind::other: return QStringLiteral("Device");
    }
    return {};
}

// The colon stays when there is no port, so "desk:" and "desk:53000" are different ids.
QString Choice::id() const
{
    return host + QLatin1Char(':') + (port ? QString::number(*port) : QString());
}

std::optional<QString> normalizedHost(const QString& text)
{
    QString host = trimHorizontalWhitespace(text);
    // The part from "%" on is an IPv6 zone, which names a local network interface. It is cut
    // before the tests below, so a loopback address with a zone is recognised too.
    const qsizetype zone = host.indexOf(QLatin1Char('%'));
    if (zone >= 0)
        host.truncate(zone);
    // Blank text and this machine's own loopback names give nothing, which makes merging return
    // its list unchanged.
    if (host.isEmpty() || host == QStringLiteral("::1") || host == QStringLiteral("127.0.0.1")
        || host.toLower() == QStringLiteral("localhost"))
        return std::nullopt;
    return host;
}

QList<KnownTarget> merging(const QList<KnownTarget>& list, const QString& host, KnownTargetKind kind,
                           const std::optional<QString>& label, const QDateTime& when)
{
    const auto normalized = normalizedHost(host);
    if (!normalized)
        return list;
    KnownTarget entry{*normalized, std::nullopt, kind, label ? *label : defaultLabel(kind), when};
    QList<KnownTarget> result = list;
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (!sameHost(result.at(i).host, *normalized))
            continue;
        // Taking the old entry out before the new one is prepended moves a host to the front
        // instead of duplicating it. The loop must then stop, because the later indexes have
        // shifted.
        const KnownTarget old = result.takeAt(i);
        // A sighting of kind "other" says nothing new, so a host known as QLab keeps its kind and
        // label. The same kind again keeps the old label even if a new one was passed. A different
        // specific kind replaces both.
        if (kind == KnownTargetKind::other) {
            entry.kind = old.kind;
            entry.label = old.label;
        } else if (kind == old.kind) {
            entry.label = old.label;
        }
        break;
    }
    result.prepend(entry);
    // New entries go in front, so the cut drops those merged longest ago.
    if (result.size() > maxTargets)
        result.resize(maxTargets);
    return result;
}

// The host is compared as given, without normalizedHost, so it should be passed as it stands in
// the list.
QList<KnownTarget> removing(const QList<KnownTarget>& list, const QString& host)
{
    QList<KnownTarget> result;
    for (const KnownTarget& t : list) {
        if (!sameHost(t.host, host))
            result.append(t);
    }
    return result;
}

QString title(const QString& label, const QString& host)
{
    if (label.isEmpty())
        return host;
    return label + QStringLiteral(" \u00B7 ") + host;
}

std::pair<QList<Choice>, QList<Choice>> choices(const QList<Choice>& configured, const QList<KnownTarget>& known,
                                                std::uint16_t consoleOutPort)
{
    QList<Choice> kept;
    for (const Choice& c : configured) {
        const QString host = trimHorizontalWhitespace(c.host);
        if (host.isEmpty())
            continue;
        // Only an equal host and port make a repeat: one host on two ports stays twice, and for a
        // true repeat the first title wins.
        const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const Choice& k) {
            return k.host == host && k.port == c.port;
        });
        if (repeated)
            continue;
        kept.append(Choice{host, c.port, c.title});
    }
    // A configured host hides the known device of that name whatever its port.
    QSet<QString> configuredHosts;
    for (const Choice& c : kept)
        configuredHosts.insert(c.host.toLower());

    QList<Choice> seen;
    for (const KnownTarget& t : known) {
        if (configuredHosts.contains(t.host.toLower()))
            continue;
        // The port follows from the kind: the two lighting consoles share the caller's output
        // port, and "other" stays without one.
        std::optional<std::uint16_t> port;
        switch (t.kind) {
        case KnownTargetKind::ma3:
        case KnownTargetKind::eos: port = consoleOutPort; break;
        case KnownTargetKind::qlab: port = 53000; break;
        case KnownTargetKind::companion: port = 12321; break;
        case KnownTargetKind::other: break;
        }
        seen.append(Choice{t.host, port, title(t.label, t.host)});
    }
    return {kept, seen};
}

}  // namespace corvallet::KnownTargets
