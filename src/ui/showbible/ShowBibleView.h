#pragma once

#include "showbible/ShowBibleModel.h"

#include <QDialog>
#include <QUuid>

#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QToolButton;

namespace corvallet {

class NotesCloudClient;
class ProjectManager;
class ShowBibleListDelegate;
class ShowBibleListModel;

// The show bible sheet: standing notes of the production beside the
// carried-over notes of the show's earlier recordings, one searchable list
// on the left and the selected note's editor or detail on the right. The
// detail pane is made anew only when the selection changes.
class ShowBibleView : public QDialog {
    Q_OBJECT

public:
    ShowBibleView(ShowBibleModel::Environment env, QWidget* parent = nullptr);
    ~ShowBibleView() override;

    ShowBibleModel& model() const { return *m_model; }
    ShowBibleListModel& listModel() const { return *m_list; }
    QListView* listView() const { return m_listView; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* addButton() const { return m_add; }
    QPushButton* doneButton() const { return m_done; }
    // Says the deletions not kept on this computer (plain text).
    QLabel* deletionNoticeLabel() const { return m_deletionNotice; }
    // The detail column's current content.
    QWidget* detail() const { return m_detail; }

    // The list's rows are laid out and selectable; clicks on a row's open and
    // done buttons run these (also for tests).
    void openRow(int row);
    void doneRow(int row);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void rebuildList();
    void updateDetail();
    void selectCurrent();

    ShowBibleModel::Environment m_env;
    ShowBibleModel* m_model = nullptr;
    ShowBibleListModel* m_list = nullptr;
    ShowBibleListDelegate* m_delegate = nullptr;
    QListView* m_listView = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_add = nullptr;
    QPushButton* m_done = nullptr;
    QLabel* m_deletionNotice = nullptr;
    QWidget* m_detailHost = nullptr;
    QWidget* m_detail = nullptr;
    // What the detail shows now: its kind and the selection it was made for.
    std::pair<ShowBibleModel::DetailKind, std::optional<QUuid>> m_detailKey{ShowBibleModel::DetailKind::placeholder,
                                                                            std::nullopt};
    bool m_detailBuilt = false;
    bool m_syncingSelection = false;
    bool m_loadStarted = false;
};

}  // namespace corvallet
