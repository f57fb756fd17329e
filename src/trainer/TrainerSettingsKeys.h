#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::TrainerSettingsKeys {

inline constexpr const char* hideVideo = "corvallet.calling.hideVideo";
inline constexpr const char* hideHints = "corvallet.calling.hideHints";
inline constexpr const char* passPercent = "corvallet.calling.passPercent";
inline constexpr const char* showTimecode = "corvallet.calling.showTimecode";
inline constexpr const char* skipIntervals = "corvallet.calling.skipIntervals";

}  // namespace corvallet::TrainerSettingsKeys
