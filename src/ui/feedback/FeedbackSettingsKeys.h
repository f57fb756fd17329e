#pragma once

// The settings keys of the feedback and support views.
namespace corvallet::FeedbackSettingsKeys {

// The support desk's address named in the failure texts.
inline constexpr const char* supportEmail = "corvallet.support.email";

}  // namespace corvallet::FeedbackSettingsKeys
