#pragma once

#include "ui/preferences/PreferencesSettingsKeys.h"

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::AppSettingsKeys {

inline constexpr const char* captureMode = "corvallet.captureMode";
inline constexpr const char* internalMenus = "corvallet.internalMenus";
// The internal-menus address: one e-mail address chosen at deployment,
// empty by default (no account matches).
inline constexpr const char* internalMenusAddress = "corvallet.internalMenus.address";
inline constexpr const char* launchBadLaunches = "corvallet.launch.badLaunches";
inline constexpr const char* launchPending = "corvallet.launch.pending";
inline constexpr const char* midiFlagNote = "corvallet.midiFlagNote";
inline constexpr const char* midiNoteBase = "corvallet.midiNoteBase";
inline constexpr const char* midiNoteDepartment = "corvallet.midiNoteDepartment";
// Edited by the preferences' general tab, whose keys header holds them.
inline constexpr const char* projectAutosaveEnabled = PreferencesSettingsKeys::projectAutosaveEnabled;
inline constexpr const char* projectAutosaveIntervalSeconds = PreferencesSettingsKeys::projectAutosaveIntervalSeconds;

}  // namespace corvallet::AppSettingsKeys
