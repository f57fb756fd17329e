// Gathering the running state into a document and writing it, with the check
// against changes saved by another station.

#include "project/ProjectManager.h"

#include "appstate/AppState.h"
#include "foundation/Bookmark.h"
#include "foundation/UserDefaults.h"
#include "model/SessionType.h"
#include "model/SessionTypeNames.h"
#include "foundation/TextFormat.h"
#include "project/ProjectSettingsKeys.h"

#include <QDir>
#include <QFileInfo>

namespace corvallet {

namespace {

// Gives an unset folder as an unset bookmark, so a project without its own snapshots or reports
// folder is saved without one. Bookmark::create gets the local path, not the URL.
std::optional<QByteArray> folderBookmark(const std::optional<QUrl>& folder)
{
    if (!folder) {
        return std::nullopt;
    }
    return Bookmark::create(folder->toLocalFile());
}

}  // namespace

// Copies the running state into a fresh document and writes nothing to disk. The values come from
// this manager, the app state, the audio part, the recordings library and the shared session type
// names. A setting that isn't copied here keeps the document's default and is lost at the next
// save, so a new project field needs a line here. The save methods build the document as their
// last step before writing, so whatever they changed beforehand ends up in the file.
PlimProject ProjectManager::buildProject(AppState& appState)
{
    PlimProject p;
    p.formatVersion = PlimProject::currentFormatVersion;
    p.showName = appState.showName();
    p.sessionType = rawValue(appState.sessionType());
    m_audio.gather(p);
    p.recordings = m_library.recordings();
    p.recordingFolderBookmark = makeRecordingFolderBookmark(appState);
    p.filesInSubfolders = m_filesInSubfolders;
    p.snapshotsFolderBookmark = folderBookmark(m_snapshotsFolderOverride);
    p.reportsFolderBookmark = folderBookmark(m_reportsFolderOverride);
    p.monitorSettings = m_monitorSettings;
    p.showLogoData = m_showLogoData;
    p.reportCompanyName = m_reportCompanyName;
    p.stageDisplayLogoData = m_stageDisplayLogoData;
    p.stageDisplayUsesCustomLogo = m_stageDisplayUsesCustomLogo;
    p.overlayLayoutLibrary = appState.overlayLayoutLibrary();
    p.showStartCue = m_showStartCue;
    p.recordWithMainSequence = m_recordWithMainSequence;
    p.callerEnabled = m_callerEnabled;
    p.callerLeadSeconds = m_callerLeadSeconds;
    p.callerThirty = m_callerThirty;
    p.timingIntervals = m_timingIntervals;
    p.showEndCue = m_showEndCue;
    p.showStateAutoAdvance = m_showStateAutoAdvance;
    p.showStateRequireDress = m_showStateRequireDress;
    p.showTimes = m_showTimes;

    // The console settings come from the consoleOutput.read callback when one is installed. The
    // manager's own members serve only when there is none, so with a callback in place a change to
    // those members doesn't reach the file.
    ConsoleOutputSettings console;
    if (consoleOutput.read) {
        console = consoleOutput.read();
    } else {
        console.eos = m_consoleType == QLatin1String("ETC Eos");
        console.ma3SequenceNumber = m_ma3SequenceNumber;
        console.ma3UseDetectedSequence = m_ma3UseDetectedSeq;
        console.eosDefaultCueList = m_eosDefaultCueList;
        console.eosUseDetectedCueList = m_eosUseDetectedCueList;
    }
    // Only two console names are ever written. In the fallback above, a stored type must equal
    // "ETC Eos" exactly to count as Eos; any other text, an empty one included, is saved as
    // "GrandMA3".
    p.consoleType = console.eos ? QStringLiteral("ETC Eos") : QStringLiteral("GrandMA3");
    p.ma3UseDetectedSeq = console.ma3UseDetectedSequence;
    // A fixed sequence number is stored only when the detected one isn't used. With detection on
    // and the number 101 still set, the document keeps its default for the number and 101 isn't
    // saved. The Eos cue list below follows the same rule.
    if (!console.ma3UseDetectedSequence) {
        p.ma3SequenceNumber = console.ma3SequenceNumber;
    }
    p.eosUseDetectedCueList = console.eosUseDetectedCueList;
    if (!console.eosUseDetectedCueList) {
        p.eosDefaultCueList = console.eosDefaultCueList;
    }

    p.mainLXTrackKey = m_mainLXTrackKey;
    p.lxTracksSeen = m_lxTracksSeen;
    p.liveNotesCloudCode = m_liveNotesCloudCode;
    p.liveNotesCloudEnabled = m_liveNotesCloudEnabled;
    // The password stays in this station's secret store; the show file that
    // travels between stations never carries it in the clear.
    p.liveNotesCloudPassword.reset();
    p.liveNotesCloudSnapshots = m_liveNotesCloudSnapshots;
    p.reportModeRaw = rawValue(m_reportMode);
    p.autoSendTriggerRaw = rawValue(m_autoSendTrigger);
    p.chatEnabled = m_chatEnabled;
    p.chatStoreEnabled = m_chatStoreEnabled;
    p.stageMessagesToMobile = m_stageMessagesToMobile;
    p.departmentColors = m_departmentColors;
    p.quickNotes = m_quickNotes;
    p.departmentLabels = m_departmentLabels;
    p.departmentIcons = m_departmentIcons;
    p.sessionReportRecipients = m_sessionReportRecipients;
    p.showBible = m_showBible;
    p.mvrData = m_mvrData;
    p.mvrBookmarkData = m_mvrBookmarkData;
    p.mvrFilename = m_mvrFilename;
    p.psnBindings = m_psnBindings;
    p.safeZones = m_safeZones;
    p.safeZoneRules = m_safeZoneRules;
    p.stageObjects = m_stageObjects;
    p.timecodeSections = m_timecodeSections;
    p.callAttempts = m_callAttempts;
    p.oscEventActions = m_oscEventActions;
    p.ignoredCueLists = m_ignoredCueLists;
    p.exportWatermark = m_exportWatermark;
    // The video folder is stored both as a plain path and as a bookmark, and the two are set
    // together or not at all.
    if (m_externalVideoFolder) {
        p.videoFolderPath = m_externalVideoFolder->toLocalFile();
        p.videoFolderBookmark = folderBookmark(m_externalVideoFolder);
    }
    p.sessionTypeNames = SessionTypeNames::shared().names();
    p.sessionDetails = m_sessionDetails;
    p.libraryCustomOrder = m_library.customOrder();
    return p;
}

// Returns true when saving must stop, and raises the alert itself, so callers just return false.
// The refusal rests on m_openedNewerFormat alone, whichever address is being written.
bool ProjectManager::refuseNewerFormat()
{
    if (!m_openedNewerFormat)
        return false;
    setAlert(ProjectAlert::make(
        QStringLiteral("Saving Disabled"),
        QStringLiteral("This project was made by a newer version of Corvallet. Update the app to edit and save it.")));
    return true;
}

// The shared last step of the saves here: the format check comes before the document store is
// touched, and finishWrite turns the store's result into alerts, log lines and the dirty flag.
// True means the file was written.
bool ProjectManager::writeProject(const PlimProject& project, const QUrl& url)
{
    if (refuseNewerFormat())
        return false;
    return finishWrite(url, m_document.write(project, url), m_editGeneration);
}

// Handles the outcome of a write. editGeneration is the edit counter that belongs to the written
// document; comparing it with the present counter tells whether the file holds the latest edits.
// If the document was built at generation 7 and the counter now stands at 8, the project stays
// dirty. On failure the dirty flag, the last project address and the recent list are all left
// alone.
bool ProjectManager::finishWrite(const QUrl& url, const std::optional<ProjectDocumentStore::Failure>& failure,
                                 quint64 editGeneration)
{
    if (failure) {
        // An encoding failure has nothing to do with the disk, so its message leaves out the file
        // name and the hint about a full or read-only location.
        if (failure->step == ProjectDocumentStore::Step::encode) {
            logLine(QStringLiteral("ERROR"), QStringLiteral("encode failed: %1").arg(failure->error.message), true);
            setAlert(ProjectAlert::make(QStringLiteral("Couldn't Save Project"),
                                        QStringLiteral("The project couldn't be prepared for saving. Your unsaved "
                                                       "changes are still open. Try Save As to a new location.")));
            return false;
        }
        const QString path = url.toLocalFile();
        logLine(QStringLiteral("ERROR"), QStringLiteral("write %1 failed: %2").arg(path, failure->error.message), true);
        setAlert(ProjectAlert::make(
            QStringLiteral("Couldn't Save Project"),
            curlyQuoted(QFileInfo(path).fileName()) +
                QStringLiteral(" couldn't be saved. The disk may be full or the location may be read-only.\n\nYour "
                               "changes are still open, use Save As to choose another location.")));
        return false;
    }
    // An edit made while the document was on its way is not in the file.
    if (editGeneration == m_editGeneration)
        setIsDirty(false);
    // Reached even when a later edit keeps the project dirty, since the file itself now exists at
    // this address. The URL is stored fully encoded, so spaces and other special characters stay
    // percent-encoded in the settings text.
    m_defaults.set(ProjectSettingsKeys::lastProjectURL, url.toString(QUrl::FullyEncoded));
    noteRecentProject(url, false);
    return true;
}

// The save that never asks a question. A project without a file is skipped silently, and since
// nothing is returned, callers learn of a failure only through the alert, the log or the dirty
// flag.
void ProjectManager::saveProject(AppState& appState)
{
    if (!m_projectURL) {
        return;
    }
    // The quiet saves (wizard, stage visualiser, sealing a segment) never
    // overwrite another station's save either: they skip, and the Save
    // command then asks the user.
    if (!m_openedNewerFormat && m_document.changedByAnotherStation(*m_projectURL)) {
        const QString file = QFileInfo(m_projectURL->toLocalFile()).fileName();
        logLine(QStringLiteral("WARN"),
                QStringLiteral("%1 was changed by another station; automatic save skipped").arg(file), true);
        // During a recording the skipped save is only logged, so no alert appears in the middle of
        // a take.
        if (!appState.isRecording()) {
            setAlert(ProjectAlert::make(
                QStringLiteral("Project Changed on Another Station"),
                curlyQuoted(file) +
                    QStringLiteral(" was saved by another station since you opened it, so your changes weren't "
                                   "saved over it.\n\nYour changes are still open. Choose Save to overwrite it "
                                   "or to save a copy.")));
        }
        return;
    }
    writeProject(buildProject(appState), *m_projectURL);
}

// The save that may ask the user. It returns true only when a file was written; a cancelled
// question, a skip during a take and a failed write all give false. A project without a file goes
// to Save As instead.
bool ProjectManager::saveProjectCheckingOtherStations(AppState& appState)
{
    if (!m_projectURL) {
        return saveProjectAs(appState);
    }
    // Held as a copy, so the check, the question and the write all use the same address even if
    // the project's own address changes while the question is open.
    const QUrl url = *m_projectURL;
    if (m_document.changedByAnotherStation(url)) {
        const QString file = QFileInfo(url.toLocalFile()).fileName();
        if (appState.isRecording()) {
            logLine(QStringLiteral("WARN"),
                    QStringLiteral("%1 was changed by another station; save skipped during a take").arg(file),
                    true);
            return false;
        }
        // Without a dialogs object nobody can agree to the overwrite, so the answer counts as
        // cancel and the other station's file stays as it is.
        const auto choice =
            m_dialogs ? m_dialogs->askOtherStationChange(
                            curlyQuoted(file) + QStringLiteral(" was changed by another station"),
                            QStringLiteral("Someone saved this project since you opened it. If you overwrite it, "
                                           "their changes are lost. Save As keeps both."))
                      : ProjectDialogs::OtherStationChoice::cancel;
        // Overwrite leaves the switch and goes on to the ordinary write below; the other two
        // choices return from here.
        switch (choice) {
        case ProjectDialogs::OtherStationChoice::saveAs:
            return saveProjectAs(appState);
        case ProjectDialogs::OtherStationChoice::overwrite:
            break;
        case ProjectDialogs::OtherStationChoice::cancel:
            return false;
        }
    }
    return writeProject(buildProject(appState), url);
}

bool ProjectManager::saveProjectAs(AppState& appState)
{
    // A document of a newer format is refused before anything changes: the
    // project stays pointed at its own file with its cloud settings intact.
    if (m_openedNewerFormat) {
        setAlert(ProjectAlert::make(
            QStringLiteral("Saving Disabled"),
            QStringLiteral("This project was made by a newer version of Corvallet. Update the app to edit and save it.")));
        return false;
    }
    if (!m_dialogs) {
        return false;
    }
    const auto chosen = m_dialogs->chooseSaveLocation(appState.showName(), QStringLiteral("qvshow"));
    // A dismissed dialog can arrive as no value or as an empty URL. Both end here, before the
    // project's address, name or cloud settings have been touched.
    if (!chosen || chosen->isEmpty()) {
        return false;
    }
    return saveProjectAs(appState, *chosen);
}

// The order matters. Both refusals come first because prepareSaveAs changes the running project.
// buildProject comes after it, so the new file gets the new show name and the cleared cloud
// settings instead of the old ones.
bool ProjectManager::saveProjectAs(AppState& appState, const QUrl& url)
{
    if (refuseNewerFormat())
        return false;
    if (url.isEmpty()) {
        return false;
    }
    prepareSaveAs(appState, url);
    // Creates any missing parent folders of the chosen file; mkpath also succeeds when they
    // already exist.
    QDir().mkpath(QFileInfo(url.toLocalFile()).absolutePath());
    return writeProject(buildProject(appState), url);
}

// Points the running project at its new file and adapts the state that depends on the address.
// While a recording runs, the show name and the recording folder stay as they are, so a take in
// progress keeps its destination.
void ProjectManager::prepareSaveAs(AppState& appState, const QUrl& url)
{
    setProjectURL(url);

    const bool recording = appState.isRecording();
    if (!recording) {
        const QString fileName = QFileInfo(url.toLocalFile()).fileName();
        // The show name is the file name without its last extension: "Hamlet.v2.qvshow" gives
        // "Hamlet.v2". A dot in first place doesn't count, so ".qvshow" is kept whole. If trimming
        // leaves nothing, the present name stays.
        const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
        const QString name = (dot > 0 ? fileName.left(dot) : fileName).trimmed();
        appState.setShowName(name.isEmpty() ? appState.showName() : name);
    } else {
        appState.setShowName(appState.showName());
    }

    // The copy starts without a live notes cloud code and with the cloud switched off; otherwise
    // the old and the new file would both carry the same code.
    setLiveNotesCloudCode(std::nullopt);
    setLiveNotesCloudEnabled(false);

    if (!recording) {
        // projectFolderURL() is dereferenced without a test, so it must hold a value here; keep
        // setProjectURL at the top of the method.
        appState.setRecordingFolder(recordingsFolder(*projectFolderURL()));
    }
    applyVideoFolder(appState);
}

}  // namespace corvallet
