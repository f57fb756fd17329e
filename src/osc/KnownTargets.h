#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace corvallet {

// What was seen at a remembered host. Stored by raw value.
enum class KnownTargetKind { ma3, eos, qlab, companion, other };

// One remembered host that operators can pick instead of typing an address.
struct KnownTarget {
    QString host;
    std::optional<std::uint16_t> port;
    KnownTargetKind kind = KnownTargetKind::other;
    QString label;
    QDateTime lastSeen;

    bool operator==(const KnownTarget&) const = default;
};

// List operations on known targets and the host pickers' choices; pure.
namespace KnownTargets {

QString rawValue(KnownTargetKind kind);  // "ma3", "eos", "qlab", "companion", "other"
std::optional<KnownTargetKind> kindFromRawValue(QStringView text);
QString defaultLabel(KnownTargetKind kind);  // "grandMA3", "Eos", "QLab", "Companion", "Device"

// One entry of a host picker.
struct Choice {
    QString host;
    std::optional<std::uint16_t> port;
    QString title;

    // "host:port", or "host:" without a port.
    QString id() const;
    bool operator==(const Choice&) const = default;
};

// Blanks and tabs trimmed, an IPv6 zone ("%en0") cut off; nothing for an
// empty text, "::1", "127.0.0.1" and "localhost" (any case).
std::optional<QString> normalizedHost(const QString& text);

// `list` with a sighting of `host` at `when` at the front (the earlier entry
// of that host, letter case ignored, taken out), at most 30 entries.
QList<KnownTarget> merging(const QList<KnownTarget>& list, const QString& host, KnownTargetKind kind,
                           const std::optional<QString>& label, const QDateTime& when);
QList<KnownTarget> removing(const QList<KnownTarget>& list, const QString& host);
// "label · host", or the bare host when the label is empty.
QString title(const QString& label, const QString& host);
// The configured choices (trimmed, empty hosts and repeats left out) and the
// seen targets that are not already configured, with their product's port.
std::pair<QList<Choice>, QList<Choice>> choices(const QList<Choice>& configured, const QList<KnownTarget>& known,
                                                std::uint16_t consoleOutPort);

constexpr int maxTargets = 30;

}  // namespace KnownTargets

}  // namespace corvallet
