#pragma once

#include "model/ProjectOSCAction.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace corvallet {

// Planning of project OSC actions: which actions an event fires, whether the
// output gate lets them go, and the ready-made datagrams. Pure functions,
// callable on any thread.
struct ProjectOSCPlan {
    struct Send {
        QUuid actionID;
        QString summary;  // "<name> <address> [<args>] → <host>:<port>"
        QString host;     // trimmed, never empty
        std::uint16_t port = 0;  // never 0
        QByteArray data;  // one complete OSC message
        int delayMs = 0;  // 0 ... 60000

        bool operator==(const Send&) const = default;
    };

    struct Result {
        QList<Send> sends;  // by delay, then action order
        QStringList warnings;  // in action order
    };

    static constexpr int maxDelayMs = 60000;

    // With an event: its enabled actions, in order; without: all of them.
    static QList<ProjectOSCAction> matchingActions(std::optional<ProjectOSCEvent> event,
                                                   const QList<ProjectOSCAction>& actions);
    // Nothing when output may go. The end of a show recording still goes out
    // through the show-recording lock.
    static std::optional<QString> blockReason(std::optional<ProjectOSCEvent> event,
                                              const std::optional<QString>& gateReason);
    // The message bytes; nothing when the address does not begin with "/"
    // (or is "/" alone) or an int or float argument does not read.
    static std::optional<QByteArray> encodeMessage(const QString& address, const QList<ProjectOSCArg>& args);
    static Result build(const QList<ProjectOSCAction>& actions, const QString& defaultHost, std::uint16_t defaultPort);

    // Argument readings: a trimmed decimal in the signed 32-bit range; a
    // trimmed finite C-locale float (decimal or hexadecimal).
    static std::optional<std::int32_t> readInt(const QString& text);
    static std::optional<float> readFloat(const QString& text);
};

}  // namespace corvallet
