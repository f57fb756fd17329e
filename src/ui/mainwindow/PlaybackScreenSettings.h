#pragma once

#include "ui/preferences/PreferencesSettingsKeys.h"

#include <QString>

namespace corvallet {

class UserDefaults;

// What every new playback screen starts with from the settings store: read
// when the screen host builds the screen, written back when the screen
// changes one. A value missing or stored as the wrong kind reads as its
// default (a lenient read would turn "true" text into false).
struct PlaybackScreenSettings {
    QString shownLaneRows;                // also read by the playback engine
    bool skipIntervals = true;
    double sidePanelWidth = 390;          // points
    bool qlabNumberedOnly = false;        // also read by the overlays and the live screen
    bool trackpadScrubEnabled = true;
    double trackpadScrubSensitivity = 1;
    bool trackpadScrubInvert = false;

    static QString skipIntervalsKey() { return QStringLiteral("playback.skipIntervals"); }
    static QString sidePanelWidthKey() { return QStringLiteral("playback.sidePanelWidth"); }
    // Edited by the preferences' general tab, whose keys header holds them.
    static QString trackpadScrubEnabledKey() { return QString::fromLatin1(PreferencesSettingsKeys::trackpadScrubEnabled); }
    static QString trackpadScrubSensitivityKey() { return QString::fromLatin1(PreferencesSettingsKeys::trackpadScrubSensitivity); }
    static QString trackpadScrubInvertKey() { return QString::fromLatin1(PreferencesSettingsKeys::trackpadScrubInvert); }

    static PlaybackScreenSettings read(const UserDefaults& defaults);
    void write(UserDefaults& defaults) const;

    bool operator==(const PlaybackScreenSettings&) const = default;
};

}  // namespace corvallet
