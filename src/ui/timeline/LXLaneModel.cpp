/*
 * Works out how lighting cues are arranged on a timeline: the rows they form, the lanes those
 * take, the cues in view and the labels that have room. rowKey() is the one grouping rule, so
 * rows() and backwardCueIDs() agree on which cues belong together. Nothing is kept between calls
 * except the fold choice, which lives in a UserDefaults table keyed by scope.
 */
#include "ui/timeline/LXLaneModel.h"

#include "foundation/UserDefaults.h"
#include "model/CueKinds.h"
#include "model/LXTrackKey.h"
#include "ui/timeline/TimelineCueIndex.h"
#include "ui/timeline/TimelineSettingsKeys.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace corvallet {

QString LXLaneModel::rowKey(const CueEvent& cue)
{
    // Cues without a track key share one fallback row instead of being dropped.
    return lxTrackKeyOf(cue).value_or(QStringLiteral("lx:-"));
}

QList<LXLaneModel::Row> LXLaneModel::rows(const QList<CueEvent>& cues, const std::optional<QString>& mainLXTrackKey,
                                         const QMap<QString, QString>& lxTrackLabels)
{
    // One pass groups the cues, with indexOf mapping a key to its place in `rows`. Each row holds
    // indices into `cues`, not copies, so they are valid only for that same list. The map is not
    // used after the pass, because sorting makes its positions stale.
    QList<Row> rows;
    QHash<QString, qsizetype> indexOf;
    for (qsizetype i = 0; i < cues.size(); ++i) {
        const CueEvent& c = cues[i];
        if (!isLightingSource(c.source))
            continue;
        const QString key = rowKey(c);
        auto it = indexOf.find(key);
        if (it == indexOf.end()) {
            Row row;
            row.key = key;
            // The row's first cue settles the label. A custom label wins, then the sequence name,
            // then a name made from the source and its numbers; an empty result becomes "LX".
            if (lxTrackLabels.contains(key))
                row.label = lxTrackLabels.value(key);
            else if (c.ma3SequenceName)
                row.label = *c.ma3SequenceName;
            else
                row.label = lxTrackDisplayName(c.source, c.ma3SequenceNumber ? std::optional<qint64>(*c.ma3SequenceNumber)
                                                                             : std::nullopt,
                                               c.eosCueList ? std::optional<qint64>(*c.eosCueList) : std::nullopt,
                                               std::nullopt)
                                .value_or(QStringLiteral("LX"));
            if (row.label.isEmpty())
                row.label = QStringLiteral("LX");
            it = indexOf.insert(key, rows.size());
            rows.append(row);
        }
        rows[*it].cues.append(i);
    }
    if (rows.size() >= 2) {
        // Busiest row first. The sort is stable, so rows with equal counts stay in order of first
        // appearance and do not swap between calls.
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.cues.size() > b.cues.size(); });
        if (mainLXTrackKey) {
            const auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.key == *mainLXTrackKey; });
            if (it != rows.end()) {
                // Copied before erase(), which invalidates the iterator. The other rows keep their
                // order.
                Row main = *it;
                rows.erase(it);
                rows.prepend(main);
            }
        }
    }
    return rows;
}

int LXLaneModel::shownRowCount(int rowCount, bool collapsed)
{
    return (collapsed && rowCount > 1) ? 1 : rowCount;
}

int LXLaneModel::laneCount(int rowCount, bool collapsed)
{
    // Folding several rows takes two lanes although shownRowCount() reports one row: five rows
    // give 2 folded and 5 open. No rows still gives one lane.
    if (rowCount > 1 && collapsed)
        return 2;
    return std::max(1, rowCount);
}

namespace {
std::optional<QVariantMap> lxFoldTable(const UserDefaults& defaults)
{
    const auto value = defaults.object(QString::fromLatin1(TimelineSettingsKeys::lxSecondaryCollapsed));
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value->toMap();
    // One value that is not a bool rejects the whole table, so loadFold() reports unfolded for
    // every scope and the next storeFold() starts from an empty table.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (it.value().typeId() != QMetaType::Bool)
            return std::nullopt;
    return map;
}
}  // namespace

bool LXLaneModel::loadFold(const std::optional<QString>& scope, const UserDefaults& defaults)
{
    if (!scope)
        return false;
    const auto table = lxFoldTable(defaults);
    if (!table || !table->contains(*scope))
        return false;
    return table->value(*scope).toBool();
}

void LXLaneModel::storeFold(bool collapsed, const std::optional<QString>& scope, UserDefaults& defaults)
{
    if (!scope)
        return;
    QVariantMap table = lxFoldTable(defaults).value_or(QVariantMap());
    // Only folded scopes are stored. A missing entry already reads as unfolded, so opening removes
    // it and the table does not grow with false values.
    if (collapsed)
        table.insert(*scope, true);
    else
        table.remove(*scope);
    defaults.set(QString::fromLatin1(TimelineSettingsKeys::lxSecondaryCollapsed), table);
}

LXLaneModel::Slice LXLaneModel::visibleCues(const QList<CueEvent>& cues, double duration, double zoomLevel,
                                            double viewStart, double viewEnd)
{
    if (cues.isEmpty())
        return {};
    // The margin is 8 percent of the visible span, at least 1, so cues just outside the view are
    // included. Duration 600 at zoom 4 gives span 150 and margin 12; a span of 10 gives 0.8,
    // raised to 1.
    const double span = zoomLevel >= 1 ? duration / zoomLevel : duration;
    const double m = span >= 0.1 ? std::max(span * 0.08, 1.0) : 1.0;
    const auto r = TimelineCueIndex::between(cues, viewStart - m, viewEnd + m);
    return {r.begin, r.end};
}

QSet<QUuid> LXLaneModel::backwardCueIDs(const QList<CueEvent>& cues)
{
    QSet<QUuid> backward;
    QHash<QString, double> last;
    for (const CueEvent& c : cues) {
        if (!isLightingSource(c.source))
            continue;
        const QString key = rowKey(c);
        const auto it = last.constFind(key);
        if (it != last.constEnd() && c.cueNumber < *it)
            backward.insert(c.id);
        // Stored even after a backward step, so each cue is compared with the one just before it
        // in its row. For 1, 5, 3, 4 only 3 is marked.
        last.insert(key, c.cueNumber);
    }
    return backward;
}

double LXLaneModel::blockWidth(qsizetype characters, double eosSpan)
{
    // Ten characters give 82; two give 35.6, raised to 56; forty give 256, cut to 220. The 220
    // limit is for the text only: a longer eosSpan still wins.
    return std::max(eosSpan, std::min(std::max(double(characters) * 5.8 + 24, 56.0), 220.0));
}

QList<bool> LXLaneModel::labelFit(const QList<double>& xs, const QList<double>& widths)
{
    QList<bool> fit;
    fit.reserve(xs.size());
    // Starts at minus infinity so the first label always fits, even at a negative x. `xs` should
    // ascend, and `widths` needs an entry for each of them.
    double lastEnd = -std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < xs.size(); ++i) {
        if (xs[i] >= lastEnd) {
            fit.append(true);
            // Only an accepted label takes up space. With widths of 60 at 0, 50 and 100, the first
            // ends at 62, the second is refused and the third fits.
            lastEnd = xs[i] + widths[i] + 2;
        } else {
            fit.append(false);
        }
    }
    return fit;
}

QString LXLaneModel::foldSummaryText(const QStringList& hiddenKeys)
{
    // The empty check matters because all_of is true for an empty list. Two "eos:" keys give "+2
    // cue lists", a mixed pair "+2 sequences", and none "+0 sequences".
    const bool allEos = !hiddenKeys.isEmpty()
        && std::all_of(hiddenKeys.cbegin(), hiddenKeys.cend(), [](const QString& k) { return k.startsWith(QStringLiteral("eos:")); });
    QString noun = allEos ? QStringLiteral("cue list") : QStringLiteral("sequence");
    if (hiddenKeys.size() != 1)
        noun += QLatin1Char('s');
    return QStringLiteral("+") + QString::number(hiddenKeys.size()) + QLatin1Char(' ') + noun;
}

}  // namespace corvallet
