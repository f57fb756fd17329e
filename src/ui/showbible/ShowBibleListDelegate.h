#pragma once

#include "ui/showbible/OutstandingNoteRow.h"

#include <QStyledItemDelegate>

namespace corvallet {

class ShowBibleListModel;

// Paints every row kind of the show bible's list (group headers' relative
// dates count from the model's clock) and announces clicks on a carried-over
// note's open and done buttons.
class ShowBibleListDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ShowBibleListDelegate(ShowBibleListModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
    // The note row's actions, by row.
    void openRequested(int row);
    void doneRequested(int row);

private:
    ShowBibleListModel& m_model;
};

}  // namespace corvallet
