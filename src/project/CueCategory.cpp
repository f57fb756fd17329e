/*
 * Converts cue categories to and from their raw text through one table indexed by the enum's
 * numeric value.
 */
#include "project/CueCategory.h"

#include <array>

namespace corvallet {

namespace {

// Must keep the order of the enum, since both conversions use the position here as the category's
// value: "audio" at index 2 is CueCategory::audio.
constexpr std::array<const char*, 5> kRaw{"lighting", "media", "audio", "automation", "position"};

}  // namespace

const QList<CueCategory>& allCueCategories()
{
    static const QList<CueCategory> all{CueCategory::lighting, CueCategory::media, CueCategory::audio,
                                        CueCategory::automation, CueCategory::position};
    return all;
}

QString rawValue(CueCategory category)
{
    return QString::fromLatin1(kRaw[static_cast<size_t>(category)]);
}

std::optional<CueCategory> cueCategoryFromRawValue(QStringView text)
{
    for (size_t i = 0; i < kRaw.size(); ++i) {
        if (text == QLatin1String(kRaw[i]))
            return static_cast<CueCategory>(i);
    }
    return std::nullopt;
}

}  // namespace corvallet
