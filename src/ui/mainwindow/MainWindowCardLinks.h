#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace corvallet {

class Scheduler;
class SourceAvailabilityManager;

// What the main window's banners and cards need beyond the environment;
// src/app fills it where the managers and windows are at hand.
struct MainWindowCardLinks {
    // The source watcher: its missing sources make the warning rows, its
    // alert the input-source card. None: neither is shown.
    SourceAvailabilityManager* sourceAvailability = nullptr;
    // Opens the preferences window (on the tab in AppState.preferencesTab).
    std::function<void()> openSettings;
    // The answer to a crew join request ("approve" or "deny") for the
    // person's e-mail address. The card leaves before it is called and
    // waits for nothing.
    std::function<void(const QString& email, const QString& action)> answerJoinRequest;
    // The port-conflict countdown's ticks; none: the main thread's.
    Scheduler* scheduler = nullptr;
    // The date the notice's expiry is measured from; none: now, in UTC.
    std::function<QDateTime()> wallClock;
};

}  // namespace corvallet
