// The layout editor's rules without widgets: palette order and categories,
// canvas order, selection repair, move/resize/nudge arithmetic, the position
// rows, alignment guides, inspector value normalising and picture copies into
// "Layout Assets" on real files.
#include "appstate/LayoutAssets.h"
#include "appstate/OverlayLayoutEditorRules.h"
#include "foundation/Bookmark.h"
#include "support/FatDrive.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

namespace OverlayLayoutEditorRulesTest_cpp {

using namespace corvallet;

namespace {

using Kind = OverlayWidgetKind;

// Turns kinds into display names, keeping their order, so lists compare with plain words and a
// failure is readable.
QStringList names(const QList<Kind>& kinds)
{
    QStringList out;
    for (Kind kind : kinds)
        out.append(overlayWidgetKindDisplayName(kind));
    return out;
}

// Builds a preset with one default widget for each listed kind, in list order. A kind may be
// listed twice and then gets two widgets; an empty list gives a preset without widgets.
OverlayLayoutPreset presetWith(const QList<Kind>& kinds)
{
    OverlayLayoutPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = QStringLiteral("Edit");
    for (Kind kind : kinds)
        preset.widgets.append(OverlayWidgetConfig::defaultWidget(kind));
    return preset;
}

// Compares with a small tolerance because the frames come from divisions, such as 50 / 1000, that
// binary fractions cannot hold exactly.
void expectFrame(const NormalizedRect& got, const NormalizedRect& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-9);
    EXPECT_NEAR(got.y, want.y, 1e-9);
    EXPECT_NEAR(got.width, want.width, 1e-9);
    EXPECT_NEAR(got.height, want.height, 1e-9);
}

// Pins the default locale so that names sort the same on every machine. The default is
// process-wide, so TearDown sets it back to the system's for the tests that follow.
class EnglishLocale : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

using OverlayLayoutPalette = EnglishLocale;

TEST_F(OverlayLayoutPalette, NotPlacedKindsFirstThenPlacedAlphabeticallyWithoutCase)
{
    const QStringList all{"Audio Scene", "Cue Label", "Cue Number", "Cue Progress", "Custom Text", "LTC",
                          "Main Lighting Cue", "Number Line", "PNG Image", "Position Data", "Prev Cue Duration", "REC",
                          "Running Media Cues", "Secondary Lighting Cue", "Secondary Video Feed", "Show Name",
                          "Show State", "Show Type", "Show Type / Number", "Source Pill", "TheatreMix Cue",
                          "Time Since Cue", "Wall Clock"};
    EXPECT_EQ(names(paletteKinds(WidgetCategory::all, presetWith({}))), all);

    // Builds the expected order by moving the two placed kinds to the end. They sort among
    // themselves as well: LTC comes before Wall Clock although the preset lists the wall clock
    // first.
    QStringList placedLast = all;
    placedLast.removeAll("LTC");
    placedLast.removeAll("Wall Clock");
    placedLast << "LTC" << "Wall Clock";
    EXPECT_EQ(names(paletteKinds(WidgetCategory::all, presetWith({Kind::wallClock, Kind::ltc}))), placedLast);
    // A secondary cue line can be added again: it stays among the unplaced.
    EXPECT_EQ(names(paletteKinds(WidgetCategory::all, presetWith({Kind::secondaryCueLine}))), all);
    // A sort comparator must return false for equal items, as std::sort requires.
    EXPECT_FALSE(paletteKindPrecedes(Kind::ltc, Kind::ltc, {}));

    EXPECT_EQ(names(paletteKinds(WidgetCategory::show, presetWith({}))),
              (QStringList{"Show Name", "Show Type", "Show Type / Number"}));
    // Adds up the categories other than "all", which holds every kind and would count each one
    // twice.
    int total = 0;
    for (WidgetCategory category : allWidgetCategories()) {
        EXPECT_EQ(widgetCategoryFromName(widgetCategoryName(category)), category);
        if (category != WidgetCategory::all)
            total += int(paletteKinds(category, presetWith({})).size());
    }
    EXPECT_EQ(total, 23);  // every kind in exactly one category
    // An unknown name gives nullopt. The round trip above holds for every category, so the name of
    // WidgetCategory::all is not this lower-case word.
    EXPECT_EQ(widgetCategoryFromName("all"), std::nullopt);
}

TEST(OverlayLayoutCanvasOrder, LayersStableAndSelectionRules)
{
    // Listed out of drawing order on purpose: the audio scene is first here but last in the
    // result, and the show name moves ahead of the secondary cue line. The two cue lines keep
    // their relative order.
    OverlayLayoutPreset preset = presetWith({Kind::audioScene, Kind::secondaryCueLine, Kind::showName, Kind::cueLine,
                                             Kind::videoSource});
    OverlayLayoutLibrary library;
    library.presets = {preset};
    // The draw order is asked of the library, not of a preset, so the preset is stored in it and
    // selected by id.
    library.selectedPresetID = preset.id;
    QList<Kind> order;
    for (const OverlayWidgetConfig& widget : widgetsInDrawOrder(library))
        order.append(widget.kind);
    EXPECT_EQ(order, (QList<Kind>{Kind::showName, Kind::secondaryCueLine, Kind::cueLine, Kind::videoSource,
                                  Kind::audioScene}));
    EXPECT_TRUE(widgetsInDrawOrder(OverlayLayoutLibrary{}).isEmpty());

    const QUuid first = preset.widgets.first().id;
    // Index 2 is the show name widget, which the restore check below deletes and brings back.
    const QUuid third = preset.widgets.at(2).id;
    EXPECT_EQ(firstWidgetSelection(preset), first);
    EXPECT_EQ(firstWidgetSelection(presetWith({})), std::nullopt);
    EXPECT_EQ(normalizedSelection(third, preset), third);
    // An id that is not in the preset falls back to the first widget.
    EXPECT_EQ(normalizedSelection(QUuid::createUuid(), preset), first);

    // An undone deletion brings the widget back selected.
    OverlayLayoutLibrary deleted = library;
    deleted.presets[0].widgets.removeAt(2);
    // The widget found in the restored library but not in the earlier one is selected, in place of
    // the current selection.
    EXPECT_EQ(selectionAfterRestore(deleted, library, first), third);
    // Nothing came back here, so a selection that still exists is kept; the unknown id in the next
    // check falls back to the first widget.
    EXPECT_EQ(selectionAfterRestore(library, library, third), third);
    EXPECT_EQ(selectionAfterRestore(library, library, QUuid::createUuid()), first);

    OverlayLayoutPreset cues = presetWith({Kind::secondaryCueLine, Kind::cueLine, Kind::secondaryCueLine});
    // With two widgets of the kind, the later one at index 2 is returned, not the one at index 0.
    EXPECT_EQ(lastWidgetOfKind(cues, Kind::secondaryCueLine), cues.widgets.at(2).id);
    EXPECT_EQ(lastWidgetOfKind(cues, Kind::ltc), std::nullopt);
}

TEST(OverlayLayoutFrames, MovesResizesAndNudgesKeepTheirBounds)
{
    // Frames are fractions of the canvas and translations are pixels. On this canvas 50 pixels are
    // 0.05 of the width but 0.1 of the height, so a mixed-up axis shows.
    const QSizeF canvas(1000, 500);
    struct Move {
        NormalizedRect origin;
        QPointF translation;
        bool unbounded;
        NormalizedRect want;
    };
    // In the first row 1000 pixels ask for x = 0.5 + 1 = 1.5, but a width of 0.3 allows at most 1
    // - 0.3 = 0.7. In the unbounded row -300 pixels give 0.1 - 0.3 = -0.2, which is kept.
    const Move moves[] = {
        {{0.5, 0.5, 0.3, 0.1}, {1000, 0}, false, {0.7, 0.5, 0.3, 0.1}},     // stops at the right edge
        {{0.1, 0.5, 0.3, 0.1}, {-700, 0}, false, {0, 0.5, 0.3, 0.1}},       // and the left
        {{0.1, 0.1, 1.4, 0.1}, {10, 0}, false, {0, 0.1, 1, 0.1}},           // too wide: width 1, x 0
        {{0.1, 0.1, 0.01, 0.1}, {0, 0}, false, {0.1, 0.1, 0.02, 0.1}},      // too narrow: 0.02
        {{0.1, 0.1, 0.3, 0.2}, {-300, 0}, true, {-0.2, 0.1, 0.3, 0.2}},     // a video feed goes off the picture
        {{0.1, 0.1, 0.3, 0.2}, {50, 50}, false, {0.15, 0.2, 0.3, 0.2}},
    };
    for (const Move& move : moves)
        expectFrame(movedWidgetFrame(move.origin, move.translation, canvas, move.unbounded), move.want);
    // A zero canvas divides by 1.
    expectFrame(movedWidgetFrame({0.1, 0.1, 0.2, 0.2}, {0.1, 0.1}, QSizeF(0, 0), false), {0.2, 0.2, 0.2, 0.2});

    // The corners count 0 top-left, 1 top-right, 2 bottom-left and 3 bottom-right. The edges
    // opposite the dragged corner stay put unless the smallest size or the canvas edge forces a
    // shift.
    struct Resize {
        int corner;
        NormalizedRect origin;
        QPointF translation;
        NormalizedRect want;
    };
    // In the first row the right edge stays at 0.2 + 0.2 = 0.4 and the smallest width is 0.02, so
    // x stops at 0.38. In the second, 0.99 + 0.02 would pass 1, so x moves back to 0.98. In the
    // last, the left edge stops at 0 and the width grows to 0.3, because the right edge stays at
    // 0.3.
    const Resize resizes[] = {
        {0, {0.2, 0.2, 0.2, 0.2}, {5000, 5000}, {0.38, 0.38, 0.02, 0.02}},  // top-left past bottom-right
        {3, {0.99, 0.2, 0.01, 0.2}, {-5000, 0}, {0.98, 0.2, 0.02, 0.2}},    // right edge cannot pass 1
        {1, {0.9, 0.2, 0.1, 0.2}, {200, 0}, {0.9, 0.2, 0.1, 0.2}},          // right edge held at 1
        {3, {0.1, 0.1, 0.2, 0.2}, {100, 50}, {0.1, 0.1, 0.3, 0.3}},
        {2, {0.1, 0.1, 0.2, 0.2}, {-500, 0}, {0, 0.1, 0.3, 0.2}},
    };
    for (const Resize& resize : resizes)
        expectFrame(resizedWidgetFrame(resize.corner, resize.origin, resize.translation, canvas), resize.want);

    expectFrame(*nudgedWidgetFrame({0, 0.1, 0.3, 0.1}, -1, 0, {800, 450}), {0, 0.1, 0.3, 0.1});
    // Ten pixels of 800 are 0.0125, so x would reach 0.7025; it is held at 1 - 0.3 = 0.7. The next
    // check has room and gets the full step, 0.2125.
    expectFrame(*nudgedWidgetFrame({0.69, 0.1, 0.3, 0.1}, 10, 0, {800, 450}), {0.7, 0.1, 0.3, 0.1});
    expectFrame(*nudgedWidgetFrame({0.2, 0.1, 0.3, 0.1}, 10, 0, {800, 450}), {0.2125, 0.1, 0.3, 0.1});
    // An empty canvas gives no frame at all, unlike a move, which divides by 1. The checks above
    // may dereference the result because their canvas has a size.
    EXPECT_EQ(nudgedWidgetFrame({0.2, 0.1, 0.3, 0.1}, 1, 0, {0, 0}), std::nullopt);

    // The size is settled before the position: a width of 0.5 leaves x at most 0.5, and a full
    // height leaves only y = 0.
    expectFrame(clampedWidgetFrame({0.9, 0.3, 0.5, 1}), {0.5, 0, 0.5, 1});
    expectFrame(clampedWidgetFrame({0.1, 0.1, 0, 0.1}), {0.1, 0.1, 0.02, 0.1});
    // Neither NaN nor infinity reaches the result: x becomes 0 and the width becomes the full 1.
    expectFrame(clampedWidgetFrame({std::nan(""), 0.1, INFINITY, 0.1}), {0, 0.1, 1, 0.1});
}

TEST(OverlayLayoutFrames, PositionRowsFromTheCornerOrTheCentre)
{
    // The middle of this frame lies at 0.4 + 0.1 = 0.5 across and 0.3 + 0.05 = 0.35 down. Measured
    // from the canvas centre that is 0 and -0.15. Sizes read the same either way.
    const NormalizedRect frame{0.4, 0.3, 0.2, 0.1};
    EXPECT_NEAR(frameRowValue(frame, FrameRow::x, false), 0.4, 1e-12);
    EXPECT_NEAR(frameRowValue(frame, FrameRow::x, true), 0.0, 1e-12);
    EXPECT_NEAR(frameRowValue(frame, FrameRow::y, true), -0.15, 1e-12);
    EXPECT_NEAR(frameRowValue(frame, FrameRow::height, true), 0.1, 1e-12);
    // -0.5 from the centre asks for x = -0.1, which the clamp holds at 0.
    const NormalizedRect asked = frameWithRowValue(frame, FrameRow::x, -0.5, true);
    // The wanted middle is 0.5 - 0.5 = 0, less half the width of 0.2. The row function returns
    // this unclamped, so its result needs clampedWidgetFrame before use.
    EXPECT_NEAR(asked.x, -0.1, 1e-12);
    expectFrame(clampedWidgetFrame(asked), {0, 0.3, 0.2, 0.1});
    expectFrame(frameWithRowValue(frame, FrameRow::width, 0.5, false), {0.4, 0.3, 0.5, 0.1});

    // The side columns grow much less than the total: from 1000 to 2000 the left gains 40 and the
    // right 60, so the space between them grows from 420 to 1320.
    EXPECT_EQ(editorColumnWidths(1000).left, 250);
    EXPECT_EQ(editorColumnWidths(1000).right, 330);
    EXPECT_EQ(editorColumnWidths(2000).left, 290);
    EXPECT_EQ(editorColumnWidths(2000).right, 390);
}

TEST(OverlayLayoutAlignmentGuides, CentreBeforeMatchAndLabelsOnTheCanvas)
{
    const QSizeF canvas(1920, 1080);
    OverlayWidgetConfig selected = OverlayWidgetConfig::defaultWidget(Kind::customText);
    selected.frame = {0.4, 0.1, 0.2, 0.1};  // centred horizontally
    OverlayWidgetConfig other = OverlayWidgetConfig::defaultWidget(Kind::ltc);
    other.frame = {0.1, 0.2, 0.3, 0.1};  // its top on the selected widget's bottom
    OverlayWidgetConfig hidden = OverlayWidgetConfig::defaultWidget(Kind::cueLine);
    hidden.frame = {0.6, 0.6, 0.1, 0.1};  // x 0.6 would match the right edge
    hidden.isVisible = false;

    // The list contains the selected widget itself. It must not match its own edges, or the outer
    // guides would not be plain here. Index 0 to 2 run left, centre, right and top, middle,
    // bottom.
    AlignmentGuides alone = alignmentGuides(selected, {selected}, canvas);
    ASSERT_EQ(alone.vertical.size(), 3);
    ASSERT_EQ(alone.horizontal.size(), 3);
    EXPECT_EQ(alone.vertical[0].tone, AlignmentGuide::Tone::plain);
    EXPECT_EQ(alone.vertical[1].tone, AlignmentGuide::Tone::centre);
    EXPECT_EQ(alone.vertical[2].tone, AlignmentGuide::Tone::plain);

    AlignmentGuides guides = alignmentGuides(selected, {selected, other, hidden}, canvas);
    EXPECT_EQ(guides.vertical[2].tone, AlignmentGuide::Tone::plain);  // hidden widgets never match
    // The selected widget's bottom, 0.1 + 0.1, meets the other's top at 0.2.
    EXPECT_EQ(guides.horizontal[2].tone, AlignmentGuide::Tone::aligned);
    EXPECT_TRUE(guides.horizontal[2].emphasized());
    // On the centre and matched at once: the centre wins.
    other.frame = {0.35, 0.2, 0.3, 0.1};
    // The other widget's middle is now 0.35 + 0.15 = 0.5, the same as the selected one's and the
    // canvas's.
    EXPECT_EQ(alignmentGuides(selected, {selected, other}, canvas).vertical[1].tone, AlignmentGuide::Tone::centre);

    // Labels: rounded half away from zero, kept on the canvas.
    OverlayWidgetConfig corner = selected;
    // Puts the left edge at 12.5 pixels, a tie that tells the rounding rules apart: away from zero
    // gives 13, and -13 for the negative edge below.
    corner.frame = {12.5 / 1920, 0, 0.1, 0.1};
    AlignmentGuides labels = alignmentGuides(corner, {corner}, canvas);
    ASSERT_EQ(labels.labels.size(), 3);
    EXPECT_EQ(labels.labels[0].text, QStringLiteral("L 13"));
    // The frame touches the top of the canvas and nearly its left side, so the label's centre is
    // held far enough in for the whole label to show.
    EXPECT_EQ(labels.labels[0].centre, QPointF(36, 14));
    EXPECT_EQ(labels.labels[2].text, QStringLiteral("T 0"));
    corner.frame.x = -12.5 / 1920;
    EXPECT_EQ(alignmentGuides(corner, {corner}, canvas).labels[0].text, QStringLiteral("L -13"));
}

TEST(OverlayLayoutInspectorValues, NormalisedAsTheControlsShowThem)
{
    EXPECT_DOUBLE_EQ(fontPointsForScale(1.5), 30);
    // One unit of scale is 20 points: 45 / 20 = 2.25 and 8 / 20 = 0.4. A size of 100 would give 5
    // and is held at 4, while NaN gives the neutral 1.
    EXPECT_DOUBLE_EQ(fontScaleForPoints(45), 2.25);
    EXPECT_DOUBLE_EQ(fontScaleForPoints(8), 0.4);
    EXPECT_DOUBLE_EQ(fontScaleForPoints(100), 4.0);
    EXPECT_DOUBLE_EQ(fontScaleForPoints(std::nan("")), 1.0);
    // The count is held between 1 and 8.
    EXPECT_EQ(boundedMaxCues(0), 1);
    EXPECT_EQ(boundedMaxCues(9), 8);
    EXPECT_DOUBLE_EQ(boundedValue(1.5, 0, 1, 0.5), 1.0);
    EXPECT_DOUBLE_EQ(boundedValue(-0.2, 0, 1, 0.5), 0.0);
    // The last argument is the fallback for a value that is not finite: infinity gives 0.5 rather
    // than the upper bound 1.
    EXPECT_DOUBLE_EQ(boundedValue(INFINITY, 0, 1, 0.5), 0.5);
    EXPECT_EQ(customTextOrDefault(""), QStringLiteral("CUSTOM TEXT"));
    // Only an empty text gets the default; spaces count as text and are kept.
    EXPECT_EQ(customTextOrDefault("  "), QStringLiteral("  "));
    EXPECT_EQ(wallClockFormatOrDefault(""), QStringLiteral("dd/MM/yyyy - HH:mm:ss"));
    EXPECT_EQ(wallClockFormatPresets().size(), 7);
    EXPECT_EQ(wallClockFormatPresets().at(2), QStringLiteral("dd/MM/yyyy"));

    using Line = NumberLineConfiguration;
    Line line;
    // The centre mark follows the mode: sequential turns it off, and going back to centred turns
    // it on again.
    EXPECT_FALSE(withNumberLineMode(line, Line::DisplayMode::sequential).showCenter);
    EXPECT_TRUE(withNumberLineMode(withNumberLineMode(line, Line::DisplayMode::sequential), Line::DisplayMode::centered).showCenter);
    // Changing units on a default line also sets the step, 1 for meters and 2 for feet. The
    // sequential line below keeps its own step of 7.
    EXPECT_EQ(withNumberLineUnits(line, Line::Units::meters).step, 1);
    EXPECT_EQ(withNumberLineUnits(line, Line::Units::feet).step, 2);
    Line sequential = withNumberLineMode(line, Line::DisplayMode::sequential);
    sequential.step = 7;
    EXPECT_EQ(withNumberLineUnits(sequential, Line::Units::meters).step, 7);

    // Sets the three values that the stage marks must leave alone: spacing, units and centre
    // label. Label style, mark count, step and background are overwritten.
    Line own;
    own.spacing = 1.5;
    own.units = Line::Units::meters;
    own.centreLabel = QStringLiteral("MID");
    const Line marks = withTheatreStageMarks(own);
    EXPECT_EQ(marks.labelStyle, Line::LabelStyle::stageSides);
    EXPECT_EQ(marks.marksPerSide, 4);
    EXPECT_EQ(marks.step, 4);
    EXPECT_FALSE(marks.showBackground);
    EXPECT_EQ(marks.spacing, 1.5);
    EXPECT_EQ(marks.units, Line::Units::meters);
    EXPECT_EQ(marks.centreLabel, QStringLiteral("MID"));

    // A file may bring any number: the editor holds it to its ranges.
    Line wild;
    wild.marksPerSide = 1000000000;
    wild.step = -4;
    wild.spacing = std::nan("");
    // The mark count drops to its maximum of 8, the negative step rises to 1, and the NaN spacing
    // becomes 1.0.
    const Line bounded = boundedNumberLine(wild);
    EXPECT_EQ(bounded.marksPerSide, 8);
    EXPECT_EQ(bounded.step, 1);
    EXPECT_EQ(bounded.spacing, 1.0);
}

TEST(OverlayLayoutAssets, CopiesAreNamedSafelyAndNeverReplaceAFile)
{
    // The colon becomes a dash and the space an underscore, then eight upper-case hex digits
    // follow: "Act 1: Title.png" with 0123ABCD gives "Act_1-_Title-0123ABCD.png".
    const QRegularExpression named(QStringLiteral("^Act_1-_Title-[0-9A-F]{8}\\.png$"));
    EXPECT_TRUE(named.match(layoutAssetName(QStringLiteral("Act 1: Title.png"), QStringLiteral("0123ABCD"))).hasMatch());
    // The extension is put in lower case. The next checks drop leading dots, which would hide the
    // file on Unix, and a NUL character inside the name.
    EXPECT_EQ(layoutAssetName(QStringLiteral("logo.PNG"), QStringLiteral("0123ABCD")), QStringLiteral("logo-0123ABCD.png"));
    EXPECT_EQ(layoutAssetName(QStringLiteral("..hidden.png"), QStringLiteral("0123ABCD")),
              QStringLiteral("hidden-0123ABCD.png"));
    EXPECT_EQ(layoutAssetName(QString(QStringLiteral("a")) + QChar(u'\0') + QStringLiteral("b.png"), QStringLiteral("X")),
              QStringLiteral("ab-X.png"));
    EXPECT_EQ(relativePathUnderFolder("/show/Layout Assets/a.png", "/show"), QStringLiteral("Layout Assets/a.png"));
    // "/show2" begins with the same letters as "/show", so a bare prefix test would accept it; the
    // match has to end at a path separator.
    EXPECT_EQ(relativePathUnderFolder("/show2/a.png", "/show"), std::nullopt);

    const QString root = test::makeTempDir(QStringLiteral("layout-assets"));
    const QString picture = root + QStringLiteral("/Act 1: Title.png");
    {
        // The scope closes the file, which writes its bytes out before it is copied. They are no
        // real picture, so these copies cannot depend on decoding one.
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG fake");
    }
    const QString show = root + QStringLiteral("/Show");
    ASSERT_TRUE(QDir().mkpath(show));
    const Expected<LayoutAssetChoice> first = prepareLayoutAsset(picture, show);
    ASSERT_TRUE(first) << first.error().message.toStdString();
    // The same picture copied again must get a new name, not replace the first copy.
    const Expected<LayoutAssetChoice> second = prepareLayoutAsset(picture, show);
    ASSERT_TRUE(second);
    EXPECT_NE(first->file, second->file);
    EXPECT_TRUE(named.match(first->fileName()).hasMatch()) << first->fileName().toStdString();
    EXPECT_EQ(first->relativePath, QStringLiteral("Layout Assets/") + first->fileName());
    // The bookmark leads to the copy in the show folder, not to the picture that was chosen.
    EXPECT_EQ(Bookmark::resolve(first->bookmark)->path, first->file);
    // Only the two copies: no partial file is left behind.
    EXPECT_EQ(QDir(show + QStringLiteral("/Layout Assets")).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // Without a show folder the chosen file is used where it is.
    const Expected<LayoutAssetChoice> inPlace = prepareLayoutAsset(picture, std::nullopt);
    ASSERT_TRUE(inPlace);
    EXPECT_EQ(inPlace->file, picture);
    // Without a show folder there is nothing for a path to be relative to.
    EXPECT_EQ(inPlace->relativePath, std::nullopt);

    // A file where the folder should be: the folder cannot be made.
    const QString blocked = root + QStringLiteral("/Blocked");
    ASSERT_TRUE(QDir().mkpath(blocked));
    {
        // An ordinary file already has the folder's name, so the folder cannot be created.
        QFile file(blocked + QStringLiteral("/Layout Assets"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const Expected<LayoutAssetChoice> refused = prepareLayoutAsset(picture, blocked);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.startsWith(QStringLiteral("Could not create assets folder: ")));
    // The folder exists by now, so only the copying can fail, and the message says so. The two
    // openings tell these failures apart.
    const Expected<LayoutAssetChoice> missing = prepareLayoutAsset(root + QStringLiteral("/gone.png"), show);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.startsWith(QStringLiteral("Could not copy PNG into the show folder: ")));
}

// FAT and exFAT drives have no hard links; a show on one still takes copies.
// The drive is a FAT image mounted through fusefat in the test's own mount
// namespace.
TEST(OverlayLayoutAssets, ACopyIsPlacedOnADriveWithoutHardLinks)
{
    // The test body runs twice. The outer run finds the variable empty and starts the test again
    // on the drive; the inner run finds the drive's path in the variable and goes on below.
    const char* marker = "CORVALLET_LAYOUT_FAT";
    if (qEnvironmentVariableIsEmpty(marker)) {
        const test::NamespaceRun run = test::rerunCurrentTestOnFatDrive(marker, QStringLiteral("layout-fat"));
        // A drive that could not be set up is reported with its reason, apart from an inner run
        // that started and failed.
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        // The outer run has to stop here, since it has no drive path to work with.
        return;
    }
    const QString drive = qEnvironmentVariable(marker);
    // The picture gets a temporary directory of its own, outside the show folder on the drive.
    const QString picture = test::makeTempDir(QStringLiteral("layout-fat-picture")) + QStringLiteral("/logo.png");
    {
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG fake");
    }
    const QString show = drive + QStringLiteral("/Show");
    ASSERT_TRUE(QDir().mkpath(show));
    const Expected<LayoutAssetChoice> first = prepareLayoutAsset(picture, show);
    ASSERT_TRUE(first) << first.error().message.toStdString();
    // The second copy shows that names stay distinct on this file system too.
    const Expected<LayoutAssetChoice> second = prepareLayoutAsset(picture, show);
    ASSERT_TRUE(second) << second.error().message.toStdString();
    EXPECT_NE(first->file, second->file);
    QFile copy(first->file);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // Compares the content, since a copy could have the right name and still be empty or cut
    // short.
    EXPECT_EQ(copy.readAll(), QByteArray("\x89PNG fake"));
    EXPECT_EQ(QDir(show + QStringLiteral("/Layout Assets")).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

}  // namespace

}  // namespace OverlayLayoutEditorRulesTest_cpp
