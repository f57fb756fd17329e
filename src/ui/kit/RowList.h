#pragma once

#include <QHash>
#include <QScrollArea>
#include <QStringList>

#include <functional>

class QVBoxLayout;

namespace corvallet {

// A vertical list of row widgets kept by key (a ForEach over identified
// items inside a scroll view): setting new keys reuses the row of
// every key still present, makes rows for new keys, deletes rows of removed
// keys and puts the rest in the new order; each row is then updated from its
// item. scrollTo(key) brings a row into view.
class RowList : public QScrollArea {
    Q_OBJECT

public:
    enum class Anchor { Nearest, Top, Center, Bottom };

    using Factory = std::function<QWidget*(const QString& key, int index)>;
    using Updater = std::function<void(QWidget* row, const QString& key, int index)>;

    explicit RowList(QWidget* parent = nullptr);

    void setRowFactory(Factory factory) { m_factory = std::move(factory); }
    void setRowUpdater(Updater updater) { m_updater = std::move(updater); }

    // Duplicate keys keep their first occurrence (and log once).
    void setKeys(const QStringList& keys);

    // Convenience over setKeys for a list of items.
    template <typename T, typename KeyOf, typename Make, typename Update>
    void setItems(const QList<T>& items, KeyOf keyOf, Make make, Update update)
    {
        QStringList keys;
        QHash<QString, int> indexOf;
        keys.reserve(items.size());
        for (int i = 0; i < items.size(); ++i) {
            const QString key = keyOf(items[i]);
            keys.append(key);
            if (!indexOf.contains(key))
                indexOf.insert(key, i);
        }
        setRowFactory([&items, indexOf, make](const QString& key, int) { return make(items[indexOf.value(key)]); });
        setRowUpdater([&items, indexOf, update](QWidget* row, const QString& key, int) { update(row, items[indexOf.value(key)]); });
        setKeys(keys);
        m_factory = nullptr;
        m_updater = nullptr;
    }

    QStringList keys() const { return m_keys; }
    int count() const { return static_cast<int>(m_keys.size()); }
    QWidget* row(const QString& key) const { return m_rows.value(key); }
    QWidget* rowAt(int index) const;
    int indexOf(const QString& key) const { return m_keys.indexOf(key); }

    void setSpacing(int spacing);
    void setRowMargins(const QMargins& margins);
    // Shown instead of the rows while there are none (owned by the list).
    void setEmptyView(QWidget* view);

    // Scrolls so the row of `key` shows; false when there is no such row.
    bool scrollTo(const QString& key, Anchor anchor = Anchor::Nearest);

signals:
    void rowCreated(const QString& key, QWidget* row);
    void rowRemoved(const QString& key);

private:
    QWidget* m_container = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_empty = nullptr;
    QStringList m_keys;
    QHash<QString, QWidget*> m_rows;
    Factory m_factory;
    Updater m_updater;
};

}  // namespace corvallet
