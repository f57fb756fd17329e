/*
 * Builds application state and audio setup for a test without a real sound device or a running
 * clock, and hands widgets an environment pointing at them. Settings live in a fresh temporary
 * folder, the device list is empty, and the constructor returns after waiting for the audio setup
 * to restore its settings. Tests then change the state directly and let time pass through the
 * shared scheduler.
 */
#pragma once

#include "appstate/AppState.h"
#include "audio/AudioMeters.h"
#include "audio/AudioSetupManager.h"
#include "audio/AudioTrack.h"
#include "audio/OutputBus.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "support/TestSupport.h"
#include "ui/environment/Environment.h"

#include <QUuid>

#include <memory>

namespace corvallet::test {

// The managers the toolbar controls read: the application state and an audio
// setup on an in-memory sound system, their delayed work on one scheduler the
// test moves.
struct ToolbarFixture {
    // Members are built in this order and destroyed in reverse: the settings need the folder, and
    // the application state and audio setup hold the settings and scheduler, so those must come
    // first.
    QString folder = makeTempDir(QStringLiteral("toolbar"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState appState{defaults, scheduler};
    std::unique_ptr<AudioSetupManager> audioSetup;
    Environment environment;

    ToolbarFixture()
    {
        AudioSetupManager::Options options;
        options.defaults = &defaults;
        options.mainScheduler = &scheduler;
        options.audioSystem = std::make_shared<MemoryAudioSystem>(QList<AudioDeviceInfo>{});
        options.devicePollInterval = std::chrono::nanoseconds(0);
        options.meterTickInterval = std::chrono::nanoseconds(0);
        options.log = [](const QString&, const QString&, const QString&) {};
        options.testToneSpeech = [](const QString&) { return std::vector<float>{}; };
        audioSetup = std::make_unique<AudioSetupManager>(options);
        // The restore can depend on scheduled work, so each poll runs what is due; no simulated
        // time passes here.
        waitUntil([this] {
            scheduler.runDue();
            return audioSetup->hasRestoredSettings();
        });
        // These point into the fixture itself, so whatever uses the environment must go before the
        // fixture does.
        environment.appState = &appState;
        environment.defaults = &defaults;
        environment.timecodeClock = &appState.timecodeClock();
    }

    static AudioTrack track(const QString& name, bool enabled = true, bool muted = false)
    {
        AudioTrack t;
        t.id = QUuid::createUuid();
        t.name = name;
        t.isEnabled = enabled;
        t.isMuted = muted;
        return t;
    }

    static OutputBus bus(const QString& name)
    {
        OutputBus b;
        b.id = QUuid::createUuid();
        b.name = name;
        return b;
    }

    void advance(std::chrono::nanoseconds by)
    {
        scheduler.advance(by);
        processEvents(1);
    }
};

}  // namespace corvallet::test
