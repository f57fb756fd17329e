/*
 * Condenses a sidecar document into eight yes/no flags and converts these to and from JSON. One
 * table of keys and member pointers drives both toJson() and fromJson(), so the two cannot
 * disagree on a key. fromDocument() does not use the table and sets each flag by name.
 */
#include "library/OtherFileMeta.h"

#include "library/TakeContentSummary.h"
#include "model/SidecarData.h"

#include <QJsonValue>

#include <array>

namespace corvallet {

namespace {

// The stored keys with the flag each one holds.
std::array<std::pair<const char*, bool OtherFileMeta::*>, 8> otherFileMetaFields()
{
    // A new flag needs a row here, a larger array size and a line in fromDocument(). fromJson()
    // then refuses objects stored without the new key.
    return {{{"hasNotes", &OtherFileMeta::hasNotes},
             {"hasCues", &OtherFileMeta::hasCues},
             {"hasLX", &OtherFileMeta::hasLX},
             {"hasQLab", &OtherFileMeta::hasQLab},
             {"hasMillumin", &OtherFileMeta::hasMillumin},
             {"hasPixera", &OtherFileMeta::hasPixera},
             {"hasDisguise", &OtherFileMeta::hasDisguise},
             {"hasTimecode", &OtherFileMeta::hasTimecode}}};
}

}  // namespace

OtherFileMeta OtherFileMeta::fromDocument(const std::optional<SidecarData>& document)
{
    OtherFileMeta meta;
    if (!document) {
        return meta;
    }
    const TakeContentSummary summary = TakeContentSummary::ofDocument(*document);
    // Notes that are present but empty count as none.
    meta.hasNotes = document->notes && !document->notes->isEmpty();
    meta.hasCues = summary.hasCues;
    meta.hasLX = summary.hasLXCues;
    meta.hasQLab = summary.hasQLabCues;
    meta.hasMillumin = summary.hasMillumin;
    meta.hasPixera = summary.hasPixera;
    meta.hasDisguise = summary.hasDisguise;
    meta.hasTimecode = summary.hasTimecode;
    return meta;
}

QJsonObject OtherFileMeta::toJson() const
{
    QJsonObject object;
    for (const auto& [key, field] : otherFileMetaFields()) {
        object.insert(QLatin1String(key), this->*field);
    }
    return object;
}

std::optional<OtherFileMeta> OtherFileMeta::fromJson(const QJsonObject& object)
{
    OtherFileMeta meta;
    for (const auto& [key, field] : otherFileMetaFields()) {
        const QJsonValue value = object.value(QLatin1String(key));
        // A missing key reads as an undefined value, which is not a boolean either, so absent keys
        // and values such as 1 or "true" end here alike.
        if (!value.isBool()) {
            return std::nullopt;
        }
        meta.*field = value.toBool();
    }
    return meta;
}

}  // namespace corvallet
