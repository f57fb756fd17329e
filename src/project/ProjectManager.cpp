/*
 * Holds the open project's state behind plain setters and hands the library, recent-project and
 * stored-document work to the collaborators it owns. A setter here stores the value without
 * comparing it to the old one, then lets observers know through a signal or a collaborator's
 * callback where there is one; many setters also mark the project changed through setIsDirty,
 * whose counter lets a save notice later edits. Department tables and the launch preference are
 * passed on after their signal. The cloud password takes its own path: it is kept in the secret
 * store under the show code, and a running number decides whether an asynchronous read may still
 * land.
 */
#include "project/ProjectManager.h"

#include "foundation/SerialQueue.h"
#include "log/AppLogManager.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "model/NoteCategory.h"
#include "model/SidecarData.h"
#include "project/ProjectSettingsKeys.h"

#include <QFileInfo>
#include <QRandomGenerator>

namespace corvallet {

namespace {


}  // namespace

// The collaborators receive callbacks that capture this manager and turn their changes into its
// signals. Some callbacks reach members declared after the collaborators, as projectFolderURL does
// with m_projectURL, so they may run only once all members exist. That is why the recent projects
// are loaded in the body and not in the initializer list.
ProjectManager::ProjectManager(UserDefaults& defaults, SecretStore& secrets, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_secrets(secrets),
      m_audio(audioSetup, defaults),
      m_recent(
          defaults, [this] { emit recentProjectURLsChanged(); }, [this] { emit recentOpenedAtChanged(); }),
      m_library(
          defaults, [this] { return projectFolderURL(); }, [this] { emit recordingsChanged(); },
          [this] { emit resolvedRecordingURLsChanged(); })
{
    // The sink is static and is looked up at each call, so one installed after this manager was
    // built still receives its lines. setLog replaces this whole function, the telemetry part
    // included.
    m_log = [](const QString& level, const QString& message, bool telemetry) {
        AppLogManager::shared().log(level, QStringLiteral("project"), message);
        if (telemetry && m_telemetrySink) {
            // The sink's kinds are the levels in lower case ("warning" for WARN).
            const QString kind = level == QLatin1String("WARN") ? QStringLiteral("warning") : level.toLower();
            m_telemetrySink(kind, QStringLiteral("project"), message);
        }
    };
    // Set before the recent projects load, so currentTime already has its clock. Times are in UTC.
    m_now = [] { return QDateTime::currentDateTimeUtc(); };
    // Only a stored Boolean counts; text or a number reads as off.
    const auto stored = m_defaults.object(ProjectSettingsKeys::reopenLastProjectOnLaunch);
    // The type is checked first because QVariant::toBool also converts: a stored text "true" or
    // number 1 would otherwise turn the option on. The field is assigned directly, since the
    // setter would emit and write the value straight back to the defaults.
    m_reopenLastProjectOnLaunch = stored && stored->typeId() == QMetaType::Bool && stored->toBool();
    loadRecentProjects();
    m_documentQueue = std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.project.document"));
}

// The document queue drains first: a save still on its way lands.
ProjectManager::~ProjectManager()
{
    // Reset by hand while the other members still exist. Members are destroyed in reverse order of
    // declaration, so left to itself the queue would outlive the project settings declared after
    // it.
    m_documentQueue.reset();
}

void ProjectManager::logLine(const QString& level, const QString& message, bool telemetry)
{
    // An empty function given to setLog silences the project log.
    if (m_log) {
        m_log(level, message, telemetry);
    }
}

QDateTime ProjectManager::currentTime() const
{
    // Falls back to the system clock when setClock was given an empty function.
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

void ProjectManager::renewTurnOn()
{
    // The splash is hidden first, so whoever reacts to the new ID already finds showSplash false.
    // A fresh UUID makes each call look like a new turn-on, even when the splash was hidden
    // before.
    setShowSplash(false);
    setTvTurnOnID(QUuid::createUuid());
}

std::optional<QUrl> ProjectManager::projectFolderURL() const
{
    if (!m_projectURL) {
        return std::nullopt;
    }
    // The folder is that of the document itself: for /shows/tour/a.qvshow it is /shows/tour.
    return QUrl::fromLocalFile(QFileInfo(m_projectURL->toLocalFile()).absolutePath());
}

QString ProjectManager::projectDisplayName() const
{
    if (!m_projectURL) {
        return QStringLiteral("Untitled");
    }
    const QString name = QFileInfo(m_projectURL->toLocalFile()).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes: "Tour.v2.qvshow" reads "Tour.v2". A name without a dot gives
    // -1 and one that starts with its only dot gives 0; both are returned whole, so the display
    // name does not end up empty for ".qvshow".
    return dot > 0 ? name.left(dot) : name;
}

QString ProjectManager::cloudPasswordAccount(const QString& showCode)
{
    // The code is appended unchanged, so show code "ABC234" gives "liveNotesCloudPassword.ABC234".
    // Changing the prefix would leave the passwords already stored out of reach.
    return QStringLiteral("liveNotesCloudPassword.") + showCode;
}

void ProjectManager::enableCloudLiveNotes()
{
    QString code;
    // A code the show already has is kept, so turning the feature on again does not move the show
    // to another code. Only without one is a code generated, by the client's hook when installed,
    // else here.
    if (m_liveNotesCloudCode) {
        code = *m_liveNotesCloudCode;
    } else if (notesCloud.generateShowCode) {
        code = notesCloud.generateShowCode();
    } else {
        // Six characters without look-alikes (no 0/O, 1/I/L).
        static const QString alphabet = QStringLiteral("ABCDEFGHJKMNPQRSTUVWXYZ23456789");
        for (int i = 0; i < 6; ++i) {
            // The alphabet has 23 letters and 8 digits. bounded(31) gives 0 to 30, so the index
            // stays inside the string, and six draws allow 31^6, about 887 million, codes. The
            // system generator is used, so codes do not follow from a seed.
            code.append(alphabet.at(QRandomGenerator::system()->bounded(alphabet.size())));
        }
    }
    // The code is set before the enabled flag, so a slot on liveNotesCloudEnabledChanged can
    // already read it.
    setLiveNotesCloudCode(code);
    setLiveNotesCloudEnabled(true);
    // The client follows the same order, code before enabling, so that it is not enabled while
    // still on an earlier code. Either hook may be unset; the project's own settings are then
    // changed all the same.
    if (notesCloud.switchToCode) {
        notesCloud.switchToCode(code);
    }
    if (notesCloud.setEnabled) {
        notesCloud.setEnabled(true);
    }
    // Needed here because neither the code setter nor the enabled setter marks the project
    // changed.
    setIsDirty(true);
}

// ---- Take metadata ----

std::optional<SidecarData> ProjectManager::loadTakeSidecar(const QUrl& movie)
{
    return TakeCueMetadata::load(movie);
}

RecordingContentSummary ProjectManager::recordingContentSummary(const QUrl& movie)
{
    return TakeCueMetadata::summary(movie);
}

// ---- Recordings in the library ----

ProjectManager::LibrarySort ProjectManager::initialLibrarySort() const
{
    return m_library.initialSort();
}

QList<ProjectManager::LibrarySection> ProjectManager::librarySections(
    const QList<ProjectRecording>& recordings, LibrarySort sort, const std::optional<QList<QUuid>>& customOrder)
{
    return ProjectLibraryList::sections(recordings, sort, customOrder);
}

void ProjectManager::resolveRecordingURLs(std::function<void(const QHash<QUuid, QUrl>&)> done)
{
    m_library.resolveURLs(std::move(done));
}

namespace {

// Marks the project changed when a take was pointed at a new file, then answers.
std::function<void(ProjectManager::RelinkResult)> relinkAnswer(ProjectManager* manager,
                                                               std::function<void(ProjectManager::RelinkResult)> done)
{
    // The list that answers belongs to the manager, so the manager is alive.
    return [manager, done = std::move(done)](ProjectManager::RelinkResult result) {
        // The project is marked changed before the caller hears of the result, so `done` already
        // sees isDirty as true. A scan that relinked nothing leaves the flag and the edit counter
        // alone.
        if (result.relinked > 0) {
            manager->setIsDirty(true);
        }
        if (done) {
            done(result);
        }
    };
}

}  // namespace

void ProjectManager::relinkMissingRecordings(const QUrl& folder, std::function<void(RelinkResult)> done)
{
    // The callback is wrapped so that marking the project changed does not depend on the caller:
    // it happens even when `done` is empty.
    m_library.relinkMissing(folder, relinkAnswer(this, std::move(done)));
}

void ProjectManager::relinkMissingRecordings(const QHash<QString, QString>& index, std::function<void(RelinkResult)> done)
{
    m_library.relinkMissing(index, relinkAnswer(this, std::move(done)));
}

void ProjectManager::orderedLibraryURLs(std::function<void(QList<QUrl>)> done)
{
    m_library.orderedURLs(std::move(done));
}

void ProjectManager::neighbourLibraryURL(int offset, const std::optional<QUrl>& current,
                                         std::function<void(std::optional<QUrl>)> done)
{
    m_library.neighbourURL(offset, current, std::move(done));
}

void ProjectManager::latestLibraryURL(std::function<void(std::optional<QUrl>)> done)
{
    m_library.latestURL(std::move(done));
}

QList<SidecarData> ProjectManager::cueTimingHistory(
    const std::optional<QString>& currentFile, std::optional<double> startCue,
    const std::function<bool(const SidecarData&, std::optional<double> startCue)>& givesRow,
    const std::function<std::optional<SidecarData>(const QUrl& movie)>& readSidecar)
{
    return m_library.cueTimingHistory(currentFile, startCue, givesRow, readSidecar);
}

// ---- Recent projects ----

void ProjectManager::loadRecentProjects()
{
    m_recent.load();
}

void ProjectManager::noteRecentProject(const QUrl& url, bool stampOpened)
{
    // The time comes from currentTime, so a clock set by a test applies. Without stamping, no time
    // at all is passed on, rather than an old one.
    m_recent.note(url, stampOpened ? std::optional<QDateTime>(currentTime()) : std::nullopt);
}

void ProjectManager::saveRecentProjects()
{
    m_recent.save();
}

// ---- Side effects of assignment ----

void ProjectManager::afterReopenLastProjectOnLaunchAssigned()
{
    // This preference belongs to the machine, not the show, so it goes to the user defaults and
    // the project is not marked changed.
    m_defaults.set(ProjectSettingsKeys::reopenLastProjectOnLaunch, m_reopenLastProjectOnLaunch);
}

void ProjectManager::afterDepartmentColorsAssigned()
{
    // The setter emits before it calls this. A directly connected slot therefore has to take the
    // new colors from departmentColors(), because the shared table follows only afterwards;
    // labels, icons and quick notes go the same way.
    DepartmentTables::setColors(m_departmentColors);
}

void ProjectManager::afterDepartmentLabelsAssigned()
{
    DepartmentTables::setLabels(m_departmentLabels);
}

void ProjectManager::afterDepartmentIconsAssigned()
{
    DepartmentTables::setIcons(m_departmentIcons);
}

void ProjectManager::afterQuickNotesAssigned()
{
    DepartmentTables::setQuickNotes(m_quickNotes);
}

void ProjectManager::afterLiveNotesCloudPasswordAssigned()
{
    // The password lives in the secret store under the show code, never in the
    // show file. A read-only document never writes over this station's secrets.
    if (m_applyingReadOnly || !m_liveNotesCloudCode || m_liveNotesCloudCode->isEmpty()) {
        // Without a show code there is no account to write to, so a password assigned before the
        // code stays in memory only.
        return;
    }
    const QString account = cloudPasswordAccount(*m_liveNotesCloudCode);
    // An empty password counts as none: both delete the stored entry instead of saving an empty
    // one.
    if (m_liveNotesCloudPassword && !m_liveNotesCloudPassword->isEmpty()) {
        m_secrets.writeAsync(account, *m_liveNotesCloudPassword);
    } else {
        m_secrets.removeAsync(account);
    }
}

void ProjectManager::readLiveNotesCloudPassword(const QString& code)
{
    // Until the secret store answered on its queue the password reads as
    // none; a password assigned meanwhile is newer than the one read.
    const quint64 number = ++m_cloudPasswordReadNumber;
    m_cloudPasswordReading = true;
    // The field is cleared directly. Going through setLiveNotesCloudPassword would delete the very
    // entry about to be read, and would raise the number again and so discard this read.
    m_liveNotesCloudPassword.reset();
    emit liveNotesCloudPasswordChanged();
    m_secrets.readAsync(cloudPasswordAccount(code), this, [this, number, code](std::optional<QString> stored) {
        // The reading flag is left alone here, because it now belongs to the newer read or was
        // already cleared by the setter.
        if (number != m_cloudPasswordReadNumber)
            return;
        m_cloudPasswordReading = false;
        // The code can change without a new read starting, since setLiveNotesCloudCode does not
        // touch the number. A password read for the earlier code is then not taken over, but the
        // signal still goes out to tell that reading has ended.
        if (m_liveNotesCloudCode == code)
            m_liveNotesCloudPassword = stored;
        emit liveNotesCloudPasswordChanged();
    });
}

// ---- Published properties ----

void ProjectManager::setProjectURL(const std::optional<QUrl>& value)
{
    // The old folder is worked out before the assignment so the two can be compared. Going from
    // /shows/a.qvshow to /shows/b.qvshow keeps the takes already found; going to /tour/a.qvshow
    // forgets them, and does so before the signal, so that slots do not meet locations from the
    // old folder.
    const std::optional<QUrl> folder = projectFolderURL();
    m_projectURL = value;
    // Takes are found relative to the project's folder.
    if (projectFolderURL() != folder) {
        forgetRecordingURLMap();
    }
    emit projectURLChanged();
}

void ProjectManager::setIsDirty(bool value)
{
    // Each true counts, even when the project is already changed. If a save is asked for at
    // generation 5 and an edit raises it to 6, the landing save can tell that the edit is not in
    // the file. Setting false does not lower the counter, so earlier generations never come back.
    if (value)
        ++m_editGeneration;
    m_isDirty = value;
    emit isDirtyChanged();
}

void ProjectManager::setAlert(const std::optional<ProjectAlert>& value)
{
    m_alert = value;
    emit alertChanged();
}

void ProjectManager::setOpenedNewerFormat(bool value)
{
    m_openedNewerFormat = value;
    emit openedNewerFormatChanged();
}

void ProjectManager::setSavedStamp(const std::optional<DiskStamp>& value)
{
    // The document store keeps the stamp; no signal tells of a change.
    m_document.setStamp(value);
}

void ProjectManager::setMonitorSettings(const std::optional<ProjectMonitorSettings>& value)
{
    // Neither emits nor marks the project changed, so a caller making an edit has to do the latter
    // itself.
    m_monitorSettings = value;
}

void ProjectManager::setRecentProjectURLs(const QList<QUrl>& value)
{
    // recentProjectURLsChanged is not emitted here: it comes from the callback handed to the
    // recent projects in the constructor.
    m_recent.setURLs(value);
}

void ProjectManager::setRecentOpenedAt(const QMap<QString, QDateTime>& value)
{
    m_recent.setOpenedAt(value);
}

void ProjectManager::setShowSplash(bool value)
{
    m_showSplash = value;
    emit showSplashChanged();
}

void ProjectManager::setTvTurnOnID(const QUuid& value)
{
    m_tvTurnOnID = value;
    emit tvTurnOnIDChanged();
}

void ProjectManager::setReopenLastProjectOnLaunch(bool value)
{
    // The value is written to the defaults on each call, even when it is the same as before.
    m_reopenLastProjectOnLaunch = value;
    emit reopenLastProjectOnLaunchChanged();
    afterReopenLastProjectOnLaunchAssigned();
}

void ProjectManager::setShowProjectSettings(bool value)
{
    m_showProjectSettings = value;
    emit showProjectSettingsChanged();
}

void ProjectManager::setProjectSettingsInitialTab(const std::optional<QString>& value)
{
    m_projectSettingsInitialTab = value;
    emit projectSettingsInitialTabChanged();
}

void ProjectManager::setRecordings(const QList<ProjectRecording>& value)
{
    // recordingsChanged arrives through the library list's callback. The project is not marked
    // changed, which lets the list be filled in without counting as an edit; a caller making an
    // edit adds setIsDirty(true).
    m_library.setRecordings(value);
}

void ProjectManager::setResolvedRecordingURLs(const std::optional<QHash<QUuid, QUrl>>& value)
{
    m_library.setResolvedURLs(value);
}

void ProjectManager::setLibraryOtherURLs(const QList<QUrl>& value)
{
    // The other opened files are not treated as part of the show's edits: no signal and no change
    // mark.
    m_library.setOtherURLs(value);
}

void ProjectManager::setLibraryCustomOrder(const std::optional<QList<QUuid>>& value)
{
    m_library.setCustomOrder(value);
    // Emitted here because the library list only stores the order and has no callback for it.
    emit libraryCustomOrderChanged();
    setIsDirty(true);
}

void ProjectManager::setSessionDetails(const QMap<QString, SessionDetail>& value)
{
    // The pattern of the setters that count as edits: store, emit the property's signal, then mark
    // the project changed. A slot on the first signal may thus still see isDirty as false. Code
    // that fills in a loaded show through such setters has to clear the flag after the last of
    // them.
    m_sessionDetails = value;
    emit sessionDetailsChanged();
    setIsDirty(true);
}

void ProjectManager::setShowLogoData(const std::optional<QByteArray>& value)
{
    // Does not mark the project changed, unlike the stage display logo below; a caller that is
    // editing the show calls setIsDirty(true) itself. The same holds for the report company name
    // and the report recipients.
    m_showLogoData = value;
    emit showLogoDataChanged();
}

void ProjectManager::setReportCompanyName(const QString& value)
{
    m_reportCompanyName = value;
    emit reportCompanyNameChanged();
}

void ProjectManager::setStageDisplayLogoData(const std::optional<QByteArray>& value)
{
    m_stageDisplayLogoData = value;
    emit stageDisplayLogoDataChanged();
    setIsDirty(true);
}

void ProjectManager::setStageDisplayUsesCustomLogo(bool value)
{
    m_stageDisplayUsesCustomLogo = value;
    emit stageDisplayUsesCustomLogoChanged();
    setIsDirty(true);
}

void ProjectManager::setExportWatermark(const std::optional<QJsonObject>& value)
{
    m_exportWatermark = value;
    emit exportWatermarkChanged();
    setIsDirty(true);
}

void ProjectManager::setSessionReportRecipients(const QStringList& value)
{
    m_sessionReportRecipients = value;
    emit sessionReportRecipientsChanged();
}

void ProjectManager::setReportMode(const ReportMode& value)
{
    m_reportMode = value;
    emit reportModeChanged();
    setIsDirty(true);
}

void ProjectManager::setAutoSendTrigger(const AutoSendTrigger& value)
{
    m_autoSendTrigger = value;
    emit autoSendTriggerChanged();
    setIsDirty(true);
}

void ProjectManager::setExternalVideoFolder(const std::optional<QUrl>& value)
{
    // No value means no external folder. The setter only records the choice: it does not check the
    // disk or move the recording folder, which applyVideoFolder handles.
    m_externalVideoFolder = value;
    emit externalVideoFolderChanged();
    setIsDirty(true);
}

void ProjectManager::setFilesInSubfolders(bool value)
{
    m_filesInSubfolders = value;
    emit filesInSubfoldersChanged();
    setIsDirty(true);
}

void ProjectManager::setSnapshotsFolderOverride(const std::optional<QUrl>& value)
{
    m_snapshotsFolderOverride = value;
    emit snapshotsFolderOverrideChanged();
    setIsDirty(true);
}

void ProjectManager::setReportsFolderOverride(const std::optional<QUrl>& value)
{
    m_reportsFolderOverride = value;
    emit reportsFolderOverrideChanged();
    setIsDirty(true);
}

void ProjectManager::setMvrData(const std::optional<QByteArray>& value)
{
    // The data, bookmark and file name are set one by one, each with its own signal. A slot on
    // mvrDataChanged can therefore still see the previous file name when all three are being
    // replaced.
    m_mvrData = value;
    emit mvrDataChanged();
    setIsDirty(true);
}

void ProjectManager::setMvrBookmarkData(const std::optional<QByteArray>& value)
{
    m_mvrBookmarkData = value;
    emit mvrBookmarkDataChanged();
    setIsDirty(true);
}

void ProjectManager::setMvrFilename(const std::optional<QString>& value)
{
    m_mvrFilename = value;
    emit mvrFilenameChanged();
    setIsDirty(true);
}

void ProjectManager::setPsnBindings(const QList<PSNBinding>& value)
{
    m_psnBindings = value;
    emit psnBindingsChanged();
    setIsDirty(true);
}

void ProjectManager::setSafeZones(const QList<SafeZone>& value)
{
    m_safeZones = value;
    emit safeZonesChanged();
    setIsDirty(true);
}

void ProjectManager::setSafeZoneRules(const QList<SafeZoneCueRule>& value)
{
    m_safeZoneRules = value;
    emit safeZoneRulesChanged();
    setIsDirty(true);
}

void ProjectManager::setStageObjects(const QList<StageObject>& value)
{
    m_stageObjects = value;
    emit stageObjectsChanged();
    setIsDirty(true);
}

void ProjectManager::setCallAttempts(const QList<QJsonObject>& value)
{
    m_callAttempts = value;
    emit callAttemptsChanged();
    setIsDirty(true);
}

void ProjectManager::setTimecodeSections(const QList<TimecodeSection>& value)
{
    m_timecodeSections = value;
    emit timecodeSectionsChanged();
    setIsDirty(true);
}

void ProjectManager::setShowStartCue(const std::optional<double>& value)
{
    // From here to the main LX track key, the setters leave the changed flag alone, so several can
    // be assigned from outside values without making the show look edited. A user's edit needs
    // setIsDirty(true) from the caller.
    m_showStartCue = value;
    emit showStartCueChanged();
}

void ProjectManager::setShowEndCue(const std::optional<double>& value)
{
    m_showEndCue = value;
    emit showEndCueChanged();
}

void ProjectManager::setTimingIntervals(const QList<ShowIntervalTiming>& value)
{
    m_timingIntervals = value;
    emit timingIntervalsChanged();
}

void ProjectManager::setRecordWithMainSequence(bool value)
{
    m_recordWithMainSequence = value;
    emit recordWithMainSequenceChanged();
}

void ProjectManager::setShowStateAutoAdvance(bool value)
{
    m_showStateAutoAdvance = value;
    emit showStateAutoAdvanceChanged();
}

void ProjectManager::setShowStateRequireDress(bool value)
{
    m_showStateRequireDress = value;
    emit showStateRequireDressChanged();
}

void ProjectManager::setShowTimes(const QStringList& value)
{
    m_showTimes = value;
    emit showTimesChanged();
}

void ProjectManager::setNextCurtainOverride(const std::optional<QDateTime>& value)
{
    // Takes a complete moment, or none to drop the override; the overload with hour and minute is
    // a separate entry point.
    m_nextCurtainOverride = value;
    emit nextCurtainOverrideChanged();
}

void ProjectManager::setConsoleType(const QString& value)
{
    // Only the project's copy changes. The console output manager is reached through the
    // consoleOutput hooks, which none of these console setters call.
    m_consoleType = value;
    emit consoleTypeChanged();
}

void ProjectManager::setMa3SequenceNumber(int value)
{
    m_ma3SequenceNumber = value;
    emit ma3SequenceNumberChanged();
}

void ProjectManager::setMa3UseDetectedSeq(bool value)
{
    m_ma3UseDetectedSeq = value;
    emit ma3UseDetectedSeqChanged();
}

void ProjectManager::setEosDefaultCueList(int value)
{
    m_eosDefaultCueList = value;
    emit eosDefaultCueListChanged();
}

void ProjectManager::setEosUseDetectedCueList(bool value)
{
    m_eosUseDetectedCueList = value;
    emit eosUseDetectedCueListChanged();
}

void ProjectManager::setMainLXTrackKey(const std::optional<QString>& value)
{
    m_mainLXTrackKey = value;
    emit mainLXTrackKeyChanged();
}

void ProjectManager::setLxTracksSeen(const QList<SeenLXTrack>& value)
{
    // Unlike the main track key above, the list of seen tracks marks the project changed, so
    // assigning it on every sighting would keep a saved show marked as edited.
    m_lxTracksSeen = value;
    emit lxTracksSeenChanged();
    setIsDirty(true);
}

void ProjectManager::setIgnoredCueLists(const QString& value)
{
    m_ignoredCueLists = value;
    emit ignoredCueListsChanged();
    setIsDirty(true);
}

void ProjectManager::setOscEventActions(const QList<ProjectOSCAction>& value)
{
    m_oscEventActions = value;
    emit oscEventActionsChanged();
    setIsDirty(true);
}

void ProjectManager::setCallerEnabled(bool value)
{
    m_callerEnabled = value;
    emit callerEnabledChanged();
    setIsDirty(true);
}

void ProjectManager::setCallerLeadSeconds(double value)
{
    // Stored in seconds as given, with no range check.
    m_callerLeadSeconds = value;
    emit callerLeadSecondsChanged();
    setIsDirty(true);
}

void ProjectManager::setCallerThirty(bool value)
{
    m_callerThirty = value;
    emit callerThirtyChanged();
    setIsDirty(true);
}

void ProjectManager::setDepartmentColors(const QMap<QString, QString>& value)
{
    // The map replaces the old one whole. To change one department, copy departmentColors(), edit
    // the copy and assign it; passing a single entry drops the others.
    m_departmentColors = value;
    emit departmentColorsChanged();
    afterDepartmentColorsAssigned();
}

void ProjectManager::setDepartmentLabels(const QMap<QString, QString>& value)
{
    m_departmentLabels = value;
    emit departmentLabelsChanged();
    afterDepartmentLabelsAssigned();
}

void ProjectManager::setDepartmentIcons(const QMap<QString, QString>& value)
{
    m_departmentIcons = value;
    emit departmentIconsChanged();
    afterDepartmentIconsAssigned();
}

void ProjectManager::setQuickNotes(const QMap<QString, QStringList>& value)
{
    m_quickNotes = value;
    emit quickNotesChanged();
    afterQuickNotesAssigned();
}

void ProjectManager::setShowBible(const QList<ShowBibleEntry>& value)
{
    m_showBible = value;
    emit showBibleChanged();
}

void ProjectManager::setLiveNotesCloudCode(const std::optional<QString>& value)
{
    // The password in memory is neither cleared nor read again for the new code. Where both
    // change, the code goes first, because the password setter stores under the code current at
    // that moment.
    m_liveNotesCloudCode = value;
    emit liveNotesCloudCodeChanged();
}

void ProjectManager::setLiveNotesCloudEnabled(bool value)
{
    // Sets the project's flag only; the notes cloud client is switched by enableCloudLiveNotes.
    m_liveNotesCloudEnabled = value;
    emit liveNotesCloudEnabledChanged();
}

void ProjectManager::setLiveNotesCloudPassword(const std::optional<QString>& value)
{
    // Raising the number makes a read still on its way out of date, so its late answer cannot
    // overwrite the password assigned here. The dropped read will not clear the reading flag any
    // more, which is why that happens here too.
    ++m_cloudPasswordReadNumber;
    m_cloudPasswordReading = false;
    m_liveNotesCloudPassword = value;
    emit liveNotesCloudPasswordChanged();
    // Runs last, as it saves the value just assigned. Assigning none is therefore not only a reset
    // in memory: outside a read-only document it also deletes the stored password of the current
    // show code.
    afterLiveNotesCloudPasswordAssigned();
}

void ProjectManager::setLiveNotesCloudSnapshots(bool value)
{
    // Like the chat and stage message setters that follow, this emits but leaves marking the
    // project changed to the caller.
    m_liveNotesCloudSnapshots = value;
    emit liveNotesCloudSnapshotsChanged();
}

void ProjectManager::setChatEnabled(bool value)
{
    m_chatEnabled = value;
    emit chatEnabledChanged();
}

void ProjectManager::setChatStoreEnabled(bool value)
{
    m_chatStoreEnabled = value;
    emit chatStoreEnabledChanged();
}

void ProjectManager::setStageMessagesToMobile(bool value)
{
    m_stageMessagesToMobile = value;
    emit stageMessagesToMobileChanged();
}

}  // namespace corvallet
