/*
 * Derives a track's identity and its label from a cue's source and its sequence or list fields.
 * The two switches run in parallel and must keep choosing the same branch: number first, then
 * name, then a catch-all for the console. Otherwise cues under one key could show labels of
 * different kinds.
 */
#include "model/LXTrackKey.h"

#include "model/RecordText.h"

namespace corvallet {

std::optional<QString> lxTrackKey(CueSource source, std::optional<qint64> ma3SequenceNumber,
                                  std::optional<qint64> eosCueList, const std::optional<QString>& ma3SequenceName)
{
    switch (source) {
    // Both MA generations share one key space: sequence 5 from either gives "ma3:5".
    case CueSource::grandMA3:
    case CueSource::grandMA2: {
        if (ma3SequenceNumber)
            return QStringLiteral("ma3:") + QString::number(*ma3SequenceNumber);
        // Trimmed and lowercased, so " Main " and "main" land on one track, "ma3name:main".
        const QString name = ma3SequenceName ? trimmedText(*ma3SequenceName).toLower() : QString();
        if (!name.isEmpty())
            return QStringLiteral("ma3name:") + name;
        return QStringLiteral("ma3:-");
    }
    case CueSource::eos:
        if (eosCueList)
            return QStringLiteral("eos:") + QString::number(*eosCueList);
        return QStringLiteral("eos:-");
    case CueSource::unknown:
        return QStringLiteral("lx:-");
    // Sources without a lighting track get no key; an unknown source does get one, the shared
    // "lx:-".
    default:
        return std::nullopt;
    }
}

std::optional<QString> lxTrackDisplayName(CueSource source, std::optional<qint64> ma3SequenceNumber,
                                          std::optional<qint64> eosCueList,
                                          const std::optional<QString>& ma3SequenceName)
{
    switch (source) {
    case CueSource::grandMA3:
    case CueSource::grandMA2: {
        if (ma3SequenceNumber)
            return QStringLiteral("Seq ") + QString::number(*ma3SequenceNumber);
        // The label keeps the name's upper and lower case, unlike the key.
        const QString name = ma3SequenceName ? trimmedText(*ma3SequenceName) : QString();
        if (!name.isEmpty())
            return QStringLiteral("Seq ") + name;
        return QStringLiteral("MA");
    }
    case CueSource::eos:
        if (eosCueList)
            return QStringLiteral("List ") + QString::number(*eosCueList);
        return QStringLiteral("Eos");
    case CueSource::unknown:
        return QStringLiteral("LX");
    default:
        return std::nullopt;
    }
}

std::optional<QString> lxTrackKeyOf(const CueEvent& cue)
{
    return lxTrackKey(cue.source, cue.ma3SequenceNumber, cue.eosCueList, cue.ma3SequenceName);
}

}  // namespace corvallet
