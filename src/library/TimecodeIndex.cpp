/*
 * Sorts the timecode runs of a list of recordings into groups and lists in each group the
 * recordings that have a run there. build() works in two passes: the first asks for each sidecar
 * and merges its runs into partial records, the second turns these into finished groups and takes,
 * which it caps, formats and sorts. The partials keep plain seconds, because merging needs numbers
 * while a finished take carries its timecode as text. A QHash has no dependable order, so separate
 * lists remember what was met first.
 */
#include "library/TimecodeIndex.h"

#include <QHash>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvallet {

namespace {

struct TimecodeIndexTakeKey {
    QString group;
    QString path;
    bool operator==(const TimecodeIndexTakeKey&) const = default;
};

// QHash finds this by argument-dependent lookup. It hashes the same two fields that operator==
// compares, so equal keys hash alike.
size_t qHash(const TimecodeIndexTakeKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.group, key.path);
}

struct TimecodeIndexTakePartial {
    TimecodeTake take;
    double startSeconds = 0;
    double endSeconds = 0;
};

// A take key is appended to `order` in the same step that inserts it into `takes`, so both hold
// the same keys and the second pass finds each one.
struct TimecodeIndexPartial {
    QString name;
    QString colorHex;
    double start = 0;
    double end = 0;
    QList<TimecodeIndexTakeKey> order;  // takes in the order they were met
    QHash<TimecodeIndexTakeKey, TimecodeIndexTakePartial> takes;
};

// The frames field of a four-field timecode text, when it has four fields.
std::optional<double> timecodeIndexFrames(QStringView text)
{
    QList<QStringView> pieces;
    qsizetype from = 0;
    // Runs one step past the last character, so that the final field is closed like the others.
    // Empty pieces are skipped.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u':' || text[i] == u';' || text[i] == u'.') {
            if (i > from)
                pieces.append(text.mid(from, i - from));
            from = i + 1;
        }
    }
    if (pieces.size() != 4)
        return std::nullopt;
    const QByteArray latin = pieces[3].toLatin1();
    const char* begin = latin.constData();
    const char* end = begin + latin.size();
    // std::from_chars accepts a minus sign but no plus, so a plus is stepped over.
    if (begin != end && *begin == '+')
        ++begin;
    long long frames = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, frames);
    // The whole field must be a number: "12a" stops before the end and gives none.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return double(frames);
}

}  // namespace

std::optional<double> TimecodeIndex::secondsFromTimecodeText(QStringView text, double framesPerSecond)
{
    const std::optional<double> whole = parseTimecodeComponents(text);
    if (!whole)
        return std::nullopt;
    double seconds = *whole;
    if (framesPerSecond > 0) {
        // At 25 frames per second "01:00:10:12" gives 3610 + 12 / 25 = 3610.48. Without a readable
        // frames field the whole seconds stand.
        if (const auto frames = timecodeIndexFrames(text))
            seconds += *frames / framesPerSecond;
    }
    return seconds;
}

QString TimecodeIndex::minuteKey(double seconds)
{
    // std::round rounds halves away from zero.
    const double minute = std::round(seconds / 60.0);
    return QStringLiteral("ltc:") + QString::number(static_cast<qlonglong>(minute));
}

TimecodeIndex::Result TimecodeIndex::build(const QList<Entry>& recordings, const QList<TimecodeSection>& sections,
                                           const SidecarProvider& sidecar)
{
    Result result;
    QHash<QString, TimecodeIndexPartial> partials;
    QList<QString> groupOrder;
    for (const Entry& entry : recordings) {
        // Calling an empty std::function throws, so without a provider each recording simply
        // counts as having no timecode.
        const std::optional<SidecarData> data = sidecar ? sidecar(entry) : std::nullopt;
        if (!data || !data->timecodeSegments || data->timecodeSegments->isEmpty()) {
            ++result.withoutTimecode;
            continue;
        }
        // With a rate of 0 the frames fields would be ignored; 25 stands in so that they still
        // count.
        const double rate = data->frameRate > 0 ? data->frameRate : 25.0;
        const QString label =
            data->takeLabel && !data->takeLabel->isEmpty() ? *data->takeLabel : entry.fallbackLabel;
        const std::optional<QDateTime> date =
            data->recordingDate.isValid() ? std::optional<QDateTime>(data->recordingDate) : std::nullopt;
        int noteCount = 0;
        if (data->notes) {
            for (const NoteEvent& note : *data->notes)
                noteCount += note.isMarker ? 0 : 1;
        }
        // Tells recordings apart within a group. toLocalFile() is empty for a URL that is not a
        // local file, and the full URL text serves instead.
        const QString path = entry.url.toLocalFile().isEmpty() ? entry.url.toString() : entry.url.toLocalFile();

        const QList<TimecodeSegment>& segments = *data->timecodeSegments;
        for (qsizetype i = 0; i < segments.size(); ++i) {
            const TimecodeSegment& segment = segments[i];
            const std::optional<double> start = secondsFromTimecodeText(segment.startLTC, rate);
            // A run with an unreadable start is left out, but its recording is not added to
            // withoutTimecode.
            if (!start)
                continue;
            const double end = secondsFromTimecodeText(segment.endLTC, rate).value_or(*start + segment.duration);
            // Never negative, so a run whose end reads before its start takes nothing away from
            // the summed coverage.
            const double length = std::max(0.0, end - *start);
            const std::optional<TimecodeSection> section = TimecodeSection::bestOverlap(sections, *start, end);

            QString key;
            if (section) {
                // Keyed by id, so two sections of the same name stay separate. The group's bounds
                // are the section's own, and runs do not widen them.
                key = QStringLiteral("name:") + section->id.toString(QUuid::WithoutBraces).toUpper();
                if (!partials.contains(key)) {
                    TimecodeIndexPartial group;
                    group.name = section->name;
                    group.colorHex = section->colorHex;
                    group.start = section->startSeconds;
                    group.end = section->endSeconds;
                    partials.insert(key, group);
                    groupOrder.append(key);
                }
            } else {
                key = minuteKey(*start);
                auto found = partials.find(key);
                if (found == partials.end()) {
                    TimecodeIndexPartial group;
                    group.name = segment.startLTC;
                    group.start = *start;
                    group.end = end;
                    partials.insert(key, group);
                    groupOrder.append(key);
                } else {
                    // An unnamed group grows to hold its runs; its name stays the start text of
                    // the first run met.
                    found->start = std::min(found->start, *start);
                    found->end = std::max(found->end, end);
                }
            }

            TimecodeIndexPartial& group = partials[key];
            const TimecodeIndexTakeKey takeKey{key, path};
            auto existing = group.takes.find(takeKey);
            const double videoEnd = segment.startTime + segment.duration;
            if (existing == group.takes.end()) {
                TimecodeIndexTakePartial partial;
                partial.take.url = entry.url;
                partial.take.sessionLabel = label;
                partial.take.showName = data->showName;
                partial.take.date = date;
                partial.take.noteCount = noteCount;
                partial.take.videoStart = segment.startTime;
                partial.take.videoEnd = videoEnd;
                partial.take.coverage = length;
                partial.take.runs = 1;
                partial.take.segmentIndex = int(i);
                partial.startSeconds = *start;
                partial.endSeconds = end;
                group.takes.insert(takeKey, partial);
                group.order.append(takeKey);
            } else {
                // Runs of 3600 to 3610 s and 3620 to 3625 s become one take from 3600 to 3625 s
                // with 15 s of coverage and 2 runs. segmentIndex stays that of the first run met.
                existing->take.videoStart = std::min(existing->take.videoStart, segment.startTime);
                existing->take.videoEnd = std::max(existing->take.videoEnd, videoEnd);
                existing->startSeconds = std::min(existing->startSeconds, *start);
                existing->endSeconds = std::max(existing->endSeconds, end);
                existing->take.coverage += length;
                existing->take.runs += 1;
            }
        }
    }

    for (const QString& key : groupOrder) {
        const TimecodeIndexPartial& partial = partials[key];
        TimecodeGroup group;
        group.id = key;
        group.name = partial.name;
        group.colorHex = partial.colorHex;
        group.startSeconds = partial.start;
        group.endSeconds = partial.end;
        const double span = std::max(0.0, partial.end - partial.start);
        for (const TimecodeIndexTakeKey& takeKey : partial.order) {
            const TimecodeIndexTakePartial& p = partial.takes[takeKey];
            TimecodeTake take = p.take;
            take.id = QUuid::createUuid();
            take.startLTC = formatSecondsHMS(p.startSeconds);
            take.endLTC = formatSecondsHMS(p.endSeconds);
            // A run may reach past its section, and runs may overlap: 90 s of runs in a 60 s
            // section count as 60.
            take.coverage = std::min(take.coverage, span);
            group.takes.append(take);
        }
        // Takes without a date go last. Two of them compare as equal, so the stable sort leaves
        // them in the order they were met.
        std::stable_sort(group.takes.begin(), group.takes.end(), [](const TimecodeTake& a, const TimecodeTake& b) {
            if (!b.date)
                return a.date.has_value();
            return a.date && *a.date > *b.date;
        });
        result.groups.append(group);
    }
    std::stable_sort(result.groups.begin(), result.groups.end(),
                     [](const TimecodeGroup& a, const TimecodeGroup& b) { return a.startSeconds < b.startSeconds; });
    return result;
}

std::optional<QList<int>> TimecodeIndex::sectionExportAudioTracks(int audioTrackCount, const QStringList& trackNames)
{
    const int n = audioTrackCount;
    if (n < 2)
        return std::nullopt;
    // The last track is the choice unless a name matches. The search runs backwards, so the last
    // match wins.
    int k = n - 1;
    for (qsizetype i = trackNames.size() - 1; i >= 0; --i) {
        if (trackNames[i].toLower().contains(QLatin1String("ltc"))) {
            k = int(i);
            break;
        }
    }
    // The name list may be longer than the track count, so k is checked against n. Four tracks
    // with "ltc" in the second name give {0, 1}, with no match {0, 3}.
    if (k >= 1 && k < n)
        return QList<int>{0, k};
    return std::nullopt;
}

}  // namespace corvallet
