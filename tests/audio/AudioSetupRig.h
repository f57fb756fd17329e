#pragma once

#include "audio/AudioSetupManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "platform/audio/RtAudioSystem.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace corvallet::test {

inline AudioDeviceInfo audioDeviceInfo(const QString& uid, int inputs, int outputs, quint32 transport = 0,
                                       bool defaultOutput = false)
{
    AudioDeviceInfo info;
    info.uid = uid;
    info.name = uid + QStringLiteral(" Name");
    info.inputChannels = inputs;
    info.outputChannels = outputs;
    info.transportType = transport;
    info.isDefaultOutput = defaultOutput;
    return info;
}

// One audio setup manager on an in-memory sound system (or the one a test
// gives it, a JACK server's), its settings in a file of its own and its
// main-thread work on a scheduler the test moves. The listing queue is the
// real one; the test pumps what it hands back.
struct AudioSetupRig {
    QString folder = makeTempDir(QStringLiteral("audiosetup"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    std::shared_ptr<MemoryAudioSystem> system =
        std::make_shared<MemoryAudioSystem>(QList<AudioDeviceInfo>{audioDeviceInfo(QStringLiteral("in-2"), 2, 0),
                                                                   audioDeviceInfo(QStringLiteral("out-2"), 0, 2, 0, true)});
    // Set before start: the sound system the manager uses instead.
    std::shared_ptr<AudioSystem> soundSystem;
    std::unique_ptr<AudioSetupManager> manager;
    std::chrono::nanoseconds pollInterval{0};
    // Off unless a test moves the meters with the clock.
    std::chrono::nanoseconds meterTickInterval{0};
    // No speech: the test tone plays its lead tone only, and no child process runs.
    std::function<std::vector<float>(const QString&)> toneSpeech = [](const QString&) {
        return std::vector<float>{};
    };

    std::mutex logLock;
    QStringList logLines;
    int published = 0;

    // The manager on the JACK server this process's clients talk to.
    void useJack()
    {
        soundSystem = RtAudioSystem::create(AudioBackend::jack);
        ASSERT_TRUE(soundSystem->isAvailable());
    }

    void start()
    {
        AudioSetupManager::Options options;
        options.defaults = &defaults;
        options.mainScheduler = &scheduler;
        options.audioSystem = soundSystem ? soundSystem : std::shared_ptr<AudioSystem>(system);
        options.devicePollInterval = pollInterval;
        options.meterTickInterval = meterTickInterval;
        options.testToneSpeech = toneSpeech;
        options.log = [this](const QString& level, const QString& category, const QString& message) {
            std::lock_guard lock(logLock);
            logLines.append(level + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
        };
        manager = std::make_unique<AudioSetupManager>(options);
        QObject::connect(manager.get(), &AudioSetupManager::devicesPublished, [this] { ++published; });
        pumpUntil([this] { return manager->hasRestoredSettings(); });
    }

    // Runs the main-thread work that is due, while the listing queue hands more.
    bool pumpUntil(const std::function<bool()>& done)
    {
        return waitUntil([&] {
            scheduler.runDue();
            return done();
        });
    }

    // One more listing, published.
    bool refresh()
    {
        const int before = published;
        manager->refreshDevices();
        return pumpUntil([&] { return published > before; });
    }

    int logCount(const QString& text)
    {
        std::lock_guard lock(logLock);
        int count = 0;
        for (const QString& line : logLines)
            count += line.contains(text) ? 1 : 0;
        return count;
    }

    void storeJson(const QString& key, const QJsonArray& array)
    {
        defaults.set(key, QJsonDocument(array).toJson(QJsonDocument::Compact));
    }
};

}  // namespace corvallet::test
