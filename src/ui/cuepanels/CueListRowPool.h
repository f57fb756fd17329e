#pragma once

#include <QHash>
#include <QScrollArea>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace corvallet {

// The cue list's scrolling rows, made only near the part on screen: a take
// of 5,000 cues keeps a few dozen row widgets, not 5,000. Every row's height
// is known beforehand (a row, or a row with its section divider), so the
// list is laid out as offsets without widgets; rows are made as they come
// within `overscan` points of the view and dropped once they leave it.
// Rows keep their keys (a cue's id) as in a keyed list: a row still near
// the view is updated in place when the list changes. Main thread.
class CueListRowPool : public QScrollArea {
    Q_OBJECT
public:
    enum class Anchor { top, nearest };
    using Factory = std::function<QWidget*(int index)>;
    using Updater = std::function<void(QWidget* row, int index)>;

    static constexpr int overscan = 1200;

    explicit CueListRowPool(QWidget* parent = nullptr);

    void setSpacing(int spacing);
    void setRowMargins(const QMargins& margins);
    // Shown instead of the rows while there are none (owned by the list).
    void setEmptyView(QWidget* view);

    // The rows: their keys, each row's height, how to make and update one.
    // Duplicate keys keep their first occurrence.
    void setRows(const QStringList& keys, const QList<int>& heights, Factory make, Updater update);

    QStringList keys() const { return m_keys; }
    int count() const { return int(m_keys.size()); }
    int indexOf(const QString& key) const { return m_index.value(key, -1); }
    // The row's widget while it is made (near the view); else null.
    QWidget* row(const QString& key) const { return m_rows.value(key); }
    QWidget* rowAt(int index) const;
    int madeRowCount() const { return int(m_rows.size()); }
    // Where a row lies in the list's content, made or not.
    std::optional<int> rowTop(const QString& key) const;
    int rowHeight(int index) const { return index >= 0 && index < m_heights.size() ? m_heights.at(index) : 0; }
    int contentHeight() const;
    bool scrollTo(const QString& key, Anchor anchor = Anchor::nearest);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Makes the rows near the view and drops the others.
    void fill();
    int firstIndexBelow(int y) const;
    static void dropRow(QWidget* row);

    QWidget* m_container = nullptr;
    QWidget* m_empty = nullptr;
    int m_spacing = 0;
    QMargins m_margins;
    QStringList m_keys;
    QHash<QString, int> m_index;
    QList<int> m_heights;
    QList<int> m_tops;
    QHash<QString, QWidget*> m_rows;
    Factory m_make;
    Updater m_update;
};

}  // namespace corvallet
