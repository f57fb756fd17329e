#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::AccountSettingsKeys {

inline constexpr const char* accountClientID = "corvallet.account.clientID";
inline constexpr const char* accountSignInBaseURL = "corvallet.account.signInBaseURL";
inline constexpr const char* analyticsDeviceID = "corvallet.analytics.deviceID";
inline constexpr const char* analyticsOptedOut = "corvallet.analytics.optedOut";
inline constexpr const char* autoReportLastSentDayPrefix = "corvallet.autoReport.lastSentDay.";

}  // namespace corvallet::AccountSettingsKeys
