#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::OSCSettingsKeys {

inline constexpr const char* companionEnabled = "corvallet.osc.companion.enabled";
inline constexpr const char* companionHost = "corvallet.osc.companion.host";
inline constexpr const char* companionPort = "corvallet.osc.companion.port";
inline constexpr const char* consoleOutBlockDuringShowRecording = "corvallet.osc.consoleOut.blockDuringShowRecording";
inline constexpr const char* consoleOutEnabled = "corvallet.osc.consoleOut.enabled";
inline constexpr const char* consoleOutEosCueList = "corvallet.osc.consoleOut.eosCueList";
inline constexpr const char* consoleOutEosUseDetectedCueList = "corvallet.osc.consoleOut.eosUseDetectedCueList";
inline constexpr const char* consoleOutHost = "corvallet.osc.consoleOut.host";
inline constexpr const char* consoleOutMa3Sequence = "corvallet.osc.consoleOut.ma3Sequence";
inline constexpr const char* consoleOutMa3UseDetectedSequence = "corvallet.osc.consoleOut.ma3UseDetectedSequence";
inline constexpr const char* consoleOutPort = "corvallet.osc.consoleOut.port";
inline constexpr const char* consoleOutType = "corvallet.osc.consoleOut.type";
inline constexpr const char* controlEnabled = "corvallet.osc.control.enabled";
inline constexpr const char* controlPort = "corvallet.osc.control.port";
inline constexpr const char* cueEnabled = "corvallet.osc.cue.enabled";
inline constexpr const char* cuePort = "corvallet.osc.cue.port";
inline constexpr const char* knownTargets = "corvallet.osc.knownTargets";

}  // namespace corvallet::OSCSettingsKeys
