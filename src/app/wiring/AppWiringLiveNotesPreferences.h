#pragma once

#include <QString>

#include <functional>

namespace corvallet {

class AppManagers;
class PreferencesWindow;

// Adds the "Live Notes" tab to a preferences window; `openConnectionGuide`
// (may be empty) shows the crew guide for a port, PIN and address.
void addLiveNotesPreferencesTab(PreferencesWindow& window, AppManagers& managers,
                                std::function<void(quint16, const QString&, const QString&)> openConnectionGuide = {});

}  // namespace corvallet
