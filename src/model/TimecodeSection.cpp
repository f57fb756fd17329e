/*
 * Finds the section a time, a range or a timecode text falls in, and stores sections as JSON. All
 * matching is done in seconds; texts get there through parseTimecodeComponents, which leaves the
 * frames out, so they match by whole second. sectionMarkers joins that parser with
 * sectionContaining and carries state from row to row to tell where a run of rows in one section
 * opens. Where sections overlap or tie, their order in the list decides.
 */
#include "model/TimecodeSection.h"

#include "model/Timecode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvallet {

std::optional<TimecodeSection> TimecodeSection::sectionContaining(const QList<TimecodeSection>& sections,
                                                                  double seconds)
{
    for (const auto& section : sections) {
        // The end is exclusive: with sections 0-10 and 10-20, the time 10 belongs to the second.
        // The first match in the list wins, and NaN matches none.
        if (section.startSeconds <= seconds && seconds < section.endSeconds)
            return section;
    }
    return std::nullopt;
}

std::optional<TimecodeSection> TimecodeSection::bestOverlap(const QList<TimecodeSection>& sections, double start,
                                                            double end)
{
    // Written as a negation so that NaN bounds come here too, along with empty and reversed
    // ranges; all of them are looked up by their start point.
    if (!(start < end))
        return sectionContaining(sections, start);
    const TimecodeSection* best = nullptr;
    double bestOverlap = 0;
    for (const auto& section : sections) {
        // Zero or negative when the two do not meet. The range 5-20 overlaps 0-10 by 5 and 10-30
        // by 10, so the second is chosen.
        const double overlap = std::min(section.endSeconds, end) - std::max(section.startSeconds, start);
        if (!(overlap > 0))
            continue;
        // Strictly greater, so the earlier section keeps a tie.
        if (!best || overlap > bestOverlap) {
            best = &section;
            bestOverlap = overlap;
        }
    }
    if (!best)
        return std::nullopt;
    return *best;
}

QList<TimecodeSectionMarker> TimecodeSection::sectionMarkers(const QList<QString>& timecodeTexts,
                                                               const QList<TimecodeSection>& sections)
{
    QList<TimecodeSectionMarker> markers;
    markers.reserve(timecodeTexts.size());
    QUuid previous;
    bool inSection = false;
    for (const QString& text : timecodeTexts) {
        const auto seconds = parseTimecodeComponents(text);
        // Every text gets a marker, which keeps the result in step with the input. An unreadable
        // text leaves the run as it is, so the next row in the same section does not open it
        // again.
        if (!seconds) {
            markers.append(TimecodeSectionMarker{});
            continue;
        }
        auto section = sectionContaining(sections, *seconds);
        if (!section) {
            // A readable time outside all sections does end the run; a later return to the same
            // section opens it anew.
            inSection = false;
            markers.append(TimecodeSectionMarker{});
            continue;
        }
        // The previous id counts only while a run is going on. It is compared and copied here,
        // before the section is moved into the marker.
        const bool open = !inSection || previous != section->id;
        previous = section->id;
        inSection = true;
        markers.append(TimecodeSectionMarker{std::move(section), open});
    }
    return markers;
}

std::optional<double> parseTimecodeComponents(QStringView text)
{
    const auto pieces = timecodeTextPieces(text);
    // The frames are optional. When given they must be an integer but add nothing: "01:00:10" and
    // "01:00:10:12" both give 3610.
    if (pieces.size() != 3 && pieces.size() != 4)
        return std::nullopt;
    for (const auto& piece : pieces) {
        if (!piece)
            return std::nullopt;
    }
    const std::int64_t hours = *pieces[0];
    const std::int64_t minutes = *pieces[1];
    const std::int64_t seconds = *pieces[2];
    if (minutes > 59 || seconds > 59)
        return std::nullopt;
    // In floating point, so an absurd hours field cannot overflow.
    return static_cast<double>(hours) * 3600.0 + static_cast<double>(minutes) * 60.0 + static_cast<double>(seconds);
}

namespace {

QString twoDigitField(long long value)
{
    QString text = QString::number(value);
    if (value >= 0 && text.size() < 2)
        text.prepend(QLatin1Char('0'));
    return text;
}

}  // namespace

QString formatSecondsHMS(double seconds)
{
    // Outside the range of whole seconds a count can hold, show the zero time
    // rather than an undefined conversion.
    double rounded = std::round(seconds);
    if (!std::isfinite(rounded) || std::fabs(rounded) > 9.0e15)
        rounded = 0;
    // Rounding came before the split, so it carries over: 59.6 becomes 60 and shows as 00:01:00,
    // not 00:00:60. Hours do not wrap at 24.
    const auto total = static_cast<long long>(rounded);
    const long long hours = total / 3600;
    const long long minutes = total / 60 - hours * 60;
    const long long secs = total % 60;
    return twoDigitField(hours) + QLatin1Char(':') + twoDigitField(minutes) + QLatin1Char(':') + twoDigitField(secs);
}

QJsonObject TimecodeSection::toJson() const
{
    // readJson asks for each of these keys, so a key renamed or dropped here must change there as
    // well.
    return QJsonObject{{QStringLiteral("id"), uuidText(id)},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("startSeconds"), startSeconds},
                       {QStringLiteral("endSeconds"), endSeconds},
                       {QStringLiteral("colorHex"), colorHex}};
}

TimecodeSection TimecodeSection::readJson(const JsonReader& r)
{
    // A field whose key fails require keeps its default, and a section is returned even then.
    // Whether it may be used is decided by the reader's result, as decodeObject does.
    TimecodeSection section;
    if (r.require(u"id"))
        section.id = r.uuid(u"id");
    if (r.require(u"name"))
        section.name = r.string(u"name");
    if (r.require(u"startSeconds"))
        section.startSeconds = r.real(u"startSeconds");
    if (r.require(u"endSeconds"))
        section.endSeconds = r.real(u"endSeconds");
    if (r.require(u"colorHex"))
        section.colorHex = r.string(u"colorHex");
    return section;
}

}  // namespace corvallet
