#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::ProjectSettingsKeys {

inline constexpr const char* lastProjectURL = "corvallet.lastProjectURL";
inline constexpr const char* librarySort = "corvallet.library.sort";
inline constexpr const char* recentProjects = "corvallet.recentProjects";
inline constexpr const char* recentProjectsOpenedAt = "corvallet.recentProjectsOpenedAt";
inline constexpr const char* recordingScheduleV2 = "corvallet.recordingSchedule.v2";
inline constexpr const char* reopenLastProjectOnLaunch = "corvallet.reopenLastProjectOnLaunch";

}  // namespace corvallet::ProjectSettingsKeys
