// The open project's lighting tracks and the cue manager in step: the
// project's main track and timecode sections steer the cue manager, the names
// the console gives its lists reach the tracks seen, and the tracks the
// consoles were seen on are kept in the project for its next save.

#include "app/wiring/AppWiringLightingTracks.h"

#include "app/managers/AppManagers.h"
#include "foundation/Subscriptions.h"
#include "cues/CueManager.h"
#include "foundation/Pipelines.h"
#include "model/SeenLXTrack.h"
#include "osc/OSCManager.h"
#include "project/ProjectManager.h"

namespace corvallet {

void wireLightingTracks(AppManagers& managers, Subscriptions& subscriptions, QObject* context)
{
    ProjectManager& project = managers.projectManager();
    CueManager& cues = managers.cueManager();
    QPointer<CueManager> weakCues(&cues);
    QPointer<ProjectManager> weakProject(&project);

    subscriptions += pipeline::observe(
        &project, &ProjectManager::mainLXTrackKeyChanged, &ProjectManager::mainLXTrackKey, context,
        pipeline::deliverOnMain<std::optional<QString>>(
            [weakCues](const std::optional<QString>& key) {
                // The main lighting cue list is rebuilt only when the key
                // really changed.
                if (weakCues)
                    weakCues->setMainLXTrackKey(key);
            },
            context));
    subscriptions += pipeline::observe(
        &project, &ProjectManager::timecodeSectionsChanged, &ProjectManager::timecodeSections, context,
        pipeline::deliverOnMain<QList<TimecodeSection>>(
            [weakCues](const QList<TimecodeSection>& sections) {
                if (weakCues)
                    weakCues->timecodeSections = sections;
            },
            context));

    // Names the console gives its lists reach the tracks already seen. The
    // OSC manager reports every change of what it read from the console at
    // once; only a change of the names is passed on.
    OSCManager& osc = managers.oscManager();
    subscriptions += pipeline::observe(
        &osc, &OSCManager::detectedConsoleChanged, &OSCManager::lxTrackNames, context,
        pipeline::removeDuplicates<QMap<QString, QString>>(pipeline::deliverOnMain<QMap<QString, QString>>(
            [weakCues](const QMap<QString, QString>& names) {
                if (weakCues)
                    weakCues->applyLXTrackNames(names);
            },
            context)));

    const auto seen = [](const CueManager* manager) {
        QList<SeenLXTrack> tracks;
        for (const LXTrackInfo& track : manager->seenLXTracks())
            tracks.append(SeenLXTrack::fromTrackInfo(track));
        return tracks;
    };
    subscriptions += pipeline::observe(
        &cues, &CueManager::seenLXTracksChanged, seen, context,
        pipeline::removeDuplicates<QList<SeenLXTrack>>(pipeline::deliverOnMain<QList<SeenLXTrack>>(
            [weakProject, weakCues, seen](const QList<SeenLXTrack>&) {
                // The tracks as they are now: a value queued before a show
                // was opened must not put the tracks of no show back into it.
                if (!weakProject || !weakCues)
                    return;
                const QList<SeenLXTrack> tracks = seen(weakCues.data());
                // Only a real change marks the project for saving: a project
                // that was just loaded hands the same tracks back.
                if (weakProject->lxTracksSeen() == tracks)
                    return;
                weakProject->setLxTracksSeen(tracks);
                weakProject->setIsDirty(true);
            },
            context)));
}

}  // namespace corvallet
