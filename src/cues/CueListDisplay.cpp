/*
 * Builds the rows, section marks and track chips of a cue list from one set of inputs. update
 * first reduces the inputs to a text key and stops when it equals the last one. Otherwise it sorts
 * a copy of the cues, drops those that fail the filter, and marks sections on the rows that are
 * left, so the section marks follow the shown order. The chips are counted from the unfiltered
 * cues, which keeps the other tracks on offer while one is filtered. The static helpers hold no
 * state.
 */
#include "cues/CueListDisplay.h"

#include "model/CueKinds.h"
#include "model/LXTrackKey.h"

#include <algorithm>

namespace corvallet {

QString CueListDisplay::trackKeyOrDash(const CueEvent& cue)
{
    return lxTrackKeyOf(cue).value_or(QStringLiteral("lx:-"));
}

// "[12] Go" has its closing bracket at index 3, so the two characters from index 1 are read and
// give 12. A space or sign between the brackets gives no number.
std::optional<qint64> CueListDisplay::labelBracketNumber(const QString& label)
{
    const QString trimmed = label.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    // An index of 1 is "[]" and -1 means no closing bracket. At most 18 digits pass, which a
    // qint64 holds without overflow.
    if (close <= 1 || close > 19)
        return std::nullopt;
    const QStringView digits = QStringView(trimmed).mid(1, close - 1);
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// The track must match first; after that one hit in any of the texts is enough. An empty needle
// keeps each cue that passed the track test.
bool CueListDisplay::passesFilter(const CueEvent& cue, const QString& needle,
                                  const std::optional<QString>& trackFilter)
{
    if (trackFilter && trackKeyOrDash(cue) != *trackFilter)
        return false;
    if (needle.isEmpty())
        return true;
    if (cue.cueLabel.toLower().contains(needle))
        return true;
    const QString trimmedLabel = cue.cueLabel.trimmed();
    // A label of nothing but white space counts as none, and the number text is searched in its
    // place.
    if ((trimmedLabel.isEmpty() ? cue.numberText() : trimmedLabel).toLower().contains(needle))
        return true;
    if (cue.numberText().contains(needle))
        return true;
    if (cue.displayTitle().toLower().contains(needle) || cue.listTitle().toLower().contains(needle))
        return true;
    if (QString::number(cue.pageNumber).contains(needle))
        return true;
    // The bracket number is searched as a plain number, so "7" and "07" differ: the label "[007]"
    // is compared here as "7".
    if (const auto page = labelBracketNumber(cue.cueLabel); page && QString::number(*page).contains(needle))
        return true;
    return cue.ltcTimecode.contains(needle);
}

// Stable in both orders: cues with equal stamps or equal numbers keep the host's order.
QList<CueEvent> CueListDisplay::sorted(const QList<CueEvent>& cues, CueSortOrder order)
{
    QList<CueEvent> out = cues;
    if (order == CueSortOrder::timecode)
        std::stable_sort(out.begin(), out.end(),
                         [](const CueEvent& a, const CueEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    else
        std::stable_sort(out.begin(), out.end(),
                         [](const CueEvent& a, const CueEvent& b) { return a.cueNumber < b.cueNumber; });
    return out;
}

QString CueListDisplay::displayKey(const Inputs& inputs)
{
    // The sections enter as their stored form, so any change of name or span changes the key.
    QString sections;
    // 17 significant digits tell any two different doubles apart, so even the smallest shift of a
    // section's edge gives a new key.
    for (const TimecodeSection& s : inputs.sections)
        sections += s.id.toString(QUuid::WithoutBraces) + QLatin1Char('|') + s.name + QLatin1Char('|')
                  + QString::number(s.startSeconds, 'g', 17) + QLatin1Char('|')
                  + QString::number(s.endSeconds, 'g', 17) + QLatin1Char(';');
    // The search text enters as typed: a trailing space changes the key and runs the update again,
    // though the needle is trimmed there.
    return inputs.cueLoadRevision.toString(QUuid::WithoutBraces) + QLatin1Char('\x1f')
         + QString::number(inputs.cues.size()) + QLatin1Char('\x1f')
         + QString::number(int(inputs.sortOrder)) + QLatin1Char('\x1f') + inputs.searchText + QLatin1Char('\x1f')
         + inputs.trackFilter.value_or(QStringLiteral("-")) + QLatin1Char('\x1f') + sections;
}

QList<CueListDisplay::TrackChip> CueListDisplay::trackChipsOf(const Inputs& inputs)
{
    QList<TrackChip> chips;
    // Holds positions, not pointers, since appending a chip may move the others in memory.
    QHash<QString, qsizetype> indexOfKey;
    for (const CueEvent& cue : inputs.cues) {
        if (!isLightingSource(cue.source))
            continue;
        const QString key = trackKeyOrDash(cue);
        auto it = indexOfKey.find(key);
        if (it == indexOfKey.end()) {
            const auto name = lxTrackDisplayName(cue.source, cue.ma3SequenceNumber, cue.eosCueList,
                                                 cue.ma3SequenceName);
            chips.append({key, name.value_or(QStringLiteral("LX")), 0});
            it = indexOfKey.insert(key, chips.size() - 1);
        }
        ++chips[*it].count;
    }
    // Labels are asked for after the counting, so the callback runs once per chip, with the
    // derived name as its fallback.
    if (inputs.trackLabel)
        for (TrackChip& chip : chips)
            chip.label = inputs.trackLabel(chip.key, chip.label);
    // Chips with equal counts stay in the order in which their tracks first appear among the
    // host's cues.
    std::stable_sort(chips.begin(), chips.end(),
                     [](const TrackChip& a, const TrackChip& b) { return a.count > b.count; });
    return chips;
}

bool CueListDisplay::update(const Inputs& inputs)
{
    const QString key = displayKey(inputs);
    if (m_ran && key == m_key)
        return false;
    m_ran = true;
    m_key = key;

    const QString needle = inputs.searchText.trimmed().toLower();
    m_displayCues.clear();
    m_displayCueIDs.clear();
    for (const CueEvent& cue : sorted(inputs.cues, inputs.sortOrder)) {
        if (!passesFilter(cue, needle, inputs.trackFilter))
            continue;
        m_displayCues.append(cue);
        m_displayCueIDs.insert(cue.id);
    }

    m_sectionByCue.clear();
    if (!inputs.sections.isEmpty()) {
        QList<QString> texts;
        texts.reserve(m_displayCues.size());
        for (const CueEvent& cue : m_displayCues)
            texts.append(cue.ltcTimecode);
        // Markers are matched to rows by index, so the texts must be in the order of m_displayCues
        // with none left out.
        const QList<TimecodeSectionMarker> markers = TimecodeSection::sectionMarkers(texts, inputs.sections);
        for (qsizetype i = 0; i < m_displayCues.size() && i < markers.size(); ++i) {
            if (!markers[i].section)
                continue;
            // Dividers need the timecode order; in number order the rows of one section may lie
            // scattered, so they keep their section but open none.
            m_sectionByCue.insert(m_displayCues[i].id,
                                  {*markers[i].section, markers[i].open && inputs.sortOrder == CueSortOrder::timecode});
        }
    }

    m_trackChips = trackChipsOf(inputs);
    return true;
}

QString CueListDisplay::trackMenuTitle(const TrackChip& chip)
{
    return chip.label + QStringLiteral(" \u00B7 ") + QString::number(chip.count);
}

// A filter whose track has no chip falls through to the general label.
QString CueListDisplay::trackMenuLabel(const QList<TrackChip>& chips, const std::optional<QString>& filter)
{
    if (filter)
        for (const TrackChip& chip : chips)
            if (chip.key == *filter)
                return chip.label;
    return QStringLiteral("All LX");
}

// With a filter set the menu stays even when one chip or none is left, so the filter can still be
// seen.
bool CueListDisplay::showsTrackMenu(const QList<TrackChip>& chips, const std::optional<QString>& filter)
{
    return chips.size() > 1 || filter.has_value();
}

}  // namespace corvallet
