#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::PlaybackSettingsKeys {

inline constexpr const char* exportVideoMode = "corvallet.export.videoMode";
inline constexpr const char* playbackPlayLatestOnPlay = "corvallet.playback.playLatestOnPlay";
inline constexpr const char* playbackPrerollSeconds = "corvallet.playback.prerollSeconds";
inline constexpr const char* resumePositions = "corvallet.resume.positions";
// The rows whose lanes are open on the timeline: "2,3" (written by the
// timeline's host view; read here).
inline constexpr const char* timelineAudioLanes = "corvallet.timeline.audioLanes";

}  // namespace corvallet::PlaybackSettingsKeys
