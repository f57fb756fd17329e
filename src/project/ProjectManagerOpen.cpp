// Opening, creating and applying a project document.

#include "project/ProjectManager.h"

#include "appstate/AppState.h"
#include "foundation/UserDefaults.h"
#include "overlays/OverlayLayoutLibrary.h"
#include "overlays/OverlayLayoutPreset.h"
#include "platform/secrets/SecretStore.h"
#include "model/SessionRecord.h"
#include "model/SessionType.h"
#include "model/SessionTypeNames.h"
#include "foundation/TextFormat.h"
#include "project/ProjectSettingsKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace corvallet {

namespace {


// Turns a document on disk, or a new empty project, into the manager's live state. Reading and
// applying are separate: readDocument gathers the parsed result, the file stamp and the folders,
// and openDocument either reports a failure or carries the project into the setters. Opening and
// creating share applyProject; each then sets the URL, recordings and folders itself and clears
// the dirty flag after them. A document of a newer format takes the same path, but its changes to
// the stored defaults are rolled back. Console and monitor settings are merged with the values in
// use instead of simply replaced.
QString fileNameOf(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).fileName();
}

// Undoes every change made to the defaults while it lives, so that a document
// opened read-only never writes its settings over this station's.
class DefaultsChangeUndo {
public:
    // The snapshot is taken at construction, so the object has to exist before the first change it
    // should undo.
    explicit DefaultsChangeUndo(UserDefaults& defaults)
        : m_defaults(defaults), m_snapshot(defaults.persistentDomain())
    {
        // The direct connection records a key within the call that changes it; a queued one could
        // deliver after this object is gone. The lambda holds this while the context object is the
        // defaults, so the object must stay where it was built and has to disconnect by itself.
        m_connection = QObject::connect(
            &defaults, &UserDefaults::changed, &defaults,
            [this](const QStringList& keys) {
                for (const QString& key : keys)
                    m_keys.insert(key);
            },
            Qt::DirectConnection);
    }
    ~DefaultsChangeUndo()
    {
        // Disconnecting comes first, because the writes below change the defaults too and would
        // otherwise add to m_keys while the loop walks it.
        QObject::disconnect(m_connection);
        for (const QString& key : std::as_const(m_keys)) {
            const auto previous = m_snapshot.constFind(key);
            // A key missing from the snapshot was created in the meantime, so it is removed again
            // and not set to an empty value.
            if (previous == m_snapshot.constEnd()) {
                m_defaults.removeObject(key);
            } else {
                m_defaults.set(key, *previous);
            }
        }
    }

private:
    UserDefaults& m_defaults;
    QVariantMap m_snapshot;
    // A set, so a key that changed several times is restored once, straight to its first value.
    QSet<QString> m_keys;
    QMetaObject::Connection m_connection;
};

}  // namespace

// ---- Document types ----

QStringList ProjectManager::projectDocumentTypes()
{
    return {QStringLiteral("qvshow"), QStringLiteral("plshow")};
}

bool ProjectManager::opensAsProjectFromOutside(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).suffix().toLower() == QLatin1String("qvshow");
}

// ---- Opening ----

ProjectManager::ReadDocument ProjectManager::readDocument(const QUrl& url)
{
    ProjectDocumentStore store;
    ReadDocument document{store.read(url), std::nullopt, std::nullopt};
    // The stamp belongs to the read just made, so it is asked of the same store and only after
    // read().
    document.stamp = store.stamp();
    // After a failed read folders stays unset; openDocument returns on the failure before it looks
    // at them.
    if (const auto* project = std::get_if<PlimProject>(&document.result)) {
        document.folders = findOpenFolders(url, *project);
    }
    return document;
}

// Leaves renewTurnOn() to the caller: the open panel, Open Recent and the reopening at launch each
// call it right afterwards.
void ProjectManager::openProject(const QUrl& url, AppState& appState, bool stampOpened)
{
    openDocument(url, readDocument(url), appState, stampOpened);
}

// Takes what an earlier readDocument() returned, so the document itself is not read again here.
// The opening time is stamped in any case.
void ProjectManager::openReadDocument(const QUrl& url, const ReadDocument& document, AppState& appState)
{
    openDocument(url, document, appState, true);
    renewTurnOn();
}

// A failure returns after the log line and the alert, before anything of the open project has
// changed. On success the order matters: stamp and read-only state first, then the project's
// values, then URL, recordings and folders, and the recent list last.
void ProjectManager::openDocument(const QUrl& url, const ReadDocument& document, AppState& appState, bool stampOpened)
{
    const QString path = url.toLocalFile();
    const QString file = fileNameOf(url);

    const auto& read = document.result;
    if (const auto* failure = std::get_if<ProjectDocumentStore::Failure>(&read)) {
        const Error& error = failure->error;
        // The step picks the wording: a file that could not be read may have moved or be barred by
        // permissions, while otherwise its bytes arrived but could not be decoded.
        if (failure->step == ProjectDocumentStore::Step::read) {
            logLine(QStringLiteral("ERROR"), QStringLiteral("load read failed %1: %2").arg(path, error.message), true);
            setAlert(ProjectAlert::make(
                QStringLiteral("Couldn't Open Project"),
                curlyQuoted(file) +
                    QStringLiteral(" couldn't be read. It may have been moved, renamed, or you may not have "
                                   "permission to open it.\n\nThe file was left untouched.")));
            return;
        }
        logLine(QStringLiteral("ERROR"),
                QStringLiteral("load decode failed %1: %2 error %3: %4")
                    .arg(path, error.domain, QString::number(error.code), error.message),
                true);
        setAlert(ProjectAlert::make(
            QStringLiteral("Couldn't Open Project"),
            curlyQuoted(file) +
                QStringLiteral(" appears to be damaged or was saved by an incompatible version, so it couldn't be "
                               "opened.\n\nThe file was left untouched, don't save over it. Keep a copy and contact "
                               "support if you need it recovered.")));
        return;
    }
    const PlimProject& project = std::get<PlimProject>(read);
    // Later saves are checked against the file as this read found it.
    m_document.setStamp(document.stamp);

    // A document with formatVersion 1 opens for editing; from 2 on it is only shown.
    const bool readOnly = project.formatVersion >= 2;
    setOpenedNewerFormat(readOnly);
    if (readOnly) {
        setAlert(ProjectAlert::make(
            QStringLiteral("Project Made by a Newer Version"),
            curlyQuoted(file) +
                QStringLiteral(" was saved by a newer version of Corvallet. You can view it, but saving is disabled "
                               "to avoid discarding settings this version doesn't understand.\n\nUpdate Corvallet "
                               "to edit this project.")));
    }

    {
        // A document this version does not fully understand is shown, never
        // allowed to change this station's stored settings or secrets.
        std::optional<DefaultsChangeUndo> undo;
        // Built before the first setter runs and destroyed at the end of this block, so writes to
        // the defaults made from applyProject() through setRecordingFolder() are all taken back.
        if (readOnly) {
            undo.emplace(m_defaults);
        }
        // applyProject() reads this flag to keep the document's layouts for this session only. It
        // must be false again after the block, since creating a project goes through
        // applyProject() too.
        m_applyingReadOnly = readOnly;

        // Nothing asked for the show open until now lands on this one.
        m_library.beginProject();
        applyProject(project, appState);

        // The list's files are looked up anew: a new list forgets the old
        // ones, and so does a new folder.
        setProjectURL(url);
        setRecordings(project.recordings);
        setFilesInSubfolders(project.filesInSubfolders);
        // Folders found while reading are used again; the lookup runs here only for a document
        // that came without them.
        const OpenFolders found = document.folders ? *document.folders : findOpenFolders(url, project);
        tellOpenFolders(found);
        setExternalVideoFolder(found.externalVideoFolder);
        setSnapshotsFolderOverride(found.snapshotsFolder);
        setReportsFolderOverride(found.reportsFolder);
        setIsDirty(false);

        // Needs the new recordings in place, since it picks its takes from the list. Its answers
        // may land after the dirty flag was cleared because they do not set it.
        fillInMediaServerFlags();

        // A read-only document's folder is used for this session; the
        // bookmark this computer keeps is left as it was.
        appState.setRecordingFolder(found.recordingFolder, readOnly ? AppState::SettingMemory::thisSessionOnly
                                                                    : AppState::SettingMemory::stored);
        m_applyingReadOnly = false;
    }

    // Stands after the block, where the undo object is already gone. Inside it, a read-only
    // document's URL would be rolled back and the document not offered at the next launch.
    m_defaults.set(ProjectSettingsKeys::lastProjectURL, url.toString(QUrl::FullyEncoded));
    noteRecentProject(url, stampOpened);
}

void ProjectManager::presentOpenPanel(AppState& appState)
{
    if (!m_dialogs) {
        return;
    }
    const auto chosen = m_dialogs->chooseProjectToOpen(projectDocumentTypes());
    if (!chosen) {
        return;
    }
    openProject(*chosen, appState, true);
    renewTurnOn();
}

void ProjectManager::openRecentProject(const QUrl& url, AppState& appState)
{
    // Only existence is tested here. A file that exists but cannot be read goes on to
    // openProject(), which shows its own alert and leaves the recent entry alone.
    if (QFileInfo::exists(url.toLocalFile())) {
        openProject(url, appState, true);
        renewTurnOn();
        return;
    }
    forgetMissingRecentProject(url);
}

void ProjectManager::forgetMissingRecentProject(const QUrl& url)
{
    m_recent.remove(url);
    const QString message = QStringLiteral("Can't find that project");
    const QString informative =
        curlyQuoted(fileNameOf(url)) +
        QStringLiteral(" has been moved, renamed, or is on a drive that isn't connected. It's been removed from "
                       "Open Recent.");
    // The entry is gone from the recent list even when there is no dialog to say so.
    if (m_dialogs) {
        m_dialogs->showWarning(message, informative);
    }
}

QList<QUrl> ProjectManager::reopenCandidates() const
{
    // Gives at most two candidates, the stored last project and then the front of the recent list.
    // Both can be the same URL, and whether the files exist is left to reopenLastProject().
    QList<QUrl> candidates;
    if (!m_reopenLastProjectOnLaunch) {
        return candidates;
    }
    if (const auto stored = m_defaults.stringValue(ProjectSettingsKeys::lastProjectURL)) {
        // Strict parsing refuses malformed text instead of repairing it, so a damaged stored value
        // drops out and the recent list decides.
        const QUrl url(*stored, QUrl::StrictMode);
        if (url.isValid() && !url.isEmpty()) {
            candidates.append(url);
        }
    }
    if (!m_recent.urls().isEmpty()) {
        candidates.append(m_recent.urls().first());
    }
    return candidates;
}

void ProjectManager::reopenLastProject(AppState& appState)
{
    // The first candidate whose file exists settles it: the second is not tried even if opening
    // the first ends in an alert. The opening is not stamped, so the time of the last opening by
    // hand stays.
    for (const QUrl& candidate : reopenCandidates()) {
        if (candidate.isLocalFile() && QFileInfo::exists(candidate.toLocalFile())) {
            openProject(candidate, appState, false);
            renewTurnOn();
            return;
        }
    }
}

// ---- Creating ----

void ProjectManager::createProject(const QUrl& url, const QStringList& recipients, AppState& appState)
{
    // The new project's state has to be in place before buildProject() collects it, and the folder
    // has to exist before the file is written into it.
    prepareNewProject(url, recipients, appState);
    QDir().mkpath(QFileInfo(url.toLocalFile()).absolutePath());
    writeProject(buildProject(appState), url);
}

void ProjectManager::prepareNewProject(const QUrl& url, const QStringList& recipients, AppState& appState)
{
    const QString fileName = fileNameOf(url);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // "Hamlet.v2.qvshow" gives "Hamlet.v2", since only the last dot counts. A dot at position 0
    // does not, so ".qvshow" keeps its whole name. If trimming leaves nothing, the untrimmed name
    // is used.
    const QString untrimmed = dot > 0 ? fileName.left(dot) : fileName;
    const QString trimmed = untrimmed.trimmed();
    const QString showName = trimmed.isEmpty() ? untrimmed : trimmed;

    SessionRecord::clearShow(showName, m_defaults);

    // What is not set here keeps PlimProject's default. Applying it sends those defaults through
    // the same setters as an opened document, which is how the previous show's values are
    // replaced.
    PlimProject project;
    project.showName = showName;
    OverlayLayoutLibrary library;
    library.version = 15;
    // One preset object supplies both the list entry and selectedPresetID, so the selection is
    // sure to name a preset that is in the list.
    const OverlayLayoutPreset preset = OverlayLayoutPreset::builtInDefault();
    library.presets = {preset};
    library.selectedPresetID = preset.id;
    project.overlayLayoutLibrary = library;

    m_library.beginProject();
    applyProject(project, appState);

    setLiveNotesCloudCode(std::nullopt);
    setLiveNotesCloudEnabled(false);
    setProjectURL(url);
    setRecordings({});
    setShowLogoData(std::nullopt);
    // Has to follow applyProject(), which has just set the recipients from the empty project and
    // would overwrite these.
    setSessionReportRecipients(recipients);
    setIsDirty(false);
    setOpenedNewerFormat(false);
    renewTurnOn();
    setFilesInSubfolders(true);
    setSnapshotsFolderOverride(std::nullopt);
    setReportsFolderOverride(std::nullopt);
    setExternalVideoFolder(std::nullopt);
    // The setters above mark the project dirty; a new project starts clean.
    setIsDirty(false);

    // Depends on setProjectURL() above, because the recordings folder is derived from the folder
    // of the new project.
    appState.setRecordingFolder(recordingsFolder(*projectFolderURL()));
}

// ---- Applying ----

void ProjectManager::applyProject(const PlimProject& project, AppState& appState)
{
    // Covers the document's own settings only. The URL, the recordings and the folders are set by
    // the callers afterwards.
    SessionTypeNames::shared().set(project.sessionTypeNames);
    setSessionDetails(project.sessionDetails);
    setLibraryCustomOrder(project.libraryCustomOrder);

    appState.setShowName(project.showName);
    // A raw value that matches no known session type becomes techRehearsal.
    appState.setSessionType(sessionTypeFromRawValue(project.sessionType).value_or(SessionType::techRehearsal));
    // Emptied, not taken from the document, so cue fires of the show that was open before do not
    // carry over. The next curtain override below is cleared in the same way.
    appState.setSessionLightingCueFires({});

    setMonitorSettings(project.monitorSettings);
    m_audio.apply(project);

    setMainLXTrackKey(project.mainLXTrackKey);
    setLxTracksSeen(project.lxTracksSeen);
    // Sends the member and not the document's value, so listeners get what the setter left in
    // place.
    emit seenLXTracksLoaded(m_lxTracksSeen);

    setShowStartCue(project.showStartCue);
    setRecordWithMainSequence(project.recordWithMainSequence);
    setTimingIntervals(project.timingIntervals);
    setShowEndCue(project.showEndCue);
    setShowStateAutoAdvance(project.showStateAutoAdvance);
    setShowStateRequireDress(project.showStateRequireDress);
    setShowTimes(project.showTimes);
    setNextCurtainOverride(std::nullopt);

    setDepartmentColors(project.departmentColors);
    setQuickNotes(project.quickNotes);
    setDepartmentLabels(project.departmentLabels);
    setDepartmentIcons(project.departmentIcons);
    setSessionReportRecipients(project.sessionReportRecipients);
    setShowBible(project.showBible);
    setShowLogoData(project.showLogoData);
    setReportCompanyName(project.reportCompanyName);
    setStageDisplayLogoData(project.stageDisplayLogoData);
    setStageDisplayUsesCustomLogo(project.stageDisplayUsesCustomLogo);
    setMvrData(project.mvrData);
    setMvrBookmarkData(project.mvrBookmarkData);
    setMvrFilename(project.mvrFilename);
    setPsnBindings(project.psnBindings);
    setSafeZones(project.safeZones);
    setSafeZoneRules(project.safeZoneRules);
    setStageObjects(project.stageObjects);
    setTimecodeSections(project.timecodeSections);
    setOscEventActions(project.oscEventActions);
    setIgnoredCueLists(project.ignoredCueLists);
    setExportWatermark(project.exportWatermark);
    setSessionDetails(project.sessionDetails);
    setCallAttempts(project.callAttempts);
    setCallerEnabled(project.callerEnabled);
    setCallerLeadSeconds(project.callerLeadSeconds);
    setCallerThirty(project.callerThirty);

    // A document without a layout library leaves the layouts in use as they are.
    if (project.overlayLayoutLibrary) {
        // While a read-only document is applied nothing of it is kept as
        // this computer's own layouts.
        appState.setOverlayLayoutLibrary(*project.overlayLayoutLibrary, m_applyingReadOnly
                                                                            ? AppState::SettingMemory::thisSessionOnly
                                                                            : AppState::SettingMemory::stored);
    }

    applyConsole(project);

    setLiveNotesCloudCode(project.liveNotesCloudCode);
    setLiveNotesCloudEnabled(project.liveNotesCloudEnabled);
    // Documents of older builds carry the password in the clear: it moves into
    // the secret store (and leaves the file at the next save). Otherwise this
    // station's stored password for the show code applies.
    const std::optional<QString>& password = project.liveNotesCloudPassword;
    // The lookup needs a show code. Without one, or when the document brings its own password, the
    // other branch passes on the document's value, which may be unset.
    if ((!password || password->isEmpty()) && project.liveNotesCloudCode && !project.liveNotesCloudCode->isEmpty()) {
        readLiveNotesCloudPassword(*project.liveNotesCloudCode);
    } else {
        setLiveNotesCloudPassword(password);
    }
    setLiveNotesCloudSnapshots(project.liveNotesCloudSnapshots);

    setReportMode(reportModeFromRawValue(project.reportModeRaw));
    setAutoSendTrigger(autoSendTriggerFromRawValue(project.autoSendTriggerRaw));

    setChatEnabled(project.chatEnabled);
    setChatStoreEnabled(project.chatStoreEnabled);
    setStageMessagesToMobile(project.stageMessagesToMobile);
    // Comes after all the setters above but before the callers assign the URL and the recordings,
    // so a listener must not expect the new ones of those yet.
    emit projectApplied();
}

// Starts from the settings in use, lays the project's values over them, writes the result out and
// reads it back. The members therefore end up with what the console output holds, not merely with
// what the document asked for.
void ProjectManager::applyConsole(const PlimProject& project)
{
    ConsoleOutputSettings settings;
    if (consoleOutput.read) {
        settings = consoleOutput.read();
    } else {
        // Without a read callback the manager's own members stand in for the current settings.
        settings.eos = m_consoleType == QLatin1String("ETC Eos");
        settings.ma3SequenceNumber = m_ma3SequenceNumber;
        settings.ma3UseDetectedSequence = m_ma3UseDetectedSeq;
        settings.eosDefaultCueList = m_eosDefaultCueList;
        settings.eosUseDetectedCueList = m_eosUseDetectedCueList;
    }
    // Any other consoleType, such as an empty one, leaves the console in use selected.
    if (project.consoleType == QLatin1String("GrandMA3")) {
        settings.eos = false;
    } else if (project.consoleType == QLatin1String("ETC Eos")) {
        settings.eos = true;
    }
    settings.ma3UseDetectedSequence = project.ma3UseDetectedSeq;
    // An unset number keeps the current one: with sequence 5 in use and none in the document, it
    // stays 5. The flags for using the detected value are taken over in any case.
    if (project.ma3SequenceNumber) {
        settings.ma3SequenceNumber = *project.ma3SequenceNumber;
    }
    settings.eosUseDetectedCueList = project.eosUseDetectedCueList;
    if (project.eosDefaultCueList) {
        settings.eosDefaultCueList = *project.eosDefaultCueList;
    }
    if (consoleOutput.write) {
        consoleOutput.write(settings);
        if (consoleOutput.read) {
            settings = consoleOutput.read();
        }
    }
    // The name is rebuilt from the flag, so the project ends up with one of these two names even
    // if the document held another.
    setConsoleType(settings.eos ? QStringLiteral("ETC Eos") : QStringLiteral("GrandMA3"));
    setMa3SequenceNumber(settings.ma3SequenceNumber);
    setMa3UseDetectedSeq(settings.ma3UseDetectedSequence);
    setEosDefaultCueList(settings.eosDefaultCueList);
    setEosUseDetectedCueList(settings.eosUseDetectedCueList);
}

// ---- Monitor output ----

void ProjectManager::recordMonitorSetting(MonitorSettingField changed)
{
    const ProjectMonitorSettings current =
        audioSetup.currentMonitorOutput ? audioSetup.currentMonitorOutput() : ProjectMonitorSettings{};
    // Only the field that changed is copied onto the project's settings, so turning the volume
    // does not also store the output this computer happens to use. A project without monitor
    // settings starts from all the current ones.
    ProjectMonitorSettings settings = m_monitorSettings.value_or(current);
    switch (changed) {
    case MonitorSettingField::output:
        // An output without a UID is stored as an empty string, so the project records a choice
        // instead of leaving the field unset.
        settings.outputUID = current.outputUID.value_or(QString());
        break;
    case MonitorSettingField::outputChannel:
        settings.outputChannel = current.outputChannel;
        break;
    case MonitorSettingField::volume:
        settings.volume = current.volume;
        break;
    case MonitorSettingField::listen:
        settings.postDSP = current.postDSP;
        break;
    }
    setMonitorSettings(settings);
    setIsDirty(true);
}

}  // namespace corvallet
