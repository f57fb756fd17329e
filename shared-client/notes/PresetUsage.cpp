/*
 * Counts how often departments and presets are picked and ranks them by those counts. Recording
 * reads a whole table from the defaults, adds one and writes the table back. Ranking builds a list
 * of counts parallel to the candidates, sorts positions and maps them back. The preset key is put
 * together in both recordPresetUse and rankedPresets, and the two must match for a use to count.
 */
#include "PresetUsage.h"

#include "shared-client/ServerState.h"

#include <foundation/UserDefaults.h>

#include <QVariantMap>

#include <algorithm>
#include <numeric>

namespace CorvalletKit::PresetUsage {

namespace {

const QString kDepartments = QStringLiteral("usage.departments");
const QString kPresets = QStringLiteral("usage.presets");

QHash<QString, qint64> presetUsageTable(const corvallet::UserDefaults& defaults, const QString& key)
{
    const std::optional<QVariantMap> map = defaults.dictionaryValue(key);
    if (!map)
        return {};
    QHash<QString, qint64> out;
    for (auto it = map->begin(); it != map->end(); ++it) {
        const int type = it.value().typeId();
        // After a table is refused here, the next recorded use writes back one that holds just
        // that entry.
        if (type != QMetaType::LongLong && type != QMetaType::Int && type != QMetaType::ULongLong && type != QMetaType::UInt)
            return {};
        out.insert(it.key(), it.value().toLongLong());
    }
    return out;
}

void presetUsageBump(corvallet::UserDefaults& defaults, const QString& key, const QString& entry)
{
    QHash<QString, qint64> table = presetUsageTable(defaults, key);
    // A new entry starts at zero through operator[], so its first use stores 1.
    table[entry] += 1;
    QVariantMap map;
    for (auto it = table.begin(); it != table.end(); ++it)
        map.insert(it.key(), it.value());
    defaults.set(key, map);
}

// Indices of `counts` ordered by count, higher first; equal counts by position.
QList<qsizetype> presetUsageOrder(const QList<qint64>& counts)
{
    QList<qsizetype> order(counts.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        // The tie-break on position is needed because std::sort is not stable: counts 2, 5, 2 give
        // the order 1, 0, 2.
        return counts[a] != counts[b] ? counts[a] > counts[b] : a < b;
    });
    return order;
}

}  // namespace

// The text has to equal rawValue() of a department to weigh in rankedDepartments.
void recordDepartmentUse(const QString& department, corvallet::UserDefaults& defaults)
{
    presetUsageBump(defaults, kDepartments, department);
}

void recordPresetUse(const QString& department, const QString& text, corvallet::UserDefaults& defaults)
{
    presetUsageBump(defaults, kPresets, department + QLatin1Char('|') + text);
}

QStringList rankedPresets(Department department, const ServerState* state, const corvallet::UserDefaults& defaults)
{
    const QString raw = rawValue(department);
    QStringList candidates;
    if (state)
        candidates = state->quickNotes.value(raw);
    // Covers a null state, a department the host does not list and an empty list alike.
    if (candidates.isEmpty())
        candidates = defaultQuickNotes(department);
    const QHash<QString, qint64> table = presetUsageTable(defaults, kPresets);
    QList<qint64> counts;
    for (const QString& text : candidates)
        counts.append(table.value(raw + QLatin1Char('|') + text, 0));
    QStringList out;
    for (qsizetype i : presetUsageOrder(counts))
        out.append(candidates[i]);
    return out;
}

QList<Department> rankedDepartments(const corvallet::UserDefaults& defaults)
{
    const QHash<QString, qint64> table = presetUsageTable(defaults, kDepartments);
    QList<qint64> counts;
    for (Department d : allDepartments())
        counts.append(table.value(rawValue(d), 0));
    QList<Department> out;
    // The counts were gathered in allDepartments() order, so each index points at its own
    // department; unused ones count 0 and still appear.
    for (qsizetype i : presetUsageOrder(counts))
        out.append(allDepartments()[size_t(i)]);
    return out;
}

}  // namespace CorvalletKit::PresetUsage
