#pragma once

#include "model/CueEvent.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

class UserDefaults;

// The lighting rows of the timeline: one per console cue list or sequence,
// the busiest (or the host's main track) first, with the fold of the
// secondary rows remembered per project. Everything is derived on each
// paint from the cues; nothing is cached between paints.
class LXLaneModel {
public:

    struct Row {
        QString key;
        QString label;
        QList<qsizetype> cues;  // indexes into the cue list
    };

    // lxTrackKey of the cue, "lx:-" when it has none.
    static QString rowKey(const CueEvent& cue);
    static QList<Row> rows(const QList<CueEvent>& cues, const std::optional<QString>& mainLXTrackKey,
                           const QMap<QString, QString>& lxTrackLabels);
    // Rows shown: all, or the first alone while folded (with two or more).
    static int shownRowCount(int rowCount, bool collapsed);
    static int laneCount(int rowCount, bool collapsed);

    static bool loadFold(const std::optional<QString>& scope, const UserDefaults& defaults);
    static void storeFold(bool collapsed, const std::optional<QString>& scope, UserDefaults& defaults);

    // Cues near the window: [viewStart - m, viewEnd + m) with m 8 % of the
    // span (at least 1 s).
    struct Slice {
        qsizetype begin = 0;
        qsizetype end = 0;
    };
    static Slice visibleCues(const QList<CueEvent>& cues, double duration, double zoomLevel, double viewStart,
                             double viewEnd);
    // Cues numbered lower than the cue before them on the same track.
    static QSet<QUuid> backwardCueIDs(const QList<CueEvent>& cues);
    // Width a block would take for a title of `characters` characters.
    static double blockWidth(qsizetype characters, double eosSpan);
    // Greedy label fit of a row's cue xs and preferred widths: true where a
    // full block fits, false where the cue is drawn as a tick.
    static QList<bool> labelFit(const QList<double>& xs, const QList<double>& widths);
    static QString foldSummaryText(const QStringList& hiddenKeys);
};

}  // namespace corvallet
