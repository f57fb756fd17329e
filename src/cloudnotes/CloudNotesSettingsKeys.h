#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::CloudNotesSettingsKeys {

inline constexpr const char* lastSyncedAtPrefix = "corvallet.cloud.lastSyncedAt.";
inline constexpr const char* presenceClientID = "corvallet.cloud.presenceClientID";
inline constexpr const char* pushTokenPrefix = "corvallet.cloud.pushToken.";
inline constexpr const char* writerId = "corvallet.cloud.writerId";

}  // namespace corvallet::CloudNotesSettingsKeys
