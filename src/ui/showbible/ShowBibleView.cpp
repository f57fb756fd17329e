/*
 * Builds the show bible sheet and keeps its list and detail pane in step with a ShowBibleModel.
 * User actions go one way, from the widgets into the model; the model's signals come back and lead
 * to rebuildList(), selectCurrent() or updateDetail(). The list view's current row is therefore
 * only a mirror of the model's selection, and m_syncingSelection marks the moments when the mirror
 * is being set, so that it isn't taken for a click. Loading starts with the first show, and
 * closing the sheet also closes the model.
 */
#include "ui/showbible/ShowBibleView.h"

#include "cloudnotes/NotesCloudClient.h"
#include "project/ProjectManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/showbible/ContentUnavailableViewCompat.h"
#include "ui/showbible/OutstandingNoteDetailView.h"
#include "ui/showbible/ShowBibleEntryEditor.h"
#include "ui/showbible/ShowBibleListDelegate.h"
#include "ui/showbible/ShowBibleListModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Fills the detail pane when neither a carried-over note nor an entry can be shown, which includes
// a selection whose cloud client or project is null in the environment.
QWidget* bibleplaceholder(QWidget* parent)
{
    return new ContentUnavailableViewCompat(
        QStringLiteral("Show Bible"), QStringLiteral("book.closed"),
        QStringLiteral("Standing notes you write here carry over to every rehearsal. Unresolved notes from each "
                       "recording appear under \u201CCarried over\u201D until you mark them done."),
        parent);
}

}  // namespace

ShowBibleView::ShowBibleView(ShowBibleModel::Environment env, QWidget* parent) : QDialog(parent), m_env(env)
{
    setWindowTitle(QStringLiteral("Show Bible"));
    setMinimumSize(720, 460);
    // The list model keeps a reference to this model, so it has to exist first. Both are children
    // of the dialog and need no delete.
    m_model = new ShowBibleModel(env, this);
    m_list = new ShowBibleListModel(*m_model, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    outer->addWidget(split, 1);

    auto* sidebar = new QWidget(split);
    sidebar->setMinimumWidth(240);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 8, 8, 8);
    m_search = new QLineEdit(sidebar);
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setClearButtonEnabled(true);
    header->addWidget(m_search, 1);
    m_add = new QToolButton(sidebar);
    m_add->setIcon(SymbolIcon::icon(QStringLiteral("plus"), Palette::primary()));
    m_add->setToolTip(QStringLiteral("Add bible entry"));
    m_add->setAutoRaise(true);
    header->addWidget(m_add);
    side->addLayout(header);
    m_listView = new QListView(sidebar);
    m_listView->setModel(m_list);
    m_delegate = new ShowBibleListDelegate(*m_list, m_listView);
    m_listView->setItemDelegate(m_delegate);
    m_listView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listView->setUniformItemSizes(false);
    m_listView->setMouseTracking(true);
    m_listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    side->addWidget(m_listView, 1);
    split->addWidget(sidebar);

    m_detailHost = new QWidget(split);
    auto* detailLayout = new QVBoxLayout(m_detailHost);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    split->addWidget(m_detailHost);
    split->setStretchFactor(1, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(12, 8, 12, 12);
    m_deletionNotice = new PlainLabel(this);
    m_deletionNotice->setWordWrap(true);
    m_deletionNotice->setText(m_model->deletionNotice());
    m_deletionNotice->setVisible(!m_model->deletionNotice().isEmpty());
    bottom->addWidget(m_deletionNotice, 1);
    bottom->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    // In a dialog, Return in the search field would press an auto-default button, and here that
    // would close the sheet in the middle of a search.
    m_done->setAutoDefault(false);
    bottom->addWidget(m_done);
    outer->addLayout(bottom);

    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    // textEdited reports what the user types and stays silent on setText(), so filling the field
    // from code doesn't change the model's search.
    connect(m_search, &QLineEdit::textEdited, m_model, &ShowBibleModel::setSearch);
    connect(m_add, &QToolButton::clicked, m_model, &ShowBibleModel::addEntry);
    connect(m_delegate, &ShowBibleListDelegate::openRequested, this, [this](int row) { openRow(row); });
    connect(m_delegate, &ShowBibleListDelegate::doneRequested, this, [this](int row) { doneRow(row); });
    // Setting a model gives the view a new selection model, so this connection must come after
    // setModel() above. Headers have no tag: moving onto one leaves the model's selection, and
    // with it the detail pane, as it was.
    connect(m_listView->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        if (m_syncingSelection || !index.isValid())
            return;
        if (const std::optional<QUuid> tag = m_list->row(index.row()).tag())
            m_model->setSelection(*tag);
    });
    // Each of these can change which rows exist or how they look, so all four lead to a full
    // rebuild. One loop can take them because their signatures are the same.
    for (auto signal : {&ShowBibleModel::outstandingChanged, &ShowBibleModel::noteFileURLsChanged,
                        &ShowBibleModel::loadingOutstandingChanged, &ShowBibleModel::searchChanged})
        connect(m_model, signal, this, &ShowBibleView::rebuildList);
    // The selection can also change without a click on a row, so the highlight is set from the
    // model here as well as the detail. For a real click selectCurrent() merely sets the same row
    // again.
    connect(m_model, &ShowBibleModel::selectionChanged, this, [this] {
        selectCurrent();
        updateDetail();
    });
    connect(m_model, &ShowBibleModel::dismissRequested, this, &QDialog::accept);
    connect(m_model, &ShowBibleModel::deletionNoticeChanged, this, [this] {
        m_deletionNotice->setText(m_model->deletionNotice());
        m_deletionNotice->setVisible(!m_model->deletionNotice().isEmpty());
    });
    if (env.project)
        connect(env.project, &ProjectManager::showBibleChanged, this, &ShowBibleView::rebuildList);
    // Comes last because it already uses the list view, its selection model and the detail host,
    // and builds the first detail widget.
    rebuildList();
}

// Covers a sheet destroyed without passing through done(). After a normal close the model's
// close() runs a second time here, so it has to bear being repeated. The model is still alive,
// since child objects are deleted only after this body.
ShowBibleView::~ShowBibleView()
{
    m_model->close();
}

void ShowBibleView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog gets a show event each time it is shown again, but the carried-over notes are
    // requested just once per sheet.
    if (!m_loadStarted) {
        m_loadStarted = true;
        m_model->loadOutstanding();
    }
}

// accept() and reject() both end here, so the Done button, Escape and the model's dismissRequested
// share this one way out.
void ShowBibleView::done(int result)
{
    // A fetch still waiting belongs to a closed sheet from here on.
    m_model->close();
    QDialog::done(result);
}

void ShowBibleView::openRow(int row)
{
    // Row numbers come from delegate signals and from outside callers, and QList::at() must not be
    // given an index outside the list. With 5 rows, -1 and 5 are both ignored.
    if (row < 0 || row >= m_list->rowCount())
        return;
    const ShowBibleListModel::Row& r = m_list->row(row);
    if (r.kind != ShowBibleListModel::Kind::note)
        return;
    // A note without a known file is left alone: nothing opens and the selection doesn't move.
    if (const std::optional<QString> file = m_model->fileFor(r.note.note.id))
        m_model->openNote(r.note, *file);
}

void ShowBibleView::doneRow(int row)
{
    if (row < 0 || row >= m_list->rowCount())
        return;
    // Taken as a copy, not a reference: if markDone() sets off a rebuild, the list's rows are
    // replaced while the note is still in use.
    const ShowBibleListModel::Row r = m_list->row(row);
    if (r.kind == ShowBibleListModel::Kind::note)
        m_model->markDone(r.note);
}

// The reset drops the view's current row, so the highlight has to be put back afterwards. The flag
// is up during the reset so that a change of current row caused by it can't overwrite the model's
// selection.
void ShowBibleView::rebuildList()
{
    m_syncingSelection = true;
    m_list->rebuild();
    m_syncingSelection = false;
    selectCurrent();
    updateDetail();
}

void ShowBibleView::selectCurrent()
{
    m_syncingSelection = true;
    // A selected id may have no row, for instance while a search hides it. Only the highlight is
    // cleared then; the model keeps its selection, and the row is highlighted again once a rebuild
    // brings it back.
    const int row = m_model->selection() ? m_list->rowOf(*m_model->selection()) : -1;
    if (row >= 0) {
        const QModelIndex index = m_list->index(row);
        m_listView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        m_listView->selectionModel()->clearSelection();
    }
    m_syncingSelection = false;
}

// Runs after every rebuild, so it compares what should be shown with what is shown and mostly does
// nothing. Without that test an update arriving while the user types in an entry's editor would
// replace the editor and lose its cursor and focus.
void ShowBibleView::updateDetail()
{
    const ShowBibleModel::DetailKind kind = m_model->detailKind();
    // All placeholders count as the same content: going from one id that can't be shown to another
    // gives the key {placeholder, none} both times and keeps the widget.
    const std::optional<QUuid> selection =
        kind == ShowBibleModel::DetailKind::placeholder ? std::nullopt : m_model->selection();
    const std::pair<ShowBibleModel::DetailKind, std::optional<QUuid>> key{kind, selection};
    if (m_detailBuilt && key == m_detailKey)
        return;
    m_detailBuilt = true;
    m_detailKey = key;
    // The old detail may be the very widget whose callback led here, so it can't be deleted at
    // once. It is hidden because it stays in the layout until the event loop deletes it.
    if (m_detail) {
        m_detail->hide();
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    QWidget* made = nullptr;
    if (kind == ShowBibleModel::DetailKind::outstanding && m_env.cloud) {
        // The dereference relies on detailKind() having just answered outstanding; the entry case
        // below relies on it in the same way. The copy lets the callbacks keep the note after the
        // model's list has changed.
        const OutstandingBibleNote note = *m_model->selectedOutstanding();
        // The detail view may call back late, so the callbacks hold a guarded pointer and do
        // nothing once the model is gone.
        QPointer<ShowBibleModel> model(m_model);
        made = new OutstandingNoteDetailView(
            *m_env.cloud, note, m_model->projectCode(),
            [model, note] {
                if (model)
                    model->detailDone(note);
            },
            [model, id = note.note.id] {
                if (model)
                    model->detailDeleted(id);
            },
            m_detailHost);
    } else if (kind == ShowBibleModel::DetailKind::entry && m_env.project) {
        made = new ShowBibleEntryEditor(*m_env.project, *m_model->selectedEntry(), m_detailHost);
    } else {
        made = bibleplaceholder(m_detailHost);
    }
    m_detail = made;
    m_detailHost->layout()->addWidget(made);
    made->show();
}

}  // namespace corvallet
