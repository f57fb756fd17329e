#pragma once

#include "ui/showbible/OutstandingNoteRow.h"

#include <QStyledItemDelegate>

#include <functional>

namespace corvallet {

class ShowBibleListModel;

// Paints every row kind of the show bible's list and runs a carried-over
// note's open and done buttons from clicks on them.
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

    // The note row's actions, by row.
    std::function<void(int row)> onOpen;
    std::function<void(int row)> onDone;
    std::function<QDateTime()> now;

private:
    ShowBibleListModel& m_model;
};

}  // namespace corvallet
