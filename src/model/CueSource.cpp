/*
 * Lists the cue sources and converts them to and from stored and displayed text, with both texts
 * taken from the descriptor table.
 */
#include "model/CueSource.h"

#include "model/CueSourceDescriptor.h"

namespace corvallet {

const QList<CueSource>& allCueSources()
{
    static const QList<CueSource> all = [] {
        QList<CueSource> list;
        // Counts up to unknown, so unknown must stay the last enumerator and the values must run
        // from 0 without gaps; a source placed after it would be missing from the list.
        for (int i = 0; i <= static_cast<int>(CueSource::unknown); ++i)
            list.append(static_cast<CueSource>(i));
        return list;
    }();
    return all;
}

QString rawValue(CueSource source)
{
    return QString::fromLatin1(descriptorOf(source).name);
}

std::optional<CueSource> cueSourceFromRawValue(QStringView text)
{
    for (CueSource source : allCueSources()) {
        if (text == QLatin1String(descriptorOf(source).name))
            return source;
    }
    return std::nullopt;
}

CueSource cueSourceFromStoredText(QStringView text)
{
    return cueSourceFromRawValue(text).value_or(CueSource::unknown);
}

QString displayName(CueSource source)
{
    return QString::fromLatin1(descriptorOf(source).label);
}

}  // namespace corvallet
