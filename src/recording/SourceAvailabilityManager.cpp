/*
 * Compares the sources a show expects with those present and reports the differences. A poll and
 * outside callers lead to evaluate(), which takes one snapshot, lists what is missing through
 * missingIn(), and sets that list against the IDs of the previous pass to find drops and returns.
 * It then lets restoreExpectedSources() switch back to expected devices, and stores the new state
 * before announcing list changes. Alerts are raised only while armed; the reassign methods run
 * their action first and then rearm, which silences alerts for a short while.
 */
#include "recording/SourceAvailabilityManager.h"

#include "foundation/MainThread.h"
#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"
#include "log/AppLog.h"
#include "recording/RecordingSettingsKeys.h"

#include <algorithm>

namespace corvallet {

namespace {

const QString kSourceWatchCategory = QStringLiteral("devices");
constexpr std::chrono::seconds kSourceWatchPoll{5};
constexpr std::chrono::seconds kSourceWatchArmDelay{2};

QString sourceWatchQuoted(const QString& name)
{
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

// The text becomes part of the entry IDs by which evaluations recognise the same source, so its
// form has to stay the same from one pass to the next.
QString sourceWatchUuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace

SourceAvailabilityManager::SourceAvailabilityManager(UserDefaults& defaults, Scheduler* scheduler, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_scheduler(scheduler ? *scheduler : mainThreadScheduler())
{
}

SourceAvailabilityManager::~SourceAvailabilityManager() = default;

void SourceAvailabilityManager::attach(std::function<std::optional<Sources>()> sources, Actions actions)
{
    m_sources = std::move(sources);
    m_actions = std::move(actions);
    m_timer = std::make_unique<Timer>(m_scheduler);
    m_timer->scheduleRepeating(kSourceWatchPoll, bindWeak(this, [](SourceAvailabilityManager& self) { self.poll(); }));
    // This first pass runs disarmed, so a source already missing is logged and signalled but
    // raises no alert. Attaching does not arm; only rearm() leads to that.
    evaluate();
}

void SourceAvailabilityManager::poll()
{
    if (m_actions.refreshCameras)
        m_actions.refreshCameras();
    // m_missing is the result of the last evaluation, and an entry of any kind in it, even a
    // camera, triggers the audio refresh. With nothing missing the audio devices are not refreshed
    // here.
    if (!m_missing.isEmpty() && m_actions.refreshAudioDevices)
        m_actions.refreshAudioDevices();
    if (m_actions.reopenSilentCaptures)
        m_actions.reopenSilentCaptures();
    evaluate();
}

void SourceAvailabilityManager::rearm()
{
    m_armed = false;
    // The number tells a pending arming whether it is still the latest. With calls at 0 s and 1 s,
    // the callback at 2 s finds generation 2 instead of its own 1 and does nothing; the one at 3 s
    // arms.
    const int generation = ++m_armGeneration;
    // Evaluating while disarmed puts sources that are missing now among the known ones, so they
    // raise no alert once arming takes effect.
    evaluate();
    m_scheduler.schedule(kSourceWatchArmDelay, bindWeak(this, [generation](SourceAvailabilityManager& self) {
                             if (self.m_armGeneration == generation)
                                 self.m_armed = true;
                         }));
}

// Callers run their action before this, because rearm() evaluates at once and should judge the new
// choice.
void SourceAvailabilityManager::reassigned(const QString& message)
{
    applog::info(kSourceWatchCategory, message);
    rearm();
}

void SourceAvailabilityManager::reassignProgramVideoToCamera(const QString& uniqueID, const QString& localizedName)
{
    if (m_actions.useCameraForProgramVideo)
        m_actions.useCameraForProgramVideo(uniqueID);
    reassigned(QStringLiteral("Program video reassigned to camera ") + sourceWatchQuoted(localizedName) +
               QLatin1Char('.'));
}

void SourceAvailabilityManager::reassignProgramVideoToNDI(const QString& name)
{
    if (m_actions.useNDIForProgramVideo)
        m_actions.useNDIForProgramVideo(name);
    reassigned(QStringLiteral("Program video reassigned to NDI ") + sourceWatchQuoted(name) + QLatin1Char('.'));
}

void SourceAvailabilityManager::reassignLTC(const QString& uid, const QString& name)
{
    if (m_actions.assignLTCDevice)
        m_actions.assignLTCDevice(uid);
    reassigned(QStringLiteral("LTC input reassigned to ") + sourceWatchQuoted(name) + QLatin1Char('.'));
}

void SourceAvailabilityManager::reassignProgramAudio(const QString& uid, const QString& name)
{
    if (m_actions.assignProgramDevice)
        m_actions.assignProgramDevice(uid);
    reassigned(QStringLiteral("Program audio reassigned to ") + sourceWatchQuoted(name) + QLatin1Char('.'));
}

void SourceAvailabilityManager::reassignTrack(const QUuid& track, const QString& uid, const QString& name)
{
    const std::optional<Sources> sources = m_sources ? m_sources() : std::nullopt;
    if (!sources)
        return;
    // The action takes a position, not a UUID, so the track is looked up in a fresh snapshot. The
    // index is only right while the snapshot lists the tracks in the order the action uses.
    const auto found = std::find_if(sources->tracks.cbegin(), sources->tracks.cend(),
                                    [&](const Sources::Track& candidate) { return candidate.id == track; });
    if (found == sources->tracks.cend())
        return;
    if (m_actions.setTrackDeviceUID)
        m_actions.setTrackDeviceUID(int(found - sources->tracks.cbegin()), uid);
    reassigned(QStringLiteral("Audio track reassigned to ") + sourceWatchQuoted(name) + QLatin1Char('.'));
}

void SourceAvailabilityManager::reassignSecondFeedToCamera(const QUuid& widget, const QString& uniqueID,
                                                           const QString& localizedName)
{
    // The flag selects camera (false) or NDI (true), and the identifier of the other kind is
    // passed empty.
    if (m_actions.setSecondFeed)
        m_actions.setSecondFeed(widget, false, uniqueID, QString());
    reassigned(QStringLiteral("Second Feed reassigned to camera ") + sourceWatchQuoted(localizedName) +
               QLatin1Char('.'));
}

void SourceAvailabilityManager::reassignSecondFeedToNDI(const QUuid& widget, const QString& name)
{
    if (m_actions.setSecondFeed)
        m_actions.setSecondFeed(widget, true, QString(), name);
    reassigned(QStringLiteral("Second Feed reassigned to NDI ") + sourceWatchQuoted(name) + QLatin1Char('.'));
}

void SourceAvailabilityManager::dismiss(const QString& id)
{
    // A dismissal lasts only as long as the outage: evaluate() drops IDs that are no longer
    // missing, so a later drop of the same source shows again. A repeated dismissal emits nothing.
    if (m_dismissedIDs.insert(id).second)
        emit dismissedIDsChanged();
}

void SourceAvailabilityManager::clearAlert()
{
    // Only the message goes. m_alertSourceID stays until that source leaves the missing list or a
    // newer alert replaces it.
    m_alertMessage.reset();
    emit alertMessageChanged();
}

// An unset key reads as empty, which the callers take to mean that no source is expected.
QString SourceAvailabilityManager::stored(const QString& key) const
{
    return m_defaults.stringValue(key).value_or(QString());
}

// Builds the list without changing any state, in a fixed order: programme video, LTC, program
// audio, tracks, second feeds. The order matters because evaluate() compares whole lists to decide
// whether to emit missingChanged(). Empty identifiers are skipped as nothing expected.
QList<SourceAvailabilityManager::MissingSource> SourceAvailabilityManager::missingIn(const Sources& sources) const
{
    using Case = Slot::Case;
    QList<MissingSource> missing;
    // Being listed is enough here, whatever the camera's connected flag says;
    // restoreExpectedSources() also asks for the flag before it switches back.
    const auto hasCamera = [&](const QString& uid) {
        return std::any_of(sources.availableCameras.cbegin(), sources.availableCameras.cend(),
                           [&](const Sources::Camera& camera) { return camera.uniqueID == uid; });
    };
    const auto hasInput = [&](const QString& uid) { return sources.inputDeviceUIDs.contains(uid); };
    const auto nameOr = [this](const QString& nameKey, const QString& uid) {
        const auto name = m_defaults.stringValue(nameKey);
        return name ? *name : uid;
    };

    // Only the source of the current mode is checked. Both branches use the ID "video", so passing
    // from a missing camera to a missing NDI source continues one outage and is not reported as a
    // new drop.
    if (sources.videoSourceMode == VideoSourceMode::ndi) {
        const QString name = sources.selectedNDISourceName.value_or(QString());
        if (!name.isEmpty() && !sources.ndiSources.contains(name))
            missing.append({{Case::programVideo, {}}, QStringLiteral("video"), QStringLiteral("Program NDI"), name,
                            Kind::ndi});
    } else {
        const QString uid = stored(RecordingSettingsKeys::cameraExpectedUID);
        if (!uid.isEmpty() && !hasCamera(uid))
            missing.append({{Case::programVideo, {}},
                            QStringLiteral("video"),
                            QStringLiteral("Program Camera"),
                            nameOr(RecordingSettingsKeys::cameraExpectedName, uid),
                            Kind::camera});
    }
    const QString ltc = stored(RecordingSettingsKeys::audioExpectedLTCUID);
    if (!ltc.isEmpty() && !sources.ltcSameAsDefault && !hasInput(ltc))
        missing.append({{Case::ltc, {}},
                        QStringLiteral("ltc"),
                        QStringLiteral("LTC / Timecode Input"),
                        nameOr(RecordingSettingsKeys::audioExpectedLTCName, ltc),
                        Kind::audioInput});
    const QString pgm = stored(RecordingSettingsKeys::audioExpectedPgmUID);
    if (!pgm.isEmpty() && !hasInput(pgm))
        missing.append({{Case::pgmAudio, {}},
                        QStringLiteral("pgm"),
                        QStringLiteral("Program Audio Interface"),
                        nameOr(RecordingSettingsKeys::audioExpectedPgmName, pgm),
                        Kind::audioInput});
    for (const Sources::Track& track : sources.tracks) {
        const QString uid = track.deviceUID.value_or(QString());
        // Disabled tracks and tracks without a device are not watched. The expected name holds the
        // device UID itself, and evaluate() relies on that to restart the track's audio, so it
        // cannot simply be changed to a friendlier name.
        if (track.isEnabled && !uid.isEmpty() && !hasInput(uid))
            missing.append({{Case::track, track.id},
                            QStringLiteral("track-") + sourceWatchUuidText(track.id),
                            QStringLiteral("Audio Track \u201C") + track.name + QStringLiteral("\u201D"),
                            uid,
                            Kind::audioInput});
    }
    for (const Sources::SecondFeed& feed : sources.secondFeeds) {
        const QString id = QStringLiteral("pip-") + sourceWatchUuidText(feed.id);
        if (feed.isNDI && !feed.pipNDIName.isEmpty() && !sources.ndiSources.contains(feed.pipNDIName))
            missing.append({{Case::pip, feed.id}, id, QStringLiteral("Second Feed (NDI)"), feed.pipNDIName, Kind::ndi});
        else if (!feed.isNDI && !feed.pipDeviceID.isEmpty() && !hasCamera(feed.pipDeviceID))
            missing.append(
                {{Case::pip, feed.id}, id, QStringLiteral("Second Feed (camera)"), feed.pipDeviceID, Kind::camera});
    }
    return missing;
}

void SourceAvailabilityManager::evaluate()
{
    // Without a reader or a snapshot nothing is touched, so a moment when the managers are gone
    // counts neither as a drop nor as a return.
    if (!m_sources)
        return;
    const std::optional<Sources> sources = m_sources();
    if (!sources)
        return;
    const QList<MissingSource> current = missingIn(*sources);
    std::set<QString> currentIDs;
    for (const MissingSource& entry : current)
        currentIDs.insert(entry.id);

    bool alertChanged = false;
    for (const MissingSource& entry : current) {
        // A source missing in the previous pass has been reported already; without this check each
        // poll would log and signal it again.
        if (m_lastMissingIDs.count(entry.id) != 0)
            continue;
        const QString message = entry.title + QStringLiteral(" disconnected, expected \u201C") + entry.expectedName +
                                QStringLiteral("\u201D. Retrying\u2026");
        applog::warn(kSourceWatchCategory, message, true);
        const bool isAudio = entry.kind == Kind::audioInput;
        // Kept because a returning source is absent from the new list, and its title and kind are
        // needed for the report then.
        m_droppedInfo.insert(entry.id, {entry.title, isAudio});
        emit sourceChanged(entry.title, isAudio, true);
        // If several sources drop in one pass, the last one in list order provides the alert: with
        // the camera and a track gone, the alert names the track.
        if (m_armed) {
            m_alertMessage = entry.title + QStringLiteral(" disconnected (\u201C") + entry.expectedName +
                             QStringLiteral("\u201D).\n\nCorvallet will keep trying to reconnect. You can reassign it "
                                            "to another source from the warning bar.");
            m_alertSourceID = entry.id;
            alertChanged = true;
        }
    }
    // An ID leaves the list when its source is present again, but also when it is no longer
    // expected, for example after its track was disabled. Both cases pass through here.
    for (const QString& id : m_lastMissingIDs) {
        if (currentIDs.count(id) != 0)
            continue;
        if (m_alertSourceID == id) {
            m_alertMessage.reset();
            m_alertSourceID.reset();
            alertChanged = true;
        }
        const Dropped dropped = m_droppedInfo.value(id, Dropped{id, false});
        applog::info(kSourceWatchCategory, dropped.title + QStringLiteral(" reconnected."));
        emit sourceChanged(dropped.title, dropped.isAudio, false);
        m_droppedInfo.remove(id);
        // m_missing still holds the previous list at this point, and the slot and kind of the
        // returned source come from it. Assigning the new list before this loop would make the
        // lookup fail and skip the restart.
        const auto previous = std::find_if(m_missing.cbegin(), m_missing.cend(),
                                           [&](const MissingSource& entry) { return entry.id == id; });
        if (previous == m_missing.cend() || previous->kind != Kind::audioInput)
            continue;
        // Only LTC and track inputs get a restart. Program audio leaves the value empty, since
        // restoreExpectedSources() assigns its device again where needed.
        std::optional<QString> uid;
        if (previous->slot.kind == Slot::Case::ltc) {
            uid = m_defaults.stringValue(RecordingSettingsKeys::audioExpectedLTCUID);
        } else if (previous->slot.kind == Slot::Case::track) {
            uid = previous->expectedName;
        }
        if (uid && m_actions.restartAuxAudio)
            m_actions.restartAuxAudio(*uid);
    }
    // Runs on every evaluation, not just after a return, and works on the snapshot taken at the
    // start of the pass.
    restoreExpectedSources(*sources);

    const bool listChanged = current != m_missing;
    m_missing = current;
    std::set<QString> kept;
    // Both sets are sorted by the same order, as set_intersection requires. With "ltc" and "video"
    // dismissed and only "video" still missing, just "video" is kept.
    std::set_intersection(m_dismissedIDs.begin(), m_dismissedIDs.end(), currentIDs.begin(), currentIDs.end(),
                          std::inserter(kept, kept.begin()));
    const bool dismissedChanged = kept != m_dismissedIDs;
    m_dismissedIDs = std::move(kept);
    m_lastMissingIDs = std::move(currentIDs);
    // These signals wait until all members are updated, so a slot that reads missing() or
    // dismissedIDs() sees one consistent pass. sourceChanged() differs: it is emitted earlier,
    // while missing() still gives the previous list.
    if (listChanged)
        emit missingChanged();
    if (dismissedChanged)
        emit dismissedIDsChanged();
    if (alertChanged)
        emit alertMessageChanged();
}

// Each block acts only if a source is expected, is present and is not the one in use. The last
// condition keeps the regular polls from rebuilding or reassigning a source that already works.
void SourceAvailabilityManager::restoreExpectedSources(const Sources& sources)
{
    bool cameraRestored = false;
    const QString cameraUID = stored(RecordingSettingsKeys::cameraExpectedUID);
    if (sources.videoSourceMode == VideoSourceMode::camera && !cameraUID.isEmpty()) {
        // Having the right camera selected is not enough: if it is no longer connected, the
        // capture is rebuilt once the same identifier is listed as connected.
        const bool onIt = sources.videoInput && sources.videoInput->connected &&
                          sources.videoInput->uniqueID == cameraUID;
        if (!onIt) {
            const bool present = std::any_of(
                sources.availableCameras.cbegin(), sources.availableCameras.cend(),
                [&](const Sources::Camera& camera) { return camera.uniqueID == cameraUID && camera.connected; });
            if (present && m_actions.rebuildCamera) {
                m_actions.rebuildCamera(cameraUID);
                cameraRestored = true;
            }
        }
    }
    const QString ndiName = sources.selectedNDISourceName.value_or(QString());
    // The connection is asked for with automatic reconnect on, and only when the selected name is
    // among the sources currently seen.
    if (!cameraRestored && sources.videoSourceMode == VideoSourceMode::ndi && !ndiName.isEmpty() &&
        !sources.ndiConnected && sources.ndiSources.contains(ndiName) && m_actions.connectNDI)
        m_actions.connectNDI(ndiName, true);

    const QString ltc = stored(RecordingSettingsKeys::audioExpectedLTCUID);
    // An empty optional compares unequal to any string, so having no LTC device at all also leads
    // to the assignment. The program audio check below works the same way.
    if (!ltc.isEmpty() && !sources.ltcSameAsDefault && sources.ltcDeviceUID != ltc &&
        sources.inputDeviceUIDs.contains(ltc) && m_actions.assignLTCDevice)
        m_actions.assignLTCDevice(ltc);
    const QString pgm = stored(RecordingSettingsKeys::audioExpectedPgmUID);
    if (!pgm.isEmpty() && sources.pgmDeviceUID != pgm && sources.inputDeviceUIDs.contains(pgm) &&
        m_actions.assignProgramDevice)
        m_actions.assignProgramDevice(pgm);
}

}  // namespace corvallet
