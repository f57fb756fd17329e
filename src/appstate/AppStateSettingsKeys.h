#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::AppStateSettingsKeys {

inline constexpr const char* autoEmailSessionReport = "corvallet.autoEmailSessionReport";
inline constexpr const char* autoExportFolderBookmark = "corvallet.autoExportFolderBookmark";
inline constexpr const char* autoExportReports = "corvallet.autoExportReports";
inline constexpr const char* cueSnapshotDelay = "corvallet.cueSnapshotDelay";
inline constexpr const char* cueSnapshotsEnabled = "corvallet.cueSnapshotsEnabled";
inline constexpr const char* customBitrateMbps = "corvallet.customBitrateMbps";
inline constexpr const char* customLayoutsCenterOrigin = "corvallet.customLayouts.centerOrigin";
inline constexpr const char* customOverlayLayoutsV1 = "corvallet.customOverlayLayouts.v1";
inline constexpr const char* eosCueSnapshotAfterTransition = "corvallet.eosCueSnapshotAfterTransition";
inline constexpr const char* imageBrightness = "corvallet.image.brightness";
inline constexpr const char* imageContrast = "corvallet.image.contrast";
inline constexpr const char* imageSaturation = "corvallet.image.saturation";
inline constexpr const char* lowPowerSetting = "corvallet.lowPowerSetting";
inline constexpr const char* monitorOnly = "corvallet.monitorOnly";
inline constexpr const char* noteSnapshotsEnabled = "corvallet.noteSnapshotsEnabled";
inline constexpr const char* outputFolder = "corvallet.outputFolder";
inline constexpr const char* outputFolderBookmark = "corvallet.outputFolderBookmark";
inline constexpr const char* recentsV2 = "corvallet.recents_v2";
inline constexpr const char* scheduledAutoExportFolderBookmark = "corvallet.scheduledAutoExportFolderBookmark";
inline constexpr const char* sessionReportIncludeCueList = "corvallet.sessionReport.includeCueList";
inline constexpr const char* sessionReportIncludeCueTimes = "corvallet.sessionReport.includeCueTimes";
inline constexpr const char* sessionReportIncludeEvents = "corvallet.sessionReport.includeEvents";
inline constexpr const char* sessionReportIncludeNotes = "corvallet.sessionReport.includeNotes";
inline constexpr const char* sessionReportIncludePositionEvents = "corvallet.sessionReport.includePositionEvents";
inline constexpr const char* sessionReportIncludeSnapshots = "corvallet.sessionReport.includeSnapshots";
inline constexpr const char* showName = "corvallet.showName";
inline constexpr const char* timeWarpCornerFraction = "corvallet.timeWarpCornerFraction";
inline constexpr const char* timeWarpEnabled = "corvallet.timeWarpEnabled";
inline constexpr const char* timeWarpLayout = "corvallet.timeWarpLayout";
inline constexpr const char* timeWarpRingHours = "corvallet.timeWarpRingHours";
inline constexpr const char* timeWarpRingMinutes = "corvallet.timeWarpRingMinutes";
inline constexpr const char* timeWarpSideFraction = "corvallet.timeWarpSideFraction";
inline constexpr const char* videoCodec = "corvallet.videoCodec";
inline constexpr const char* videoQuality = "corvallet.videoQuality";
inline constexpr const char* videoSourceMode = "corvallet.videoSourceMode";
inline constexpr const char* videoZoom = "corvallet.videoZoom";
inline constexpr const char* videoZoomCenterX = "corvallet.videoZoomCenterX";
inline constexpr const char* videoZoomCenterY = "corvallet.videoZoomCenterY";
// Whether the live screen asks, after a take that used several cue lists,
// which is the main one; set in the console fire settings.
inline constexpr const char* askMainListAfterTake = "corvallet.askMainListAfterTake";

}  // namespace corvallet::AppStateSettingsKeys
