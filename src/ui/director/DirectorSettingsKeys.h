#pragma once

// The director screen's stored settings. These keys carry no product prefix
// (they were stored so from the first version of the screen).
namespace corvallet::DirectorSettingsKeys {

inline constexpr const char* feedMode = "director.feedMode";
inline constexpr const char* textScale = "director.textScale";
inline constexpr const char* showLX = "director.showLX";
inline constexpr const char* showNotes = "director.showNotes";
inline constexpr const char* showMedia = "director.showMedia";
inline constexpr const char* showCuepoints = "director.showCuepoints";
inline constexpr const char* sidePaneWidth = "director.sidePaneWidth";
inline constexpr const char* feedPaneHeight = "director.feedPaneHeight";

}  // namespace corvallet::DirectorSettingsKeys
