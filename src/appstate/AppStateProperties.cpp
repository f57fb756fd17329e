// Setters of the published runtime fields that only store and notify.
#include "appstate/AppState.h"

namespace corvallet {

// The field is stored before the signal goes out, so a directly connected slot that reads it back
// gets the new value. There is no comparison with the old value: setting the same text twice
// notifies twice. An empty optional clears the field.
void AppState::setModeChangeRefused(const std::optional<QString>& value)
{
    m_modeChangeRefused = value;
    emit modeChangeRefusedChanged();
}

void AppState::setPreferencesTab(const QString& value)
{
    m_preferencesTab = value;
    emit preferencesTabChanged();
}

void AppState::setPendingLightingTab(const std::optional<QString>& value)
{
    m_pendingLightingTab = value;
    emit pendingLightingTabChanged();
}

// The type has effects beyond display: submitStopRequest refuses or asks for confirmation of some
// stops while it is SessionType::show, and nextTakeNameRequest puts it into the request for the
// next take's name.
void AppState::setSessionType(SessionType value)
{
    m_sessionType = value;
    emit sessionTypeChanged();
}

void AppState::setSessionNote(const QString& value)
{
    m_sessionNote = value;
    emit sessionNoteChanged();
}

// sessionTypeLabel builds its number and letter from this value, so a view showing that label has
// to refresh on this signal as well as on sessionTypeChanged.
void AppState::setCurrentRecordingInfo(const std::optional<SessionFilename>& value)
{
    m_currentRecordingInfo = value;
    emit currentRecordingInfoChanged();
}

void AppState::setLtcStatus(LTCStatus value)
{
    m_ltcStatus = value;
    emit ltcStatusChanged();
}

void AppState::setLtcSignalLevel(float value)
{
    m_ltcSignalLevel = value;
    emit ltcSignalLevelChanged();
}

// An empty optional means that no rate is known, which a listener must keep apart from a stored
// 0.0.
void AppState::setDetectedFps(const std::optional<double>& value)
{
    m_detectedFps = value;
    emit detectedFpsChanged();
}

void AppState::setLtcSpeed(const std::optional<double>& value)
{
    m_ltcSpeed = value;
    emit ltcSpeedChanged();
}

void AppState::setTimecodeSource(TimecodeSource value)
{
    m_timecodeSource = value;
    emit timecodeSourceChanged();
}

// The field changes at once, but the signal goes through announce, so an open ChangeBatch can hold
// it back. Code running inside a batch can therefore read the new cue before listeners have been
// told of it.
void AppState::setLightingCue(const std::optional<LXCue>& value)
{
    m_lightingCue = value;
    announce(&AppState::lightingCueChanged);
}

// The whole map is replaced, not merged: a track absent from value is absent afterwards. To change
// one track, pass a copy of the full map with that entry altered.
void AppState::setLightingCueByTrack(const QHash<QString, LXCue>& value)
{
    m_lightingCueByTrack = value;
    announce(&AppState::lightingCueByTrackChanged);
}

void AppState::setLxTrackDisplayNames(const QHash<QString, QString>& value)
{
    m_lxTrackDisplayNames = value;
    announce(&AppState::lxTrackDisplayNamesChanged);
}

void AppState::setLightingCueUpdatedAt(const std::optional<QDateTime>& value)
{
    m_lightingCueUpdatedAt = value;
    announce(&AppState::lightingCueUpdatedAtChanged);
}

// This signal is emitted directly, so a ChangeBatch does not delay it as it can delay the lighting
// cue signals. Inside a batch, listeners may hear of the media cue first.
void AppState::setMediaCue(const std::optional<LXCue>& value)
{
    m_mediaCue = value;
    emit mediaCueChanged();
}

void AppState::setCurrentAudioScene(const QString& value)
{
    m_currentAudioScene = value;
    emit currentAudioSceneChanged();
}

// Replaces the full list, as resetFinishedShow does with an empty one. Single fires go through
// recordLightingCueFire, which appends in place and is also where the length limit is applied.
void AppState::setSessionLightingCueFires(const QList<LightingCueFire>& value)
{
    m_sessionLightingCueFires = value;
    announce(&AppState::sessionLightingCueFiresChanged);
}

// A set phase is one of the inputs from which resetFinishedShow works out whether the show is
// over; that method clears it again with an empty optional.
void AppState::setOscManualShowPhase(const std::optional<ShowPhase>& value)
{
    m_oscManualShowPhase = value;
    emit oscManualShowPhaseChanged();
}

void AppState::setCurrentWallClock(const QString& value)
{
    m_currentWallClock = value;
    emit currentWallClockChanged();
}

// The clock text and this date are set by separate calls with separate signals, so a slot on one
// of them may still find the previous value in the other.
void AppState::setCurrentWallClockDate(const QDateTime& value)
{
    m_currentWallClockDate = value;
    emit currentWallClockDateChanged();
}

void AppState::setTopBanner(const std::optional<TopBanner>& value)
{
    m_topBanner = value;
    emit topBannerChanged();
}

void AppState::setSafetyToast(const std::optional<QString>& value)
{
    m_safetyToast = value;
    // Cleared before the signal, so a listener sees the new text together with its flag. Without
    // this line a plain toast would inherit the confirming state of the one before it.
    m_safetyToastConfirms = false;
    emit safetyToastChanged();
}

void AppState::setLaunchPortToast(const std::optional<LaunchPortToast>& value)
{
    m_launchPortToast = value;
    emit launchPortToastChanged();
}

void AppState::setPendingJoinRequests(const QList<JoinRequest>& value)
{
    m_pendingJoinRequests = value;
    emit pendingJoinRequestsChanged();
}

// Independent of the list of pending requests: emptying that list does not take the toast down,
// and clearing the toast does not answer or remove a request.
void AppState::setJoinRequestToast(const std::optional<JoinRequest>& value)
{
    m_joinRequestToast = value;
    emit joinRequestToastChanged();
}

// Only the shared pointer is exchanged. Anyone still holding the previous pointer keeps that
// report alive, and the const type stops changes to it through this field. A null pointer means
// that no report is pending.
void AppState::setPendingSessionReport(const std::shared_ptr<const PendingReportEmail>& value)
{
    m_pendingSessionReport = value;
    emit pendingSessionReportChanged();
}

void AppState::setShowBiblePresented(bool value)
{
    m_showBiblePresented = value;
    emit showBiblePresentedChanged();
}

void AppState::setCrashRecoveryNotice(const std::optional<QString>& value)
{
    m_crashRecoveryNotice = value;
    emit crashRecoveryNoticeChanged();
}

// Set apart from the notice text, with its own signal. If a listener reads both values, the one it
// depends on has to be set first.
void AppState::setCrashRecoveryAutoArm(bool value)
{
    m_crashRecoveryAutoArm = value;
    emit crashRecoveryAutoArmChanged();
}

void AppState::setMonitorLivePrompt(const std::optional<MonitorLivePrompt>& value)
{
    m_monitorLivePrompt = value;
    emit monitorLivePromptChanged();
}

void AppState::setScrubEntryError(const std::optional<QString>& value)
{
    m_scrubEntryError = value;
    emit scrubEntryErrorChanged();
}

// The value is stored without a check and without switching anything itself; what follows from it
// is up to the listeners of the signal.
void AppState::setOutputsArmed(bool value)
{
    m_outputsArmed = value;
    emit outputsArmedChanged();
}

void AppState::setTimeshiftScrubbing(bool value)
{
    m_timeshiftScrubbing = value;
    emit timeshiftScrubbingChanged();
}

void AppState::setTimeWarpArmed(bool value)
{
    m_timeWarpArmed = value;
    emit timeWarpArmedChanged();
}

void AppState::setRequestTimeWarpEntry(bool value)
{
    m_requestTimeWarpEntry = value;
    emit requestTimeWarpEntryChanged();
}

void AppState::setLiveCueDockInset(double value)
{
    m_liveCueDockInset = value;
    emit liveCueDockInsetChanged();
}

void AppState::setTimeWarpSideInset(double value)
{
    m_timeWarpSideInset = value;
    emit timeWarpSideInsetChanged();
}

void AppState::setRecordingStartedAt(const std::optional<QDateTime>& value)
{
    m_recordingStartedAt = value;
    emit recordingStartedAtChanged();
}

void AppState::setIsFinalizingRecording(bool value)
{
    m_isFinalizingRecording = value;
    emit isFinalizingRecordingChanged();
}

// The full list is replaced at each call, so progress on one task is published by passing the list
// again with that entry changed.
void AppState::setRecordingFinalizationTasks(const QList<RecordingFinalizationTask>& value)
{
    m_recordingFinalizationTasks = value;
    emit recordingFinalizationTasksChanged();
}

void AppState::setShowRecordingFinalizationDetails(bool value)
{
    m_showRecordingFinalizationDetails = value;
    emit showRecordingFinalizationDetailsChanged();
}

void AppState::setEncoderRecoveryTick(int value)
{
    m_encoderRecoveryTick = value;
    emit encoderRecoveryTickChanged();
}

// The signal carries no value and is also sent when the flag goes back to false, so a listener has
// to read the flag before acting. cancelRecordRequest also reads it, to tell whether a start was
// on its way.
void AppState::setRequestRecord(bool value)
{
    m_requestRecord = value;
    emit requestRecordChanged();
}

// As with the record flag, both raising and lowering it notify. A slot that lowers the flag while
// handling the signal is called again, directly or later, and must ignore the false value.
void AppState::setRequestStop(bool value)
{
    m_requestStop = value;
    emit requestStopChanged();
}

void AppState::setRequestFlag(bool value)
{
    m_requestFlag = value;
    emit requestFlagChanged();
}

void AppState::setRequestSaveProject(bool value)
{
    m_requestSaveProject = value;
    emit requestSaveProjectChanged();
}

void AppState::setRequestOpenRecordingPanel(bool value)
{
    m_requestOpenRecordingPanel = value;
    emit requestOpenRecordingPanelChanged();
}

// The URL itself is the request: a set optional asks for playback and an empty one withdraws the
// request, so no separate flag has to be kept in step with it.
void AppState::setRequestPlaybackFileURL(const std::optional<QUrl>& value)
{
    m_requestPlaybackFileURL = value;
    emit requestPlaybackFileURLChanged();
}

void AppState::setPlaybackLoadingURL(const std::optional<QUrl>& value)
{
    m_playbackLoadingURL = value;
    emit playbackLoadingURLChanged();
}

void AppState::setRequestExportSummary(bool value)
{
    m_requestExportSummary = value;
    emit requestExportSummaryChanged();
}

void AppState::setRequestGenerateReports(bool value)
{
    m_requestGenerateReports = value;
    emit requestGenerateReportsChanged();
}

void AppState::setRequestNotesReel(bool value)
{
    m_requestNotesReel = value;
    emit requestNotesReelChanged();
}

void AppState::setRequestExportStill(bool value)
{
    m_requestExportStill = value;
    emit requestExportStillChanged();
}

void AppState::setRequestOnlineExport(const std::optional<QUrl>& value)
{
    m_requestOnlineExport = value;
    emit requestOnlineExportChanged();
}

// Listeners share one immutable request object instead of copying it. A null pointer stands for no
// request, so test the pointer before reading through it.
void AppState::setRequestExport(const std::shared_ptr<const ExportRequest>& value)
{
    m_requestExport = value;
    emit requestExportChanged();
}

void AppState::setRequestEnableTrainer(bool value)
{
    m_requestEnableTrainer = value;
    emit requestEnableTrainerChanged();
}

void AppState::setRequestRecoverTimecode(bool value)
{
    m_requestRecoverTimecode = value;
    emit requestRecoverTimecodeChanged();
}

void AppState::setShowNoteCapture(bool value)
{
    m_showNoteCapture = value;
    emit showNoteCaptureChanged();
}

// Not tied to setShowNoteCapture. If a slot on showNoteCaptureChanged reads the category, the
// category must be set before the capture flag is raised.
void AppState::setPendingNoteCategory(const std::optional<NoteCategory>& value)
{
    m_pendingNoteCategory = value;
    emit pendingNoteCategoryChanged();
}

void AppState::setShowSessionSetup(bool value)
{
    m_showSessionSetup = value;
    emit showSessionSetupChanged();
}

void AppState::setShowPreflight(bool value)
{
    m_showPreflight = value;
    emit showPreflightChanged();
}

void AppState::setShowCompare(bool value)
{
    m_showCompare = value;
    emit showCompareChanged();
}

void AppState::setSessionReportCompanyName(const QString& value)
{
    m_sessionReportCompanyName = value;
    emit sessionReportCompanyNameChanged();
}

// An empty optional means that there is no logo, which differs from a set optional holding zero
// bytes.
void AppState::setSessionReportLogoData(const std::optional<QByteArray>& value)
{
    m_sessionReportLogoData = value;
    emit sessionReportLogoDataChanged();
}

}  // namespace corvallet
