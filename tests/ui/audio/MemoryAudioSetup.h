#pragma once

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "support/TestSupport.h"

#include <memory>

namespace corvallet::test {

// The audio views' managers: an application state and an audio setup on the
// in-memory sound system, their delayed work on one scheduler the test moves,
// their settings in a user defaults file of a temporary folder.
struct MemoryAudioSetup {
    QString folder = makeTempDir(QStringLiteral("audio-views"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState appState{defaults, scheduler};
    std::shared_ptr<MemoryAudioSystem> system = std::make_shared<MemoryAudioSystem>();
    std::unique_ptr<AudioSetupManager> audio;

    MemoryAudioSetup()
    {
        AudioSetupManager::Options options;
        options.defaults = &defaults;
        options.mainScheduler = &scheduler;
        options.audioSystem = system;
        options.devicePollInterval = std::chrono::nanoseconds(0);
        options.meterTickInterval = std::chrono::nanoseconds(0);
        options.log = [](const QString&, const QString&, const QString&) {};
        options.testToneSpeech = [](const QString&) { return std::vector<float>(4800, 0.0f); };
        audio = std::make_unique<AudioSetupManager>(options);
        waitUntil([this] {
            scheduler.runDue();
            return audio->hasRestoredSettings();
        });
    }
};

}  // namespace corvallet::test
