// The project manager's hooks that have a provider in this build: the
// console output settings, the lighting tracks it loads, the movie probes,
// the cue metadata readers and the telemetry sink.

#include "app/wiring/AppWiringProject.h"

#include "app/managers/AppManagers.h"
#include "app/menus/AppProjectDialogs.h"
#include "cues/CueSnapshotManager.h"
#include "cues/AppendedCueMetadata.h"
#include "cues/CueManager.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "notesserver/NoteSnapshotManager.h"
#include "osc/OSCManager.h"
#include "platform/media/MovieReader.h"
#include "project/ProjectManager.h"
#include "project/TakeCueMetadata.h"
#include "model/SidecarData.h"

#include "log/AppLog.h"
#include "shared-client/TelemetrySink.h"

namespace corvallet {

// Installs callbacks that run later, so those that need a manager hold a QPointer and test it on
// each call. Running this again replaces the hooks and keeps the existing dialogs.
void wireProject(AppManagers& managers, std::unique_ptr<AppProjectDialogs>& dialogs)
{
    ProjectManager& project = managers.projectManager();
    QPointer<OSCManager> weakOSC(&managers.oscManager());

    project.consoleOutput.read = [weakOSC] {
        ConsoleOutputSettings settings;
        // With the OSC manager gone, the caller gets default settings.
        if (!weakOSC)
            return settings;
        settings.eos = weakOSC->consoleOutType() == ConsoleType::eos;
        settings.ma3SequenceNumber = weakOSC->ma3SequenceNumber();
        settings.ma3UseDetectedSequence = weakOSC->ma3UseDetectedSequence();
        settings.eosDefaultCueList = weakOSC->eosDefaultCueList();
        settings.eosUseDetectedCueList = weakOSC->eosUseDetectedCueList();
        return settings;
    };
    project.consoleOutput.write = [weakOSC](const ConsoleOutputSettings& settings) {
        if (!weakOSC)
            return;
        // The project stores the console type as one flag: reading gives true for eos and false
        // for anything else, and false is written back as ma3.
        weakOSC->setConsoleOutType(settings.eos ? ConsoleType::eos : ConsoleType::ma3);
        weakOSC->setMa3SequenceNumber(settings.ma3SequenceNumber);
        weakOSC->setMa3UseDetectedSequence(settings.ma3UseDetectedSequence);
        weakOSC->setEosDefaultCueList(settings.eosDefaultCueList);
        weakOSC->setEosUseDetectedCueList(settings.eosUseDetectedCueList);
    };

    if (!dialogs)
        dialogs = std::make_unique<AppProjectDialogs>();
    // The project manager gets a plain pointer and the caller's unique_ptr keeps ownership, so the
    // dialogs must live as long as the project manager may use them.
    project.setDialogs(dialogs.get());

    // Cue stills go to the project's snapshots folder when it has one.
    QPointer<ProjectManager> weakProject(&project);
    // The folder is asked for at each call and not stored, so both snapshot managers follow the
    // project when its folder changes.
    const auto snapshotsFolder = [weakProject]() -> std::optional<QUrl> {
        return weakProject ? weakProject->snapshotsFolder() : std::nullopt;
    };
    managers.cueSnapshots().setProjectSnapshotsFolder(snapshotsFolder);
    managers.noteSnapshots().setProjectSnapshotsFolder(snapshotsFolder);

    // The unique connection keeps a second wiring from restoring the tracks twice per load. Qt can
    // recognise the duplicate because the slot is a member function; a lambda would not be
    // matched.
    QObject::connect(&project, &ProjectManager::seenLXTracksLoaded, &managers.cueManager(),
                     &CueManager::restoreSeenLXTracks, Qt::UniqueConnection);

    // A movie that can't be opened counts as having no video track; otherwise the first video
    // track found settles the answer.
    project.setVideoTrackProbe([](const QString& path) {
        const auto reader = MovieReader::open(path);
        if (!reader)
            return false;
        for (const MovieTrack& track : (*reader)->tracks())
            if (track.kind == MovieTrack::Kind::video)
                return true;
        return false;
    });

    // Process-wide: every project manager reads movies the same way.
    TakeCueMetadata::setAppendedReader([](const QString& path) -> std::optional<QByteArray> {
        const auto latest = AppendedCueMetadata().latestVersion(path);
        // Two levels are tested: whether the lookup gave a result, and whether that result holds a
        // version. Both misses, like a failed encoding below, reach the caller as no metadata.
        if (!latest || !*latest)
            return std::nullopt;
        const auto bytes = (*latest)->encodedJSON();
        return bytes ? std::optional<QByteArray>(*bytes) : std::nullopt;
    });
    TakeCueMetadata::setEmbeddedReader([](const QString& path) -> std::optional<QByteArray> {
        const auto stored = EmbeddedCueMetadataStore().read(path);
        // One test is enough here, since what the store returns is used directly.
        if (!stored)
            return std::nullopt;
        const auto bytes = stored->encodedJSON();
        return bytes ? std::optional<QByteArray>(*bytes) : std::nullopt;
    });
    // This sink and the log's recorder below capture nothing, so they don't depend on the
    // managers' lifetime; both feed the same shared telemetry sink.
    ProjectManager::setTelemetrySink([](const QString& kind, const QString& category, const QString& message) {
        CorvalletKit::TelemetrySink::shared().record(kind, category, message);
    });
    applog::setTelemetryRecorder([](const QString& kind, const QString& category, const QString& message) {
        CorvalletKit::TelemetrySink::shared().record(kind, category, message);
    });
}

}  // namespace corvallet
