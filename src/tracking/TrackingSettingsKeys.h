#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::TrackingSettingsKeys {

inline constexpr const char* psnEnabled = "corvallet.psn.enabled";
inline constexpr const char* psnGroup = "corvallet.psn.group";
inline constexpr const char* psnKnownSources = "corvallet.psn.knownSources";
inline constexpr const char* psnPort = "corvallet.psn.port";
inline constexpr const char* rttrpEnabled = "corvallet.rttrp.enabled";
inline constexpr const char* rttrpGroup = "corvallet.rttrp.group";
inline constexpr const char* rttrpPort = "corvallet.rttrp.port";

}  // namespace corvallet::TrackingSettingsKeys
