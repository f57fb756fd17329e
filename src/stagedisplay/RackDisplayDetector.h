#pragma once

#include "stagedisplay/DisplayScreens.h"

#include <QObject>

#include <optional>

namespace corvallet {

class UserDefaults;

// Finds the small 1280 by 400 touch display in the front panel of a rack
// among the attached displays, publishes it, and keeps whether the operator
// wants it taken over automatically ("corvallet.rack.autoTakeover", on when
// absent). Refreshes on every display change and logs only arrivals and
// departures of the panel. Main thread.
class RackDisplayDetector : public QObject {
    Q_OBJECT
public:

    RackDisplayDetector(UserDefaults& defaults, DisplayScreens& screens, QObject* parent = nullptr);

    std::optional<DisplayScreens::Screen> rackScreen() const { return m_rackScreen; }
    bool isConnected() const { return m_isConnected; }
    bool autoTakeover() const { return m_autoTakeover; }
    void setAutoTakeover(bool on);

    void refresh();

    // By name ("1280x400 cvt" or "wisecoco") among the displays other than
    // the main one, then among all, then by a current size of exactly 1280
    // by 400 pixels.
    static std::optional<DisplayScreens::Screen> findRackScreen(const QList<DisplayScreens::Screen>& screens);
    // "<name> [1280×400]", "?" for the size when it is unknown.
    static QString screenLabel(const DisplayScreens::Screen& screen);

signals:
    void changed();

private:
    UserDefaults& m_defaults;
    DisplayScreens& m_screens;
    std::optional<DisplayScreens::Screen> m_rackScreen;
    bool m_isConnected = false;
    bool m_autoTakeover = true;
};

}  // namespace corvallet
