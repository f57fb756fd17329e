/*
 * Shows the library as two stacked pages under one header: the project's takes with the files
 * outside the project, and a timecode index of both. Signals from the project, the player and the
 * shared states lead to rebuildRows(), which derives the rows from the resolved takes, the search
 * text and the sort, then refreshes the header. Slow work (listing files, stills, durations, the
 * index) answers later and causes another rebuild or a repaint. The list reports clicks by row
 * number, and handlers look the row up in the model. Ticks are kept by take id, so they outlive a
 * rebuild.
 */
#include "ui/recordings/LibraryPickerView.h"
#include "ui/kit/HandBackOf.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "appstate/AppState.h"
#include "foundation/DateByteText.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "library/ExtraLibraryFiles.h"
#include "library/HoverThumbnails.h"
#include "library/LibraryMoveState.h"
#include "library/LibraryTakeGroupState.h"
#include "library/OtherFileMetaIndex.h"
#include "library/RecordingDurations.h"
#include "library/ThumbnailProvider.h"
#include "model/CueSourceDescriptor.h"
#include "playback/PlayerManager.h"
#include "project/LibraryRemovalCenter.h"
#include "project/LibrarySessions.h"
#include "project/ProjectLibraryList.h"
#include "project/ProjectManager.h"
#include "project/ProjectSettingsKeys.h"
#include "project/TakeNames.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SceneStorage.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UndoManager.h"
#include "ui/recordings/GroupIntoSessionSheet.h"
#include "ui/recordings/LibraryRemovalBanner.h"
#include "ui/recordings/LibraryRemovals.h"
#include "ui/recordings/LibraryRowDelegate.h"
#include "ui/recordings/LibraryRowList.h"
#include "ui/recordings/LibraryRowModel.h"
#include "ui/recordings/LibrarySectionExport.h"
#include "ui/recordings/LibraryRowMenuItems.h"
#include "ui/recordings/LibraryTakeGroup.h"
#include "ui/recordings/LibraryThumbnail.h"
#include "ui/recordings/SessionEditingModifier.h"
#include "ui/recordings/LibraryFieldSheet.h"
#include "ui/recordings/LibraryTimecodeIndexBuild.h"
#include "ui/recordings/LibraryTimecodeView.h"
#include "ui/recordings/MoveToSessionSheet.h"
#include "ui/recordings/OtherFileRow.h"
#include "ui/recordings/ProjectRecordingRow.h"
#include "ui/recordings/TimecodeSectionNameSheet.h"

#include <QAction>
#include <QPainter>
#include <QActionGroup>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace corvallet {

namespace {

// The mode is kept in the user defaults, while the search text goes to the window's scene storage,
// so two windows can filter differently.
const QString kModeKey = QStringLiteral("library.mode");
const QString kSearchKey = QStringLiteral("library.searchText");

QString pickerPath(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

// HexArgb writes the alpha first, so white at alpha 153 becomes #99ffffff. The plain name() would
// drop the alpha and draw the text fully opaque.
QString pickerSecondaryStyle()
{
    return QStringLiteral("color: %1").arg(Palette::secondary().name(QColor::HexArgb));
}

}  // namespace

// The order of the steps matters. The scheduler and m_removals must exist before buildHeader(),
// which passes both to the banner. The widgets must exist before bindSceneStorage(), because
// restoring a search text fires the text handler, and that already runs rebuildRows(). The project
// is dereferenced here and must not be null.
LibraryPickerView::LibraryPickerView(LibraryPickerActions actions, LibraryPickerServices services, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions)), m_services(std::move(services)), m_project(m_services.project)
{
    setObjectName(QStringLiteral("libraryPicker"));
    setAcceptDrops(true);
    if (!m_services.scheduler)
        m_services.scheduler = &mainThreadScheduler();
    m_removals = new LibraryRemovals(*m_services.project, m_services.undo, this);
    buildHeader();
    bindSceneStorage();
    m_dropOutline = new QWidget(this);
    m_dropOutline->setObjectName(QStringLiteral("libraryDropOutline"));
    // The outline covers the whole view when shown, so it must let pointer events through to the
    // rows below it. The styled background attribute lets a plain QWidget paint from its style
    // sheet.
    m_dropOutline->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_dropOutline->setAttribute(Qt::WA_StyledBackground, true);
    m_dropOutline->setStyleSheet(QStringLiteral("#libraryDropOutline { background: transparent; border: 2px solid %1; }")
                                     .arg(Palette::withOpacity(Palette::accentBlue(), 0.7).name(QColor::HexArgb)));
    m_dropOutline->hide();

    ProjectManager* project = m_services.project;
    const auto scheduleRebuild = [this] {
        // Several changes of one turn give one rebuild.
        if (m_rebuildPosted)
            return;
        // Three signals in one turn show the effect: the first sets the flag and posts, the other
        // two return at the test above, and the rows are built once.
        m_rebuildPosted = true;
        QPointer<LibraryPickerView> self(this);
        runOnMain(this, [self] {
            if (!self)
                return;
            // The flag is cleared before the rebuild, so a change signalled while the rows are
            // being built can post another one. Clearing it afterwards would lose that change.
            self->m_rebuildPosted = false;
            self->rebuildRows();
        });
    };
    connect(project, &ProjectManager::recordingsChanged, this, scheduleRebuild);
    connect(project, &ProjectManager::resolvedRecordingURLsChanged, this, scheduleRebuild);
    connect(project, &ProjectManager::libraryCustomOrderChanged, this, scheduleRebuild);
    connect(project, &ProjectManager::sessionDetailsChanged, this, scheduleRebuild);
    connect(project, &ProjectManager::projectURLChanged, this, scheduleRebuild);
    // Section changes affect only the timecode page. While the other page shows, nothing needs
    // doing, because setMode() builds a new index on entering the timecode page.
    connect(project, &ProjectManager::timecodeSectionsChanged, this, [this] {
        if (mode() == LibraryPickerModel::Mode::timecode)
            rebuildIndex();
    });
    if (m_services.player) {
        connect(m_services.player, &PlayerManager::loadedURLChanged, this, scheduleRebuild);
        connect(m_services.player, &PlayerManager::lastOpenedURLChanged, this, scheduleRebuild);
        connect(m_services.player, &PlayerManager::loadedURLChanged, this, [this] {
            m_timecode->setLoadedURL(m_services.player->loadedURL());
        });
        // The signal reports only later changes, so the file that is already loaded has to be
        // passed on once by hand.
        m_timecode->setLoadedURL(m_services.player->loadedURL());
    }
    // Expansion ids carry the list they belong to. This page's blocks use the prefixes "project|"
    // and "other|", so opening a timecode group does not change these rows and needs no rebuild.
    connect(&LibraryTakeGroupState::shared(), &LibraryTakeGroupState::expandedChanged, this, [this, scheduleRebuild](const QString& id) {
        if (!id.startsWith(QLatin1String("timecode|")))
            scheduleRebuild();
    });
    // The move target is shared by the whole application, so each picker hears of it;
    // presentMoveSheet() lets only a visible one answer.
    connect(&LibraryMoveState::shared(), &LibraryMoveState::targetChanged, this, &LibraryPickerView::presentMoveSheet);
    if (m_services.metaIndex)
        connect(m_services.metaIndex, &OtherFileMetaIndex::entriesChanged, this, scheduleRebuild);

    // The rows show the takes' files as last found; the look-up (off the main
    // thread) runs when the list changed since, and the rows follow it.
    rebuildRows();
    // This first scan also starts the repeating one, since each scan schedules its successor.
    rescanOtherFiles();
    // buildHeader() applied the stored mode without building an index, so a view that opens on the
    // timecode page asks for its first one here.
    if (mode() == LibraryPickerModel::Mode::timecode)
        rebuildIndex();
}

LibraryPickerView::~LibraryPickerView()
{
    // Stops the chain of scans. The timer's callback tests a QPointer as well, so a call that
    // still arrives finds the view gone and does nothing.
    m_rescanTimer.cancel();
}

// ---- Header and mode ----

void LibraryPickerView::buildHeader()
{
    // Builds the full widget tree: the header, the recordings page and the timecode page. Most
    // widgets are created without a parent and get their owner when their layout or page is
    // attached. Texts, counts, ticks and enabled states are left to rebuildHeaderState(), which
    // runs on each rebuild.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("libraryHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    // The id selector limits the background and the bottom border to the header itself; a bare
    // rule would also reach the labels and buttons inside it.
    header->setStyleSheet(QStringLiteral("#libraryHeader { background: rgb(20,20,20); border-bottom: 1px solid rgba(255,255,255,18); }"));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(20, 18, 20, 16);
    headerColumn->setSpacing(14);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(14);
    auto* tile = new PlainLabel;
    tile->setFixedSize(42, 42);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(SymbolIcon::pixmap(QStringLiteral("film.stack.fill"), 19, Palette::accentBlue(), devicePixelRatioF()));
    tile->setStyleSheet(QStringLiteral("background: rgba(59,110,246,41); border-radius: 11px;"));
    titleRow->addWidget(tile);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new PlainLabel(QStringLiteral("Open a Recording"));
    title->setFont(Typography::systemFont(19, Typography::Weight::Bold));
    titles->addWidget(title);
    auto* subtitle = new PlainLabel(QStringLiteral("Pick a session to play back, or browse for a file on disk."));
    subtitle->setFont(Typography::systemFont(11.5));
    subtitle->setStyleSheet(pickerSecondaryStyle());
    titles->addWidget(subtitle);
    titleRow->addLayout(titles);
    titleRow->addStretch(1);
    // Visible only while the project reports missing recordings; rebuildHeaderState() decides that
    // on each rebuild.
    m_findMissing = new QPushButton(SymbolIcon::icon(QStringLiteral("magnifyingglass"), Palette::primary()),
                                    QStringLiteral("Find Missing…"));
    m_findMissing->setObjectName(QStringLiteral("findMissing"));
    m_findMissing->setToolTip(plainToolTip(QStringLiteral("Some takes are not where the project says. Pick the folder that holds "
                                             "them on this computer and they are matched by file name.")));
    connect(m_findMissing, &QPushButton::clicked, this, &LibraryPickerView::findMissingTakes);
    titleRow->addWidget(m_findMissing);
    auto* browse = new QPushButton(SymbolIcon::icon(QStringLiteral("folder"), Qt::white), QStringLiteral("Browse…"));
    browse->setObjectName(QStringLiteral("browseRecordings"));
    browse->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; padding: 6px 12px; }")
                              .arg(Palette::accentBlue().name()));
    connect(browse, &QPushButton::clicked, this, [this] {
        if (m_actions.onBrowse)
            m_actions.onBrowse();
    });
    titleRow->addWidget(browse);
    headerColumn->addLayout(titleRow);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("librarySearch"));
    m_search->setPlaceholderText(QStringLiteral("Filter recordings…"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(SymbolIcon::icon(QStringLiteral("magnifyingglass"), Palette::tertiary()), QLineEdit::LeadingPosition);
    m_search->setFont(Typography::systemFont(12.5));
    // The filter text belongs to the window (bindSceneStorage), not to the application.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // m_scene is null until bindSceneStorage() first runs, which is after this tree is built.
        // Both pages get the new text, so the same filter holds when the user switches mode.
        if (m_scene)
            m_scene->setValue(kSearchKey, text);
        m_timecode->setSearch(text);
        rebuildRows();
    });
    headerColumn->addWidget(m_search);

    auto* modes = new QHBoxLayout;
    modes->setSpacing(4);
    modes->addStretch(1);
    // The positions must match the integer values of the enum: setMode() compares int(mode) with
    // the index, and eventFilter() and styleModeButtons() cast the index back to a Mode. A new
    // mode also needs the loop bounds and m_modeButtons to grow.
    const LibraryPickerModel::Mode all[] = {LibraryPickerModel::Mode::recordings, LibraryPickerModel::Mode::timecode};
    const QString symbols[] = {QStringLiteral("film.stack"), QStringLiteral("timer")};
    for (int i = 0; i < 2; ++i) {
        auto* button = new QPushButton(SymbolIcon::icon(symbols[i], Palette::secondary()), LibraryPickerModel::rawValue(all[i]));
        button->setObjectName(QStringLiteral("mode") + LibraryPickerModel::rawValue(all[i]));
        button->setCheckable(true);
        button->setToolTip(plainToolTip(LibraryPickerModel::modeHelp(all[i])));
        button->setFont(Typography::systemFont(12, Typography::Weight::Semibold));
        // Copied for the lambda, because the local array is gone when the button is clicked.
        const LibraryPickerModel::Mode m = all[i];
        connect(button, &QPushButton::clicked, this, [this, m] { setMode(m); });
        m_modeButtons[i] = button;
        // Hover is tracked through the filter, since the fill comes from a style sheet that
        // styleModeButtons() rewrites by state.
        button->installEventFilter(this);
        modes->addWidget(button);
    }
    modes->addStretch(1);
    headerColumn->addLayout(modes);
    column->addWidget(header);

    // The page order is fixed: setMode() shows index 0 for recordings and index 1 for timecode.
    m_stack = new QStackedWidget;
    // Recordings page: the project bar, the banner, the rows, the selection bar.
    auto* recordings = new QWidget;
    auto* page = new QVBoxLayout(recordings);
    page->setContentsMargins(18, 18, 18, 18);
    page->setSpacing(10);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(7);
    auto* folder = new PlainLabel;
    folder->setPixmap(SymbolIcon::pixmap(QStringLiteral("folder.fill"), 11, Palette::withOpacity(Palette::accentBlue(), 0.9),
                                         devicePixelRatioF()));
    bar->addWidget(folder);
    m_projectTitle = new PlainLabel;
    m_projectTitle->setObjectName(QStringLiteral("libraryProjectTitle"));
    m_projectTitle->setFont(Typography::systemFont(12.5, Typography::Weight::Bold));
    bar->addWidget(m_projectTitle);
    m_projectCount = new PlainLabel;
    m_projectCount->setFont(Typography::monospacedFont(10, Typography::Weight::Bold));
    m_projectCount->setStyleSheet(QStringLiteral("background: rgba(255,255,255,20); border-radius: 8px; padding: 1px 6px; color: %1;")
                                      .arg(Palette::secondary().name(QColor::HexArgb)));
    bar->addWidget(m_projectCount);
    bar->addStretch(1);
    m_sortButton = new QToolButton;
    m_sortButton->setObjectName(QStringLiteral("librarySort"));
    m_sortButton->setPopupMode(QToolButton::InstantPopup);
    m_sortButton->setToolTip(QStringLiteral("Sort the recordings list"));
    m_sortButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_sortButton->setIcon(SymbolIcon::icon(QStringLiteral("arrow.up.arrow.down"), Palette::secondary()));
    auto* sortMenu = new QMenu(m_sortButton);
    auto* sortGroup = new QActionGroup(sortMenu);
    for (LibrarySort s : allLibrarySorts()) {
        QAction* action = sortMenu->addAction(LibraryPickerModel::sortTitle(s));
        action->setCheckable(true);
        // rebuildHeaderState() finds the entry to tick by comparing this raw value with the
        // current sort.
        action->setData(rawValue(s));
        sortGroup->addAction(action);
        // Bound to triggered, not toggled: each rebuild calls setChecked() on these actions, and a
        // handler on toggled would call setSort(), which rebuilds again.
        connect(action, &QAction::triggered, this, [this, s] { setSort(s); });
    }
    m_sortButton->setMenu(sortMenu);
    bar->addWidget(m_sortButton);
    // The other files' own sort, popped up from the button on their section.
    m_otherSortMenu = new QMenu(this);
    m_otherSortMenu->setObjectName(QStringLiteral("otherSortMenu"));
    m_otherSortMenu->addSection(QStringLiteral("Sort"));
    auto* otherSortGroup = new QActionGroup(m_otherSortMenu);
    // These entries are ticked just before the menu opens, in popUpOtherSortMenu(), so a rebuild
    // need not touch them.
    for (ExtraLibraryFiles::Sort s : ExtraLibraryFiles::allSorts()) {
        QAction* action = m_otherSortMenu->addAction(LibraryPickerModel::otherSortTitle(s));
        action->setCheckable(true);
        action->setData(ExtraLibraryFiles::rawValue(s));
        otherSortGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, s] { setOtherSort(s); });
    }
    m_selectButton = new QPushButton(QStringLiteral("Select"));
    m_selectButton->setObjectName(QStringLiteral("librarySelect"));
    m_selectButton->setFlat(true);
    m_selectButton->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::accentBlue().name()));
    connect(m_selectButton, &QPushButton::clicked, this, [this] { setSelectMode(!m_selectMode); });
    bar->addWidget(m_selectButton);
    page->addLayout(bar);

    m_banner = new LibraryRemovalBanner(*m_removals, m_services.undo, *m_services.scheduler);
    page->addWidget(m_banner);

    m_list = new LibraryRowList;
    m_list->setObjectName(QStringLiteral("libraryRows"));
    QPointer<LibraryPickerView> self(this);
    // Answers at once from m_thumbnails, or asks for the still and returns nothing for now. When
    // the picture arrives, requestThumbnail() repaints the viewport, and the same lookup then
    // succeeds. The QPointer covers a call that comes when the view is already gone.
    m_list->rowDelegate()->setThumbnailSource([self](const QUrl& file) -> std::optional<QPixmap> {
        if (!self)
            return std::nullopt;
        const QString path = pickerPath(file);
        const auto found = self->m_thumbnails.constFind(path);
        if (found != self->m_thumbnails.constEnd())
            return *found;
        self->requestThumbnail(path);
        return std::nullopt;
    });
    LibraryThumbnail::Services hover;
    hover.scheduler = m_services.scheduler;
    hover.makeProvider = m_services.makeHoverProvider;
    // Hovering uses only a duration already in the cache and starts no measurement itself; the row
    // builders do that.
    hover.duration = [](const QString& path) { return RecordingDurations::cachedDuration(path); };
    // Scrubbing is refused while the application records, whatever the setting says. Otherwise the
    // user's setting decides, and with no defaults store scrubbing is allowed.
    hover.scrubbingAllowed = [self] {
        if (!self)
            return false;
        if (self->m_services.appState && self->m_services.appState->isRecording())
            return false;
        return !self->m_services.defaults || hoverThumbnailsEnabled(*self->m_services.defaults);
    };
    m_thumbnailHover = new LibraryThumbnail(std::move(hover), this);
    connect(m_thumbnailHover, &LibraryThumbnail::changed, this, [self] {
        if (self)
            self->m_list->setPreviewShowing(self->m_thumbnailHover->showPreview());
    });
    // Rows whose still was skipped while recording ask again once it ends.
    if (m_services.appState)
        connect(m_services.appState, &AppState::isRecordingChanged, this, [self] {
            if (self && !self->m_services.appState->isRecording()) {
                // Emptying the set also gives another chance to paths whose earlier request
                // brought no picture. Stills already held are found in m_thumbnails first and are
                // not loaded again. The repaint is what makes the rows ask.
                self->m_thumbnailsAsked.clear();
                self->m_list->viewport()->update();
            }
        });
    // The open preview stands above every row, beside its tile.
    m_list->setPreviewPainter([self](QPainter& p) {
        // m_hoverRow is a plain number that a rebuild does not adjust, so it may point past the
        // end or at another file. The null test covers the first case; hoverFrame() covers the
        // second by comparing the row's path with the hovered movie's.
        if (!self || self->m_hoverRow < 0)
            return;
        const LibraryRow* r = self->m_list->rowModel()->row(self->m_hoverRow);
        if (!r)
            return;
        if (const std::optional<QPixmap> picture = self->hoverFrame(r->url))
            LibraryThumbnail::paintPreview(
                p, LibraryThumbnail::previewRect(LibraryRowDelegate::tileRect(*r, self->m_list->rowRect(self->m_hoverRow))),
                *picture);
    });
    connect(m_list, &LibraryRowList::rowClicked, this, &LibraryPickerView::rowClicked);
    connect(m_list, &LibraryRowList::buttonClicked, this, &LibraryPickerView::runRowAction);
    connect(m_list, &LibraryRowList::contextMenuRequested, this, &LibraryPickerView::showRowMenu);
    connect(m_list, &LibraryRowList::tileHover, this, &LibraryPickerView::tileHover);
    page->addWidget(m_list, 1);

    m_selectionBar = new QWidget;
    auto* selection = new QHBoxLayout(m_selectionBar);
    selection->setContentsMargins(0, 0, 0, 0);
    m_selectionCount = new PlainLabel;
    selection->addWidget(m_selectionCount);
    selection->addStretch(1);
    selection->setSpacing(12);
    m_selectionCount->setObjectName(QStringLiteral("librarySelectionStatus"));
    m_selectionCount->setFont(Typography::systemFont(12, Typography::Weight::Medium));
    m_selectionCount->setStyleSheet(pickerSecondaryStyle());
    m_compareButton = new QPushButton(SymbolIcon::icon(QStringLiteral("arrow.left.arrow.right"), Palette::primary()),
                                      QStringLiteral("Compare"));
    m_compareButton->setObjectName(QStringLiteral("libraryCompare"));
    m_compareButton->setToolTip(QStringLiteral("Compare two selected takes side by side. Tick exactly two."));
    connect(m_compareButton, &QPushButton::clicked, this, [this] {
        // A selection compares its earlier take first; it stays ticked.
        const QList<ProjectRecording> picked = selectedRecordings();
        // Counted again here, although the button is enabled only for two: the selection is
        // derived afresh at each call and may have shrunk since the last rebuild.
        if (picked.size() != 2 || !m_services.appState)
            return;
        // The request is stored before the compare view is switched on, so whatever reacts to the
        // switch finds the pair in place. Both ids are in m_resolved, because selectedRecordings()
        // leaves out the others.
        m_services.appState->compareRequest = std::make_pair(m_resolved.value(picked[0].id), m_resolved.value(picked[1].id));
        m_services.appState->setShowCompare(true);
    });
    m_groupButton = new QPushButton(SymbolIcon::icon(QStringLiteral("square.stack.3d.up"), Palette::primary()),
                                    QStringLiteral("Group…"));
    m_groupButton->setObjectName(QStringLiteral("libraryGroup"));
    m_groupButton->setToolTip(
        QStringLiteral("Put the selected takes into one new session. Files are not renamed or moved."));
    connect(m_groupButton, &QPushButton::clicked, this, &LibraryPickerView::groupSelection);
    m_removeButton = new QPushButton(SymbolIcon::icon(QStringLiteral("trash"), Palette::red()), QString());
    m_removeButton->setObjectName(QStringLiteral("libraryRemoveSelected"));
    m_removeButton->setToolTip(plainToolTip(QStringLiteral("Take the selected recordings out of the library. The files stay on disk. "
                                              "Edit > Undo puts them back.")));
    connect(m_removeButton, &QPushButton::clicked, this, &LibraryPickerView::removeSelection);
    m_joinButton = new QPushButton(SymbolIcon::icon(QStringLiteral("rectangle.stack.badge.plus"), Qt::white), QString());
    m_joinButton->setObjectName(QStringLiteral("libraryJoin"));
    m_joinButton->setToolTip(QStringLiteral("Join the selected takes into one recording, in recording order."));
    m_joinButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; padding: 4px 10px; }"
                       "QPushButton:disabled { background: rgba(59,110,246,80); color: rgba(255,255,255,120); }")
            .arg(Palette::accentBlue().name()));
    connect(m_joinButton, &QPushButton::clicked, this, &LibraryPickerView::joinSelection);
    for (QPushButton* b : {m_compareButton, m_groupButton, m_removeButton, m_joinButton}) {
        b->setFont(Typography::systemFont(12, Typography::Weight::Semibold));
        selection->addWidget(b);
    }
    page->addWidget(m_selectionBar);
    m_stack->addWidget(recordings);

    // Timecode page.
    auto* timecodePage = new QWidget;
    auto* timecodeLayout = new QVBoxLayout(timecodePage);
    timecodeLayout->setContentsMargins(18, 18, 18, 18);
    m_timecode = new LibraryTimecodeView(*m_services.defaults, timecodePage);
    m_timecode->setSearch(m_search->text());
    // Opening from this page passes the take's videoStart along with the file, unlike a click in
    // the recordings list, which passes only the URL.
    connect(m_timecode, &LibraryTimecodeView::openRequested, this, [this](const TimecodeTake& take) {
        if (m_actions.onLoadSeeking)
            m_actions.onLoadSeeking(take.url, take.videoStart);
    });
    connect(m_timecode, &LibraryTimecodeView::exportRequested, this, [this](const TimecodeTake& take) {
        if (m_actions.onExportSection)
            m_actions.onExportSection(take);
    });
    connect(m_timecode, &LibraryTimecodeView::exportAllRequested, this,
            [this](const TimecodeGroup& group) { exportAll(group); });
    // An unnamed group becomes a section of the project through the naming sheet.
    connect(m_timecode, &LibraryTimecodeView::nameRequested, this, [this](const TimecodeGroup& group) {
        if (m_project)
            presentSheet(new TimecodeSectionNameSheet(*m_project, group, this));
    });
    connect(m_timecode, &LibraryTimecodeView::compareRequested, this,
            [this](const TimecodeGroup& group) { compare(group); });
    timecodeLayout->addWidget(m_timecode);
    m_stack->addWidget(timecodePage);
    column->addWidget(m_stack, 1);
    // Brings the buttons and the stack in line with the stored mode. The value passed equals the
    // stored one, so setMode() sees no change, writes nothing and starts no index build.
    setMode(mode());
}

// The mode has no member of its own: each call reads the defaults, so a change must be written
// there before anything that asks mode(), such as styleModeButtons(), runs.
LibraryPickerModel::Mode LibraryPickerView::mode() const
{
    return LibraryPickerModel::modeFromRaw(
        m_services.defaults ? m_services.defaults->stringValue(kModeKey).value_or(QString()) : QString());
}

void LibraryPickerView::setMode(LibraryPickerModel::Mode mode)
{
    // Compared before the write below, because mode() reads the very value that is about to be
    // replaced.
    const bool changed = mode != this->mode();
    if (m_services.defaults && changed)
        m_services.defaults->set(kModeKey, LibraryPickerModel::rawValue(mode));
    // Runs even when the mode stays the same: a click on the checked button has just unchecked it,
    // and this puts the check back.
    for (int i = 0; i < 2; ++i)
        m_modeButtons[i]->setChecked(int(mode) == i);
    styleModeButtons();
    m_stack->setCurrentIndex(mode == LibraryPickerModel::Mode::timecode ? 1 : 0);
    // The index is built on entering the page rather than kept current behind the other one.
    // Changes made meanwhile are picked up here.
    if (changed && mode == LibraryPickerModel::Mode::timecode)
        rebuildIndex();
}

QString LibraryPickerView::searchText() const
{
    return m_search->text();
}

void LibraryPickerView::setSearchText(const QString& text)
{
    m_search->setText(text);
}

// Only watches the two mode buttons. The event goes on to the base class in each case, so the
// buttons still get their own enter and leave handling.
bool LibraryPickerView::eventFilter(QObject* watched, QEvent* event)
{
    for (int i = 0; i < 2; ++i) {
        if (watched != m_modeButtons[i])
            continue;
        const auto m = LibraryPickerModel::Mode(i);
        // Leaving clears the hover only when it is still this button's, so
        // moving straight onto the next one keeps that one lit.
        if (event->type() == QEvent::Enter) {
            m_hoveredMode = m;
            styleModeButtons();
        } else if (event->type() == QEvent::Leave && m_hoveredMode == m) {
            m_hoveredMode.reset();
            styleModeButtons();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Works out each button's look from the stored mode and m_hoveredMode. Being selected beats being
// hovered: with the pointer on the current mode's button, hovered is false and the blue fill
// stays. The result is also set as the "hovered" property.
void LibraryPickerView::styleModeButtons()
{
    const LibraryPickerModel::Mode current = mode();
    for (int i = 0; i < 2; ++i) {
        const auto m = LibraryPickerModel::Mode(i);
        const bool selected = m == current;
        const bool hovered = !selected && m_hoveredMode == m;
        const QString fill = selected  ? Palette::accentBlue().name(QColor::HexArgb)
                             : hovered ? QStringLiteral("rgba(255,255,255,26)")
                                       : QStringLiteral("transparent");
        m_modeButtons[i]->setProperty("hovered", hovered);
        m_modeButtons[i]->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px; padding: 5px 12px; }")
                .arg(fill, selected ? QStringLiteral("black") : Palette::secondary().name(QColor::HexArgb)));
    }
}

void LibraryPickerView::bindSceneStorage()
{
    // The view may be built before it joins its window: the window's store
    // is taken again when it is shown, and what that window last held wins.
    SceneStorage* scene = &SceneStorage::of(this);
    // Each show comes through here, so an unchanged store must not overwrite the field again.
    if (scene == m_scene)
        return;
    // Set before the text changes, because setText() fires the handler that writes to m_scene. Set
    // afterwards, the new window's text would land in the old window's store.
    m_scene = scene;
    if (scene->contains(kSearchKey))
        m_search->setText(scene->value(kSearchKey).toString());
    else
        scene->setValue(kSearchKey, m_search->text());
}

void LibraryPickerView::showEvent(QShowEvent* event)
{
    // By now the view sits in its final window, so the store found here may differ from the one
    // taken in the constructor. The search text is restored before the base class handles the
    // event.
    bindSceneStorage();
    QWidget::showEvent(event);
}

ExtraLibraryFiles::Sort LibraryPickerView::otherSort() const
{
    return m_services.defaults ? ExtraLibraryFiles::savedSort(*m_services.defaults) : ExtraLibraryFiles::Sort::newestFirst;
}

// The sort lives only in the defaults, so without them there is nothing to change. The listing
// delivers the files in order, which is why a new sort needs a scan and not just a rebuild.
void LibraryPickerView::setOtherSort(ExtraLibraryFiles::Sort sort)
{
    if (!m_services.defaults)
        return;
    m_services.defaults->set(ExtraLibraryFiles::sortKey(), ExtraLibraryFiles::rawValue(sort));
    // The button's title now; the order when the files are listed again.
    rebuildRows();
    rescanOtherFiles();
}

void LibraryPickerView::popUpOtherSortMenu(int row)
{
    const LibraryRow* r = m_list->rowModel()->row(row);
    if (!r)
        return;
    const QString raw = ExtraLibraryFiles::rawValue(otherSort());
    // The menu's section title is an action as well but is not checkable, so it is ruled out
    // before the raw values are compared.
    for (QAction* action : m_otherSortMenu->actions())
        action->setChecked(action->isCheckable() && action->data().toString() == raw);
    // The menu opens below the row's sort button. The row's own bottom left corner is the fallback
    // when no button carries that action.
    QPoint at = m_list->rowRect(row).bottomLeft();
    for (const auto& [button, rect] : LibraryRowDelegate::buttonRects(*r, m_list->rowRect(row), true)) {
        if (button.action == QLatin1String("otherSort"))
            at = rect.bottomLeft();
    }
    m_otherSortMenu->popup(m_list->viewport()->mapToGlobal(at));
}

LibrarySort LibraryPickerView::sort() const
{
    return LibraryPickerModel::sortFromRaw(
        m_services.defaults ? m_services.defaults->stringValue(ProjectSettingsKeys::librarySort).value_or(QString()) : QString());
}

void LibraryPickerView::setSort(LibrarySort sort)
{
    if (m_services.defaults)
        m_services.defaults->set(ProjectSettingsKeys::librarySort, rawValue(sort));
    // A rebuild is enough here: projectRows() sorts the takes each time it runs, whereas the other
    // files keep the order their scan gave them.
    rebuildRows();
}

void LibraryPickerView::setSelectMode(bool on)
{
    // Leaving select mode drops the ticks, so the next selection starts empty.
    m_selectMode = on;
    if (!on)
        m_selectedIDs.clear();
    rebuildRows();
}

void LibraryPickerView::toggleSelection(const QList<QUuid>& ids)
{
    // Clears the ids only if all of them are ticked, and otherwise ticks them all. Given A and B
    // with only A ticked, the first call adds B and the next one clears both. The empty list
    // counts as not all ticked and changes no tick.
    bool all = !ids.isEmpty();
    for (const QUuid& id : ids)
        all = all && m_selectedIDs.contains(id);
    for (const QUuid& id : ids) {
        if (all)
            m_selectedIDs.remove(id);
        else
            m_selectedIDs.insert(id);
    }
    rebuildRows();
}

// Moving makes sense only when the user's own order is on screen in full. Under another sort, or
// with a filter hiding sessions, the neighbours seen would not be the neighbours in the stored
// order.
bool LibraryPickerView::customMovesAllowed() const
{
    return sort() == LibrarySort::custom && LibraryPickerModel::searchQuery(m_search->text()).isEmpty();
}

// A file in the player decides alone; the last opened one counts only when nothing is loaded. With
// a.mov loaded and b.mov opened last, b.mov gives false. The empty path is refused first, so takes
// without a URL never match.
bool LibraryPickerView::isLoadedPath(const QString& path) const
{
    if (!m_services.player || path.isEmpty())
        return false;
    if (const auto loaded = m_services.player->loadedURL())
        return pickerPath(*loaded) == path;
    if (const auto last = m_services.player->lastOpenedURL())
        return pickerPath(*last) == path;
    return false;
}

// ---- Rows ----

std::optional<double> LibraryPickerView::otherFileDuration(const QString& path)
{
    // Keyed by full path, while the project's takes use their relative path as the key.
    return durationOnce(path, [path](RecordingDurations::Done done) {
        RecordingDurations::fileDuration(path, std::nullopt, std::move(done));
    });
}

// Returns the cached duration, or starts one measurement and returns nothing. The measured value
// is not kept here: the rebuild reads it back with cachedDuration(), so a probe has to cache its
// result under the same key.
std::optional<double> LibraryPickerView::durationOnce(const QString& key,
                                                      const std::function<void(RecordingDurations::Done)>& probe)
{
    if (const auto seconds = RecordingDurations::cachedDuration(key))
        return seconds;
    if (m_durationsAsked.contains(key))
        return std::nullopt;
    // Probed once off the main thread; the rows follow when it ends. A file
    // that gave none (not finished yet, or not a movie) is asked again at
    // the next rebuild.
    m_durationsAsked.insert(key);
    QPointer<LibraryPickerView> self(this);
    // The key was entered before the probe starts, so even a probe that fails at once finds it
    // there to remove. After a success it stays, and the cache answers from then on.
    probe([self, key](std::optional<double> seconds) {
        if (!self)
            return;
        if (seconds)
            self->rebuildRows();
        else
            self->m_durationsAsked.remove(key);
    });
    return std::nullopt;
}

void LibraryPickerView::rebuildHeaderState()
{
    // Reads m_visible and m_resolved, so it has to run after rebuildRows() has refreshed both.
    ProjectManager& project = *m_project;
    m_projectTitle->setText(LibraryPickerModel::projectHeaderTitle(
        project.projectURL() ? std::optional<QString>(project.projectDisplayName()) : std::nullopt));
    // Counts the takes that pass the filter, not all takes of the project.
    m_projectCount->setText(QString::number(m_visible.size()));
    m_findMissing->setVisible(!project.missingRecordings().isEmpty());
    m_sortButton->setText(LibraryPickerModel::sortTitle(sort()));
    // Exactly the entry whose raw value equals the current sort gets the tick.
    for (QAction* action : m_sortButton->menu()->actions())
        action->setChecked(action->data().toString() == rawValue(sort()));
    // With fewer than two takes showing there is nothing to combine, so the button that starts
    // selecting is hidden.
    m_selectButton->setVisible(m_visible.size() >= 2);
    m_selectButton->setText(m_selectMode ? QStringLiteral("Done") : QStringLiteral("Select"));
    m_selectionBar->setVisible(m_selectMode);
    // Ticks the search hides still count (and are still joined).
    const QList<ProjectRecording> selected = selectedRecordings();
    // With three ticked takes, one of them filtered out, picked is 3 and hidden is 1, and the
    // label reads "3 selected, 1 hidden by the search (still joined)".
    const qsizetype picked = selected.size();
    QSet<QUuid> visible;
    for (const ProjectRecording& r : std::as_const(m_visible))
        visible.insert(r.id);
    qsizetype hidden = 0;
    for (const ProjectRecording& r : selected)
        hidden += visible.contains(r.id) ? 0 : 1;
    if (picked == 0)
        m_selectionCount->setText(QStringLiteral("Tick the takes to join"));
    else if (hidden == 0)
        m_selectionCount->setText(QString::number(picked) + QStringLiteral(" selected"));
    else
        m_selectionCount->setText(QString::number(picked) + QStringLiteral(" selected, ") + QString::number(hidden) +
                                  QStringLiteral(" hidden by the search (still joined)"));
    m_removeButton->setText(QStringLiteral("Remove ") + QString::number(picked));
    m_joinButton->setText(QStringLiteral("Join ") + QString::number(picked) + QStringLiteral(" Recordings…"));
    // Joining and grouping need at least two takes, comparing exactly two, removing at least one.
    // The handlers check their own minimum again.
    m_joinButton->setEnabled(picked >= 2);
    m_compareButton->setEnabled(picked == 2);
    m_groupButton->setEnabled(picked >= 2);
    m_removeButton->setEnabled(picked >= 1);
}

// Derives everything on screen anew: resolved files, visible takes, rows, the stepping order and
// the header, in that order, because each step reads what the one before it left in the members.
// Selection and hover state are left as they are.
void LibraryPickerView::rebuildRows()
{
    if (!m_project)
        return;
    ProjectManager& project = *m_project;
    // The last known locations are used at once, so the list appears without waiting. If there is
    // no current answer, a look-up is started, and resolvedRecordingURLsChanged brings the next
    // rebuild.
    m_resolved = project.lastResolvedRecordingURLMap();
    if (!project.resolvedRecordingURLs())
        project.resolveRecordingURLs();
    const QString query = LibraryPickerModel::searchQuery(m_search->text());
    m_visible.clear();
    // A take is listed only when its file was located and its filename or show name passes the
    // filter. Takes without a location drop out of the rows, and also out of selectedRecordings().
    for (const ProjectRecording& r : project.recordings()) {
        if (m_resolved.contains(r.id) && LibraryPickerModel::recordingMatches(r.filename, r.showName, query))
            m_visible.append(r);
    }
    // Ticks stay while the search hides their takes; the derived selection
    // counts only the project's takes whose files resolve.

    // One reading of the clock dates every row of this rebuild.
    m_rowsNow = m_services.now ? m_services.now() : QDateTime::currentDateTime();
    // The project's rows come first and otherRows() appends to the same list, so both parts share
    // one run of row numbers.
    QList<LibraryRow> rows = projectRows(m_visible);
    otherRows(rows);
    // After this a row number noted earlier may mean another row, which is why handlers fetch the
    // row again and test for null.
    m_list->rowModel()->setRows(rows);
    refreshLibraryOtherURLs();
    rebuildHeaderState();
    emit rowsRebuilt();
}

std::optional<double> LibraryPickerView::recordingDuration(const ProjectRecording& r)
{
    // From the file as it is: the record's size may be from before it was finished.
    const QString key = r.relativePath;
    const QByteArray bookmark = r.bookmarkData;
    return durationOnce(key, [key, bookmark](RecordingDurations::Done done) {
        RecordingDurations::recordingDuration(key, bookmark, std::move(done));
    });
}

LibraryRow LibraryPickerView::recordingRow(const ProjectRecording& r, const std::optional<QUrl>& url, int indent,
                                           bool lonelySession, const QString& sessionKey)
{
    // Called for its side effect: an unmeasured take gets its probe here, including one alone in
    // its session, which no group total would have measured.
    recordingDuration(r);
    ProjectRecordingRow::Inputs in;
    // Only a pointer to the take is passed, so the record must stay alive until the row is built
    // at the end of this function.
    in.rec = &r;
    in.url = url;
    in.indent = indent;
    in.sessionKey = sessionKey;
    // A take alone in its session has no header row above it, so its own row carries the session's
    // title and note. The name passed along is made from the session key, or from the filename
    // when the take has no key.
    if (lonelySession) {
        in.sessionTitle = m_project->sessionTitle(
            sessionKey, LibraryPickerModel::sessionDisplayName(r.sessionKey ? sessionKey : r.filename, false));
        const auto stored = m_project->sessionDetails().constFind(sessionKey);
        if (stored != m_project->sessionDetails().constEnd())
            in.sessionNote = stored->note;
    }
    in.isLoaded = url && isLoadedPath(pickerPath(*url));
    in.madeAt = r.madeAt();
    in.now = m_rowsNow;
    in.picking = m_selectMode;
    in.selected = m_selectedIDs.contains(r.id);
    return ProjectRecordingRow::row(in);
}

// Turns the visible takes into rows. A session with one take becomes a single unindented row; a
// larger one becomes a header, followed by its indented takes only while it is expanded. An empty
// list still gives one row, with a message.
QList<LibraryRow> LibraryPickerView::projectRows(const QList<ProjectRecording>& visible)
{
    QList<LibraryRow> rows;
    const bool searching = !LibraryPickerModel::searchQuery(m_search->text()).isEmpty();
    LibraryTakeGroupState& state = LibraryTakeGroupState::shared();
    const QList<ProjectLibraryList::Section> sections =
        ProjectLibraryList::sections(visible, sort(), m_project->libraryCustomOrder());
    for (const ProjectLibraryList::Section& section : sections) {
        if (section.recordings.size() == 1) {
            const ProjectRecording& r = section.recordings.first();
            // The takes passed in are those rebuildRows() found in m_resolved, so value() returns
            // a real location here and not the default.
            rows.append(recordingRow(r, m_resolved.value(r.id), 0, true, section.key));
            continue;
        }
        LibraryTakeGroup block;
        // The prefix does two jobs: it keeps this group's expansion state apart from an "other|"
        // group with the same key, and rowMenuActions() recognises project sessions by it.
        block.id = QStringLiteral("project|") + section.key;
        block.sessionKey = section.key;
        block.title = m_project->sessionTitle(section.key, LibraryPickerModel::sessionDisplayName(section.key, true));
        block.date = section.recordings.first().madeAt();
        block.count = int(section.recordings.size());
        // While a filter is active the groups are opened, so that no match stays hidden inside a
        // collapsed session.
        block.forceExpanded = searching;
        // Sums only the durations known so far. With takes of 60 and 30 seconds and the second not
        // yet measured, the total is 60; its probe then triggers a rebuild that gives 90. The loop
        // runs for collapsed sessions too, so their takes are measured as well.
        double total = 0;
        QList<QUuid> ids;
        for (const ProjectRecording& r : section.recordings) {
            ids.append(r.id);
            block.containsLoaded = block.containsLoaded || isLoadedPath(pickerPath(m_resolved.value(r.id)));
            if (const auto seconds = recordingDuration(r))
                total += *seconds;
        }
        block.total = total;
        if (m_selectMode) {
            // The header is ticked only when each of its visible takes is. The same test in
            // toggleSelection() makes a click on a ticked header clear them.
            bool all = !m_selectedIDs.isEmpty();
            for (const QUuid& id : ids)
                all = all && m_selectedIDs.contains(id);
            block.pick = LibraryTakeGroup::Pick{all};
        }
        const auto stored = m_project->sessionDetails().constFind(section.key);
        if (stored != m_project->sessionDetails().constEnd())
            block.note = stored->note;
        const LibraryRow head = block.header(state);
        rows.append(head);
        if (head.expanded) {
            for (const ProjectRecording& r : section.recordings)
                rows.append(recordingRow(r, m_resolved.value(r.id), LibraryTakeGroup::kRowIndent, false, section.key));
        }
    }
    if (visible.isEmpty()) {
        LibraryRow message;
        message.kind = LibraryRow::Kind::message;
        message.key = QStringLiteral("projectEmpty");
        // The search field's text picks between the two empty states: nothing in the library, or
        // nothing that matches.
        message.symbol = m_search->text().isEmpty() ? QStringLiteral("film") : QStringLiteral("magnifyingglass");
        message.title = LibraryPickerModel::recordingsEmptyMessage(m_search->text(), m_project->projectURL().has_value());
        rows.append(message);
    }
    return rows;
}

void LibraryPickerView::otherRows(QList<LibraryRow>& rows)
{
    // A file that is already a take of the project must not appear a second time among the other
    // files, so the resolved paths are collected first.
    QSet<QString> projectPaths;
    for (const QUrl& url : std::as_const(m_resolved))
        projectPaths.insert(pickerPath(url));
    const QString query = LibraryPickerModel::searchQuery(m_search->text());
    QList<QUrl> shown;
    for (const QUrl& url : std::as_const(m_otherURLs)) {
        const QString path = pickerPath(url);
        if (projectPaths.contains(path))
            continue;
        // The filename is lowered before the comparison, so the query has to be in lower case
        // already. Only the name is searched, not the folder.
        if (!query.isEmpty() && !QFileInfo(path).fileName().toLower().contains(query))
            continue;
        shown.append(url);
    }
    // The section row is added even when no file is shown, because it carries the sort and Add
    // Folder buttons.
    LibraryRow section;
    section.kind = LibraryRow::Kind::section;
    section.key = QStringLiteral("otherSection");
    section.symbol = QStringLiteral("externaldrive.fill");
    section.title = QStringLiteral("Other Files");
    section.count = int(shown.size());
    section.buttons.append({QStringLiteral("otherSort"), QStringLiteral("arrow.up.arrow.down"),
                            LibraryPickerModel::otherSortTitle(otherSort()),
                            QStringLiteral("Sort the Other Files list. The project list keeps its own sort."), false});
    section.buttons.append({QStringLiteral("addFolder"), QStringLiteral("folder.badge.plus"), QStringLiteral("Add Folder"),
                            QStringLiteral("Search a folder for recordings outside the project"), false,
                            Palette::accentBlue()});
    rows.append(section);
    // The extra search folders as chips, in the order added; a folder that
    // is gone keeps its chip so that it can be removed.
    const QStringList folders = m_services.defaults ? m_services.defaults->stringArrayValue(ExtraLibraryFiles::searchFoldersKey())
                                                          .value_or(QStringList())
                                                    : QStringList();
    QHash<QString, int> chipsOfPath;
    for (const QString& folder : folders) {
        LibraryRow chip;
        chip.kind = LibraryRow::Kind::folderChip;
        // Keeps the row keys distinct when a folder is stored twice: the first /clips gets
        // "chip|/clips", the second counts to 2 and gets "chip|/clips|2".
        const int seen = ++chipsOfPath[folder];
        chip.key = QStringLiteral("chip|") + folder + (seen > 1 ? QStringLiteral("|") + QString::number(seen) : QString());
        // fileName() is empty for the root and for a path that ends in a slash; the chip then
        // shows the whole path.
        chip.title = QFileInfo(folder).fileName().isEmpty() ? folder : QFileInfo(folder).fileName();
        // More than a tooltip: runRowAction() takes the folder to remove from this field, so it
        // must hold the path exactly as it is stored.
        chip.help = folder;
        chip.url = QUrl::fromLocalFile(folder);
        chip.buttons = {{QStringLiteral("removeFolder"), QStringLiteral("xmark"), {},
                         QStringLiteral("Stop searching ") + folder, false}};
        rows.append(chip);
    }
    if (shown.isEmpty()) {
        LibraryRow message;
        message.kind = LibraryRow::Kind::message;
        message.key = QStringLiteral("otherEmpty");
        const QString typed = m_search->text();
        message.symbol = typed.isEmpty() ? QStringLiteral("arrow.down.circle.dotted") : QStringLiteral("magnifyingglass");
        // The search field alone picks the message, so a search without matches is not mistaken
        // for an empty list.
        message.title = typed.isEmpty() ? QStringLiteral("Drop recordings here or add a folder to search.")
                                        : QStringLiteral("No files match “") + typed + QStringLiteral("”.");
        rows.append(message);
        return;
    }
    LibraryTakeGroupState& state = LibraryTakeGroupState::shared();
    const bool searching = !query.isEmpty();
    // An other file is marked only while it is in the player now.
    const std::optional<QUrl> inPlayer = m_services.player ? m_services.player->loadedURL() : std::nullopt;
    // Builds the row of one file, for single files and group members alike. It captures by
    // reference and is used only within this function. A file with no known date or duration
    // leaves that field unset.
    const auto fileRow = [&](const QUrl& url, int indent) {
        OtherFileRow::Inputs in;
        in.url = url;
        in.path = pickerPath(url);
        in.indent = indent;
        const auto dated = m_otherDates.constFind(in.path);
        if (dated != m_otherDates.constEnd())
            in.date = *dated;
        in.duration = otherFileDuration(in.path);
        if (m_services.metaIndex)
            in.meta = m_services.metaIndex->meta(in.path);
        in.isLoaded = inPlayer && pickerPath(*inPlayer) == in.path;
        return OtherFileRow::row(in);
    };
    // A group of one gets a plain row without a header, just as a session of one does among the
    // project's takes.
    for (const auto& group : groupTakesByBase(shown)) {
        if (group.items.size() == 1) {
            rows.append(fileRow(group.items.first(), 0));
            continue;
        }
        LibraryTakeGroup block;
        block.id = QStringLiteral("other|") + group.key;
        block.title = LibraryPickerModel::otherGroupTitle(group.key);
        block.count = int(group.items.size());
        block.forceExpanded = searching;
        // The group takes the date of its first file in listed order and stays undated if that
        // file has none.
        if (const auto dated = m_otherDates.constFind(pickerPath(group.items.first())); dated != m_otherDates.constEnd())
            block.date = *dated;
        // The group's duration: the sum of what its files measure, when above 0.
        double total = 0;
        // Files not yet measured add 0 and have their probe started, so the total rises over the
        // next rebuilds.
        for (const QUrl& url : group.items)
            total += otherFileDuration(pickerPath(url)).value_or(0);
        block.total = total;
        // Only the file in the player now marks its group, not the last one opened.
        for (const QUrl& url : group.items)
            block.containsLoaded = block.containsLoaded || (inPlayer && pickerPath(*inPlayer) == pickerPath(url));
        const LibraryRow head = block.header(state);
        rows.append(head);
        // The member rows are built only for an open group; the header and its total are there
        // either way.
        if (head.expanded) {
            for (const QUrl& url : group.items)
                rows.append(fileRow(url, LibraryTakeGroup::kRowIndent));
        }
    }
}

void LibraryPickerView::rescanOtherFiles()
{
    if (!m_services.defaults)
        return;
    // The folder scan and the existence checks run on the thread pool; the
    // newest scan's answer wins and an unchanged list rebuilds nothing.
    // The settings are read here: the scan may outlive this list and the
    // defaults it was given. The listing drops the answers this list no
    // longer waits for (a newer scan's, or all once the list is gone); the
    // step on the pool only reads the files, `this` is used on the main thread.
    m_otherListing.start(ExtraLibraryFiles::savedSources(*m_services.defaults), {}, [this](QList<QUrl> files) {
        // The dates are read together with the listing, because asking the file system can be slow
        // on an external drive and must not hold up painting.
        QHash<QString, QDateTime> dates;
        for (const QUrl& url : std::as_const(files)) {
            const QFileInfo info(pickerPath(url));
            // Some file systems record no creation time, and birthTime() is then invalid. The
            // modification time stands in for it; if that is invalid too, the file gets no entry.
            QDateTime date = info.birthTime();
            if (!date.isValid())
                date = info.lastModified();
            if (date.isValid())
                dates.insert(pickerPath(url), date);
        }
        // The returned function is the main-thread half of the scan. It compares both files and
        // dates, so a changed date alone also refreshes the rows, while a scan that found nothing
        // new costs no rebuild.
        return std::function<void()>([this, files = std::move(files), dates = std::move(dates)] {
            if (files == m_otherURLs && dates == m_otherDates)
                return;
            m_otherURLs = files;
            m_otherDates = dates;
            // The index reads what each new file holds, for its pills.
            if (m_services.metaIndex) {
                QStringList paths;
                for (const QUrl& url : files)
                    paths.append(pickerPath(url));
                m_services.metaIndex->enqueue(paths);
            }
            rebuildRows();
        });
    });
    QPointer<LibraryPickerView> self(this);
    // Watched while the list is shown: every 5 seconds.
    m_rescanTimer.cancel();
    // Each scan schedules the next. The cancel above keeps a single chain: a scan started early,
    // for instance by a new folder, restarts the five seconds instead of adding a second timer.
    m_rescanTimer = m_services.scheduler->schedule(std::chrono::seconds(5), [self] {
        if (self)
            self->rescanOtherFiles();
    });
}

void LibraryPickerView::addExtraFile(const QString& path)
{
    QStringList files = m_services.defaults->stringArrayValue(ExtraLibraryFiles::filesKey()).value_or(QStringList());
    // A file that is already listed is left alone: nothing is written and no scan is started.
    if (files.contains(path))
        return;
    files.append(path);
    m_services.defaults->set(ExtraLibraryFiles::filesKey(), files);
    rescanOtherFiles();
}

void LibraryPickerView::addExtraFolder(const QString& path)
{
    QStringList folders =
        m_services.defaults->stringArrayValue(ExtraLibraryFiles::searchFoldersKey()).value_or(QStringList());
    if (folders.contains(path))
        return;
    folders.append(path);
    m_services.defaults->set(ExtraLibraryFiles::searchFoldersKey(), folders);
    rescanOtherFiles();
}

void LibraryPickerView::removeExtraFile(const QString& path)
{
    if (!m_services.defaults)
        return;
    QStringList files = m_services.defaults->stringArrayValue(ExtraLibraryFiles::filesKey()).value_or(QStringList());
    // removeAll() takes out repeated entries as well. A count of 0 means the path was not among
    // the added files, so the setting stays untouched.
    if (files.removeAll(path) == 0)
        return;
    m_services.defaults->set(ExtraLibraryFiles::filesKey(), files);
    rescanOtherFiles();
}

void LibraryPickerView::removeExtraFolder(const QString& path)
{
    if (!m_services.defaults)
        return;
    QStringList folders =
        m_services.defaults->stringArrayValue(ExtraLibraryFiles::searchFoldersKey()).value_or(QStringList());
    if (folders.removeAll(path) == 0)
        return;
    m_services.defaults->set(ExtraLibraryFiles::searchFoldersKey(), folders);
    // The chip goes now, the folder's files with the scan.
    rebuildRows();
    rescanOtherFiles();
}

void LibraryPickerView::refreshLibraryOtherURLs()
{
    // Stepping to the next or previous file follows the other files as
    // listed without the filter: by session, in the section's order.
    QSet<QString> projectPaths;
    // The same exclusion as in otherRows(), but with no search test, so a file hidden by the
    // filter can still be reached by stepping.
    for (const QUrl& url : std::as_const(m_resolved))
        projectPaths.insert(pickerPath(url));
    QList<QUrl> unfiltered;
    for (const QUrl& url : std::as_const(m_otherURLs)) {
        if (!projectPaths.contains(pickerPath(url)))
            unfiltered.append(url);
    }
    QList<QUrl> ordered;
    // Joining the groups end to end puts the files of one group side by side, even where the
    // listing had others between them.
    for (const auto& group : groupTakesByBase(unfiltered))
        ordered += group.items;
    m_project->setLibraryOtherURLs(ordered);
}

void LibraryPickerView::dragEnterEvent(QDragEnterEvent* event)
{
    // Without an accept Qt offers no drop, so a drag that carries no URLs is turned away here.
    // Which files count is decided only in dropEvent().
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    // Sized and raised at each entry, so that the outline covers the current area and lies above
    // its sibling widgets.
    m_dropOutline->setGeometry(rect());
    m_dropOutline->raise();
    m_dropOutline->show();
}

void LibraryPickerView::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_dropOutline->hide();
    QWidget::dragLeaveEvent(event);
}

void LibraryPickerView::resizeEvent(QResizeEvent* event)
{
    m_dropOutline->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void LibraryPickerView::dropEvent(QDropEvent* event)
{
    // A drop ends the drag without a leave event, so the outline has to be hidden here as well.
    m_dropOutline->hide();
    // A dropped item counts only when it is a regular file of a movie type.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        const QString suffix = info.suffix().toLower();
        // isFile() follows links, so a link to a movie would pass without the separate symlink
        // test. The suffix was lowered, so TAKE.MOV counts as mov.
        if ((suffix == QLatin1String("mov") || suffix == QLatin1String("mp4")) && info.isFile() && !info.isSymLink())
            addExtraFile(info.absoluteFilePath());
    }
    event->acceptProposedAction();
}

// ---- Row actions ----

void LibraryPickerView::rowClicked(int row)
{
    const LibraryRow* r = m_list->rowModel()->row(row);
    if (!r)
        return;
    if (r->kind == LibraryRow::Kind::sessionHeader) {
        // A header click either changes the expansion or asks for the takes to be ticked.
        // Expansion lives in the shared state, whose signal leads back to the scheduled rebuild,
        // so only the second case is handled here.
        if (LibraryTakeGroup::click(*r, LibraryTakeGroupState::shared()) == LibraryTakeGroup::Click::toggleSelection) {
            QList<QUuid> ids;
            // Goes through the visible takes only: ticking a header during a search leaves the
            // session's hidden takes as they were.
            for (const ProjectRecording& rec : std::as_const(m_visible)) {
                if (LibrarySessions::sessionKey(rec) == r->sessionKey)
                    ids.append(rec.id);
            }
            toggleSelection(ids);
        }
        return;
    }
    // In select mode a click on a take ticks it instead of opening it. Other files cannot be
    // ticked, so a click on one still loads it below.
    if (r->kind == LibraryRow::Kind::recording && m_selectMode && r->recordingID) {
        toggleSelection({*r->recordingID});
        return;
    }
    if ((r->kind == LibraryRow::Kind::recording || r->kind == LibraryRow::Kind::otherFile) && !r->url.isEmpty() &&
        m_actions.onLoad)
        m_actions.onLoad(r->url);
}

// Dispatches on the action name that a row's button carries. The names must match those given to
// the buttons where the rows are built; an unknown name does nothing.
void LibraryPickerView::runRowAction(int row, const QString& action)
{
    const LibraryRow* found = m_list->rowModel()->row(row);
    if (!found)
        return;
    const LibraryRow r = *found;  // an action may rebuild the rows
    if (action == QLatin1String("addFolder")) {
        if (!m_services.chooseFolder)
            return;
        QPointer<LibraryPickerView> self(this);
        // The chooser answers through a callback, which may come after the view has gone. No value
        // means that no folder was picked.
        m_services.chooseFolder(QStringLiteral("Add Folder"), QStringLiteral("Choose a folder whose recordings the list shows."),
                                [self](std::optional<QString> folder) {
                                    if (self && folder)
                                        self->addExtraFolder(*folder);
                                });
        return;
    }
    if (action == QLatin1String("otherSort")) {
        popUpOtherSortMenu(row);
        return;
    }
    if (action == QLatin1String("removeFolder")) {
        removeExtraFolder(r.help);
        return;
    }
    if (action == QLatin1String("removeFile")) {
        if (!r.url.isEmpty())
            removeExtraFile(pickerPath(r.url));
        return;
    }
    if (action == QLatin1String("reveal")) {
        if (!r.url.isEmpty() && m_services.reveal)
            m_services.reveal(pickerPath(r.url));
    } else if (action == QLatin1String("audio")) {
        if (!r.url.isEmpty() && m_actions.onAudioSettings)
            m_actions.onAudioSettings(r.url);
    } else if (action == QLatin1String("remove")) {
        if (r.recordingID)
            m_removals->removeRecording(*r.recordingID);
    } else if (action == QLatin1String("share")) {
        if (!r.recordingID || !m_services.makeShareSheet)
            return;
        // The row knows only the take's id, so the record is looked up in the project's current
        // list. If the take has gone in the meantime, nothing opens.
        for (const ProjectRecording& rec : m_project->recordings()) {
            if (rec.id == *r.recordingID) {
                // Each opening gets its own id, so that the clean-up below can tell this sheet's
                // target from a later one.
                m_shareTarget = ShareTarget{QUuid::createUuid(), rec,
                                            r.url.isEmpty() ? std::nullopt : std::optional<QUrl>(r.url)};
                QDialog* sheet = m_services.makeShareSheet(*m_shareTarget, this);
                if (!sheet) {
                    m_shareTarget.reset();
                    return;
                }
                // The sheet may be destroyed after another share has begun and replaced
                // m_shareTarget. Comparing the ids keeps the old sheet's end from clearing the new
                // target.
                connect(sheet, &QObject::destroyed, this,
                        [this, id = m_shareTarget->id] {
                            if (m_shareTarget && m_shareTarget->id == id)
                                m_shareTarget.reset();
                        });
                presentSheet(sheet);
                break;
            }
        }
    }
}

QList<QAction*> LibraryPickerView::rowMenuActions(int row, QObject* owner)
{
    const LibraryRow* found = m_list->rowModel()->row(row);
    if (!found || !m_project)
        return {};
    // A copy, since the actions made from it run later, when the model may hold other rows.
    const LibraryRow r = *found;
    const bool moves = customMovesAllowed();
    ProjectManager* project = m_project;
    LibraryRemovals* removals = m_removals;
    const QString sessionKey = r.sessionKey;
    // A session's own items: its moves (when allowed) and its removal.
    const auto sessionMenu = [project, removals, sessionKey](bool withMoves) -> LibraryMenuItems {
        // Returns a factory rather than finished actions, so that the items are created with the
        // menu that will own them. It captures values, not the row.
        return [project, removals, sessionKey, withMoves](QObject* menuOwner) {
            QList<QAction*> items;
            if (withMoves)
                items += SessionMoveItems{project, sessionKey}.actions(menuOwner);
            items += SessionRemoveItem{removals, sessionKey}.actions(menuOwner);
            return items;
        };
    };
    SessionEditingModifier modifier;
    QPointer<LibraryPickerView> self(this);
    // The presenter takes charge of the sheet it is given. If the view is gone nobody would show
    // or close the sheet, so it is deleted here.
    modifier.setPresenter([self](QDialog* sheet) {
        if (self)
            self->presentSheet(sheet);
        else
            delete sheet;
    });
    modifier.sheetParent = this;
    // Only groups of the project have a session to edit. A header with the prefix "other|" falls
    // through to the empty list, and so do file, chip and message rows.
    if (r.kind == LibraryRow::Kind::sessionHeader && r.groupID.startsWith(QLatin1String("project|"))) {
        modifier.edit = SessionEdit::of(*project, sessionKey, LibraryPickerModel::sessionDisplayName(sessionKey, true),
                                        sessionMenu(moves));
    } else if (r.kind == LibraryRow::Kind::recording && r.recordingID) {
        modifier.take = TakeEdit::of(*project, *r.recordingID);
        // A take alone in its session stands for the session too; its own
        // Move Up and Move Down move the whole session.
        if (r.indent == 0)
            modifier.edit = SessionEdit::of(*project, sessionKey,
                                            LibraryPickerModel::sessionDisplayName(sessionKey, false), sessionMenu(false));
        const LibraryRowMenuItems items{project, *r.recordingID, moves};
        modifier.rowMenu = [items](QObject* menuOwner) { return items.actions(menuOwner); };
    } else {
        return {};
    }
    return modifier.menuActions(owner);
}

void LibraryPickerView::showRowMenu(int row, const QPoint& globalPos)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addActions(rowMenuActions(row, menu));
    if (menu->isEmpty()) {
        // WA_DeleteOnClose works only for a menu that was opened. An empty one is never shown, so
        // it has to be deleted by hand.
        delete menu;
        return;
    }
    // popup() returns at once; the menu deletes itself, and the actions it owns, when it closes.
    menu->popup(globalPos);
}

void LibraryPickerView::presentSheet(QDialog* sheet)
{
    // A null sheet is accepted, so callers can pass on what a factory returned without testing it.
    if (!sheet)
        return;
    // One sheet at a time: the earlier one is rejected first, and its finished handlers run before
    // the new one takes its place.
    if (m_sheet)
        m_sheet->reject();
    m_sheet = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // open() does not wait for an answer. Callers have to connect to the sheet's signals
    // beforehand and must not keep the pointer, since the sheet deletes itself on closing.
    sheet->open();
    emit sheetPresented(sheet);
}

void LibraryPickerView::presentMoveSheet()
{
    const std::optional<QUuid> target = LibraryMoveState::shared().target();
    // Clearing the target when the sheet closes can bring the signal back here; with no target the
    // call ends at this test. A hidden picker stays out of it too.
    if (!target || !m_project || !isVisible())
        return;
    auto* sheet = new MoveToSessionSheet(*m_project, *target, this);
    // Closing the sheet in any way clears the target.
    connect(sheet, &QDialog::finished, this, [] { LibraryMoveState::shared().setTarget(std::nullopt); });
    presentSheet(sheet);
}

// ---- Selection ----

QList<ProjectRecording> LibraryPickerView::selectedRecordings() const
{
    QList<ProjectRecording> picked;
    if (!m_project)
        return picked;
    // The selection is derived at each call, not stored as records. An id that stays in
    // m_selectedIDs after its take was removed or its file was lost is simply not picked.
    for (const ProjectRecording& r : m_project->recordings()) {
        if (m_selectedIDs.contains(r.id) && m_resolved.contains(r.id))
            picked.append(r);
    }
    // Sorts by date, earliest first. A take without a date compares as an invalid QDateTime, which
    // sorts before valid ones, and the stable sort keeps takes with equal dates in project order.
    std::stable_sort(picked.begin(), picked.end(), [](const ProjectRecording& a, const ProjectRecording& b) {
        return a.madeAt().value_or(QDateTime()) < b.madeAt().value_or(QDateTime());
    });
    return picked;
}

void LibraryPickerView::joinSelection()
{
    if (!m_services.makeJoinSheet)
        return;
    // The takes in recording order, hidden ones included.
    QList<QUrl> urls;
    for (const ProjectRecording& r : selectedRecordings())
        urls.append(m_resolved.value(r.id));
    if (urls.size() < 2)
        return;
    // The factory may return no sheet. Then nothing is connected, and presentSheet() ignores the
    // null.
    QDialog* sheet = m_services.makeJoinSheet(urls, this);
    // Finishing the join leaves select mode.
    if (sheet) {
        QPointer<LibraryPickerView> self(this);
        // Bound to accepted only, so cancelling the sheet keeps select mode and the ticks for
        // another try.
        connect(sheet, &QDialog::accepted, this, [self] {
            if (self)
                self->setSelectMode(false);
        });
    }
    presentSheet(sheet);
}

void LibraryPickerView::groupSelection()
{
    const QList<ProjectRecording> picked = selectedRecordings();
    if (picked.size() < 2)
        return;
    QPointer<LibraryPickerView> self(this);
    // The sheet gets the takes in recording order and calls back to end select mode, which also
    // clears the ticks and rebuilds the rows.
    presentSheet(new GroupIntoSessionSheet(*m_project, picked, [self] {
        if (self)
            self->setSelectMode(false);
    }, this));
}

void LibraryPickerView::removeSelection()
{
    // The selection as the bar counts it, taken before the first removal
    // changes the project's list.
    QList<QUuid> ordered;
    for (const ProjectRecording& r : selectedRecordings())
        ordered.append(r.id);
    if (ordered.isEmpty())
        return;
    // One undo step for the whole selection.
    if (m_services.undo)
        m_services.undo->beginUndoGrouping();
    // Goes through the copied ids, not the project's list, which changes with each removal.
    for (const QUuid& id : std::as_const(ordered))
        m_removals->removeRecording(id);
    if (m_services.undo) {
        // The group is named while it is still open. Begin and end must stay paired around the
        // loop, or later edits would fall into the same undo step.
        m_services.undo->setActionName(QStringLiteral("Remove Recordings"));
        m_services.undo->endUndoGrouping();
    }
    // The ticks go; select mode stays.
    m_selectedIDs.clear();
    // Rebuilt at once instead of waiting for the posted rebuild, so the count and the buttons
    // reflect the cleared ticks when this returns.
    rebuildRows();
}

// ---- Find Missing ----

void LibraryPickerView::findMissingTakes()
{
    if (!m_services.chooseFolder)
        return;
    // Three steps follow, each answering later: pick a folder, index its files, relink the takes
    // by that index. Each callback tests the view again, since it can close in between, and
    // picking no folder ends the run without a notice.
    QPointer<LibraryPickerView> self(this);
    m_services.chooseFolder(QStringLiteral("Use Folder"),
                            QStringLiteral("Choose the folder that holds these recordings on this computer. Files are "
                                           "matched by name."),
                            [self](std::optional<QString> folder) {
                                if (!self || !folder)
                                    return;
                                LibraryPickerModel::relinkIndexAsync(*folder, self, [self](QHash<QString, QString> index) {
                                    if (!self || !self->m_project)
                                        return;
                                    self->m_project->relinkMissingRecordings(index, [self](ProjectManager::RelinkResult result) {
                                        if (!self)
                                            return;
                                        // Reports both counts, the takes found and those still
                                        // missing, so a folder that held only some of them is
                                        // noticed.
                                        if (self->m_actions.onNotice)
                                            self->m_actions.onNotice(LibraryPickerModel::findMissingNotice(
                                                result.relinked, result.stillMissing));
                                        self->rebuildRows();
                                    });
                                });
                            });
}

// ---- Timecode ----

void LibraryPickerView::rebuildIndex()
{
    if (!m_project)
        return;
    // Each build gets the next number, and an answer counts only while its number is still
    // current. If build 4 is running when a renamed section starts build 5, the answer of 4 fails
    // the test and is dropped.
    const quint64 generation = ++m_indexGeneration;
    m_buildingIndex = true;
    // The previous groups stay on screen while the new index is built; the last argument marks
    // them as being rebuilt.
    m_timecode->setIndex(m_timecodeGroups, m_withoutTimecode, true);
    // The project's takes are found off the main thread first.
    QPointer<LibraryPickerView> self(this);
    // The takes' locations may come back after another build has begun, so the number is checked
    // here too, before any entries are gathered.
    m_project->resolveRecordingURLs([self, generation](const QHash<QUuid, QUrl>& resolved) {
        if (self && self->m_project && generation == self->m_indexGeneration)
            self->buildIndex(resolved, generation);
    });
}

void LibraryPickerView::buildIndex(const QHash<QUuid, QUrl>& resolved, quint64 generation)
{
    // Entries gathered here; sidecars read and the index built on the thread
    // pool on copied data; the newest build's answer reaches the list if it
    // still exists.
    QList<TimecodeIndex::Entry> entries;
    QSet<QString> taken;
    for (const ProjectRecording& r : m_project->recordings()) {
        const auto url = resolved.constFind(r.id);
        // Each file enters the index once, under the first take that points to it. Takes without a
        // located file are left out.
        if (url == resolved.constEnd() || taken.contains(pickerPath(*url)))
            continue;
        taken.insert(pickerPath(*url));
        entries.append({*url, LibraryPickerModel::timecodeEntryLabel(r.filename)});
    }
    // Marks where the project's entries end. The build receives only this number to tell them from
    // the other files, so the project's takes have to be appended first.
    const int projectEntries = int(entries.size());
    for (const QUrl& url : std::as_const(m_otherURLs)) {
        if (taken.contains(pickerPath(url)))
            continue;
        taken.insert(pickerPath(url));
        entries.append({url, LibraryPickerModel::timecodeEntryLabel(QFileInfo(pickerPath(url)).fileName())});
    }
    const QList<TimecodeSection> sections = m_project->timecodeSections();
    // A project that has no URL yet passes an empty show name.
    const QString showName = m_project->projectURL() ? m_project->projectDisplayName() : QString();
    // Copied so that the work on the pool calls its own function object and never reads m_services
    // from another thread.
    const auto readSidecar = m_services.readSidecar;
    QPointer<LibraryPickerView> self(this);
    // On the queue of the project's first take's folder.
    const QString folder = entries.isEmpty() ? QString() : FolderQueues::folderOf(pickerPath(entries.first().url));
    FolderQueues::run(folder, [entries, projectEntries, sections, showName, readSidecar, self, generation,
                               back = handBackOf(*this)] {
        TimecodeIndex::Result result =
            LibraryTimecodeIndexBuild::run(entries, projectEntries, sections, showName, readSidecar);
        back.post([self, generation, result = std::move(result)] {
            // Only the newest build may store its result and end the building state; a dropped one
            // leaves m_buildingIndex set for the build that replaced it.
            if (!self || generation != self->m_indexGeneration)
                return;
            // Kept as members so that the next rebuild has something to show while it runs.
            self->m_timecodeGroups = result.groups;
            self->m_withoutTimecode = result.withoutTimecode;
            self->m_buildingIndex = false;
            self->m_timecode->setIndex(result.groups, result.withoutTimecode, false);
            emit self->indexBuilt();
        });
    });
}

void LibraryPickerView::compare(const TimecodeGroup& section)
{
    // Reads the first two entries of the section, so it needs at least two takes, listed newest
    // first.
    if (section.takes.size() < 2 || !m_services.appState)
        return;
    // The section's two newest takes, the earlier as A (as every comparison
    // puts its earlier take first): the newer's changes read "New in B".
    m_services.appState->compareRequest = std::make_pair(section.takes[1].url, section.takes[0].url);
    m_services.appState->setShowCompare(true);
}

void LibraryPickerView::exportAll(const TimecodeGroup& section)
{
    // Both services are needed: one to ask for the folder, one to write the clips. Without either
    // the request is dropped before any look-up starts.
    if (!m_services.chooseFolder || !m_services.writeClip)
        return;
    // Every take the project knows, once found off the main thread: a clip
    // never replaces one of them.
    QPointer<LibraryPickerView> self(this);
    m_project->resolveRecordingURLs([self, section](const QHash<QUuid, QUrl>& resolved) {
        // The locations become plain paths, the form in which the export can compare them with the
        // clips it is about to write.
        QStringList projectTakes;
        for (const QUrl& url : resolved)
            projectTakes.append(pickerPath(url));
        if (self)
            self->exportAllBeside(section, projectTakes);
    });
}

void LibraryPickerView::exportAllBeside(const TimecodeGroup& section, const QStringList& projectTakes)
{
    QPointer<LibraryPickerView> self(this);
    // The run works on its own copy of the services, so it can go on and report its outcome after
    // the view is closed.
    const LibraryPickerServices services = m_services;
    m_services.chooseFolder(
        QStringLiteral("Export Here"),
        QStringLiteral("Each take of ") + section.name + QStringLiteral(" becomes one clip in this folder."),
        [self, section, services, projectTakes](std::optional<QString> folder) {
            // No folder picked: nothing has been started yet, so there is nothing to undo.
            if (!folder)
                return;
            // The takes are written one after the other on a thread of the
            // run's own, on copied data: the run outlives the list.
            FolderQueues::runAlone(QStringLiteral("com.corvallet.library.section-export"),
                                   [self, section, services, projectTakes, folder = *folder] {
                const LibrarySectionExport::Outcome outcome = LibrarySectionExport::run(
                    section, projectTakes, folder,
                    {.readSidecar = services.readSidecar,
                     .countAudioTracks = services.countAudioTracks,
                     .writeClip = services.writeClip,
                     .reportFailure = services.reportExportFailure});
                // Back to the main thread for the parts with a user interface. These use only the
                // copied services, so the folder is shown and failures are reported even when the
                // view has gone.
                runOnMain([self, services, folder, failures = outcome.failures, eligible = outcome.eligible] {
                    if (services.reveal)
                        services.reveal(folder);
                    // An alert appears only when the outcome calls for one; its details are joined
                    // with one entry to a line.
                    if (const auto alert = LibraryPickerModel::exportAllAlert(failures, eligible);
                        alert && services.alert)
                        services.alert(alert->message, alert->details.join(QLatin1Char('\n')));
                    Q_UNUSED(self);
                });
            });
        });
}

// ---- Thumbnails and hover ----

void LibraryPickerView::requestThumbnail(const QString& path)
{
    // Each path is asked for once, however often its row is painted. A request that brings no
    // picture stays marked, so painting does not repeat it; the set is emptied when a recording
    // ends.
    if (m_thumbnailsAsked.contains(path) || !m_services.thumbnail)
        return;
    // Nothing is loaded while a recording runs; its end reloads (below).
    if (m_services.appState && m_services.appState->isRecording())
        return;
    // Marked only after the recording test above, so a path skipped during a recording does not
    // count as asked.
    m_thumbnailsAsked.insert(path);
    QPointer<LibraryPickerView> self(this);
    m_services.thumbnail(path, [self, path](std::optional<QPixmap> picture) {
        if (!self || !picture)
            return;
        self->m_thumbnails.insert(path, *picture);
        self->m_list->viewport()->update();
    });
}

std::optional<QPixmap> LibraryPickerView::hoverFrame(const QUrl& file) const
{
    // Gives a picture only for the file under the pointer and only while the preview is open. The
    // path test matters after a rebuild, when the hovered row number may belong to another file.
    if (!m_thumbnailHover->showPreview() || pickerPath(file) != m_thumbnailHover->moviePath())
        return std::nullopt;
    // The frame at the pointer's position comes first. Until there is one, the row's still fills
    // the preview, and without a still nothing is drawn.
    if (m_thumbnailHover->scrubImage())
        return m_thumbnailHover->scrubImage();
    const auto still = m_thumbnails.constFind(m_thumbnailHover->moviePath());
    return still == m_thumbnails.constEnd() ? std::nullopt : std::optional<QPixmap>(*still);
}

void LibraryPickerView::tileHover(int row, double fraction)
{
    const LibraryRow* r = m_list->rowModel()->row(row);
    // Covers the pointer leaving the tiles as well as rows without a file, such as headers and
    // messages. Setting -1 stops the preview painter at its first test.
    if (!r || r->url.isEmpty()) {
        m_hoverRow = -1;
        m_thumbnailHover->pointerGone();
        return;
    }
    // Stored before pointerAt(), whose change signal can bring up the preview that reads this row.
    m_hoverRow = row;
    const QString path = pickerPath(r->url);
    // The fraction along the tile is turned into a distance on the thumbnail's nominal width, so
    // 0.25 lands a quarter of the way along whatever size the tile is drawn. The second argument
    // tells whether a still is already held.
    m_thumbnailHover->pointerAt(path, m_thumbnails.contains(path), fraction * LibraryThumbnail::kWidth);
}

}  // namespace corvallet
