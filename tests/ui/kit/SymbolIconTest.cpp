/*
 * Checks symbol names from two sides: whether a name maps to an icon, and what the icon looks like
 * once drawn. The names come from a list in the source tree and from the settings navigation; the
 * drawings are rendered to images whose pixels are then counted or sampled. An unmapped name still
 * draws a placeholder, so the mapping tests and the drawing tests each catch what the other would
 * let through.
 */
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "preferences/PreferencesNavigation.h"

#include "ui/gallery/KitGallery.h"

#include <QPainter>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace SymbolIconTest_cpp {

using namespace corvallet;

namespace {

// The source directory is a string literal joined to the path at compile time, so the working
// directory of the test run does not matter.
QStringList collectedNames()
{
    return gallery::readSymbolNames(QStringLiteral(CORVALLET_SOURCE_DIR "/resources/symbol-names.txt"));
}

// Counts pixels with an alpha above 40 of 255, so the faintest antialiased edges do not pass for a
// drawn glyph.
int opaquePixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAlpha(img.pixel(x, y)) > 40 ? 1 : 0;
    return n;
}

// Global because a Qt message handler is a plain function and cannot capture a local list.
QStringList g_warnings;
void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        g_warnings.append(message);
}

}  // namespace

TEST(SymbolIcon, EveryCollectedNameMaps)
{
    const QStringList names = collectedNames();
    // An empty list has no unmapped names, so without this check a lost file would pass as a
    // success.
    ASSERT_GT(names.size(), 150) << "resources/symbol-names.txt is missing or short";
    const QStringList unmapped = SymbolIcon::unmappedNames(names);
    EXPECT_TRUE(unmapped.isEmpty()) << "unmapped symbol names: " << unmapped.join(QStringLiteral(", ")).toStdString();
}

// The settings window's navigation rows and the help tab's book draw their
// icons, never the placeholder.
TEST(SymbolIcon, TheSettingsNavigationSymbolsMap)
{
    // The book is not taken from the navigation rows, so it is put in by hand.
    QStringList names{QStringLiteral("book")};
    for (const PreferencesNavigation::NavItem& item : PreferencesNavigation::navItems())
        names.append(item.icon);
    EXPECT_EQ(SymbolIcon::unmappedNames(names), QStringList());
    for (const QString& name : {QStringLiteral("keyboard"), QStringLiteral("stethoscope"), QStringLiteral("book")})
        EXPECT_TRUE(SymbolIcon::isMapped(name)) << name.toStdString();
}

TEST(SymbolIcon, EveryIconFileOfTheTableIsInstalled)
{
    const QStringList missing = SymbolIcon::missingIconFiles();
    EXPECT_TRUE(missing.isEmpty()) << "icon files not found: " << missing.join(QStringLiteral(", ")).toStdString();
}

TEST(SymbolIcon, EveryCollectedNameDrawsSomething)
{
    QStringList blank;
    for (const QString& name : collectedNames()) {
        const QImage img = SymbolIcon::image(name, 24, Qt::white);
        // A 24 by 24 image has 576 pixels; fewer than 8 solid ones counts as blank. A placeholder
        // passes this check, so unmapped names are left to EveryCollectedNameMaps.
        if (opaquePixels(img) < 8)
            blank.append(name);
    }
    EXPECT_TRUE(blank.isEmpty()) << "symbols that draw (almost) nothing: " << blank.join(QStringLiteral(", ")).toStdString();
}

TEST(SymbolIcon, VariantsDeriveFromTheirBase)
{
    for (const char* name : {"trash.fill", "trash.circle", "trash.circle.fill", "trash.square", "trash.square.fill",
                             "gearshape.fill", "d.square.fill", "person.crop.circle.fill", "largecircle.fill.circle"})
        EXPECT_TRUE(SymbolIcon::isMapped(QString::fromLatin1(name))) << name;
    // A suffix needs a base symbol: "fill" alone does not map, nor does a pile of suffixes.
    for (const char* name : {"no.such.symbol", "fill", "circle.fill.fill.circle.square"})
        EXPECT_FALSE(SymbolIcon::isMapped(QString::fromLatin1(name))) << name;
}

TEST(SymbolIcon, TintColoursTheGlyphAndFilledShapesKnockTheGlyphOut)
{
    const QColor tint = Palette::red();
    const QImage disc = SymbolIcon::image(QStringLiteral("circle.fill"), 32, tint);
    EXPECT_EQ(disc.size(), QSize(32, 32));
    const QColor centre = QColor::fromRgba(disc.pixel(16, 16));
    // QColor::rgb() reports full opacity whatever the pixel's alpha, hence the separate alpha
    // check below.
    EXPECT_EQ(centre.rgb(), tint.rgb());
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_EQ(qAlpha(disc.pixel(0, 0)), 0);  // outside the disc

    // The X is cut out of the filled disc: its crossing is transparent, the
    // disc around it carries the tint.
    const QImage xfill = SymbolIcon::image(QStringLiteral("xmark.circle.fill"), 32, tint);
    // The limit is 60 rather than 0 to leave room for antialiasing where the strokes cross.
    EXPECT_LT(qAlpha(xfill.pixel(16, 16)), 60);
    EXPECT_EQ(QColor::fromRgba(xfill.pixel(16, 4)).rgb(), tint.rgb());

    // A half-transparent tint keeps its alpha.
    const QImage faint = SymbolIcon::image(QStringLiteral("circle.fill"), 32, Palette::white62());
    // 158 of 255 is an opacity of about 62 per cent.
    EXPECT_NEAR(qAlpha(faint.pixel(16, 16)), 158, 2);
}

TEST(SymbolIcon, DevicePixelRatioScalesTheBitmap)
{
    const QImage img = SymbolIcon::image(QStringLiteral("trash"), 16, Qt::white, 2.0);
    EXPECT_EQ(img.size(), QSize(32, 32));
    EXPECT_EQ(img.devicePixelRatio(), 2.0);
    const QIcon icon = SymbolIcon::icon(QStringLiteral("trash"), Qt::white);
    EXPECT_FALSE(icon.pixmap(20, 20).isNull());
    const QImage disabled = icon.pixmap(QSize(20, 20), QIcon::Disabled).toImage();
    // Looks for the strongest pixel, since an undimmed white glyph would reach an alpha near 255
    // somewhere.
    int maxAlpha = 0;
    for (int y = 0; y < disabled.height(); ++y)
        for (int x = 0; x < disabled.width(); ++x)
            maxAlpha = std::max(maxAlpha, qAlpha(disabled.pixel(x, y)));
    EXPECT_LT(maxAlpha, 120);  // dimmed
}

TEST(SymbolIcon, UnknownNameDrawsAPlaceholderAndLogsOnce)
{
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    const QImage a = SymbolIcon::image(QStringLiteral("unknown.symbol.for.test"), 24, Qt::white);
    // The second size differs, so the single warning shows that logging goes by name and not by
    // rendered image.
    const QImage b = SymbolIcon::image(QStringLiteral("unknown.symbol.for.test"), 30, Qt::white);
    qInstallMessageHandler(previous);
    EXPECT_GT(opaquePixels(a), 8);
    EXPECT_GT(opaquePixels(b), 8);
    // Stops the test here on an empty list, because first() below needs an entry.
    ASSERT_EQ(g_warnings.size(), 1);
    EXPECT_TRUE(g_warnings.first().contains(QStringLiteral("unknown.symbol.for.test")));
}

TEST(SymbolIcon, PaintsIntoAnExistingPainterOffTheGuiThreadToo)
{
    QImage target(40, 40, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    std::thread worker([&] {
        QPainter p(&target);
        SymbolIcon::paint(p, QRectF(4, 4, 32, 32), QStringLiteral("circle.fill"), Palette::green());
    });
    // The worker writes to the image by reference and its painter ends with the lambda, so after
    // join() the image is complete and no longer shared.
    worker.join();
    EXPECT_EQ(QColor::fromRgba(target.pixel(20, 20)).rgb(), Palette::green().rgb());
}

}  // namespace SymbolIconTest_cpp
