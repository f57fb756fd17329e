/*
 * Turns a flat list of library items into sessions of takes. order() first sorts the item indices,
 * then collects them into sections by stored session key or by the base that takeName() reads from
 * the file name, and last arranges the takes inside each section. Custom order goes through
 * customOrderIDs(), which reconciles the saved ids with the items present. The functions keep no
 * state between calls.
 */
#include "library/LibraryOrdering.h"

#include "library/ExtraLibraryFiles.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace corvallet {

namespace {

// Only a dot after the first character counts: "a.b.mov" gives "a.b", while ".mov" stays whole.
QString withoutExtension(const QString& filename)
{
    const qsizetype dot = filename.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? filename.left(dot) : filename;
}

// Items with a date first (latest or earliest first), undated after; ties keep
// the given order.
QList<qsizetype> byDate(const QList<LibraryOrdering::Item>& items, const QList<qsizetype>& indices,
                        bool newestFirst)
{
    QList<qsizetype> dated;
    QList<qsizetype> undated;
    for (qsizetype i : indices) {
        (items[i].madeAt ? dated : undated).append(i);
    }
    // Each direction has its own strict comparison. Sorting one way and reversing the result would
    // also reverse items with equal dates.
    std::stable_sort(dated.begin(), dated.end(), [&](qsizetype a, qsizetype b) {
        return newestFirst ? *items[a].madeAt > *items[b].madeAt : *items[a].madeAt < *items[b].madeAt;
    });
    return dated + undated;
}

}  // namespace

LibraryOrdering::TakeName LibraryOrdering::takeName(const QString& filename)
{
    // The base must end in '_' or '-' and digits, followed by at most three capitals and an
    // optional counter. "Warmup.mov" and "Act_1ABCD.mov" do not match, so their whole stem becomes
    // the base.
    static const QRegularExpression pattern(
        QStringLiteral("^(.+[_-]\\d+)([A-Z]{0,3})((?: \\(\\d+\\))?)$"));
    const QString name = withoutExtension(filename);
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch()) {
        return TakeName{name, QString(), QString()};
    }
    return TakeName{match.captured(1), match.captured(2), match.captured(3)};
}

QList<LibraryOrdering::Group> LibraryOrdering::order(const QList<Item>& items, LibrarySort sort,
                                                     const std::optional<QList<QUuid>>& customOrder)
{
    QList<qsizetype> all;
    for (qsizetype i = 0; i < items.size(); ++i) {
        all.append(i);
    }

    // Step 1: the order of the items.
    QList<qsizetype> ordered;
    switch (sort) {
    case LibrarySort::newestFirst:
        ordered = byDate(items, all, true);
        break;
    case LibrarySort::oldestFirst:
        ordered = byDate(items, all, false);
        break;
    case LibrarySort::name: {
        // The file browser's order (digit runs by value, case ignored), the
        // same in every locale.
        ordered = all;
        std::stable_sort(ordered.begin(), ordered.end(), [&](qsizetype a, qsizetype b) {
            return ExtraLibraryFiles::compareFileNames(items[a].filename, items[b].filename) < 0;
        });
        break;
    }
    case LibrarySort::custom: {
        // Each id stands for the first item that carries it.
        QHash<QUuid, qsizetype> byId;
        for (qsizetype i : all) {
            // For a repeated id, value() returns the index already stored, so min() keeps the
            // earlier item.
            byId.insert(items[i].id, std::min(byId.value(items[i].id, i), i));
        }
        for (const QUuid& id : customOrderIDs(items, customOrder)) {
            // The lookup always finds an entry, because customOrderIDs() returns only ids of items
            // in this list.
            ordered.append(byId.value(id));
        }
        break;
    }
    }

    // Steps 2 and 3: sections in the order of their first item.
    struct Section {
        QString key;
        QList<qsizetype> positions;  // positions within `ordered`
    };
    // A section's place is fixed here by its first item, and the later take sort does not move it.
    // With 03B, 04, 03 in newest-first order, section 03 comes before 04 although one of its takes
    // is older.
    QList<Section> sections;
    QHash<QString, qsizetype> sectionIndex;
    // Indexed by item, not by position in `ordered`. Parsing once here keeps the regular
    // expression out of the sort comparisons.
    QList<TakeName> names(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        names[i] = takeName(items[i].filename);
    }
    for (qsizetype position = 0; position < ordered.size(); ++position) {
        const Item& item = items[ordered[position]];
        // A stored key and a base taken from a file name share one key space, so a take stored
        // under "Hamlet_03" joins the files whose names give that base.
        const QString key = item.sessionKey ? *item.sessionKey : names[ordered[position]].base;
        auto found = sectionIndex.find(key);
        if (found == sectionIndex.end()) {
            // The size before the append is the index the new section is about to get, so the two
            // statements must stay in this order.
            found = sectionIndex.insert(key, sections.size());
            sections.append(Section{key, {}});
        }
        sections[*found].positions.append(position);
    }

    // Step 4: take order inside each section.
    QList<Group> groups;
    for (Section& section : sections) {
        // In custom order the takes keep the saved sequence; only their grouping into sections is
        // applied.
        if (sort != LibrarySort::custom) {
            std::stable_sort(section.positions.begin(), section.positions.end(),
                             [&](qsizetype a, qsizetype b) {
                                 const TakeName& x = names[ordered[a]];
                                 const TakeName& y = names[ordered[b]];
                                 // Length goes before spelling so that the suffixes run none, A,
                                 // B, Z, AA. Plain text order would put AA before B.
                                 if (x.letters.size() != y.letters.size()) {
                                     return x.letters.size() < y.letters.size();
                                 }
                                 if (x.letters != y.letters) {
                                     return x.letters < y.letters;
                                 }
                                 if (x.counter != y.counter) {
                                     return x.counter < y.counter;
                                 }
                                 return a < b;
                             });
            if (sort == LibrarySort::newestFirst) {
                // Newest first shows the latest take on top: 03, 03A, 03B becomes 03B, 03A, 03.
                std::reverse(section.positions.begin(), section.positions.end());
            }
        }
        Group group{section.key, {}};
        for (qsizetype position : section.positions) {
            group.ids.append(items[ordered[position]].id);
        }
        groups.append(group);
    }
    return groups;
}

QList<QUuid> LibraryOrdering::customOrderIDs(const QList<Item>& items, const std::optional<QList<QUuid>>& saved)
{
    QSet<QUuid> present;
    for (const Item& item : items) {
        present.insert(item.id);
    }
    QList<QUuid> kept;
    QSet<QUuid> keptSet;
    for (const QUuid& id : saved.value_or(QList<QUuid>())) {
        // Items A, B and C with B saved twice give B once here; A and C then count as fresh and go
        // in front of it.
        if (present.contains(id) && !keptSet.contains(id)) {
            keptSet.insert(id);
            kept.append(id);
        }
    }
    QList<qsizetype> fresh;
    QSet<QUuid> freshSet;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!keptSet.contains(items[i].id) && !freshSet.contains(items[i].id)) {
            freshSet.insert(items[i].id);
            fresh.append(i);
        }
    }
    QList<QUuid> ids;
    for (qsizetype i : byDate(items, fresh, true)) {
        ids.append(items[i].id);
    }
    return ids + kept;
}

// For "Hamlet_03B.mov" the key "Hamlet_03" gives none, while "Hamlet_04" is returned to be stored.
std::optional<QString> LibraryOrdering::sessionKeyOverride(const QString& key, const QString& filename)
{
    if (key == takeName(filename).base) {
        return std::nullopt;
    }
    return key;
}

// Must follow the same rule as the section key in order(), or a take would be reported under
// another session than the one it is listed in.
QString LibraryOrdering::sessionKey(const Item& item)
{
    return item.sessionKey ? *item.sessionKey : takeName(item.filename).base;
}

std::optional<QList<QList<QUuid>>> LibraryOrdering::swappingGroup(const QList<QList<QUuid>>& groupIDs,
                                                                  qsizetype index, qsizetype offset)
{
    const qsizetype target = index + offset;
    // With three groups, index 2 and offset 1 give target 3, which is outside, so the result is
    // none. An empty list always ends here.
    if (index < 0 || index >= groupIDs.size() || target < 0 || target >= groupIDs.size()) {
        return std::nullopt;
    }
    QList<QList<QUuid>> swapped = groupIDs;
    swapped.swapItemsAt(index, target);
    return swapped;
}

// The result has the flat form that order() and customOrderIDs() take as a saved order.
QList<QUuid> LibraryOrdering::flattened(const QList<QList<QUuid>>& groupIDs)
{
    QList<QUuid> ids;
    for (const QList<QUuid>& group : groupIDs) {
        ids += group;
    }
    return ids;
}

}  // namespace corvallet
