#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// A listener that found its port taken at launch.
struct PortConflict {
    QString listener;              // "OSC Input", "OSC Control", "Live Notes", "Stage Display", "QLab Reply"
    int port = 0;
    std::optional<QString> owner;  // the program holding the port, when known

    bool operator==(const PortConflict&) const = default;
};

// Toast about listening ports found taken at launch.
struct LaunchPortToast {
    static constexpr double lifetimeSeconds = 6.0;

    QUuid id;
    QString title;
    QString message;  // one line per listener that failed to bind: "• <name> :<port>, ..."
    QString buttonTitle;
    QString targetPreferenceTab;
    QDateTime expiresAt;

    bool operator==(const LaunchPortToast&) const = default;

    // The toast for these conflicts (none without any): one line per
    // listener, and the preferences tab of the first one listed.
    static std::optional<LaunchPortToast> forConflicts(const QList<PortConflict>& conflicts,
                                                       const QDateTime& now = QDateTime::currentDateTimeUtc());
    // The preferences tab that handles a listener's port.
    static QString preferenceTabFor(const QString& listener);
};

}  // namespace corvallet
