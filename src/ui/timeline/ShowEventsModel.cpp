/*
 * Merges events and markers into time-ordered rows, splits off the cuepoints without a time in
 * this take, and numbers the cuepoints. The constructor does all of this in one pass. Rows hold
 * indexes and not the items, so they stay meaningful just as long as the caller's two lists are
 * unchanged.
 */
#include "ui/timeline/ShowEventsModel.h"

#include "ui/kit/Palette.h"

#include <algorithm>
#include <numeric>

namespace corvallet {

namespace {
bool isShowEventsCuepoint(const NoteEvent& n)
{
    return n.markerKind == MarkerKind::cuepoint;
}

QString trimmedSpacesTabs(const QString& s)
{
    // Moves both ends inward until they meet a character other than a space or tab. A blank string
    // ends with b equal to e and gives an empty result; line breaks are kept.
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && (s[b] == QLatin1Char(' ') || s[b] == QLatin1Char('\t')))
        ++b;
    while (e > b && (s[e - 1] == QLatin1Char(' ') || s[e - 1] == QLatin1Char('\t')))
        --e;
    return s.mid(b, e - b);
}
}  // namespace

ShowEventsModel::ShowEventsModel(const QList<ShowEvent>& events, const QList<NoteEvent>& markers,
                                 const CuepointTime& videoTime)
{
    // Events go in first because the stable sort below keeps this order at equal times.
    for (qsizetype i = 0; i < events.size(); ++i)
        allRows.append({true, i, QStringLiteral("e-") + uuidText(events[i].id), events[i].videoTimestamp});
    for (qsizetype i = 0; i < markers.size(); ++i)
        allRows.append({false, i, QStringLiteral("m-") + uuidText(markers[i].id), markers[i].videoTimestamp});
    std::stable_sort(allRows.begin(), allRows.end(), [](const Row& a, const Row& b) { return a.time < b.time; });

    // Without a resolver every cuepoint counts as unrecorded; its stored time is not used in place
    // of one. Plain markers never do.
    auto unrecorded = [&](const NoteEvent& n) { return isShowEventsCuepoint(n) && !(videoTime && videoTime(n)); };
    for (const Row& r : allRows)
        if (r.isEvent || !unrecorded(markers[r.index]))
            visibleRows.append(r);

    for (qsizetype i = 0; i < markers.size(); ++i)
        if (unrecorded(markers[i]))
            unrecordedCuepoints.append(i);
    // These are ordered by the timecode they show and not by stored time.
    std::stable_sort(unrecordedCuepoints.begin(), unrecordedCuepoints.end(), [&](qsizetype a, qsizetype b) {
        return markers[a].displayTimecode() < markers[b].displayTimecode();
    });

    QList<qsizetype> cuepoints;
    for (qsizetype i = 0; i < markers.size(); ++i)
        if (isShowEventsCuepoint(markers[i]))
            cuepoints.append(i);
    // Numbers run over all cuepoints, recorded or not, so the main list can skip some: with the
    // second of three unrecorded it shows 1 and 3.
    std::stable_sort(cuepoints.begin(), cuepoints.end(),
                     [&](qsizetype a, qsizetype b) { return markers[a].videoTimestamp < markers[b].videoTimestamp; });
    // With duplicate ids the first number given stays.
    for (qsizetype k = 0; k < cuepoints.size(); ++k)
        if (!cuepointNumbers.contains(markers[cuepoints[k]].id))
            cuepointNumbers.insert(markers[cuepoints[k]].id, int(k + 1));
}

QColor ShowEventsModel::eventColor(const std::optional<QString>& name)
{
    // The match ignores case but needs the whole name. No name or an unknown one falls through to
    // the secondary colour.
    if (name) {
        const QString n = name->toLower();
        if (n == QStringLiteral("red"))
            return Palette::red();
        if (n == QStringLiteral("yellow"))
            return Palette::yellow();
        if (n == QStringLiteral("green"))
            return Palette::green();
        if (n == QStringLiteral("blue"))
            return Palette::blue();
        if (n == QStringLiteral("purple"))
            return Palette::purple();
    }
    return Palette::secondary();
}

QString ShowEventsModel::eventTitle(const ShowEvent& event)
{
    const QString t = trimmedSpacesTabs(event.title);
    // The source is returned as it is, untrimmed.
    return t.isEmpty() ? event.source : t;
}

QString ShowEventsModel::uuidText(const QUuid& id)
{
    // QUuid writes lower-case digits, hence the conversion.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace corvallet
