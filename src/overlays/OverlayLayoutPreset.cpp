/*
 * Supplies the built-in default layout and converts presets to and from JSON. The default takes
 * the same route as a stored preset: the text below goes through decodedOr and fromJson, and a
 * failure at either step leads to a layout assembled in code. builtInDefault keeps the outcome for
 * the life of the process and hands out copies. A change to the keys that fromJson requires, here
 * or in OverlayWidgetConfig, therefore has to be made in the built-in text too, or the default
 * silently becomes the coded layout.
 */
#include "overlays/OverlayLayoutPreset.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvallet {

namespace {

// The failures found in this file share code 1 and differ in their message alone. A failure inside
// a widget carries the error of OverlayWidgetConfig::fromJson instead.
Error presetError(const QString& message)
{
    return makeError(QStringLiteral("OverlayLayoutPreset"), 1, message);
}

// The built-in Default as the program holds it: the preset file form, keys
// sorted. Fixed ids keep the layout's widgets identical between launches, so
// an unchanged stored default compares equal to it. No two widgets' frames
// meet: the show's type and number sit a hundredth of the picture below its
// name, the cue label as far right of the cue number (each widget draws
// within its frame only).
const char* const builtInJson = R"JSON({
  "id" : "4C0D065E-6760-42B0-A8A2-048F78667A58",
  "isDefault" : true,
  "name" : "Default",
  "widgets" : [
    {
      "customText" : "CUSTOM TEXT",
      "fontScale" : 1.12,
      "frame" : {
        "height" : 0.064,
        "width" : 0.25,
        "x" : 0.015093614327062228,
        "y" : 0.017869191188293936
      },
      "id" : "165D7896-B9BB-4C6A-A6C6-AB12DA16D3DC",
      "isVisible" : true,
      "kind" : "showName",
      "maxCues" : 5,
      "numberLine" : {
        "displayMode" : "centered",
        "marksPerSide" : 3,
        "showCenter" : true,
        "spacing" : 1,
        "step" : 2,
        "units" : "feet"
      },
      "oscId" : "",
      "pngOpacity" : 1,
      "textJustification" : "left",
      "wallClockFormat" : "dd/MM/yyyy - HH:mm:ss"
    },
    {
      "customText" : "CUSTOM TEXT",
      "fontScale" : 0.85,
      "frame" : {
        "height" : 0.046,
        "width" : 0.22,
        "x" : 0.01518772612156295,
        "y" : 0.092
      },
      "id" : "C6EB2179-B908-4994-AA64-B4F4F0169F40",
      "isVisible" : true,
      "kind" : "showNumber",
      "maxCues" : 5,
      "numberLine" : {
        "displayMode" : "centered",
        "marksPerSide" : 3,
        "showCenter" : true,
        "spacing" : 1,
        "step" : 2,
        "units" : "feet"
      },
      "oscId" : "",
      "pngOpacity" : 1,
      "textJustification" : "left",
      "wallClockFormat" : "dd/MM/yyyy - HH:mm:ss"
    },
    {
      "customText" : "CUSTOM TEXT",
      "fontScale" : 1,
      "frame" : {
        "height" : 0.052,
        "width" : 0.21,
        "x" : 0.778,
        "y" : 0.015
      },
      "id" : "1FD7A1B1-695F-48D4-B887-9EBB273E5423",
      "isVisible" : true,
      "kind" : "ltc",
      "maxCues" : 5,
      "numberLine" : {
        "displayMode" : "centered",
        "marksPerSide" : 3,
        "showCenter" : true,
        "spacing" : 1,
        "step" : 2,
        "units" : "feet"
      },
      "oscId" : "",
      "pngOpacity" : 1,
      "textJustification" : "left",
      "wallClockFormat" : "dd/MM/yyyy - HH:mm:ss"
    },
    {
      "customText" : "CUSTOM TEXT",
      "fontScale" : 1.65,
      "frame" : {
        "height" : 0.055,
        "width" : 0.145,
        "x" : 0.017,
        "y" : 0.919
      },
      "id" : "DF7971F4-AA4E-40FF-A6F9-376A65364FCD",
      "isVisible" : true,
      "kind" : "cueNumber",
      "maxCues" : 5,
      "numberLine" : {
        "displayMode" : "centered",
        "marksPerSide" : 3,
        "showCenter" : true,
        "spacing" : 1,
        "step" : 2,
        "units" : "feet"
      },
      "oscId" : "",
      "pngOpacity" : 1,
      "textJustification" : "left",
      "wallClockFormat" : "dd/MM/yyyy - HH:mm:ss"
    },
    {
      "customText" : "CUSTOM TEXT",
      "fontScale" : 1.2,
      "frame" : {
        "height" : 0.053,
        "width" : 0.526,
        "x" : 0.172,
        "y" : 0.917
      },
      "id" : "D04003FB-039C-48E3-92AB-F504041E00E8",
      "isVisible" : true,
      "kind" : "cueLabel",
      "maxCues" : 5,
      "numberLine" : {
        "displayMode" : "centered",
        "marksPerSide" : 3,
        "showCenter" : true,
        "spacing" : 1,
        "step" : 2,
        "units" : "feet"
      },
      "oscId" : "",
      "pngOpacity" : 1,
      "textJustification" : "left",
      "wallClockFormat" : "dd/MM/yyyy - HH:mm:ss"
    },
    {
      "customText" : "CUSTOM TEXT",
      "fontScale" : 1.35,
      "frame" : {
        "height" : 0.04,
        "width" : 0.068,
        "x" : 0.018,
        "y" : 0.867
      },
      "id" : "7BC2FCD5-DA7F-4E4A-B3CB-06A5B28493AE",
      "isVisible" : true,
      "kind" : "cueElapsed",
      "maxCues" : 5,
      "numberLine" : {
        "displayMode" : "centered",
        "marksPerSide" : 3,
        "showCenter" : true,
        "spacing" : 1,
        "step" : 2,
        "units" : "feet"
      },
      "oscId" : "",
      "pngOpacity" : 1,
      "textJustification" : "left",
      "wallClockFormat" : "dd/MM/yyyy - HH:mm:ss"
    },
    {
      "customText" : "CUSTOM TEXT",
      "fontScale" : 1.05,
      "frame" : {
        "height" : 0.054,
        "width" : 0.255,
        "x" : 0.743,
        "y" : 0.916
      },
      "id" : "41EB9CD1-A921-4426-8E0C-121215644EF8",
      "isVisible" : true,
      "kind" : "wallClock",
      "maxCues" : 5,
      "numberLine" : {
        "displayMode" : "centered",
        "marksPerSide" : 3,
        "showCenter" : true,
        "spacing" : 1,
        "step" : 2,
        "units" : "feet"
      },
      "oscId" : "",
      "pngOpacity" : 1,
      "textJustification" : "left",
      "wallClockFormat" : "dd/MM/yyyy - HH:mm:ss"
    },
    {
      "customText" : "CUSTOM TEXT",
      "fontScale" : 1,
      "frame" : {
        "height" : 0.328643070948353,
        "width" : 0.25774367937730813,
        "x" : 0.02045087561545595,
        "y" : 0.5238814506789182
      },
      "id" : "7EAE3966-AC16-4E57-A27A-7FB159D7365D",
      "isVisible" : true,
      "kind" : "qlabRunningCues",
      "maxCues" : 5,
      "numberLine" : {
        "displayMode" : "centered",
        "marksPerSide" : 3,
        "showCenter" : true,
        "spacing" : 1,
        "step" : 2,
        "units" : "feet"
      },
      "oscId" : "",
      "pngOpacity" : 1,
      "textJustification" : "left",
      "wallClockFormat" : "dd/MM/yyyy - HH:mm:ss"
    },
    {
      "customText" : "CUSTOM TEXT",
      "fontScale" : 1,
      "frame" : {
        "height" : 0.0973084544131877,
        "width" : 0.1312760817389772,
        "x" : 0.43643835926193913,
        "y" : 0.007115291847563918
      },
      "id" : "E5B0E419-8BC1-4BD2-A8A9-6E2BEC320795",
      "isVisible" : true,
      "kind" : "showState",
      "maxCues" : 5,
      "numberLine" : {
        "displayMode" : "centered",
        "marksPerSide" : 3,
        "showCenter" : true,
        "spacing" : 1,
        "step" : 2,
        "units" : "feet"
      },
      "oscId" : "",
      "pngOpacity" : 1,
      "textJustification" : "left",
      "wallClockFormat" : "dd/MM/yyyy - HH:mm:ss"
    }
  ]
}
)JSON";

// One row of the coded layout's table. The id stays plain text here and is parsed when the layout
// is built, which lets the table consist of constants.
struct CodedWidget {
    const char* id;
    OverlayWidgetKind kind;
};

}  // namespace

QByteArray OverlayLayoutPreset::builtInDefaultJson()
{
    // Copies the text up to its terminating zero, so the caller owns the bytes and each call makes
    // a new copy.
    return QByteArray(builtInJson);
}

// Builds the layout from a table and defaultWidget, without reading JSON, so it cannot fall back
// into decodedOr. It leaves out the qlabRunningCues and showState widgets of the stored text; with
// that and its different preset id, it never compares equal to the stored layout.
OverlayLayoutPreset OverlayLayoutPreset::builtInDefaultConstructed()
{
    // The layout used only should the stored text ever fail to decode: new
    // widgets of seven kinds under the stored widgets' ids, and a preset id of
    // its own.
    static const CodedWidget widgets[] = {
        {"165D7896-B9BB-4C6A-A6C6-AB12DA16D3DC", OverlayWidgetKind::showName},
        {"C6EB2179-B908-4994-AA64-B4F4F0169F40", OverlayWidgetKind::showNumber},
        {"1FD7A1B1-695F-48D4-B887-9EBB273E5423", OverlayWidgetKind::ltc},
        {"DF7971F4-AA4E-40FF-A6F9-376A65364FCD", OverlayWidgetKind::cueNumber},
        {"D04003FB-039C-48E3-92AB-F504041E00E8", OverlayWidgetKind::cueLabel},
        {"7BC2FCD5-DA7F-4E4A-B3CB-06A5B28493AE", OverlayWidgetKind::cueElapsed},
        {"41EB9CD1-A921-4426-8E0C-121215644EF8", OverlayWidgetKind::wallClock},
    };
    OverlayLayoutPreset preset;
    // A literal rather than a newly generated id, so a selection saved while this layout was in
    // use still finds it after a restart.
    preset.id = QUuid::fromString(QStringLiteral("291BABB8-CCC9-4F72-A98B-BD0CFEFFE690"));
    preset.name = QStringLiteral("Default");
    preset.isDefault = true;
    // The table's order becomes the preset's stored order. Drawing order comes from
    // overlayWidgetLayerOrder, so moving a row changes the JSON and comparisons, but not which
    // kind is drawn on top.
    for (const CodedWidget& w : widgets) {
        OverlayWidgetConfig widget = OverlayWidgetConfig::defaultWidget(w.kind);
        // Replaces the id from defaultWidget with the table's, so two builds give widgets with the
        // same ids. For the cue label the frame is replaced as well, with x, y, width and height
        // from the stored text: there the cue number ends at 0.017 + 0.145 = 0.162 and the label
        // begins at 0.172.
        widget.id = QUuid::fromString(QLatin1String(w.id));
        // A new cue label starts inside a new cue number's frame; here it
        // starts right of it, as in the stored layout.
        if (w.kind == OverlayWidgetKind::cueLabel)
            widget.frame = NormalizedRect{0.172, 0.917, 0.526, 0.053};
        preset.widgets.append(widget);
    }
    return preset;
}

// Hands out the default by value. The held preset is const and is initialised once even when
// several threads ask at the same time; a caller may change its copy freely, as migrateToVersion15
// does with the id and name.
OverlayLayoutPreset OverlayLayoutPreset::builtInDefault()
{
    // Decoded once: the overlay asks for it on every repaint.
    static const OverlayLayoutPreset preset = decodedOr(builtInDefaultJson());
    return preset;
}

// Tries the text first and drops the reason when it fails: the caller gets a usable preset either
// way and cannot tell from the call which one it is. Text that is not JSON fails at the parse, and
// JSON with a missing or mistyped key fails in fromJson.
OverlayLayoutPreset OverlayLayoutPreset::decodedOr(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error == QJsonParseError::NoError) {
        // For a document that is not an object, object() returns an empty one. The text [] thus
        // parses without error, then fails in fromJson for want of "id" and ends at the coded
        // layout.
        auto decoded = fromJson(document.object());
        if (decoded)
            return *decoded;
    }
    return builtInDefaultConstructed();
}

// Writes the four keys that fromJson requires. QJsonObject keeps its keys sorted, so the order of
// the entries here does not show in the output, while the widget array keeps the order of the
// list.
QJsonObject OverlayLayoutPreset::toJson() const
{
    QJsonArray widgetArray;
    for (const OverlayWidgetConfig& widget : widgets)
        widgetArray.append(widget.toJson());
    // The id is written in upper case without braces, the form the built-in text uses. fromString
    // ignores case, so reading does not depend on it.
    return QJsonObject{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("widgets"), widgetArray},
                       {QStringLiteral("isDefault"), isDefault}};
}

// Reads a preset strictly: none of the four keys has a default, and the first one that fails
// decides the error. Keys other than these are ignored. Nothing partly read gets out, because the
// preset is local until the last line.
Expected<OverlayLayoutPreset> OverlayLayoutPreset::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return presetError(QStringLiteral("preset is not an object"));
    const QJsonObject object = value.toObject();
    OverlayLayoutPreset preset;
    const QJsonValue id = object.value(QStringLiteral("id"));
    // fromString reports malformed text by returning a null id. The test therefore refuses bad
    // text and a well-formed null id alike.
    if (!id.isString() || QUuid::fromString(id.toString()).isNull())
        return presetError(QStringLiteral("\"id\" missing or not a UUID"));
    preset.id = QUuid::fromString(id.toString());

    const QJsonValue name = object.value(QStringLiteral("name"));
    // The type is tested because toString() would turn a missing name into an empty one. An empty
    // string that is really in the file passes.
    if (!name.isString())
        return presetError(QStringLiteral("\"name\" missing or not text"));
    preset.name = name.toString();

    const QJsonValue isDefault = object.value(QStringLiteral("isDefault"));
    // toBool() gives false for anything that is not a Boolean, so without this test a default
    // preset stored with 1 instead of true would load as an ordinary one.
    if (!isDefault.isBool())
        return presetError(QStringLiteral("\"isDefault\" missing or not a Boolean"));
    preset.isDefault = isDefault.toBool();

    const QJsonValue widgets = object.value(QStringLiteral("widgets"));
    // toArray() on another type gives an empty array; without this test a damaged preset would
    // load as one with no widgets. A list that is really empty is accepted.
    if (!widgets.isArray())
        return presetError(QStringLiteral("\"widgets\" missing or not a list"));
    for (const QJsonValue& w : widgets.toArray()) {
        auto widget = OverlayWidgetConfig::fromJson(w);
        // A single widget that does not decode rejects the preset, and through
        // OverlayLayoutLibrary::fromJson the library that contains it.
        if (!widget)
            return widget.error();
        // The decoded widget belongs to this pass of the loop alone, so it can be moved into the
        // list, which keeps the order of the file.
        preset.widgets.append(std::move(*widget));
    }
    return preset;
}

}  // namespace corvallet
