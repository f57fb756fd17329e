#pragma once

// What the settings export names: the prefix every key that may travel has,
// and the document's format tag.
namespace corvallet::PreferencesTransferSettingsKeys {

inline constexpr const char* transferablePrefix = "corvallet.";
inline constexpr const char* exportFormat = "corvallet.preferences";
// The launch guard's state (AppSettingsKeys' launch keys, of the application
// above this library): it stays on this computer.
inline constexpr const char* launchStatePrefix = "corvallet.launch.";

}  // namespace corvallet::PreferencesTransferSettingsKeys
