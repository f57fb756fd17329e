#include "project/MainListMatch.h"

#include <algorithm>
#include <charconv>

namespace corvallet {

namespace {

// An optional sign, then ASCII digits only, within the signed 64-bit range.
bool isDecimalInteger(const QString& text)
{
    QByteArray ascii = text.toLatin1();
    if (ascii.isEmpty() || text.size() != ascii.size())
        return false;
    qsizetype digitsFrom = (ascii[0] == '+' || ascii[0] == '-') ? 1 : 0;
    if (digitsFrom == ascii.size())
        return false;
    for (qsizetype i = digitsFrom; i < ascii.size(); ++i) {
        if (ascii[i] < '0' || ascii[i] > '9')
            return false;
    }
    const char* begin = ascii.constData() + (ascii[0] == '+' ? 1 : 0);
    const char* end = ascii.constData() + ascii.size();
    qint64 value = 0;
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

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
    if (matched.isEmpty() && isDecimalInteger(q)) {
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
    std::sort(matched.begin(), matched.end());
    return MainListMatch::ambiguous(matched);
}

}  // namespace corvallet
