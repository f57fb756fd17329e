#pragma once

#include "overlays/OverlayWidgetConfig.h"

namespace corvallet {

// A named overlay layout. The built-in default layout (isDefault) is
// read-only to every editing operation.
struct OverlayLayoutPreset {
    QUuid id;
    QString name;
    QList<OverlayWidgetConfig> widgets;  // drawn in list order
    bool isDefault = false;

    bool operator==(const OverlayLayoutPreset&) const = default;

    // The built-in default layout, decoded from the layout text built into the
    // program; built in code should that text ever fail to decode.
    static OverlayLayoutPreset builtInDefault();
    // The in-code construction of the same layout.
    static OverlayLayoutPreset builtInDefaultConstructed();
    static QByteArray builtInDefaultJson();

    QJsonObject toJson() const;
    static Expected<OverlayLayoutPreset> fromJson(const QJsonValue& value);
};

}  // namespace corvallet
