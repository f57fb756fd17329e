/*
 * Checks the functions that turn an overlay widget's settings into values for display: its place
 * in the layer order, its rectangle, its text colour, its clock text and its image file. The tests
 * call these functions directly and compare what comes back; they share no state, so they may run
 * in any order. Only the image path test uses the disk, in a temporary folder of its own.
 */
#include "overlays/OverlayLayerOrder.h"
#include "overlays/OverlayWidgetValues.h"
#include "foundation/Bookmark.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvallet {
namespace OverlayWidgetValuesTest_cpp {

namespace {

TEST(OverlayLayerOrder, SortsByRankAndKeepsThePresetOrderForEqualRanks)
{
    QList<OverlayWidgetConfig> widgets;
    for (OverlayWidgetKind kind : {OverlayWidgetKind::positionData, OverlayWidgetKind::audioScene,
                                   OverlayWidgetKind::secondaryCueLine, OverlayWidgetKind::showName,
                                   OverlayWidgetKind::cueLine, OverlayWidgetKind::customText})
        widgets << OverlayWidgetConfig::defaultWidget(kind);
    const QList<OverlayWidgetConfig> sorted = sortedByLayerOrder(widgets);
    QList<OverlayWidgetKind> kinds;
    for (const OverlayWidgetConfig& widget : sorted)
        kinds << widget.kind;
    // positionData and audioScene went in first yet come out last, by their ranks 21 and 20.
    // secondaryCueLine, cueLine and customText keep the order they went in with, which an unstable
    // sort would not ensure for equal ranks.
    EXPECT_EQ(kinds, (QList<OverlayWidgetKind>{OverlayWidgetKind::showName, OverlayWidgetKind::secondaryCueLine,
                                               OverlayWidgetKind::cueLine, OverlayWidgetKind::customText,
                                               OverlayWidgetKind::audioScene, OverlayWidgetKind::positionData}));
    EXPECT_EQ(overlayWidgetLayerOrder(OverlayWidgetKind::audioScene), 20u);
    EXPECT_EQ(overlayWidgetLayerOrder(OverlayWidgetKind::positionData), 21u);
}

// Frames are fractions of the canvas. In the negative case x is 500 and the width -250, so the
// rectangle runs from 250 to 500 and comes out with a positive width. An empty canvas gives an
// empty rectangle at the origin.
TEST(OverlayLayerOrder, ScalesFramesAndKeepsTheCentreOfANegativeSize)
{
    EXPECT_EQ(overlayWidgetRect({0.5, 0.5, 0.5, 0.5}, QSizeF(1920, 1080)), QRectF(960, 540, 960, 540));
    // Centre (375, 550): the frame reaches left from x.
    EXPECT_EQ(overlayWidgetRect({0.5, 0.5, -0.25, 0.1}, QSizeF(1000, 1000)), QRectF(250, 500, 250, 100));
    EXPECT_EQ(overlayWidgetRect({0.3, 0.3, 0.2, 0.2}, QSizeF(0, 0)), QRectF(0, 0, 0, 0));
}

// Spaces and tabs around the digits and a # anywhere are dropped, but a newline is not. "+12345"
// has six characters and would pass a number parser that accepts a sign, so each character must be
// a hex digit.
TEST(OverlayWidgetValues, TextColourReadsSixHexDigitsElseWhite)
{
    struct Case {
        std::optional<QString> colour;
        QColor expected;
    };
    const QList<Case> cases{
        {QStringLiteral("#FF8000"), QColor(255, 128, 0)},
        {QStringLiteral(" \t00ff7f\t"), QColor(0, 255, 127)},
        {QStringLiteral("12#34#56"), QColor(0x12, 0x34, 0x56)},
        {std::nullopt, Qt::white},
        {QStringLiteral("#FFF"), Qt::white},
        {QStringLiteral("GG0000"), Qt::white},
        {QStringLiteral("+12345"), Qt::white},
        {QStringLiteral("\n112233"), Qt::white},
    };
    for (const Case& c : cases) {
        OverlayWidgetConfig widget;
        widget.color = c.colour;
        EXPECT_EQ(textColor(widget), c.expected) << c.colour.value_or(QStringLiteral("(none)")).toStdString();
    }
}

TEST(OverlayWidgetValues, WallClockPatternsReplaceTheirParts)
{
    // Day, month and time are single digits to show the zero padding. The words "at the show" must
    // stay as they are, though Qt's own date patterns give a meaning to letters such as h and s.
    const QDateTime date(QDate(2026, 3, 5), QTime(7, 8, 9));
    EXPECT_EQ(formatWallClock(date, QStringLiteral("dd/MM/yyyy - HH:mm:ss")), QStringLiteral("05/03/2026 - 07:08:09"));
    EXPECT_EQ(formatWallClock(date, QStringLiteral("yy HH:mm at the show")), QStringLiteral("26 07:08 at the show"));
}

}  // namespace

}  // namespace OverlayWidgetValuesTest_cpp
}  // namespace corvallet

namespace corvallet {
namespace OverlayWidgetValuesTest_cpp {

namespace {

TEST(OverlayWidgetValues, ImagePathStaysInsideTheShowFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The show folder lies one level below the temporary root, so files in the root exist but are
    // outside the show.
    const QString show = root.filePath("Show");
    QDir().mkpath(show + "/Layout Assets");
    // Three bytes of text are enough, since only the path is resolved here and the file need not
    // be a real image.
    const auto touch = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("png") == 3;
    };
    ASSERT_TRUE(touch(show + "/Layout Assets/logo.png"));
    ASSERT_TRUE(touch(root.filePath("outside.png")));
    ASSERT_TRUE(touch(root.filePath("bookmarked.png")));

    OverlayWidgetConfig w = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::pngImage);
    EXPECT_FALSE(resolvedPNGPath(w, show));  // neither path nor bookmark
    w.pngRelativePath = "Layout Assets/logo.png";
    w.pngBookmarkData = Bookmark::create(root.filePath("bookmarked.png"));
    EXPECT_EQ(resolvedPNGPath(w, show), show + "/Layout Assets/logo.png");  // the path wins

    // Escaping paths name nothing; the bookmark is taken instead.
    for (const QString& escaping : {QString("../outside.png"), root.filePath("outside.png"),
                                    QString("Layout Assets/../../outside.png")}) {
        // Each of these leads to outside.png, which exists, so it is refused for its place and not
        // because it is missing.
        w.pngRelativePath = escaping;
        EXPECT_EQ(resolvedPNGPath(w, show), root.filePath("bookmarked.png")) << escaping.toStdString();
    }
    // The last escaping path is still set; without the bookmark nothing is left to fall back on.
    w.pngBookmarkData.reset();
    EXPECT_FALSE(resolvedPNGPath(w, show));
}

}  // namespace

}  // namespace OverlayWidgetValuesTest_cpp
}  // namespace corvallet
