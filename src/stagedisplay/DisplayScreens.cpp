/*
 * Finds single displays by walking the list from `screens()`, asked for anew at each call.
 */
#include "stagedisplay/DisplayScreens.h"

namespace corvallet {

std::optional<DisplayScreens::Screen> DisplayScreens::screen(std::uint32_t displayID) const
{
    for (const Screen& screen : screens()) {
        if (screen.displayID && *screen.displayID == displayID)
            return screen;
    }
    return std::nullopt;
}

// Empty when no display is the main one, and also when the main one has no number.
std::optional<std::uint32_t> DisplayScreens::mainDisplayID() const
{
    for (const Screen& screen : screens()) {
        if (screen.isMain)
            return screen.displayID;
    }
    return std::nullopt;
}

}  // namespace corvallet
