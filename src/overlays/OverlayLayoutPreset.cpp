#include "overlays/OverlayLayoutPreset.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvallet {

namespace {

Error presetError(const QString& message)
{
    return makeError(QStringLiteral("OverlayLayoutPreset"), 1, message);
}

// Fixed ids keep the built-in layout's widgets identical between launches, so
// an unchanged default layout compares equal to the stored one.
const char* const builtInJson = R"({
  "id": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10",
  "name": "Default",
  "isDefault": true,
  "widgets": [
    {"id": "1B0E6F52-8C1D-4A37-A0E2-5D3C9F7B1A01", "kind": "showName",
     "frame": {"x": 0.02, "y": 0.02, "width": 0.30, "height": 0.05}},
    {"id": "1B0E6F52-8C1D-4A37-A0E2-5D3C9F7B1A02", "kind": "ltc",
     "frame": {"x": 0.70, "y": 0.02, "width": 0.28, "height": 0.07}, "textJustification": "trailing"},
    {"id": "1B0E6F52-8C1D-4A37-A0E2-5D3C9F7B1A03", "kind": "recordingStatus",
     "frame": {"x": 0.84, "y": 0.10, "width": 0.14, "height": 0.035}, "textJustification": "trailing"},
    {"id": "1B0E6F52-8C1D-4A37-A0E2-5D3C9F7B1A04", "kind": "cueNumber",
     "frame": {"x": 0.02, "y": 0.84, "width": 0.14, "height": 0.06}},
    {"id": "1B0E6F52-8C1D-4A37-A0E2-5D3C9F7B1A05", "kind": "cueLabel",
     "frame": {"x": 0.17, "y": 0.84, "width": 0.40, "height": 0.06}},
    {"id": "1B0E6F52-8C1D-4A37-A0E2-5D3C9F7B1A06", "kind": "wallClock",
     "frame": {"x": 0.70, "y": 0.15, "width": 0.28, "height": 0.045}, "textJustification": "trailing"}
  ]
})";

struct BuiltInWidget {
    const char* id;
    OverlayWidgetKind kind;
    NormalizedRect frame;
    TextJustification justification;
};

}  // namespace

QByteArray OverlayLayoutPreset::builtInDefaultJson()
{
    return QByteArray(builtInJson);
}

OverlayLayoutPreset OverlayLayoutPreset::builtInDefaultConstructed()
{
    static const BuiltInWidget widgets[] = {
        {"1B0E6F52-8C1D-4A37-A0E2-5D3C9F7B1A01", OverlayWidgetKind::showName, {0.02, 0.02, 0.30, 0.05}, TextJustification::leading},
        {"1B0E6F52-8C1D-4A37-A0E2-5D3C9F7B1A02", OverlayWidgetKind::ltc, {0.70, 0.02, 0.28, 0.07}, TextJustification::trailing},
        {"1B0E6F52-8C1D-4A37-A0E2-5D3C9F7B1A03", OverlayWidgetKind::recordingStatus, {0.84, 0.10, 0.14, 0.035}, TextJustification::trailing},
        {"1B0E6F52-8C1D-4A37-A0E2-5D3C9F7B1A04", OverlayWidgetKind::cueNumber, {0.02, 0.84, 0.14, 0.06}, TextJustification::leading},
        {"1B0E6F52-8C1D-4A37-A0E2-5D3C9F7B1A05", OverlayWidgetKind::cueLabel, {0.17, 0.84, 0.40, 0.06}, TextJustification::leading},
        {"1B0E6F52-8C1D-4A37-A0E2-5D3C9F7B1A06", OverlayWidgetKind::wallClock, {0.70, 0.15, 0.28, 0.045}, TextJustification::trailing},
    };
    OverlayLayoutPreset preset;
    preset.id = QUuid::fromString(QStringLiteral("6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10"));
    preset.name = QStringLiteral("Default");
    preset.isDefault = true;
    for (const BuiltInWidget& w : widgets) {
        OverlayWidgetConfig widget;
        widget.id = QUuid::fromString(QLatin1String(w.id));
        widget.kind = w.kind;
        widget.frame = w.frame;
        widget.textJustification = w.justification;
        preset.widgets.append(widget);
    }
    return preset;
}

OverlayLayoutPreset OverlayLayoutPreset::builtInDefault()
{
    const QJsonDocument document = QJsonDocument::fromJson(builtInDefaultJson());
    auto decoded = fromJson(document.object());
    if (decoded && decoded->isDefault)
        return *decoded;
    return builtInDefaultConstructed();
}

QJsonObject OverlayLayoutPreset::toJson() const
{
    QJsonArray widgetArray;
    for (const OverlayWidgetConfig& widget : widgets)
        widgetArray.append(widget.toJson());
    return QJsonObject{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("widgets"), widgetArray},
                       {QStringLiteral("isDefault"), isDefault}};
}

Expected<OverlayLayoutPreset> OverlayLayoutPreset::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return presetError(QStringLiteral("preset is not an object"));
    const QJsonObject object = value.toObject();
    OverlayLayoutPreset preset;
    const QJsonValue id = object.value(QStringLiteral("id"));
    if (!id.isString() || QUuid::fromString(id.toString()).isNull())
        return presetError(QStringLiteral("\"id\" missing or not a UUID"));
    preset.id = QUuid::fromString(id.toString());

    const QJsonValue name = object.value(QStringLiteral("name"));
    if (name.isString())
        preset.name = name.toString();
    else if (!name.isUndefined() && !name.isNull())
        return presetError(QStringLiteral("\"name\" is not text"));

    const QJsonValue isDefault = object.value(QStringLiteral("isDefault"));
    if (isDefault.isBool())
        preset.isDefault = isDefault.toBool();
    else if (!isDefault.isUndefined() && !isDefault.isNull())
        return presetError(QStringLiteral("\"isDefault\" is not a Boolean"));

    const QJsonValue widgets = object.value(QStringLiteral("widgets"));
    if (widgets.isArray()) {
        for (const QJsonValue& w : widgets.toArray()) {
            auto widget = OverlayWidgetConfig::fromJson(w);
            if (!widget)
                return widget.error();
            preset.widgets.append(std::move(*widget));
        }
    } else if (!widgets.isUndefined() && !widgets.isNull()) {
        return presetError(QStringLiteral("\"widgets\" is not a list"));
    }
    return preset;
}

}  // namespace corvallet
