#pragma once

#include "log/AppLogManager.h"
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
    qsizetype count(const QString& line) const { return m_lines.count(line); }
    // Every line written so far has arrived.
    void settle()
    {
        AppLogManager::shared().flush();
        processEvents(10);
    }
    void clear() { m_lines.clear(); }

private:
    QString m_category;
    std::unique_ptr<QObject> m_context;
    QStringList m_lines;
};

}  // namespace corvallet::test
