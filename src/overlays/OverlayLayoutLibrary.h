#pragma once

#include "overlays/OverlayLayoutPreset.h"

namespace corvallet {

// All of the user's overlay layouts with the one in use.
struct OverlayLayoutLibrary {
    static constexpr int currentVersion = 15;

    int version = currentVersion;
    QUuid selectedPresetID;
    QList<OverlayLayoutPreset> presets;  // in the user's order

    bool operator==(const OverlayLayoutLibrary&) const = default;

    // Version 15 with the built-in default layout as its only, selected preset.
    static OverlayLayoutLibrary defaultLibrary();

    // The preset with the selected id, else the first, else none.
    std::optional<OverlayLayoutPreset> selectedPreset() const;
    // Index of the preset selectedPreset() returns; -1 with no presets.
    int selectedPresetIndex() const;

    // No presets: the built-in default becomes the only one, selected; a
    // selection that names no preset moves to the first preset.
    void ensureValidSelection();
    // Version 15: the first default preset is replaced by a fresh built-in
    // layout keeping its id (and its name when not empty); then the selection
    // is made valid.
    void migrateToVersion15();

    QJsonObject toJson() const;
    QByteArray encode() const;
    static Expected<OverlayLayoutLibrary> fromJson(const QJsonValue& value);
    static Expected<OverlayLayoutLibrary> decode(const QByteArray& data);
};

}  // namespace corvallet
