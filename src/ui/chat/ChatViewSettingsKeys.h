#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again. The stored names never change.
namespace corvallet::ChatViewSettingsKeys {

// The chat panel's text size (points).
inline constexpr const char* chatFontSize = "corvallet.chat.fontSize";

}  // namespace corvallet::ChatViewSettingsKeys
