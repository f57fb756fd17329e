#pragma once

// The settings keys of the chat views in the user defaults, one constant per
// key. The chat text size is shared by the chat panel and the crew monitor.
namespace corvallet::ChatSettingsKeys {

inline constexpr const char* chatFontSize = "corvallet.chat.fontSize";

}  // namespace corvallet::ChatSettingsKeys
