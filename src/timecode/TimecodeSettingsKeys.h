#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::TimecodeSettingsKeys {

inline constexpr const char* ltcFreewheelSeconds = "corvallet.ltcFreewheelSeconds";
inline constexpr const char* tcArtnetEnabled = "corvallet.tc.artnetEnabled";
inline constexpr const char* tcArtnetStreamID = "corvallet.tc.artnetStreamID";
inline constexpr const char* tcDisguiseEnabled = "corvallet.tc.disguiseEnabled";
inline constexpr const char* tcMtcEnabled = "corvallet.tc.mtcEnabled";
inline constexpr const char* tcNdiEnabled = "corvallet.tc.ndiEnabled";
inline constexpr const char* tcNetworkInterfaceIP = "corvallet.tc.networkInterfaceIP";
inline constexpr const char* tcOutArtnetEnabled = "corvallet.tc.out.artnetEnabled";
inline constexpr const char* tcOutArtnetStreamID = "corvallet.tc.out.artnetStreamID";
inline constexpr const char* tcOutDestMode = "corvallet.tc.out.destMode";
inline constexpr const char* tcOutMtcEnabled = "corvallet.tc.out.mtcEnabled";
inline constexpr const char* tcOutNic = "corvallet.tc.out.nic";
inline constexpr const char* tcOutSacnEnabled = "corvallet.tc.out.sacnEnabled";
inline constexpr const char* tcOutSacnUniverse = "corvallet.tc.out.sacnUniverse";
inline constexpr const char* tcOutScrubFrames = "corvallet.tc.out.scrubFrames";
inline constexpr const char* tcOutSendOnScrub = "corvallet.tc.out.sendOnScrub";
inline constexpr const char* tcOutUnicastIP = "corvallet.tc.out.unicastIP";
inline constexpr const char* tcPriorityOrder = "corvallet.tc.priorityOrder";
inline constexpr const char* tcSacnEnabled = "corvallet.tc.sacnEnabled";
inline constexpr const char* tcSacnUniverse = "corvallet.tc.sacnUniverse";
inline constexpr const char* tcTriggerEnabled = "corvallet.tcTrigger.enabled";
inline constexpr const char* tcTriggerStopDelay = "corvallet.tcTrigger.stopDelay";

}  // namespace corvallet::TimecodeSettingsKeys
