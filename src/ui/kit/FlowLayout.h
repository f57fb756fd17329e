#pragma once

#include <QLayout>
#include <QList>

namespace corvallet {

// Items left to right, wrapping onto a new row when the next one does not
// fit, rows top to bottom; the layout's height follows its width. With
// adaptive columns (the grid of chips the notes filter uses) every item sits
// centred in a cell of one column width: as many columns as fit at the
// minimum width, then widened evenly up to the maximum, left-aligned.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int horizontalSpacing = 6, int verticalSpacing = 6);
    ~FlowLayout() override;

    // Cells between `minimum` and `maximum` wide; a minimum of 0 turns the
    // cells off (items keep their own widths).
    void setAdaptiveColumns(int minimum, int maximum);
    int columnCount(int width) const;
    int columnWidth(int width) const;

    int horizontalSpacing() const { return m_hSpacing; }
    int verticalSpacing() const { return m_vSpacing; }

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places (or, with `apply` false, only measures) the items; the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_hSpacing;
    int m_vSpacing;
    int m_minColumn = 0;
    int m_maxColumn = 0;
};

}  // namespace corvallet
