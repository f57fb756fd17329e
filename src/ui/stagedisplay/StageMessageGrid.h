#pragma once

#include <QList>
#include <QWidget>

class QGridLayout;

namespace corvallet {

class StageMessageTile;

// The message buttons in as many columns of at least 168 points as the
// width allows, 8 points apart both ways.
class StageMessageGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumColumnWidth = 168;
    static constexpr int spacing = 8;

    explicit StageMessageGrid(QWidget* parent = nullptr);

    // Takes the tiles (the old ones are deleted).
    void setTiles(const QList<StageMessageTile*>& tiles);
    const QList<StageMessageTile*>& tiles() const { return m_tiles; }
    int columnCount() const { return m_columns; }
    static int columnsForWidth(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout(int columns);

    QGridLayout* m_grid;
    QList<StageMessageTile*> m_tiles;
    int m_columns = 0;
};

}  // namespace corvallet
