#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::LiveViewSettingsKeys {

inline constexpr const char* liveCuePanelDocked = "corvallet.liveCuePanelDocked";
inline constexpr const char* liveCuePanelOpenByDefault = "corvallet.liveCuePanelOpenByDefault";

}  // namespace corvallet::LiveViewSettingsKeys
