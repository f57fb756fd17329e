#pragma once

#include "log/AppLogManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "osc/OSCManager.h"
#include "log/OutputAuditLog.h"
#include "osc/PortRegistry.h"
#include "support/TestSupport.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace corvallet::test {

// Collects the application log's lines of one category while it lives, as
// "LEVEL message". Lines reach the main thread a little after they are
// written: use waitForLine() or waitUntil() before reading. Lines written
// before the capture (an earlier test's late summary) are delivered first and
// not collected.
class LogCapture {
public:
    explicit LogCapture(QString category) : m_category(std::move(category)), m_context(std::make_unique<QObject>())
    {
        AppLogManager::shared().flush();
        processEvents();
        QObject::connect(&AppLogManager::shared(), &AppLogManager::entryAdded, m_context.get(),
                         [this](const AppLogEntry& e) {
                             if (e.category == m_category)
                                 m_lines.append(e.level + QLatin1Char(' ') + e.message);
                         });
    }

    const QStringList& lines() const { return m_lines; }
    bool waitForLine(const QString& line)
    {
        return waitUntil([&] { return m_lines.contains(line); });
    }
    bool waitForCount(qsizetype count)
    {
        return waitUntil([&] { return m_lines.size() >= count; });
    }
    void clear() { m_lines.clear(); }

private:
    QString m_category;
    std::unique_ptr<QObject> m_context;
    QStringList m_lines;
};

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
