#pragma once

#include "log/AppLogManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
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
// private file, a port registry and an audit log of its own.
struct OSCManagerParts {
    ManualScheduler scheduler;
    UserDefaults defaults{makeTempDir() + QStringLiteral("/defaults.json")};
    PortRegistry ports;
    ManualClock auditClock;
    OutputAuditLog audit{auditClock};

    std::unique_ptr<OSCManager> makeManager(std::function<std::optional<QString>(const QString&)> lookupHost = {})
    {
        OSCManager::Options options;
        options.lookupHost = std::move(lookupHost);
        options.scheduler = &scheduler;
        options.defaults = &defaults;
        options.ports = &ports;
        options.audit = &audit;
        return std::make_unique<OSCManager>(options);
    }
};

}  // namespace corvallet::test
