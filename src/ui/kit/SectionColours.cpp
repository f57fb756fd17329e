/*
 * Maps a slot number to a colour: four slots use the palette, while slot 1 and the default are
 * fixed HSV values.
 */
#include "ui/kit/SectionColours.h"

#include "ui/kit/Palette.h"

namespace corvallet {

QColor sectionColour(int slot)
{
    switch (slot) {
    case 0:
        return Palette::accent();
    case 1:
        return QColor::fromHsvF(0.58f, 0.75f, 0.95f);
    case 2:
        return Palette::purple();
    case 3:
        return Palette::cyan();
    case 4:
        return Palette::mint();
    default:
        return QColor::fromHsvF(0.13f, 0.8f, 0.9f);
    }
}

}  // namespace corvallet
