/*
 * Passes each line to the shared log first and then, for warnings and errors on request, to an
 * installed recorder. One mutex guards the recorder, since lines may come from several threads
 * while it is being set.
 */
#include "log/AppLog.h"

#include "log/AppLogManager.h"
#include <mutex>

namespace corvallet::applog {

namespace {

std::mutex& recorderLock()
{
    // Never destroyed, like the recorder below: worker threads may still log
    // while the process exits.
    static std::mutex* const lock = new std::mutex;
    return *lock;
}

// Read or assign the returned reference only while holding recorderLock().
TelemetryRecorder& installedRecorder()
{
    static TelemetryRecorder* const recorder = new TelemetryRecorder;
    return *recorder;
}

void recordTelemetry(const QString& kind, const QString& category, const QString& message)
{
    TelemetryRecorder recorder;
    {
        std::lock_guard guard(recorderLock());
        // Copied under the lock and called after its release, so a recorder may itself log with
        // telemetry without deadlocking.
        recorder = installedRecorder();
    }
    if (recorder)
        recorder(kind, category, message);
}

}  // namespace

void setTelemetryRecorder(TelemetryRecorder recorder)
{
    std::lock_guard guard(recorderLock());
    installedRecorder() = std::move(recorder);
}

void info(const QString& category, const QString& message)
{
    AppLogManager::shared().info(category, message);
}

void warn(const QString& category, const QString& message, bool telemetry)
{
    AppLogManager::shared().warn(category, message);
    if (telemetry)
        recordTelemetry(QStringLiteral("warning"), category, message);
}

void error(const QString& category, const QString& message, bool telemetry)
{
    AppLogManager::shared().error(category, message);
    if (telemetry)
        recordTelemetry(QStringLiteral("error"), category, message);
}

}  // namespace corvallet::applog
