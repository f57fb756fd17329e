/*
 * Places message tiles row by row in columns of equal stretch and picks the column count from the
 * width. A new tile list and a resize both end in relayout, which rebuilds the grid only when the
 * count differs from the one in m_columns.
 */
#include "ui/stagedisplay/StageMessageGrid.h"

#include "ui/stagedisplay/StageMessageTile.h"

#include <QGridLayout>
#include <QResizeEvent>

#include <algorithm>

namespace corvallet {

StageMessageGrid::StageMessageGrid(QWidget* parent) : QWidget(parent), m_grid(new QGridLayout(this))
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(spacing);
    m_grid->setVerticalSpacing(spacing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

int StageMessageGrid::columnsForWidth(int width)
{
    // n columns need 176n - 8 points, as the last has no gap after it. Adding one gap first makes
    // the division exact: 520 gives 528 / 176 = 3, while 519 gives 2.
    return std::max(1, (width + spacing) / (minimumColumnWidth + spacing));
}

void StageMessageGrid::setTiles(const QList<StageMessageTile*>& tiles)
{
    for (StageMessageTile* tile : std::as_const(m_tiles)) {
        m_grid->removeWidget(tile);
        tile->deleteLater();
        tile->hide();
    }
    m_tiles = tiles;
    for (StageMessageTile* tile : tiles)
        tile->setParent(this);
    // Zero is a count columnsForWidth never returns, so relayout cannot skip the new tiles.
    m_columns = 0;
    relayout(columnsForWidth(width()));
    for (StageMessageTile* tile : tiles)
        tile->show();
}

void StageMessageGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout(columnsForWidth(event->size().width()));
}

void StageMessageGrid::relayout(int columns)
{
    if (columns == m_columns)
        return;
    for (StageMessageTile* tile : std::as_const(m_tiles))
        m_grid->removeWidget(tile);
    for (int c = 0; c < std::max(columns, m_columns); ++c)
        m_grid->setColumnStretch(c, c < columns ? 1 : 0);
    m_columns = columns;
    for (int i = 0; i < m_tiles.size(); ++i)
        m_grid->addWidget(m_tiles.at(i), i / columns, i % columns);
}

}  // namespace corvallet
