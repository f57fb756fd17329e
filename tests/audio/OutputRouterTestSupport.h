#pragma once

#include "log/AppLog.h"
#include "log/AppLogManager.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "support/TestSupport.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <mutex>

namespace corvallet::test {

// The application log's lines of one category while it lives, as
// "LEVEL message". Lines reach the main thread a little after they are
// written: wait before reading.
class RouterLogCapture {
public:
    explicit RouterLogCapture(QString category)
        : m_category(std::move(category))
        , m_context(std::make_unique<QObject>())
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
    qsizetype count(const QString& line) const { return m_lines.count(line); }
    // Every line written so far has arrived.
    void settle()
    {
        AppLogManager::shared().flush();
        processEvents(10);
    }

private:
    QString m_category;
    std::unique_ptr<QObject> m_context;
    QStringList m_lines;
};

// The telemetry events of the log lines written while it lives, as
// "kind category: message".
class TelemetryCapture {
public:
    TelemetryCapture()
    {
        applog::setTelemetryRecorder([this](const QString& kind, const QString& category, const QString& message) {
            std::lock_guard guard(m_lock);
            m_events.append(kind + QLatin1Char(' ') + category + QStringLiteral(": ") + message);
        });
    }
    ~TelemetryCapture() { applog::setTelemetryRecorder({}); }

    QStringList events() const
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }

private:
    mutable std::mutex m_lock;
    QStringList m_events;
};

// An output device of the in-memory audio system.
inline AudioDeviceInfo memoryOutputDevice(const QString& uid, int outputChannels)
{
    AudioDeviceInfo device;
    device.uid = uid;
    device.name = uid;
    device.outputChannels = outputChannels;
    device.preferredSampleRate = 48000;
    device.sampleRates = {48000};
    return device;
}

}  // namespace corvallet::test
