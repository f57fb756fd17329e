#pragma once

#include "ui/preferences/PreferencesSettingsKeys.h"

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::LiveViewSettingsKeys {

inline constexpr const char* askMainListAfterTake = "corvallet.askMainListAfterTake";
// Edited by the preferences' general tab, whose keys header holds them.
inline constexpr const char* liveCuePanelDocked = PreferencesSettingsKeys::liveCuePanelDocked;
inline constexpr const char* liveCuePanelOpenByDefault = PreferencesSettingsKeys::liveCuePanelOpenByDefault;

}  // namespace corvallet::LiveViewSettingsKeys
