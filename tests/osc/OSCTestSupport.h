#pragma once

#include "log/AppLogManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "osc/KnownTargetsStore.h"
#include "osc/OSCManager.h"
#include "log/OutputAuditLog.h"
#include "osc/PortRegistry.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace corvallet::test {

// What an OSC manager under test runs on: a manual scheduler, defaults in a
// private file, a port registry, an audit log and a list of the consoles
// seen of its own.
struct OSCManagerParts {
    ManualScheduler scheduler;
    UserDefaults defaults{makeTempDir() + QStringLiteral("/defaults.json")};
    PortRegistry ports;
    ManualClock auditClock;
    OutputAuditLog audit{auditClock};
    KnownTargetsStore known{defaults};

    std::unique_ptr<OSCManager> makeManager(std::function<std::optional<QString>(const QString&)> lookupHost = {})
    {
        OSCManager::Options options;
        options.lookupHost = std::move(lookupHost);
        options.scheduler = &scheduler;
        options.defaults = &defaults;
        options.ports = &ports;
        options.audit = &audit;
        options.knownTargets = &known;
        return std::make_unique<OSCManager>(options);
    }
};

}  // namespace corvallet::test
