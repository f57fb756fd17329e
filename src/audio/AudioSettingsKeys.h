#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::AudioSettingsKeys {

inline constexpr const char* delayMs = "corvallet.audio.delayMs";
inline constexpr const char* includeContinuityDevices = "corvallet.audio.includeContinuityDevices";
inline constexpr const char* ltcChannelIndex = "corvallet.audio.ltcChannelIndex";
inline constexpr const char* ltcDeviceSameAsDefault = "corvallet.audio.ltcDeviceSameAsDefault";
inline constexpr const char* ltcDeviceUID = "corvallet.audio.ltcDeviceUID";
inline constexpr const char* ltcOutChannelIndex = "corvallet.audio.ltcOutChannelIndex";
inline constexpr const char* ltcOutDeviceUID = "corvallet.audio.ltcOutDeviceUID";
inline constexpr const char* ltcOutEnabled = "corvallet.audio.ltcOutEnabled";
inline constexpr const char* monitorOutputUID = "corvallet.audio.monitorOutputUID";
inline constexpr const char* monitorPostDSP = "corvallet.audio.monitorPostDSP";
inline constexpr const char* monitorVolume = "corvallet.audio.monitorVolume";
inline constexpr const char* outputBuses = "corvallet.audio.outputBuses";
inline constexpr const char* outputMatrixV2 = "corvallet.audio.outputMatrixV2";
inline constexpr const char* outputSendsV3 = "corvallet.audio.outputSendsV3";
inline constexpr const char* pgmChannelIndex = "corvallet.audio.pgmChannelIndex";
inline constexpr const char* pgmDeviceUID = "corvallet.audio.pgmDeviceUID";
inline constexpr const char* silentAlertEnabled = "corvallet.audio.silentAlertEnabled";
inline constexpr const char* silentAlertSeconds = "corvallet.audio.silentAlertSeconds";
inline constexpr const char* tracks = "corvallet.audio.tracks";

}  // namespace corvallet::AudioSettingsKeys
