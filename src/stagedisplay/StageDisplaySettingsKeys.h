#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::StageDisplaySettingsKeys {

inline constexpr const char* customMessagePresets = "corvallet.customMessagePresets";
// The stored list as it was when it could not be read in full, kept aside
// so that saving the readable part never loses the rest.
inline constexpr const char* customMessagePresetsUnreadable = "corvallet.customMessagePresets.unreadable";
inline constexpr const char* livePrefix = "corvallet.live.";
// The screens list's own switch and its label of the NDI output.
inline constexpr const char* perDeviceManage = "corvallet.live.perDeviceManage";
inline constexpr const char* ndiDisplayName = "corvallet.ndiSend.displayName";
inline constexpr const char* accentHex = "corvallet.live.accentHex";
inline constexpr const char* approvedIDs = "corvallet.live.approvedIDs";
inline constexpr const char* autoAccept = "corvallet.live.autoAccept";
inline constexpr const char* blockedIDs = "corvallet.live.blockedIDs";
inline constexpr const char* clientLogos = "corvallet.live.clientLogos";
inline constexpr const char* clientModes = "corvallet.live.clientModes";
inline constexpr const char* clientNames = "corvallet.live.clientNames";
inline constexpr const char* clientOverridesBool = "corvallet.live.clientOverridesBool";
inline constexpr const char* clientOverridesStr = "corvallet.live.clientOverridesStr";
inline constexpr const char* clientShowAudio = "corvallet.live.clientShowAudio";
inline constexpr const char* clientSounds = "corvallet.live.clientSounds";
inline constexpr const char* clientVolumes = "corvallet.live.clientVolumes";
inline constexpr const char* customTitleText = "corvallet.live.customTitleText";
inline constexpr const char* enabled = "corvallet.live.enabled";
inline constexpr const char* hostAddress = "corvallet.live.hostAddress";
inline constexpr const char* messageTextScale = "corvallet.live.messageTextScale";
inline constexpr const char* pin = "corvallet.live.pin";
// Set while a PIN is set (no secret in it): see ServerPinKeeper.
inline constexpr const char* pinSet = "corvallet.live.pinSet";
inline constexpr const char* port = "corvallet.live.port";
inline constexpr const char* secondaryDisplay = "corvallet.live.secondaryDisplay";
inline constexpr const char* titleMode = "corvallet.live.titleMode";
inline constexpr const char* uiScale = "corvallet.live.uiScale";
inline constexpr const char* rackAutoTakeover = "corvallet.rack.autoTakeover";

}  // namespace corvallet::StageDisplaySettingsKeys
