#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvallet {

// Classes of cues for filtering cue lists. Stored by its raw text; unknown
// text does not read.
enum class CueCategory {
    lighting,
    media,
    audio,
    automation,
    position,
};

const QList<CueCategory>& allCueCategories();
QString rawValue(CueCategory category);
std::optional<CueCategory> cueCategoryFromRawValue(QStringView text);

}  // namespace corvallet
