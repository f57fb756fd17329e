#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::VideoSettingsKeys {

inline constexpr const char* ndiPip = "corvallet.ndi.pip";
inline constexpr const char* ndiReceive = "corvallet.ndi.receive";
inline constexpr const char* ndiSendAudio = "corvallet.ndiSend.audio";
inline constexpr const char* ndiSendShowMessages = "corvallet.ndiSend.showMessages";
inline constexpr const char* ndiSendSource = "corvallet.ndiSend.source";
inline constexpr const char* ndiSendSourceName = "corvallet.ndiSend.sourceName";
inline constexpr const char* selectedNDISourceName = "corvallet.selectedNDISourceName";

}  // namespace corvallet::VideoSettingsKeys
