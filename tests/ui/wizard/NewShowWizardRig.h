/*
 * Builds everything a NewShowView needs without real sound devices, file dialogs or stored
 * secrets. The constructor creates the managers on one settings file in a temporary folder and
 * runs the scheduler by hand until the audio settings are restored; services() then hands them to
 * the view together with callbacks that write into the rig's own lists and counter. Because the
 * view gets raw pointers and callbacks bound to the rig, the rig must be declared before the view
 * and outlive it. Some settings are process-wide, so the destructor takes them back.
 */
#pragma once

// The new-show wizard's managers for a test: application state, a project,
// the audio setup on a given sound system (the in-memory one unless told),
// scripted file panels, and the services that note what the wizard reports.
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "audio/WizardMediaProbe.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/SessionTypeNames.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/wizard/NewShowView.h"

#include <memory>

namespace corvallet::test {

struct WizardRig {
    QString folder = test::makeTempDir(QStringLiteral("new-show-view"));
    // Built from folder, so it has to stay declared after it. The managers keep using these
    // members, which are destroyed only after the destructor body has reset the managers.
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SecretStore secrets{SecretStore::makeInMemoryBackend()};
    ManualScheduler scheduler;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<ProjectManager> project;
    std::unique_ptr<AudioSetupManager> audio;
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    QList<QPair<QString, QVariantMap>> events;
    int dismissals = 0;
    QList<NewShowState> linkChoices;

    std::shared_ptr<AudioSystem> system;

    // On the in-memory sound system with its usual devices, or on `sound`.
    explicit WizardRig(std::shared_ptr<AudioSystem> sound = std::make_shared<MemoryAudioSystem>())
        : system(std::move(sound))
    {
        SessionTypeNames::useDefaults(&defaults);
        appState = std::make_unique<AppState>(defaults, scheduler);
        project = std::make_unique<ProjectManager>(defaults, secrets);
        AudioSetupManager::Options options;
        options.defaults = &defaults;
        options.mainScheduler = &scheduler;
        options.audioSystem = system;
        options.devicePollInterval = std::chrono::nanoseconds(0);
        options.meterTickInterval = std::chrono::nanoseconds(0);
        options.log = [](const QString&, const QString&, const QString&) {};
        // 4800 silent samples stand in for the spoken test tone.
        options.testToneSpeech = [](const QString&) { return std::vector<float>(4800, 0.0f); };
        audio = std::make_unique<AudioSetupManager>(options);
        // Nothing on the manual scheduler runs by itself, so each round runs what is due before
        // asking whether the settings are back.
        test::waitUntil([this] {
            scheduler.runDue();
            return audio->hasRestoredSettings();
        });
        FilePanels::setShared(panels);
    }
    ~WizardRig()
    {
        // Order matters: the shared panels go first, pending document writes finish while the
        // project still exists, then the managers go in reverse order of creation. The session
        // type names let go of the defaults before that member is destroyed.
        FilePanels::setShared(nullptr);
        project->waitForDocumentQueue();
        audio.reset();
        project.reset();
        appState.reset();
        SessionTypeNames::useDefaults(nullptr);
    }

    NewShowView::Services services()
    {
        NewShowView::Services services;
        services.project = project.get();
        services.appState = appState.get();
        services.audio = audio.get();
        services.track = [this](const QString& event, const QVariantMap& properties) {
            events.append({event, properties});
        };
        services.applyLinkChoices = [this](const NewShowState& state) { linkChoices.append(state); };
        services.cameraSummary = [] { return QStringLiteral("Stage Cam"); };
        services.dismiss = [this] { ++dismissals; };
        return services;
    }
    // The services with a capture probe that plays to this rig's sound system.
    NewShowView::Services servicesWithProbe()
    {
        NewShowView::Services with = services();
        // Runs later, when the view asks for its probe. Sharing the rig's sound system lets a test
        // see what the monitor plays.
        with.makeProbe = [this] {
            WizardMediaProbe::Options options;
            options.defaults = &defaults;
            options.audioSystem = system;
            return std::make_unique<WizardMediaProbe>(options);
        };
        return with;
    }
};

}  // namespace corvallet::test
