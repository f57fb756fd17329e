/*
 * Builds the gallery window from the symbol list in the source tree, checks the names it took up,
 * and compares its pictures with the expected size and background colour.
 */
#include "ui/gallery/KitGallery.h"

#include "ui/kit/Palette.h"

#include "support/WidgetGrab.h"

#include <QDir>

#include <gtest/gtest.h>

namespace GalleryTest_cpp {

using namespace corvallet;

TEST(KitGallery, ShowsEveryCollectedSymbolAndGrabsToAPicture)
{
    const QString list = QStringLiteral(CORVALLET_SOURCE_DIR "/resources/symbol-names.txt");
    gallery::KitGallery window(list);
    EXPECT_EQ(window.symbolNames(), gallery::readSymbolNames(list));
    const QImage page = test::grabToPng(window, QStringLiteral("kit-gallery"), QSize(1280, 900));
    EXPECT_EQ(page.width(), 1280);
    const QImage full = window.renderPage();
    // Taller than the 900 of the grab, so the picture holds more than the window shows.
    EXPECT_GT(full.height(), 1200);
    // The page background is the dark window colour.
    EXPECT_EQ(QColor(full.pixel(4, full.height() - 4)).rgb(), Palette::windowBackground().rgb());
}

}  // namespace GalleryTest_cpp
