#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvallet {

// Where a cue came from. Stored by its raw text.
enum class CueSource {
    grandMA3,
    grandMA2,
    eos,
    qlab,
    millumin,
    pixera,
    disguise,
    mediaServer,
    audioConsole,
    theatreMix,
    automation,
    psn,
    unknown,
};

const QList<CueSource>& allCueSources();
QString rawValue(CueSource source);
// Exact raw value match; none for any other text.
std::optional<CueSource> cueSourceFromRawValue(QStringView text);
// The rule of stored documents: text that names no source reads as unknown.
CueSource cueSourceFromStoredText(QStringView text);
QString displayName(CueSource source);

}  // namespace corvallet
