#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again. The stored names never change.
namespace corvallet::TrainerSettingsKeys {

// The trainer's drill settings.
inline constexpr const char* callingHideVideo = "corvallet.calling.hideVideo";
inline constexpr const char* callingHideHints = "corvallet.calling.hideHints";
inline constexpr const char* callingPassPercent = "corvallet.calling.passPercent";
inline constexpr const char* callingShowTimecode = "corvallet.calling.showTimecode";
inline constexpr const char* callingSkipIntervals = "corvallet.calling.skipIntervals";

// The root address of the optional voice model's files; by default the
// cloud service's address followed by "/voice-model".
inline constexpr const char* voiceModelBaseURL = "corvallet.voice.modelBaseURL";

}  // namespace corvallet::TrainerSettingsKeys
