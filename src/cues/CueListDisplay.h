#pragma once

#include "cues/CueListIndex.h"
#include "model/CueEvent.h"
#include "model/TimecodeSection.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvallet {

// The cue list panel's derived list: the host's cues sorted by the cue
// manager's order, filtered by a lighting track and a search text, grouped by
// timecode section, and the lighting-track chips counted over every cue.
// Recomputed only when the display key changes, so an in-place edit of one
// cue that keeps the count and the load revision leaves the list as it was
// (hosts bump the load revision when they replace cues wholesale).
class CueListDisplay {
public:
    struct TrackChip {
        QString key;
        QString label;
        int count = 0;
        bool operator==(const TrackChip&) const = default;
    };
    struct SectionEntry {
        TimecodeSection section;
        bool open = false;  // a divider goes above the row
    };
    struct Inputs {
        QList<CueEvent> cues;  // host order
        CueSortOrder sortOrder = CueSortOrder::timecode;
        QUuid cueLoadRevision;
        QString searchText;
        std::optional<QString> trackFilter;
        QList<TimecodeSection> sections;
        // The cue manager's label of a track key, the fallback when it has none.
        std::function<QString(const QString& key, const QString& fallback)> trackLabel;
    };

    // Runs the recomputation when the key of `inputs` differs from the last
    // one (always the first time); true when it ran.
    bool update(const Inputs& inputs);

    const QList<CueEvent>& displayCues() const { return m_displayCues; }
    const QSet<QUuid>& displayCueIDs() const { return m_displayCueIDs; }
    const QHash<QUuid, SectionEntry>& sectionByCue() const { return m_sectionByCue; }
    const QList<TrackChip>& trackChips() const { return m_trackChips; }
    const QString& lastKey() const { return m_key; }

    static QString displayKey(const Inputs& inputs);
    // The track key of a lighting cue; "lx:-" for every cue without one.
    static QString trackKeyOrDash(const CueEvent& cue);
    // `needle` trimmed and lower-cased already.
    static bool passesFilter(const CueEvent& cue, const QString& needle, const std::optional<QString>& trackFilter);
    // The number of a label that starts with "[n]" (after white space).
    static std::optional<qint64> labelBracketNumber(const QString& label);
    static QList<CueEvent> sorted(const QList<CueEvent>& cues, CueSortOrder order);
    static QList<TrackChip> trackChipsOf(const Inputs& inputs);
    // "Label · 5": a track menu item.
    static QString trackMenuTitle(const TrackChip& chip);
    // The track menu's label: the chip of the filter, else "All LX".
    static QString trackMenuLabel(const QList<TrackChip>& chips, const std::optional<QString>& filter);
    // The track menu shows with two chips or more, or while a filter is set.
    static bool showsTrackMenu(const QList<TrackChip>& chips, const std::optional<QString>& filter);

private:
    QString m_key;
    bool m_ran = false;
    QList<CueEvent> m_displayCues;
    QSet<QUuid> m_displayCueIDs;
    QHash<QUuid, SectionEntry> m_sectionByCue;
    QList<TrackChip> m_trackChips;
};

}  // namespace corvallet
