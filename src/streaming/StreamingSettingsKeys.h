#pragma once

// The streaming tabs' settings in the user defaults. The RTMP stream key is
// never among them: it lives in the secret store (RTMPStreamKey).
namespace corvallet::StreamingSettingsKeys {

inline constexpr const char* rtmpURL = "corvallet.rtmp.url";
// Where an earlier version kept the stream key, read once and moved to the
// secret store; also the secret store's account of the key.
inline constexpr const char* rtmpStreamKey = "corvallet.rtmp.streamKey";
inline constexpr const char* srtPort = "corvallet.srt.port";

}  // namespace corvallet::StreamingSettingsKeys
