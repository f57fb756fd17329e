/*
 * Pins down the overlay layout model: widget kinds, the settings of one widget, presets, and the
 * library that stores presets with a selection. Most checks go through JSON, where a value is
 * encoded, decoded and compared whole, or a damaged text is decoded and has to fail. Missing keys
 * take defaults, while a present key of the wrong kind fails the widget, its preset and the
 * library around it. Repair and migration are separate calls made on a library after it exists.
 * Number line labels, picture-in-picture rectangles and the timing marks are checked directly,
 * without JSON.
 */
#include "overlays/OverlayLayerOrder.h"
#include "overlays/OverlayLayoutLibrary.h"
#include "overlays/PerfTiming.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRectF>

#include <gtest/gtest.h>

#include <limits>

namespace OverlayLayoutLibraryTest_cpp {

using namespace corvallet;

// The names are what the JSON stores under "kind", so a renamed kind would make stored layouts
// fail to decode. The loop sends each kind through its name and back, which also shows that no two
// kinds share a name.
TEST(OverlayWidgetKindTest, TwentyThreeKindsInOrderWithCaseNames)
{
    const auto kinds = allOverlayWidgetKinds();
    ASSERT_EQ(kinds.size(), 23);
    EXPECT_EQ(overlayWidgetKindName(kinds.first()), "showName");
    EXPECT_EQ(overlayWidgetKindName(kinds.at(12)), "secondaryCueLine");
    EXPECT_EQ(overlayWidgetKindName(kinds.last()), "positionData");
    for (OverlayWidgetKind kind : kinds)
        EXPECT_EQ(overlayWidgetKindFromName(overlayWidgetKindName(kind)), kind);
    // The lookup is case-sensitive: "showName" is a kind, "ShowName" is none.
    EXPECT_FALSE(overlayWidgetKindFromName("ShowName"));
}

TEST(OverlayLayoutPresetTest, BuiltInDefaultHoldsItsNineWidgetsAndFallsBackToTheCodedSeven)
{
    const OverlayLayoutPreset preset = OverlayLayoutPreset::builtInDefault();
    EXPECT_EQ(preset.id, QUuid("4C0D065E-6760-42B0-A8A2-048F78667A58"));
    EXPECT_EQ(preset.name, "Default");
    EXPECT_TRUE(preset.isDefault);
    struct Row {
        const char* kind;
        const char* id;
        NormalizedRect frame;
        double fontScale;
    };
    // Frames are fractions of the picture, not pixels. They are compared exactly below, so the
    // digits here have to give the same doubles as the stored text; a rounded copy would fail.
    const Row rows[] = {
        {"showName", "165D7896-B9BB-4C6A-A6C6-AB12DA16D3DC", {0.015093614327062228, 0.017869191188293936, 0.25, 0.064}, 1.12},
        {"showNumber", "C6EB2179-B908-4994-AA64-B4F4F0169F40", {0.01518772612156295, 0.092, 0.22, 0.046}, 0.85},
        {"ltc", "1FD7A1B1-695F-48D4-B887-9EBB273E5423", {0.778, 0.015, 0.21, 0.052}, 1},
        {"cueNumber", "DF7971F4-AA4E-40FF-A6F9-376A65364FCD", {0.017, 0.919, 0.145, 0.055}, 1.65},
        {"cueLabel", "D04003FB-039C-48E3-92AB-F504041E00E8", {0.172, 0.917, 0.526, 0.053}, 1.2},
        {"cueElapsed", "7BC2FCD5-DA7F-4E4A-B3CB-06A5B28493AE", {0.018, 0.867, 0.068, 0.04}, 1.35},
        {"wallClock", "41EB9CD1-A921-4426-8E0C-121215644EF8", {0.743, 0.916, 0.255, 0.054}, 1.05},
        {"qlabRunningCues", "7EAE3966-AC16-4E57-A27A-7FB159D7365D",
         {0.02045087561545595, 0.5238814506789182, 0.25774367937730813, 0.328643070948353}, 1},
        {"showState", "E5B0E419-8BC1-4BD2-A8A9-6E2BEC320795",
         {0.43643835926193913, 0.007115291847563918, 0.1312760817389772, 0.0973084544131877}, 1},
    };
    // Stops the test on another count, because the loop below indexes both lists up to 9.
    ASSERT_EQ(preset.widgets.size(), 9);
    for (int i = 0; i < 9; ++i) {
        const OverlayWidgetConfig& w = preset.widgets[i];
        EXPECT_EQ(overlayWidgetKindName(w.kind), rows[i].kind);
        EXPECT_EQ(w.id, QUuid(QString::fromLatin1(rows[i].id)));
        EXPECT_EQ(w.frame, rows[i].frame) << rows[i].kind;
        EXPECT_EQ(w.fontScale, rows[i].fontScale) << rows[i].kind;
        // Every other field reads as a widget stored without it.
        OverlayWidgetConfig missing;
        // Starts from a default-constructed widget and copies just the four fields checked above.
        // The comparison then covers the remaining fields at once, including ones added to the
        // struct and its operator== later.
        missing.id = w.id;
        missing.kind = w.kind;
        missing.frame = w.frame;
        missing.fontScale = w.fontScale;
        EXPECT_EQ(w, missing) << rows[i].kind;
    }
    // No cache: each call decodes again and gives an equal value.
    EXPECT_EQ(preset, OverlayLayoutPreset::builtInDefault());
    // Encoding and decoding give it back.
    EXPECT_EQ(*OverlayLayoutPreset::fromJson(preset.toJson()), preset);

    // A stored text that does not decode gives the coded layout: seven new
    // widgets under the same ids, another preset id.
    const OverlayLayoutPreset coded = OverlayLayoutPreset::decodedOr("{\"id\": 3}");
    // The two layouts can be told apart by preset id, while the widget at index 1 has the id it
    // has in the stored layout. Its frame differs: y is 0.084 here and 0.092 there.
    EXPECT_EQ(coded.id, QUuid("291BABB8-CCC9-4F72-A98B-BD0CFEFFE690"));
    ASSERT_EQ(coded.widgets.size(), 7);
    EXPECT_EQ(coded.widgets[1].id, QUuid("C6EB2179-B908-4994-AA64-B4F4F0169F40"));
    EXPECT_EQ(coded.widgets[1].frame, (NormalizedRect{0.013, 0.084, 0.22, 0.046}));
    EXPECT_EQ(coded.widgets[0].fontScale, 1.12);
    // Equality includes the ids, so the coded layout has to be built from fixed ids; a fresh id
    // per call would make two results differ.
    EXPECT_EQ(coded, OverlayLayoutPreset::builtInDefaultConstructed());
}

// No two widgets of the built-in layout (nor of its coded fallback) meet:
// not their frames, nor the whole pixels they take on pictures from the
// editor's smallest canvas to a full HD recording (each widget draws within
// its frame only).
TEST(OverlayLayoutPresetTest, NoTwoWidgetsOfTheDefaultLayoutMeet)
{
    const struct {
        const char* name;
        OverlayLayoutPreset preset;
    } layouts[] = {{"stored", OverlayLayoutPreset::builtInDefault()},
                   {"coded", OverlayLayoutPreset::builtInDefaultConstructed()}};
    for (const auto& layout : layouts) {
        const QList<OverlayWidgetConfig>& widgets = layout.preset.widgets;
        // Without this an empty list would skip the loops and pass with nothing compared.
        ASSERT_GE(widgets.size(), 7) << layout.name;
        for (int i = 0; i < widgets.size(); ++i) {
            // Starting at i + 1 visits each pair once and never compares a widget with itself: 36
            // pairs for nine widgets, 21 for seven.
            for (int k = i + 1; k < widgets.size(); ++k) {
                const OverlayWidgetConfig& a = widgets[i];
                const OverlayWidgetConfig& b = widgets[k];
                const std::string pair = std::string(layout.name) + ": " + overlayWidgetKindName(a.kind).toStdString()
                                         + " and " + overlayWidgetKindName(b.kind).toStdString();
                const QRectF frameA(a.frame.x, a.frame.y, a.frame.width, a.frame.height);
                const QRectF frameB(b.frame.x, b.frame.y, b.frame.width, b.frame.height);
                // QRectF counts frames that merely touch along an edge as not intersecting, so
                // neighbours may share a border.
                EXPECT_FALSE(frameA.intersects(frameB)) << pair;
                for (const QSizeF picture : {QSizeF(320, 180), QSizeF(1280, 720), QSizeF(1920, 1080)}) {
                    // toAlignedRect() rounds outwards to whole pixels, so frames that are apart as
                    // fractions can still claim the same pixel. A right edge at 51.8 grows to 52
                    // and a left edge at 51.9 moves to 51: both then take column 51. The smallest
                    // picture is the hardest case, since a gap covers the fewest pixels there.
                    EXPECT_FALSE(overlayWidgetRect(a.frame, picture).toAlignedRect().intersects(
                        overlayWidgetRect(b.frame, picture).toAlignedRect()))
                        << pair << " on " << picture.width() << "x" << picture.height();
                }
            }
        }
    }
}

// A stored library keeps its layouts' frames as they are, overlaps and all:
// the stored default with the frames the built-in one had before, and a
// layout of the user's own.
TEST(OverlayLayoutLibraryTest, AStoredLayoutKeepsItsFramesWhereTheyOverlap)
{
    OverlayLayoutLibrary stored = OverlayLayoutLibrary::defaultLibrary();
    // A reference into the list: appending to stored.presets may move its elements, so the edits
    // through it have to come before the append further down.
    OverlayLayoutPreset& builtIn = stored.presets.first();
    // Starts at y 0.060 while the show name above it reaches 0.018 + 0.064 = 0.082, so the two
    // overlap.
    builtIn.widgets[1].frame = NormalizedRect{0.01518772612156295, 0.06006126386878921, 0.22, 0.046};
    // Starts at x 0.138 while the cue number beside it reaches 0.017 + 0.145 = 0.162.
    builtIn.widgets[4].frame = NormalizedRect{0.138, 0.917, 0.56, 0.053};
    OverlayLayoutPreset mine;
    mine.id = QUuid::createUuid();
    mine.name = QStringLiteral("Mine");
    for (OverlayWidgetKind kind : {OverlayWidgetKind::showName, OverlayWidgetKind::showNumber}) {
        OverlayWidgetConfig widget = OverlayWidgetConfig::defaultWidget(kind);
        // Both widgets get the same frame, the extreme case of an overlap.
        widget.frame = NormalizedRect{0.1, 0.1, 0.3, 0.1};
        mine.widgets.append(widget);
    }
    stored.presets.append(mine);

    auto loaded = OverlayLayoutLibrary::decode(stored.encode());
    ASSERT_TRUE(loaded);
    // Run on the loaded copy alone: the selection is already valid, so the repair has to leave the
    // library equal to the one that was stored.
    loaded->ensureValidSelection();
    EXPECT_EQ(*loaded, stored);
}

// A field that encoding or decoding dropped would come back as its default and break the
// comparison. That works only where the value set here differs from the default, so a new field
// needs such a value in this test.
TEST(OverlayLayoutLibraryTest, RoundTripKeepsEveryField)
{
    OverlayLayoutLibrary library = OverlayLayoutLibrary::defaultLibrary();
    OverlayLayoutPreset custom;
    custom.id = QUuid::createUuid();
    custom.name = "Mine";
    OverlayWidgetConfig widget = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::pngImage);
    widget.pngBookmarkData = QByteArray("CVBK1{}");
    widget.pngRelativePath = "Logos/a.png";
    widget.pngFilename = "a.png";
    widget.pngOpacity = 0.5;
    widget.fontScale = 1.5;
    widget.color = "#FF0000";
    widget.oscId = "logo";
    widget.fontFamily = "Inter";
    widget.textJustification = TextJustification::center;
    widget.numberLine.labelStyle = NumberLineConfiguration::LabelStyle::stageSides;
    widget.numberLine.centreLabel = "C";
    widget.numberLine.units = NumberLineConfiguration::Units::meters;
    widget.pipCropLeft = 0.2;
    widget.pipFlipV = true;
    widget.lxTrackKey = "eos:3";
    widget.showTrackName = false;
    widget.isVisible = false;
    widget.maxCues = 5;
    widget.positionUnitsFeet = true;
    custom.widgets = {widget};
    library.presets.append(custom);
    library.selectedPresetID = custom.id;

    const auto decoded = OverlayLayoutLibrary::decode(library.encode());
    ASSERT_TRUE(decoded) << decoded.error().message.toStdString();
    EXPECT_EQ(*decoded, library);

    // Reads the raw JSON, since comparing decoded values cannot show how an id is spelled. QUuid
    // writes lower case and by default adds braces; the stored form is upper case without them.
    const QJsonObject json = QJsonDocument::fromJson(library.encode()).object();
    EXPECT_EQ(json.value("version").toInt(), 15);
    EXPECT_EQ(json.value("selectedPresetID").toString(), custom.id.toString(QUuid::WithoutBraces).toUpper());
}

// The key is a prefix for the chosen source, "ndi:" or "cam:", followed by that source's name or
// device id. It is empty as long as the chosen source has none.
TEST(OverlayLayoutLibraryTest, PictureInPictureSourceRoundTripsAndNamesItsFeed)
{
    OverlayWidgetConfig widget = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::videoSource);
    EXPECT_EQ(widget.pipSource, PiPSource::ndi);
    EXPECT_FALSE(widget.pipSourceKey().has_value());
    widget.pipNDIName = "DESK (Wide)";
    EXPECT_EQ(widget.pipSourceKey(), QStringLiteral("ndi:DESK (Wide)"));
    // The NDI name stays set when the source changes, yet it must not serve as the camera's key.
    // It is also written to the JSON below, so switching back does not lose it.
    widget.pipSource = PiPSource::camera;
    EXPECT_FALSE(widget.pipSourceKey().has_value());  // no camera chosen
    widget.pipDeviceID = "v4l2:usb-0000:00:14.0-1";
    EXPECT_EQ(widget.pipSourceKey(), QStringLiteral("cam:v4l2:usb-0000:00:14.0-1"));

    const QJsonObject json = widget.toJson();
    EXPECT_EQ(json.value("pipSource").toString(), QStringLiteral("camera"));
    EXPECT_EQ(json.value("pipDeviceID").toString(), QStringLiteral("v4l2:usb-0000:00:14.0-1"));
    EXPECT_EQ(json.value("pipNDIName").toString(), QStringLiteral("DESK (Wide)"));
    const auto decoded = OverlayWidgetConfig::fromJson(json);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, widget);

    // Older layouts without the keys read as an NDI widget with no source.
    QJsonObject old = json;
    for (const char* key : {"pipSource", "pipDeviceID", "pipNDIName"})
        old.remove(QString::fromLatin1(key));
    const auto legacy = OverlayWidgetConfig::fromJson(old);
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->pipSource, PiPSource::ndi);
    EXPECT_TRUE(legacy->pipNDIName.isEmpty());
}

TEST(OverlayLayoutLibraryTest, WrongKindsFailTheDocument)
{
    // Each text breaks one rule: a version given as text, no selected id, a flag given as text, a
    // missing name, an unknown widget kind, a fractional count, and no JSON at all. One bad widget
    // deep inside is enough to fail the whole library instead of being left out.
    const char* const bad[] = {
        R"({"version": "15", "selectedPresetID": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10", "presets": []})",
        R"({"version": 15, "presets": []})",
        R"({"version": 15, "selectedPresetID": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10",
            "presets": [{"id": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10", "name": "", "widgets": [], "isDefault": "yes"}]})",
        // A preset needs all four keys.
        R"({"version": 15, "selectedPresetID": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10",
            "presets": [{"id": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10", "widgets": [], "isDefault": true}]})",
        R"({"version": 15, "selectedPresetID": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10",
            "presets": [{"id": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10", "name": "A", "isDefault": false,
                         "widgets": [{"id": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E11", "frame": {"x": 0, "y": 0, "width": 1, "height": 1}, "kind": "hologram"}]}]})",
        R"({"version": 15, "selectedPresetID": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10",
            "presets": [{"id": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10", "name": "A", "isDefault": false,
                         "widgets": [{"id": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E11", "frame": {"x": 0, "y": 0, "width": 1, "height": 1}, "kind": "ltc",
                                      "maxCues": 2.5}]}]})",
        "not json",
    };
    for (const char* text : bad)
        EXPECT_FALSE(OverlayLayoutLibrary::decode(QByteArray(text))) << text;
}

// A version or count past the range of its field fails the document: it is
// checked before it becomes an int, never stored as a wrapped number.
TEST(OverlayLayoutLibraryTest, NumbersPastTheirFieldsRangeFailTheDocument)
{
    // The version is pasted in as raw JSON text, so forms such as 3e9 reach the parser exactly as
    // written. An empty preset list decodes without error, which leaves the version as the one
    // possible cause of a failure.
    const auto library = [](const QString& version) {
        return QStringLiteral(R"({"version": %1, "selectedPresetID": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10", "presets": []})")
            .arg(version)
            .toUtf8();
    };
    // An empty read means that decoding has to fail. The int limits themselves still pass; 3e9 is
    // past int but within 64 bits, 1e19 is past signed 64 bits too, and 15.5 is in range but not
    // whole. Converting an out-of-range double to an integer is undefined in C++, so the check has
    // to come first.
    const struct {
        const char* version;
        std::optional<int> read;
    } cases[] = {
        {"15", 15},           {"2147483647", 2147483647}, {"-2147483648", std::numeric_limits<int>::min()},
        {"3e9", std::nullopt}, {"-3e9", std::nullopt},     {"1e19", std::nullopt},
        {"-1e19", std::nullopt}, {"1e300", std::nullopt},  {"15.5", std::nullopt},
    };
    for (const auto& c : cases) {
        const Expected<OverlayLayoutLibrary> decoded = OverlayLayoutLibrary::decode(library(QString::fromLatin1(c.version)));
        // Turns a failed decode into an empty optional, so one comparison serves both outcomes and
        // the version is read only from a success.
        EXPECT_EQ(decoded ? std::optional<int>(decoded->version) : std::nullopt, c.read) << c.version;
    }
    // A widget's whole-number setting past its range is the wrong kind too.
    for (const double count : {3e9, 1e19, -1e19}) {
        // The missing id is no reason to fail, since decoding supplies one; the count is what
        // fails the widget.
        const QJsonObject widget{{"kind", "ltc"},
                                 {"frame", QJsonObject{{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}},
                                 {"maxCues", count}};
        EXPECT_FALSE(OverlayWidgetConfig::fromJson(widget)) << count;
    }
}

TEST(OverlayLayoutLibraryTest, SelectionRepairAndMigration)
{
    // With no presets there is nothing to select, so the repair adds a default preset first and
    // then selects it.
    OverlayLayoutLibrary empty;
    empty.presets.clear();
    empty.ensureValidSelection();
    ASSERT_EQ(empty.presets.size(), 1);
    EXPECT_TRUE(empty.presets.first().isDefault);
    EXPECT_EQ(empty.selectedPresetID, empty.presets.first().id);

    OverlayLayoutLibrary two = OverlayLayoutLibrary::defaultLibrary();
    OverlayLayoutPreset other{QUuid::createUuid(), "B", {}, false};
    two.presets.append(other);
    // A fresh id matches no preset. selectedPreset() answers with the first one even before the
    // repair, and ensureValidSelection() then puts that preset's id into the selection.
    two.selectedPresetID = QUuid::createUuid();
    EXPECT_EQ(two.selectedPreset()->id, two.presets.first().id);
    two.ensureValidSelection();
    EXPECT_EQ(two.selectedPresetID, two.presets.first().id);

    OverlayLayoutLibrary old;
    old.version = 14;
    const QUuid keptId = QUuid::createUuid();
    // The default preset starts with no widgets, so finding the built-in ones afterwards shows
    // that the migration replaced them. Its id and the user's name for it stay, and so does a
    // selection that points at another preset.
    old.presets = {OverlayLayoutPreset{keptId, "Our default", {}, true}, other};
    old.selectedPresetID = other.id;
    old.migrateToVersion15();
    EXPECT_EQ(old.version, 15);
    EXPECT_EQ(old.presets.first().id, keptId);
    EXPECT_EQ(old.presets.first().name, "Our default");
    EXPECT_EQ(old.presets.first().widgets, OverlayLayoutPreset::builtInDefault().widgets);
    EXPECT_EQ(old.selectedPresetID, other.id);
}

// Marks are found by name and belong to PerfTiming, not to an object of this test, so another test
// in the same process that uses the same name would share the mark.
TEST(PerfTimingTest, CloseGivesTheLineOnlyForAnOpenMarkOverTheThreshold)
{
    EXPECT_FALSE(PerfTiming::close("never opened", 0));
    PerfTiming::open("mode\u2192playback");
    const auto line = PerfTiming::close("mode\u2192playback", 0);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->startsWith("mode\u2192playback, "));
    EXPECT_TRUE(line->endsWith(" ms"));
    // The first close used up the mark, so a second one without a new open gives no line.
    EXPECT_FALSE(PerfTiming::close("mode\u2192playback", 0));
    PerfTiming::open("slow");
    // The mark is open, but the time passed is far below the threshold, so no line is due.
    EXPECT_FALSE(PerfTiming::close("slow", 1e9));
    // The time is written with one decimal: 12.345 becomes 12.3.
    EXPECT_EQ(PerfTiming::line("mode\u2192live", 12.345), "mode\u2192live, 12.3 ms");
}

TEST(OverlayWidgetConfigTest, NewAndMissingValuesFollowTheKindTable)
{
    const auto kinds = allOverlayWidgetKinds();
    EXPECT_EQ(overlayWidgetKindDisplayName(kinds[2]), "Show Type / Number");
    EXPECT_EQ(overlayWidgetKindDisplayName(OverlayWidgetKind::videoSource), "Secondary Video Feed");
    // Two kinds share one symbol, so a symbol cannot be turned back into a kind.
    EXPECT_EQ(overlayWidgetKindSymbolName(OverlayWidgetKind::cueElapsed), "clock");
    EXPECT_EQ(overlayWidgetKindSymbolName(OverlayWidgetKind::wallClock), "clock");

    // A new widget takes its frame and font scale from its kind. Decoding does not: the same kind
    // stored without a font scale reads as 1.0 below, not 1.65.
    const OverlayWidgetConfig cueNumber = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::cueNumber);
    EXPECT_EQ(cueNumber.frame, (NormalizedRect{0.017, 0.919, 0.145, 0.055}));
    EXPECT_EQ(cueNumber.fontScale, 1.65);
    EXPECT_EQ(cueNumber.customText, "CUSTOM TEXT");  // every new widget carries it
    EXPECT_EQ(cueNumber.maxCues, 5);

    // Only "kind" and "frame": the missing values, a fresh id, font scale 1.
    const QJsonObject bare{{"kind", "cueNumber"}, {"frame", QJsonObject{{"x", 0.1}, {"y", 0.2}, {"width", 0.3}, {"height", 0.4}}}};
    const auto first = OverlayWidgetConfig::fromJson(bare);
    const auto second = OverlayWidgetConfig::fromJson(bare);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->id.isNull());
    // Each decode makes up its own id when none is stored, so two reads of the same text are not
    // equal as widgets.
    EXPECT_NE(first->id, second->id);
    EXPECT_EQ(first->fontScale, 1.0);
    EXPECT_EQ(first->customText, "CUSTOM TEXT");
    EXPECT_EQ(first->pipSource, PiPSource::ndi);
    EXPECT_EQ(first->pipCornerRadius, 0.1);
    EXPECT_TRUE(first->pipFill);
    EXPECT_TRUE(first->showTrackName);
    EXPECT_EQ(first->textJustification, TextJustification::leading);

    // The built-in Default's number line (six keys) takes the other four defaults.
    QJsonObject six = bare;
    six.insert("numberLine", QJsonObject{{"displayMode", "centered"}, {"marksPerSide", 3}, {"showCenter", true},
                                         {"spacing", 1}, {"step", 2}, {"units", "feet"}});
    const auto withLine = OverlayWidgetConfig::fromJson(six);
    ASSERT_TRUE(withLine);
    // These six values are themselves the defaults, so the result equals a default-constructed
    // number line: three marks per side in steps of 2.
    EXPECT_EQ(withLine->numberLine, NumberLineConfiguration{});

    // Encoding a new widget writes 30 keys, the five optional ones left out.
    const QJsonObject json = cueNumber.toJson();
    // Counts the keys, so a field added to the JSON has to be added to this number as well. An
    // optional value that is not set leaves its key out instead of writing null.
    EXPECT_EQ(json.size(), 30);
    for (const char* key : {"pngBookmarkData", "pngRelativePath", "pngFilename", "color", "fontFamily"})
        EXPECT_FALSE(json.contains(QLatin1String(key))) << key;
    // The enum calls it leading, but the text written is "left"; layouts already stored depend on
    // that word.
    EXPECT_EQ(json.value("textJustification").toString(), "left");
    EXPECT_EQ(json.value("numberLine").toObject().size(), 10);

    // Required keys and raw texts that name no case fail the widget.
    const struct {
        const char* name;
        QJsonObject object;
    } bad[] = {
        {"no frame", QJsonObject{{"kind", "ltc"}}},
        {"no kind", QJsonObject{{"frame", bare.value("frame")}}},
        {"frame without height", QJsonObject{{"kind", "ltc"}, {"frame", QJsonObject{{"x", 0}, {"y", 0}, {"width", 1}}}}},
        {"justification", [&] { QJsonObject o = bare; o.insert("textJustification", "justified"); return o; }()},
        {"pip source", [&] { QJsonObject o = bare; o.insert("pipSource", "syphon"); return o; }()},
        {"units", [&] { QJsonObject o = bare; o.insert("numberLine", QJsonObject{{"units", "yards"}}); return o; }()},
        {"wrong type", [&] { QJsonObject o = bare; o.insert("pipFill", "yes"); return o; }()},
    };
    for (const auto& c : bad)
        EXPECT_FALSE(OverlayWidgetConfig::fromJson(c.object)) << c.name;
    // A null value counts as missing; the older "trailing" still reads.
    QJsonObject older = bare;
    // Null reads as missing here, whereas a text in place of a flag, as in the last case above,
    // fails the widget.
    older.insert("color", QJsonValue::Null);
    older.insert("textJustification", "trailing");
    const auto olderWidget = OverlayWidgetConfig::fromJson(older);
    ASSERT_TRUE(olderWidget);
    EXPECT_FALSE(olderWidget->color);
    EXPECT_EQ(olderWidget->textJustification, TextJustification::trailing);
}

TEST(NumberLineConfigurationTest, LabelsAndSlots)
{
    using NL = NumberLineConfiguration;
    // Gives a default configuration with the caller's change applied, so each case below states
    // only what differs from the default.
    const auto make = [](auto change) {
        NL c;
        change(c);
        return c;
    };
    // By default the labels count outwards from the centre: 3 × 2 = 6 down to 2, the centre 0,
    // then 2 up to 6. A sequential line has the same 2 × 3 + 1 = 7 marks but numbers them from 1,
    // and its step of 9 has no effect. With stage sides each label gets the letter of its side,
    // and the centre shows its own label in place of 0.
    const struct {
        const char* name;
        NL config;
        QList<QString> labels;
    } cases[] = {
        {"centred numbers", NL{}, {"6", "4", "2", "0", "2", "4", "6"}},
        {"centre hidden", make([](NL& c) { c.showCenter = false; }), {"6", "4", "2", "2", "4", "6"}},
        {"marks 0 as 1", make([](NL& c) { c.marksPerSide = 0; }), {"2", "0", "2"}},
        {"sequential", make([](NL& c) { c.displayMode = NL::DisplayMode::sequential; c.step = 9; }),
         {"1", "2", "3", "4", "5", "6", "7"}},
        {"stage right on left", make([](NL& c) { c.labelStyle = NL::LabelStyle::stageSides; }),
         {"6R", "4R", "2R", "CL", "2L", "4L", "6L"}},
        {"stage left on left", make([](NL& c) {
             c.labelStyle = NL::LabelStyle::stageSides;
             c.stageRightOnLeft = false;
             c.centreLabel = "C";
         }),
         {"6L", "4L", "2L", "C", "2R", "4R", "6R"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.config.labels(), c.labels) << c.name;

    NL plain;
    // Slots are fixed for stage-side labels or when the background is off; a default line with
    // numbers on a background has neither.
    EXPECT_FALSE(plain.usesFixedLabelSlots());
    // s = 20: padding 2 × max(8.4, 7) = 16.8, width 36.8.
    EXPECT_DOUBLE_EQ(plain.labelSlotWidth(plain.labels(), 20), 36.8);
    NL sides = make([](NL& c) { c.labelStyle = NL::LabelStyle::stageSides; });
    EXPECT_TRUE(sides.usesFixedLabelSlots());
    // Three characters: 16.8 + 0.62 × 20 × 3 = 54.0.
    EXPECT_DOUBLE_EQ(sides.labelSlotWidth({"10R", "CL"}, 20), 16.8 + 0.62 * 20 * 3);
    // With no labels the text part counts as one character, 16.8 + 0.62 × 20 = 29.2. That is below
    // the base of 16.8 + 20 = 36.8, so the base stands.
    EXPECT_DOUBLE_EQ(sides.labelSlotWidth({}, 20), 36.8);  // one character is less than the base
    EXPECT_TRUE(make([](NL& c) { c.showBackground = false; }).usesFixedLabelSlots());
}

// The content rectangle fits the feed's aspect, width over height, into the frame; the crop
// rectangle then takes shares off that result's sides. The calls depend on the fields set before
// them, so their order matters.
TEST(OverlayWidgetConfigTest, PictureInPictureRectangles)
{
    OverlayWidgetConfig w = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::videoSource);
    const QRectF square(100, 100, 160, 160);
    EXPECT_EQ(w.pipContentRect(16.0 / 9.0, square), square);  // fills
    w.pipFill = false;
    // At full width the height is 160 × 9 / 16 = 90; the 70 left over is split, which puts the top
    // at 100 + 35.
    EXPECT_EQ(w.pipContentRect(16.0 / 9.0, square), QRectF(100, 135, 160, 90));
    EXPECT_EQ(w.pipContentRect(std::nullopt, square), square);  // no frame at hand
    // Taller than the frame's shape, so the height is kept: the width is 160 × 0.5 = 80, centred
    // from x 140.
    EXPECT_EQ(w.pipContentRect(0.5, square), QRectF(140, 100, 80, 160));

    // With no aspect given the crop works on the whole square: 0.45 × 160 = 72 comes off the left,
    // leaving x 172 and width 88.
    w.pipCropLeft = 0.9;  // counts as 0.45
    EXPECT_EQ(w.pipCropRect(std::nullopt, square), QRectF(172, 100, 88, 160));
    w.pipCropRight = 0.45;
    // A negative crop counts as 0, so the top edge stays at 100 and the picture does not grow past
    // its frame.
    w.pipCropTop = -1;
    const QRectF kept = w.pipCropRect(std::nullopt, square);
    // The limit of 0.45 per side means two opposite crops cannot use up the whole width: 160 × (1
    // − 0.9) = 16 remains. These shares are not exact in binary, hence the comparison with a
    // tolerance.
    EXPECT_DOUBLE_EQ(kept.width(), 16);  // a tenth kept
    EXPECT_DOUBLE_EQ(kept.top(), 100);
}

}  // namespace OverlayLayoutLibraryTest_cpp
