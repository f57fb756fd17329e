#pragma once

#include <QHash>
#include <QScrollArea>
#include <QStringList>

#include <functional>

class QSpacerItem;
class QVBoxLayout;

namespace corvallet {

// A vertical list of row widgets kept by key (a ForEach over identified
// items inside a scroll view): setting new keys reuses the row of
// every key still present, makes rows for new keys, deletes rows of removed
// keys and puts the rest in the new order; each row is then updated from its
// item. scrollTo(key) brings a row into view.
//
// A lazy list (setLazy) makes a row only when it comes near the visible
// area; until then a fixed gap of the estimated height holds its place, so a
// long list costs only the rows on screen. Rows made stay made. A row made
// above the visible area keeps what is shown in place. The factory and
// updater of a lazy list must stay valid, since rows are made later.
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

    // The keys of `items` in their order, and in `indexOf` where each key
    // first stands.
    template <typename T, typename KeyOf>
    static QStringList keysOf(const QList<T>& items, KeyOf keyOf, QHash<QString, int>& indexOf)
    {
        QStringList keys;
        indexOf.clear();
        keys.reserve(items.size());
        for (int i = 0; i < items.size(); ++i) {
            const QString key = keyOf(items[i]);
            keys.append(key);
            if (!indexOf.contains(key))
                indexOf.insert(key, i);
        }
        return keys;
    }

    // Convenience over setKeys for a list of items.
    template <typename T, typename KeyOf, typename Make, typename Update>
    void setItems(const QList<T>& items, KeyOf keyOf, Make make, Update update)
    {
        QHash<QString, int> indexOf;
        const QStringList keys = keysOf(items, keyOf, indexOf);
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

    // Makes rows lazily from now on, each gap `estimatedHeight` high.
    void setLazy(int estimatedHeight);
    bool isLazy() const { return m_lazy; }
    // The row of `key`, made now if it was not yet; none for an unknown key.
    QWidget* ensureRow(const QString& key);
    // How many rows are made (all of them unless lazy).
    int madeRowCount() const { return static_cast<int>(m_rows.size()); }

    void setSpacing(int spacing);
    void setRowMargins(const QMargins& margins);
    // Shown instead of the rows while there are none (owned by the list).
    void setEmptyView(QWidget* view);

    // Scrolls so the row of `key` shows; false when there is no such row.
    bool scrollTo(const QString& key, Anchor anchor = Anchor::Nearest);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void rowCreated(const QString& key, QWidget* row);
    void rowRemoved(const QString& key);

private:
    QWidget* makeRow(const QString& key, int index);
    void queueVisibleRows();
    void makeVisibleRows();
    void layOutNow();

    QWidget* m_container = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_empty = nullptr;
    QStringList m_keys;
    QHash<QString, QWidget*> m_rows;
    Factory m_factory;
    Updater m_updater;
    bool m_lazy = false;
    int m_estimate = 48;
    QHash<QString, QSpacerItem*> m_gaps;
    bool m_makeQueued = false;
};

}  // namespace corvallet
