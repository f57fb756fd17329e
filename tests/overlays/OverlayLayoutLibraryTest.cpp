#include "overlays/OverlayLayoutLibrary.h"
#include "overlays/PerfTiming.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace corvallet;

TEST(OverlayWidgetKindTest, TwentyThreeKindsInOrderWithCaseNames)
{
    const auto kinds = allOverlayWidgetKinds();
    ASSERT_EQ(kinds.size(), 23);
    EXPECT_EQ(overlayWidgetKindName(kinds.first()), "showName");
    EXPECT_EQ(overlayWidgetKindName(kinds.at(12)), "secondaryCueLine");
    EXPECT_EQ(overlayWidgetKindName(kinds.last()), "positionData");
    for (OverlayWidgetKind kind : kinds)
        EXPECT_EQ(overlayWidgetKindFromName(overlayWidgetKindName(kind)), kind);
    EXPECT_FALSE(overlayWidgetKindFromName("ShowName"));
}

TEST(OverlayLayoutPresetTest, BuiltInDefaultDecodesFromItsTextAndMatchesTheCodeConstruction)
{
    const OverlayLayoutPreset preset = OverlayLayoutPreset::builtInDefault();
    EXPECT_TRUE(preset.isDefault);
    EXPECT_FALSE(preset.widgets.isEmpty());
    EXPECT_EQ(preset, OverlayLayoutPreset::builtInDefaultConstructed());
    // Two calls give the same layout, so a stored default compares equal.
    EXPECT_EQ(preset, OverlayLayoutPreset::builtInDefault());
}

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
    widget.numberLine.fields = QJsonObject{{"start", 1}, {"end", 20}};
    widget.isVisible = false;
    widget.maxCues = 5;
    widget.positionUnitsFeet = true;
    custom.widgets = {widget};
    library.presets.append(custom);
    library.selectedPresetID = custom.id;

    const auto decoded = OverlayLayoutLibrary::decode(library.encode());
    ASSERT_TRUE(decoded) << decoded.error().message.toStdString();
    EXPECT_EQ(*decoded, library);

    const QJsonObject json = QJsonDocument::fromJson(library.encode()).object();
    EXPECT_EQ(json.value("version").toInt(), 15);
    EXPECT_EQ(json.value("selectedPresetID").toString(), custom.id.toString(QUuid::WithoutBraces).toUpper());
}

TEST(OverlayLayoutLibraryTest, PictureInPictureSourceRoundTripsAndNamesItsFeed)
{
    OverlayWidgetConfig widget = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::videoSource);
    EXPECT_EQ(widget.pipSource, PiPSource::ndi);
    EXPECT_FALSE(widget.pipSourceKey().has_value());
    widget.pipNDIName = "DESK (Wide)";
    EXPECT_EQ(widget.pipSourceKey(), QStringLiteral("ndi:DESK (Wide)"));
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
    const char* const bad[] = {
        R"({"version": "15", "selectedPresetID": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10", "presets": []})",
        R"({"version": 15, "presets": []})",
        R"({"version": 15, "selectedPresetID": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10",
            "presets": [{"id": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10", "isDefault": "yes"}]})",
        R"({"version": 15, "selectedPresetID": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10",
            "presets": [{"id": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10",
                         "widgets": [{"id": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E11", "kind": "hologram"}]}]})",
        R"({"version": 15, "selectedPresetID": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10",
            "presets": [{"id": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10",
                         "widgets": [{"id": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E11", "kind": "ltc",
                                      "maxCues": 2.5}]}]})",
        "not json",
    };
    for (const char* text : bad)
        EXPECT_FALSE(OverlayLayoutLibrary::decode(QByteArray(text))) << text;
}

TEST(OverlayLayoutLibraryTest, SelectionRepairAndMigration)
{
    OverlayLayoutLibrary empty;
    empty.presets.clear();
    empty.ensureValidSelection();
    ASSERT_EQ(empty.presets.size(), 1);
    EXPECT_TRUE(empty.presets.first().isDefault);
    EXPECT_EQ(empty.selectedPresetID, empty.presets.first().id);

    OverlayLayoutLibrary two = OverlayLayoutLibrary::defaultLibrary();
    OverlayLayoutPreset other{QUuid::createUuid(), "B", {}, false};
    two.presets.append(other);
    two.selectedPresetID = QUuid::createUuid();
    EXPECT_EQ(two.selectedPreset()->id, two.presets.first().id);
    two.ensureValidSelection();
    EXPECT_EQ(two.selectedPresetID, two.presets.first().id);

    OverlayLayoutLibrary old;
    old.version = 14;
    const QUuid keptId = QUuid::createUuid();
    old.presets = {OverlayLayoutPreset{keptId, "Our default", {}, true}, other};
    old.selectedPresetID = other.id;
    old.migrateToVersion15();
    EXPECT_EQ(old.version, 15);
    EXPECT_EQ(old.presets.first().id, keptId);
    EXPECT_EQ(old.presets.first().name, "Our default");
    EXPECT_EQ(old.presets.first().widgets, OverlayLayoutPreset::builtInDefault().widgets);
    EXPECT_EQ(old.selectedPresetID, other.id);
}

TEST(PerfTimingTest, CloseGivesTheLineOnlyForAnOpenMarkOverTheThreshold)
{
    EXPECT_FALSE(PerfTiming::close("never opened", 0));
    PerfTiming::open("mode\u2192playback");
    const auto line = PerfTiming::close("mode\u2192playback", 0);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->startsWith("mode\u2192playback, "));
    EXPECT_TRUE(line->endsWith(" ms"));
    EXPECT_FALSE(PerfTiming::close("mode\u2192playback", 0));
    PerfTiming::open("slow");
    EXPECT_FALSE(PerfTiming::close("slow", 1e9));
    EXPECT_EQ(PerfTiming::line("mode\u2192live", 12.345), "mode\u2192live, 12.3 ms");
}
