/*
 * Stands in for the system's displays: screens() returns whatever a test has put in `list`, and
 * listeners learn of a change to it only when announce() is called afterwards.
 */
#pragma once

#include "stagedisplay/DisplayScreens.h"

namespace corvallet::test {

// Displays as a test lays them out; `announce` is the system's change notice.
class FakeDisplayScreens final : public DisplayScreens {
public:
    QList<Screen> list;
    QList<Screen> screens() const override { return list; }
    void announce() { emit screensChanged(); }

    static Screen make(std::optional<std::uint32_t> id, const QString& name, QRect frame, bool isMain = false,
                       QSize pixels = {})
    {
        Screen screen;
        screen.displayID = id;
        screen.name = name;
        screen.frame = frame;
        // Without a pixel size, one pixel per frame unit is assumed.
        screen.pixelSize = pixels.isEmpty() ? frame.size() : pixels;
        screen.isMain = isMain;
        screen.connector = id ? QStringLiteral("HDMI-%1").arg(*id) : QString();
        return screen;
    }
};

}  // namespace corvallet::test
