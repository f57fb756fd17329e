#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::ModelSettingsKeys {

inline constexpr const char* customTypeBehaviourPrefix = "corvallet.customType.behaviour.";
inline constexpr const char* lastSessionRecordCustomPrefix = "corvallet.lastSessionRecord_custom.";
inline constexpr const char* lastSessionRecordV2 = "corvallet.lastSessionRecord_v2";
inline constexpr const char* lastSessionRecordV3Prefix = "corvallet.lastSessionRecord_v3.";
inline constexpr const char* lastShowSessionRecordV1 = "corvallet.lastShowSessionRecord_v1";
inline constexpr const char* sessionTypeNamesV1 = "corvallet.sessionTypeNames.v1";

}  // namespace corvallet::ModelSettingsKeys
