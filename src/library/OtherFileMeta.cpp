#include "library/OtherFileMeta.h"

#include "model/SidecarData.h"

#include <QJsonValue>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace corvallet {

namespace {

bool otherFileMetaAnyCueFrom(const SidecarData& document, std::initializer_list<CueSource> sources)
{
    return std::any_of(document.cues.begin(), document.cues.end(), [&](const CueEvent& cue) {
        return std::find(sources.begin(), sources.end(), cue.source) != sources.end();
    });
}

// The stored keys with the flag each one holds.
std::array<std::pair<const char*, bool OtherFileMeta::*>, 8> otherFileMetaFields()
{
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
    meta.hasNotes = document->notes && !document->notes->isEmpty();
    meta.hasCues = !document->cues.isEmpty();
    meta.hasLX = otherFileMetaAnyCueFrom(
        *document, {CueSource::grandMA3, CueSource::grandMA2, CueSource::eos, CueSource::unknown});
    meta.hasQLab = otherFileMetaAnyCueFrom(*document, {CueSource::qlab});
    meta.hasMillumin = otherFileMetaAnyCueFrom(*document, {CueSource::millumin});
    meta.hasPixera = otherFileMetaAnyCueFrom(*document, {CueSource::pixera});
    meta.hasDisguise = otherFileMetaAnyCueFrom(*document, {CueSource::disguise});
    meta.hasTimecode = document->timecodeSegments && !document->timecodeSegments->isEmpty();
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
        if (!value.isBool()) {
            return std::nullopt;
        }
        meta.*field = value.toBool();
    }
    return meta;
}

}  // namespace corvallet
