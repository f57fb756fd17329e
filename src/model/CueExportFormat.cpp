/*
 * Lists the cue export formats, converts them to and from their stored text, and words the warning
 * shown before empty cues are built.
 */
#include "model/CueExportFormat.h"

namespace corvallet {

const QList<CueExportFormat>& allCueExportFormats()
{
    static const QList<CueExportFormat> all{CueExportFormat::csv, CueExportFormat::ma2, CueExportFormat::ma3,
                                            CueExportFormat::eos, CueExportFormat::cuepoints};
    return all;
}

QString rawValue(CueExportFormat format)
{
    switch (format) {
    case CueExportFormat::csv: return QStringLiteral("csv");
    case CueExportFormat::ma2: return QStringLiteral("ma2");
    case CueExportFormat::ma3: return QStringLiteral("ma3");
    case CueExportFormat::eos: return QStringLiteral("eos");
    case CueExportFormat::cuepoints: return QStringLiteral("cuepoints");
    }
    return {};
}

std::optional<CueExportFormat> cueExportFormatFromRawValue(QStringView text)
{
    // A format missing from allCueExportFormats() would be written by rawValue but not read back
    // here.
    for (CueExportFormat format : allCueExportFormats()) {
        if (text == rawValue(format))
            return format;
    }
    return std::nullopt;
}

bool hasNoConsoleList(CueExportFormat format)
{
    // Must name the same formats for which emptyListHint returns none.
    return format == CueExportFormat::csv || format == CueExportFormat::cuepoints;
}

std::optional<QString> emptyListHint(qint64 count, CueExportFormat format)
{
    QString kind;
    // Both MA formats are worded as a sequence, Eos as a cue list. A new format needs a case here,
    // or the sentence below would lack its noun.
    switch (format) {
    case CueExportFormat::ma2:
    case CueExportFormat::ma3: kind = QStringLiteral("Sequence"); break;
    case CueExportFormat::eos: kind = QStringLiteral("Cue list"); break;
    case CueExportFormat::csv:
    case CueExportFormat::cuepoints: return std::nullopt;
    }
    // Only 1 takes the singular; 0 gives "0 empty cues".
    const QString countText = count == 1 ? QStringLiteral("1 empty cue") : QString::number(count) + QStringLiteral(" empty cues");
    // The noun falls in mid-sentence, so "Cue list" is lowered to "cue list".
    return QStringLiteral("Builds ") + countText + QStringLiteral(" for you to program into. Anything already in that ")
           + kind.toLower() + QStringLiteral(" is overwritten, so pick one you know is free.");
}

}  // namespace corvallet
