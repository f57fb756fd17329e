#pragma once

#include "log/AppLog.h"
#include "log/AppLogManager.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <mutex>

namespace corvallet::test {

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

    // A line is recorded after it is logged, on the thread that logs it:
    // one seen in the log may not be here yet.
    bool waitFor(const QString& event) const
    {
        return test::waitUntil([&] { return events().contains(event); });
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
