/*
 * Names the stored settings of the links as C strings fixed at compile time. The constants carry
 * text only: defaults and range checks belong to the readers, as in MediaServerLink, which is
 * handed a group of these pointers and wraps them in QLatin1String when it reads or writes. Being
 * inline constexpr, they can be included in many source files without clashing, and the literals
 * live as long as the program, so a class may keep the bare pointers.
 */
#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::LinksSettingsKeys {

inline constexpr const char* audioConsoleEnabled = "corvallet.audioConsole.enabled";
inline constexpr const char* audioConsoleHost = "corvallet.audioConsole.host";
inline constexpr const char* audioConsolePort = "corvallet.audioConsole.port";
inline constexpr const char* audioConsoleSceneNumberOffset = "corvallet.audioConsole.sceneNumberOffset";
inline constexpr const char* audioConsoleSceneTokenIndex = "corvallet.audioConsole.sceneTokenIndex";
inline constexpr const char* audioConsoleType = "corvallet.audioConsole.type";
inline constexpr const char* companionEnabled = "corvallet.companion.enabled";
inline constexpr const char* companionHost = "corvallet.companion.host";
inline constexpr const char* companionKnownIDs = "corvallet.companion.knownIDs";
inline constexpr const char* companionPollIntervalMs = "corvallet.companion.pollIntervalMs";
inline constexpr const char* companionPort = "corvallet.companion.port";
inline constexpr const char* disguiseCustomLabelAddress = "corvallet.disguise.customLabelAddress";
inline constexpr const char* disguiseEnabled = "corvallet.disguise.enabled";
inline constexpr const char* disguiseHost = "corvallet.disguise.host";
inline constexpr const char* disguisePort = "corvallet.disguise.port";
inline constexpr const char* disguiseSendPort = "corvallet.disguise.sendPort";
inline constexpr const char* dmxTallyChannel = "corvallet.dmxTally.channel";
inline constexpr const char* dmxTallyCid = "corvallet.dmxTally.cid";
inline constexpr const char* dmxTallyEnabled = "corvallet.dmxTally.enabled";
inline constexpr const char* dmxTallyMode = "corvallet.dmxTally.mode";
inline constexpr const char* dmxTallyNic = "corvallet.dmxTally.nic";
inline constexpr const char* dmxTallyPriority = "corvallet.dmxTally.priority";
inline constexpr const char* dmxTallySource = "corvallet.dmxTally.source";
inline constexpr const char* dmxTallyUniverse = "corvallet.dmxTally.universe";
inline constexpr const char* dmxTriggerChannel = "corvallet.dmxTrigger.channel";
inline constexpr const char* dmxTriggerEnabled = "corvallet.dmxTrigger.enabled";
inline constexpr const char* dmxTriggerNic = "corvallet.dmxTrigger.nic";
inline constexpr const char* dmxTriggerSource = "corvallet.dmxTrigger.source";
inline constexpr const char* dmxTriggerUniverse = "corvallet.dmxTrigger.universe";
// MilluminManager passes this key and the three after it to MediaServerLink, which takes a missing
// value here as off.
inline constexpr const char* milluminEnabled = "corvallet.millumin.enabled";
inline constexpr const char* milluminHost = "corvallet.millumin.host";
// The port listened on, as opposed to milluminSendPort; a stored 0 or 70000 is read as 5005.
inline constexpr const char* milluminPort = "corvallet.millumin.port";
// The port that launch commands go to; out of range it is read as 5000.
inline constexpr const char* milluminSendPort = "corvallet.millumin.sendPort";
inline constexpr const char* pixeraApiPort = "corvallet.pixera.apiPort";
inline constexpr const char* pixeraEnabled = "corvallet.pixera.enabled";
inline constexpr const char* pixeraFps = "corvallet.pixera.fps";
inline constexpr const char* pixeraHost = "corvallet.pixera.host";
inline constexpr const char* pixeraPollEnabled = "corvallet.pixera.pollEnabled";
inline constexpr const char* pixeraPort = "corvallet.pixera.port";
inline constexpr const char* pixeraSendPort = "corvallet.pixera.sendPort";
// A whole key, not a prefix, though the other qlab keys begin with the same text: matching on it
// would catch those too.
inline constexpr const char* qlabMain = "corvallet.qlab";
// The id follows the dot directly, so an id of 7 gives "corvallet.qlab.instance.7".
inline constexpr const char* qlabInstancePrefix = "corvallet.qlab.instance.";
// Parts from qlabInstancePrefix at the dot, so a match on that prefix passes this key over.
inline constexpr const char* qlabInstanceIDs = "corvallet.qlab.instanceIDs";
inline constexpr const char* qlabNumberedOnly = "corvallet.qlab.numberedOnly";
inline constexpr const char* qlabShowRemainingTime = "corvallet.qlab.showRemainingTime";
inline constexpr const char* tmixEnabled = "corvallet.tmix.enabled";
inline constexpr const char* tmixHost = "corvallet.tmix.host";
inline constexpr const char* tmixPort = "corvallet.tmix.port";

}  // namespace corvallet::LinksSettingsKeys
