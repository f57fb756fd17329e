#pragma once

// The settings keys of the crew monitor in the user defaults, one constant
// per key. The chat text size is the chat panel's own key, shared with it.
namespace corvallet::CrewSettingsKeys {

inline constexpr const char* monitorCompact = "corvallet.monitor.compact";

}  // namespace corvallet::CrewSettingsKeys
