#pragma once

#include <QJsonObject>

#include <optional>

namespace corvallet {

struct SidecarData;

// What a file outside the library carries, as the recordings list shows it.
struct OtherFileMeta {
    bool hasNotes = false;
    bool hasCues = false;
    bool hasLX = false;  // a lighting console or an unknown sender
    bool hasQLab = false;
    bool hasMillumin = false;
    bool hasPixera = false;
    bool hasDisguise = false;
    bool hasTimecode = false;

    bool operator==(const OtherFileMeta&) const = default;

    // All flags false without a document.
    static OtherFileMeta fromDocument(const std::optional<SidecarData>& document);

    QJsonObject toJson() const;
    // Every flag is required and must be a JSON boolean; none otherwise.
    static std::optional<OtherFileMeta> fromJson(const QJsonObject& object);
};

}  // namespace corvallet
