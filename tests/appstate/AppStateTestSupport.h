#pragma once

#include "log/AppLogManager.h"
#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace corvallet::test {

// Where the shared log stood when a test began, so that a test counts only
// its own lines when several run in one process.
inline QDateTime& logSince()
{
    static QDateTime since;
    return since;
}

inline void markLogStart()
{
    AppLogManager::shared().flush();
    processEvents(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    logSince() = QDateTime::currentDateTime();
}

// Log lines of this test with exactly this level, category and message.
inline int logCount(const QString& level, const QString& category, const QString& message)
{
    AppLogManager::shared().flush();
    processEvents(5);
    int count = 0;
    for (const AppLogEntry& entry : AppLogManager::shared().entries()) {
        if (entry.date >= logSince() && entry.level == level && entry.category == category
            && entry.message == message)
            ++count;
    }
    return count;
}

inline bool logContains(const QString& level, const QString& category, const QString& part)
{
    AppLogManager::shared().flush();
    processEvents(5);
    for (const AppLogEntry& entry : AppLogManager::shared().entries()) {
        if (entry.date >= logSince() && entry.level == level && entry.category == category
            && entry.message.contains(part))
            return true;
    }
    return false;
}

// A state on its own defaults file, driven by a manual scheduler.
class AppStateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        markLogStart();
        m_dir = makeTempDir(QStringLiteral("state"));
        m_defaults = std::make_unique<UserDefaults>(QDir(m_dir).filePath(QStringLiteral("defaults.json")));
    }

    AppState& makeState()
    {
        m_state = std::make_unique<AppState>(*m_defaults, m_scheduler);
        m_state->setViewsPresent([this] { return m_viewsPresent; });
        return *m_state;
    }

    // A second launch on the same defaults.
    AppState& relaunch()
    {
        m_state.reset();
        return makeState();
    }

    void advance(double seconds)
    {
        m_scheduler.advance(std::chrono::nanoseconds(std::llround(seconds * 1e9)));
    }

    UserDefaults& defaults() { return *m_defaults; }
    AppState& state() { return *m_state; }
    QString dir() const { return m_dir; }

    ManualScheduler m_scheduler;
    bool m_viewsPresent = true;

private:
    QString m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<AppState> m_state;
};

}  // namespace corvallet::test
