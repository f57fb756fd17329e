#pragma once

#include "stagedisplay/DisplayScreens.h"

#include <QObject>

#include <cstdint>

namespace corvallet {

class CorvalletLiveServer;
class UserDefaults;

// Which display of this computer carries the live display window, stored
// under "corvallet.live.secondaryDisplay" (0: none), and the menu command
// that switches it on the first secondary display or off again. Main thread.
class LiveDisplaySelection : public QObject {
    Q_OBJECT
public:

    LiveDisplaySelection(UserDefaults& defaults, DisplayScreens& screens, QObject* parent = nullptr);

    std::uint32_t secondaryDisplayID() const { return m_secondaryDisplayID; }
    void setSecondaryDisplayID(std::uint32_t displayID);

    // Displays that may carry the page: every one with a number other than
    // the main display's, in the system's order.
    QList<DisplayScreens::Screen> secondaryScreens() const;

    // Off when a display is chosen; else the first secondary display, the
    // server switched on first when it is off. Without a secondary display
    // it announces `noSecondaryDisplay` and changes nothing.
    void toggleSecondaryDisplay(CorvalletLiveServer& server);

signals:
    void secondaryDisplayIDChanged();
    // The toggle found no secondary display to switch on.
    void noSecondaryDisplay();

private:
    UserDefaults& m_defaults;
    DisplayScreens& m_screens;
    std::uint32_t m_secondaryDisplayID = 0;
};

}  // namespace corvallet
