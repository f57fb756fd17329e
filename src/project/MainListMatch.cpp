/*
 * Resolves typed text to a stored track key in passes from strict to loose, where a later pass
 * runs only if the earlier ones found nothing.
 */
#include "project/MainListMatch.h"

#include "foundation/NumberText.h"

#include <algorithm>

namespace corvallet {

MainListMatch resolveMainListKey(QStringView text, const QList<SeenLXTrack>& tracks)
{
    const QString q = text.trimmed().toString().toLower();
    if (q.isEmpty())
        return MainListMatch::notFound();

    QStringList matched;
    for (const SeenLXTrack& track : tracks) {
        if (track.key.toLower() == q)
            matched.append(track.key);
    }
    // The colon belongs to the suffix, so "3" finds "eos:3" but not "eos:13". A number that ends
    // no key can still match a label below.
    if (matched.isEmpty() && parseInteger(q).has_value()) {
        const QString suffix = QLatin1Char(':') + q;
        for (const SeenLXTrack& track : tracks) {
            if (track.key.toLower().endsWith(suffix))
                matched.append(track.key);
        }
    }
    if (matched.isEmpty()) {
        for (const SeenLXTrack& track : tracks) {
            if (track.label.toLower() == q || (!track.name.isEmpty() && track.name.toLower() == q))
                matched.append(track.key);
        }
    }
    if (matched.isEmpty())
        return MainListMatch::notFound();
    if (matched.size() == 1)
        return MainListMatch::found(matched.first());
    // Sorted so the answer does not depend on the order of the tracks.
    std::sort(matched.begin(), matched.end());
    return MainListMatch::ambiguous(matched);
}

}  // namespace corvallet
