#pragma once

#include "model/AppStateTypes.h"

#include <QPoint>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace corvallet {

class PositionBadge;
class SourceChip;

// One source of the priority list: grip, place, title and status, and the
// up and down arrows. The row can be dragged (it carries the source's raw
// text) and takes dropped text.
class SourcePriorityRow : public QWidget {
    Q_OBJECT

public:
    // Dropped texts and this row's index; returns whether the drop was taken.
    using DropHandler = std::function<bool(const QStringList& texts, int index)>;

    explicit SourcePriorityRow(TimecodeSource source, QWidget* parent = nullptr);

    TimecodeSource source() const { return m_source; }
    void setDropHandler(DropHandler handler) { m_onDrop = std::move(handler); }

    // Index among `count` rows, the status word, whether the source is live
    // and whether it is the one followed, and whether moving is allowed.
    void setState(int index, int count, const QString& status, bool live, bool followed, bool canMove);

    int index() const { return m_index; }
    QString statusText() const;
    QString subtitleText() const;
    bool isFollowed() const { return m_followed; }
    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

signals:
    void moveRequested(int index, int step);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TimecodeSource m_source;
    int m_index = 0;
    bool m_followed = false;
    DropHandler m_onDrop;
    QPoint m_pressAt;
    bool m_pressed = false;
    PositionBadge* m_badge = nullptr;
    SourceChip* m_status = nullptr;
    QLabel* m_subtitle = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
};

}  // namespace corvallet
