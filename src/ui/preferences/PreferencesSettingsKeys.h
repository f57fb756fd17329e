#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::PreferencesSettingsKeys {

inline constexpr const char* oscCopyAnswersPrefix = "corvallet.oscCopyAnswers.";
inline constexpr const char* oscCopyFormat = "corvallet.oscCopyFormat";
inline constexpr const char* oscCopyMA3Line = "corvallet.oscCopyMA3Line";
// The "NEW" marks: the settings the user has seen and the version the
// marks are counted from.
inline constexpr const char* seenNewSettings = "corvallet.seenNewSettings";
inline constexpr const char* newFeaturesBaseline = "corvallet.newFeaturesBaseline";
// The general tab's settings that the live screen, the playback screen and
// the application's autosave read.
inline constexpr const char* liveCuePanelDocked = "corvallet.liveCuePanelDocked";
inline constexpr const char* liveCuePanelOpenByDefault = "corvallet.liveCuePanelOpenByDefault";
inline constexpr const char* projectAutosaveEnabled = "corvallet.project.autosave.enabled";
inline constexpr const char* projectAutosaveIntervalSeconds = "corvallet.project.autosave.intervalSeconds";
// Kept without the "corvallet." prefix: they stay on this computer.
inline constexpr const char* notesAuthorName = "notes.authorName";
inline constexpr const char* notesAuthorRole = "notes.authorRole";
inline constexpr const char* trackpadScrubEnabled = "playback.trackpadScrub.enabled";
inline constexpr const char* trackpadScrubSensitivity = "playback.trackpadScrub.sensitivity";
inline constexpr const char* trackpadScrubInvert = "playback.trackpadScrub.invert";

}  // namespace corvallet::PreferencesSettingsKeys
