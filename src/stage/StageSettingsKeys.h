#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::StageSettingsKeys {

inline constexpr const char* attachPoints = "corvallet.viz.attachPoints";
inline constexpr const char* dataRot = "corvallet.viz.data.rot";
inline constexpr const char* dataX = "corvallet.viz.data.x";
inline constexpr const char* dataY = "corvallet.viz.data.y";
inline constexpr const char* dataZ = "corvallet.viz.data.z";
inline constexpr const char* geometry = "corvallet.viz.geometry";
inline constexpr const char* labels = "corvallet.viz.labels";
inline constexpr const char* trails = "corvallet.viz.trails";

}  // namespace corvallet::StageSettingsKeys
