#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::TimelineSettingsKeys {

inline constexpr const char* lxSecondaryCollapsed = "corvallet.timeline.lxSecondaryCollapsed";
inline constexpr const char* mediaCollapsed = "corvallet.timeline.mediaCollapsed";

}  // namespace corvallet::TimelineSettingsKeys
