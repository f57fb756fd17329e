#pragma once

#include "overlays/OverlayWidgetConfig.h"

namespace corvallet {

// A named overlay layout. The built-in default layout (isDefault) is
// read-only to every editing operation.
struct OverlayLayoutPreset {
    QUuid id;
    QString name;
    QList<OverlayWidgetConfig> widgets;  // stored order; the renderer decides the drawing order
    bool isDefault = false;

    bool operator==(const OverlayLayoutPreset&) const = default;

    // The built-in default layout, decoded from the layout text built into the
    // program; built in code should that text ever fail to decode.
    static OverlayLayoutPreset builtInDefault();
    // The layout built in code, used when the stored text does not decode.
    static OverlayLayoutPreset builtInDefaultConstructed();
    static QByteArray builtInDefaultJson();
    // The preset decoded from that text, or the coded layout when it does not decode.
    static OverlayLayoutPreset decodedOr(const QByteArray& json);

    QJsonObject toJson() const;
    static Expected<OverlayLayoutPreset> fromJson(const QJsonValue& value);
};

}  // namespace corvallet
