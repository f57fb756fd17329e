#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <utility>

namespace corvallet {

// A take name split into its session base (ending in the session number) and
// its suffix: up to three take letters, then an optional " (n)" copy number.
struct TakeNameParts {
    QString base;
    QString suffix;
    bool operator==(const TakeNameParts&) const = default;
};

// "Macbeth-120325-2AC (3)" → base "Macbeth-120325-2", suffix "AC (3)"; none
// for names without a number after "_" or "-".
std::optional<TakeNameParts> takeNameParts(const QString& takeName);

// The file name of a location without its extension.
QString takeNameOf(const QUrl& file);

// Take order: fewer letters first, then by letters, then by the copy part as
// text (so " (10)" comes before " (2)").
bool takeSuffixPrecedes(const QString& a, const QString& b);

template <typename Item>
struct TakeGroup {
    QString key;  // the session base
    QList<Item> items;
};

// Groups items by the session base of their file, groups in order of first
// appearance, each group in take order (ties keep their input order).
template <typename Item, typename UrlOf>
QList<TakeGroup<Item>> groupTakesByBase(const QList<Item>& items, UrlOf urlOf)
{
    QList<QString> keys;
    QList<QList<std::pair<QString, Item>>> members;
    for (const Item& item : items) {
        const QString name = takeNameOf(urlOf(item));
        const auto parts = takeNameParts(name);
        const QString key = parts ? parts->base : name;
        qsizetype index = keys.indexOf(key);
        if (index < 0) {
            keys.append(key);
            members.append(QList<std::pair<QString, Item>>());
            index = keys.size() - 1;
        }
        members[index].append({parts ? parts->suffix : QString(), item});
    }
    QList<TakeGroup<Item>> groups;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        auto& pairs = members[i];
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const auto& x, const auto& y) { return takeSuffixPrecedes(x.first, y.first); });
        TakeGroup<Item> group{keys[i], {}};
        for (const auto& pair : pairs)
            group.items.append(pair.second);
        groups.append(std::move(group));
    }
    return groups;
}

inline QList<TakeGroup<QUrl>> groupTakesByBase(const QList<QUrl>& files)
{
    return groupTakesByBase(files, [](const QUrl& url) { return url; });
}

}  // namespace corvallet
