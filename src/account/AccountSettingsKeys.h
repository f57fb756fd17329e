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
inline constexpr const char* crashReporterEnabled = "corvallet.crashreporter.enabled";
inline constexpr const char* crashReporterConsentAsked = "corvallet.crashreporter.consentAsked";
inline constexpr const char* crashReporterNoticeShown = "corvallet.crashreporter.noticeShown";
inline constexpr const char* crashReporterDeviceID = "corvallet.crashreporter.deviceID";
inline constexpr const char* crashReporterUploadedReports = "corvallet.crashreporter.uploadedSystemReports";
inline constexpr const char* crashReporterLastPromptToken = "corvallet.crashreporter.lastInAppPromptToken";
inline constexpr const char* updatesFeedURL = "corvallet.updates.feedURL";
inline constexpr const char* autoReportLastSentDayPrefix = "corvallet.autoReport.lastSentDay.";

}  // namespace corvallet::AccountSettingsKeys
