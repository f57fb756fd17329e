#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::RecordingSettingsKeys {

inline constexpr const char* audioExpectedLTCName = "corvallet.audio.expectedLTCName";
inline constexpr const char* audioExpectedLTCUID = "corvallet.audio.expectedLTCUID";
inline constexpr const char* audioExpectedPgmName = "corvallet.audio.expectedPgmName";
inline constexpr const char* audioExpectedPgmUID = "corvallet.audio.expectedPgmUID";
inline constexpr const char* cameraExpectedName = "corvallet.camera.expectedName";
inline constexpr const char* cameraExpectedUID = "corvallet.camera.expectedUID";
inline constexpr const char* deinterlaceMode = "corvallet.deinterlaceMode";
inline constexpr const char* mirrorClean = "corvallet.mirror.clean";
inline constexpr const char* mirrorEnabled = "corvallet.mirror.enabled";
inline constexpr const char* mirrorFolderBookmark = "corvallet.mirror.folderBookmark";
inline constexpr const char* mirrorFolderDisplay = "corvallet.mirror.folderDisplay";
// An earlier version's one take in progress and its show; read once, as a
// mark of TakeMarks.
inline constexpr const char* recordingInProgressPath = "corvallet.recording.inProgressPath";
inline constexpr const char* recordingInProgressProject = "corvallet.recording.inProgressProject";
// Every take not yet finished and recovered (TakeMarks).
inline constexpr const char* takesInProgress = "corvallet.recording.takesInProgress";

}  // namespace corvallet::RecordingSettingsKeys
