/*
 * Shows a recording's notes as a filtered list with an area for writing new ones. The owner hands
 * in the notes with bindings and callbacks; edits go out through those callbacks, and the panel
 * redraws from whatever the next setInputs() brings. Widgets are built once, and the refresh
 * methods then bring them in line with the state. refreshList() is the hub: it filters, reuses or
 * makes rows, and follows the selection. Stills are looked up on a worker, and their answers come
 * back through another refreshList().
 */
#include "ui/notes/NotesPanel.h"

#include "ui/notes/ChipScroller.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "cloudnotes/NotesCloudClient.h"
#include "foundation/FolderQueues.h"
#include "foundation/UserDefaults.h"
#include "model/CrewLabels.h"
#include "model/RecordText.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SearchField.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/notes/DepartmentColors.h"
#include "ui/notes/DeptIcon.h"
#include "ui/notes/NoteStillLookup.h"

#include <QFrame>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace corvallet {

namespace {

using Weight = Typography::Weight;

// The text format is set to plain because a QLabel otherwise guesses, and a text that looks like
// HTML would be rendered instead of shown as typed.
QLabel* panelLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Palette::cssRgba(color)));
    return label;
}

// The dividers that have to be hidden get an object name from the caller, and the refresh methods
// find them by it.
QFrame* panelDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(Palette::cssRgba(Palette::separator())));
    return line;
}

QToolButton* panelIconButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(13, 13));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px; }"));
    return button;
}

// A capsule chip filled with `fill` and drawn in `ink`.
void styleNotesChip(QPushButton* chip, const QColor& fill, const QColor& ink)
{
    // The radius is half the chip's current height, so the height must be fixed before this is
    // called: 22 pixels give 11, 24 give 12.
    chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3px;"
                                       " padding: 0 6px; }")
                            .arg(Palette::cssRgba(fill), Palette::cssRgba(ink))
                            .arg(chip->height() / 2));
    // The icon and the labels are child widgets with colours of their own; each is recoloured here
    // so that it stays legible on the new fill.
    for (DeptIcon* icon : chip->findChildren<DeptIcon*>())
        icon->setColor(ink);
    for (QLabel* label : chip->findChildren<QLabel*>())
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Palette::cssRgba(ink)));
}

QString trimmedOrEmptyText(const QString& text)
{
    return trimmedText(text);
}

}  // namespace

// ---- NotesFilter ----

bool NotesFilter::passes(const NoteEvent& note, const QString& trimmedSearch) const
{
    // An extra category counts as much as the main one, so one note can appear under several
    // chips.
    if (category && note.category != *category && !note.extraCategories.contains(*category))
        return false;
    // Only the note's text is searched. The caller has trimmed the search already; an empty one
    // lets every note through.
    if (!trimmedSearch.isEmpty() && !note.text.contains(trimmedSearch, Qt::CaseInsensitive))
        return false;
    return !(hideDone && note.isDone);
}

QList<NoteEvent> NotesFilter::apply(const QList<NoteEvent>& notes) const
{
    // Trimmed once for the whole pass, so a search of nothing but spaces filters nothing. The
    // notes keep the order they came in.
    const QString search = trimmedText(searchText);
    QList<NoteEvent> kept;
    kept.reserve(notes.size());
    for (const NoteEvent& note : notes) {
        if (passes(note, search))
            kept.append(note);
    }
    return kept;
}

// ---- NotesPanel ----

NotesPanel::NotesPanel(Inputs inputs, std::optional<DepartmentSnapshot> departments, Services services, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_departments(std::move(departments)), m_services(std::move(services))
{
    setObjectName(QStringLiteral("notesPanel"));
    // Comes before everything else here, since the observers and refresh methods use the widgets
    // it makes. It already reads the stored "hide done" setting, for which m_services must be set.
    build();
    if (m_services.defaults) {
        connect(m_services.defaults, &UserDefaults::changed, this, [this](const QStringList& keys) {
            if (keys.contains(QLatin1String(hideDoneKey))) {
                // Without the blocker setChecked() would emit toggled and run setHideDoneNotes()
                // for a change that is already stored.
                const QSignalBlocker quiet(m_hideDone);
                m_hideDone->setChecked(hideDoneNotes());
                refreshList();
            }
            // The author's name and role appear in the compose area's footer only, so the list is
            // left alone.
            if (keys.contains(QLatin1String(authorNameKey)) || keys.contains(QLatin1String(authorRoleKey)))
                refreshCompose();
        });
    }
    if (NotesCloudClient* cloud = m_services.cloud) {
        // A new revision of the cloud stills: every still is looked up again.
        connect(cloud, &NotesCloudClient::snapshotCacheRevisionChanged, this, [this] { lookUpStills(true); });
    }
    observeBindings();
    lookUpStills(false);
    refresh();
}

// Runs at construction and on every setInputs(). The connections to the former bindings go first;
// otherwise a binding handed in twice would call its observer twice, and an old one would go on
// driving the panel.
void NotesPanel::observeBindings()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_bindingConnections))
        disconnect(connection);
    m_bindingConnections.clear();
    if (m_inputs.composeRequested)
        m_bindingConnections.append(m_inputs.composeRequested->observe(this, [this] { handleComposeRequest(); }));
    if (m_inputs.selectedNoteID.isValid())
        // The screen announces every change of its state: only a new
        // selection redraws the list.
        m_bindingConnections.append(m_inputs.selectedNoteID.observe(this, [this] {
            // m_shownSelection is what refreshList() last drew, so a change the panel has already
            // shown causes no second pass.
            if (m_inputs.selectedNoteID.value() != m_shownSelection)
                refreshList();
        }));
}

void NotesPanel::build()
{
    // Lets a plain QWidget paint the background its style sheet gives it; the header and the
    // compose area set it for the same reason.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#notesPanel { background: %1; }").arg(Palette::cssRgba(Palette::controlBackground())));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The order of these four calls is the order on screen.
    buildHeader(column);
    buildCompose(column);
    buildFilterBar(column);
    buildList(column);
}

void NotesPanel::buildHeader(QVBoxLayout* column)
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("notesHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#notesHeader { background: %1; }").arg(Palette::cssRgba(Palette::windowBackground())));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 6, 8, 6);
    row->setSpacing(6);
    auto* icon = new PlainLabel(header);
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("note.text"), 11, Palette::secondary()));
    row->addWidget(icon);
    row->addWidget(panelLabel(QStringLiteral("NOTES"), Typography::monospacedFont(10, Weight::Semibold), Palette::secondary(), header));
    row->addStretch(1);
    // Left empty here: refreshHeader() fills the count and decides which of the two buttons are
    // visible.
    m_count = panelLabel(QString(), Typography::font(Typography::TextStyle::Caption), Palette::secondary(), header);
    row->addWidget(m_count);
    m_export = panelIconButton(header);
    m_export->setIcon(SymbolIcon::icon(QStringLiteral("arrow.down.doc"), Palette::secondary()));
    m_export->setToolTip(QStringLiteral("Export notes as PDF"));
    m_export->setAccessibleName(QStringLiteral("Export notes as PDF"));
    connect(m_export, &QToolButton::clicked, this, [this] {
        if (m_services.exportNotesPDF)
            m_services.exportNotesPDF(*this);
    });
    row->addWidget(m_export);
    m_composeButton = panelIconButton(header);
    connect(m_composeButton, &QToolButton::clicked, this, &NotesPanel::toggleCompose);
    row->addWidget(m_composeButton);
    column->addWidget(header);
    column->addWidget(panelDivider(this));
}

// Fills m_draftChips in the order of pickerNoteCategories(). refreshCompose() pairs the two by
// index, so a chip added or left out here would light up for the wrong category.
void NotesPanel::buildCompose(QVBoxLayout* column)
{
    m_compose = new QWidget(this);
    m_compose->setObjectName(QStringLiteral("notesCompose"));
    m_compose->setAttribute(Qt::WA_StyledBackground);
    m_compose->setStyleSheet(QStringLiteral("#notesCompose { background: %1; }")
                                 .arg(Palette::cssRgba(Palette::withOpacity(Palette::accentBlue(), 0.06))));
    auto* area = new QVBoxLayout(m_compose);
    area->setContentsMargins(8, 8, 8, 8);
    area->setSpacing(6);

    QHBoxLayout* chips = nullptr;
    QScrollArea* scroller = chipScroller(m_compose, chips);
    QWidget* strip = scroller->widget();
    const QList<NoteCategory>& offered = pickerNoteCategories();
    for (qsizetype i = 0; i < offered.size(); ++i) {
        const NoteCategory category = offered.at(i);
        auto* chip = new QPushButton(strip);
        chip->setFixedHeight(22);
        chip->setCursor(Qt::PointingHandCursor);
        auto* inner = new QHBoxLayout(chip);
        inner->setContentsMargins(7, 0, 7, 0);
        inner->setSpacing(3);
        // The first nine chips show 1 to 9 and the tenth shows 0, as (9 + 1) % 10 gives 0.
        auto* digit = panelLabel(QString::number((i + 1) % 10), Typography::monospacedFont(8, Weight::Bold),
                                 Palette::secondary(), chip);
        // refreshCompose() finds the digit by this name to give it a colour apart from the rest of
        // the chip.
        digit->setObjectName(QStringLiteral("chipDigit"));
        auto* icon = new DeptIcon(webIconName(category), chip);
        icon->setFixedSize(10, 10);
        inner->addWidget(digit);
        inner->addWidget(icon);
        // A QPushButton takes its size hint from its own text and icon, not from a layout inside
        // it, so the width is taken from the layout.
        chip->setFixedWidth(inner->sizeHint().width());
        chip->setToolTip(plainToolTip(displayName(category)));
        chip->setAccessibleName(displayName(category));
        connect(chip, &QPushButton::clicked, this, [this, category] { setDraftCategory(category); });
        chips->addWidget(chip);
        m_draftChips.append(chip);
    }
    chips->addStretch(1);
    scroller->setFixedHeight(24);
    area->addWidget(scroller);

    m_draft = new QLineEdit(m_compose);
    m_draft->setPlaceholderText(QStringLiteral("Type a note\u2026"));
    m_draft->setFrame(false);
    m_draft->setTextMargins(6, 4, 6, 4);
    m_draft->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(255, 255, 255, 15); border-radius: 5px; }"));
    // Sends the field's key presses through eventFilter(), which catches Escape.
    m_draft->installEventFilter(this);
    connect(m_draft, &QLineEdit::returnPressed, this, &NotesPanel::submitDraft);
    // refreshCompose() uses m_save and the footer labels, which are made further down. That holds
    // because nothing changes the text while the panel is being built.
    connect(m_draft, &QLineEdit::textChanged, this, [this] { refreshCompose(); });
    area->addWidget(m_draft);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(6);
    m_draftDepartment = panelLabel(QString(), Typography::monospacedFont(10, Weight::Semibold), Palette::secondary(), m_compose);
    m_draftAuthor = panelLabel(QString(), Typography::systemFont(10), Palette::secondary(), m_compose);
    footer->addWidget(m_draftDepartment);
    footer->addWidget(m_draftAuthor);
    footer->addStretch(1);
    footer->addWidget(panelLabel(QStringLiteral("\u23CE save & next"), Typography::systemFont(10), Palette::tertiary(), m_compose));
    m_save = new QPushButton(QStringLiteral("Save"), m_compose);
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &NotesPanel::submitDraft);
    footer->addWidget(m_save);
    area->addLayout(footer);
    column->addWidget(m_compose);
    auto* divider = panelDivider(this);
    divider->setObjectName(QStringLiteral("composeDivider"));
    column->addWidget(divider);
    // The area starts closed; refreshCompose() is what shows it and its divider.
    m_compose->hide();
    divider->hide();
}

void NotesPanel::buildFilterBar(QVBoxLayout* column)
{
    m_filterBar = new QWidget(this);
    auto* bar = new QVBoxLayout(m_filterBar);
    bar->setContentsMargins(8, 8, 8, 8);
    bar->setSpacing(6);
    m_search = new SearchField(m_filterBar);
    m_search->setPlaceholderText(QStringLiteral("Search notes"));
    connect(m_search, &QLineEdit::textChanged, this, [this] { refreshList(); });
    bar->addWidget(m_search);

    m_hideDone = new ToggleSwitch(QStringLiteral("Hide done notes"), m_filterBar);
    m_hideDone->setCompact(true);
    m_hideDone->setFont(Typography::monospacedFont(10, Weight::Semibold));
    // Set before the signal is connected, so showing the stored value doesn't write it back.
    m_hideDone->setChecked(hideDoneNotes());
    connect(m_hideDone, &ToggleSwitch::toggled, this, [this](bool on) { setHideDoneNotes(on); });
    bar->addWidget(m_hideDone);

    auto* grid = new QWidget(m_filterBar);
    m_filterGrid = new FlowLayout(grid, 6, 6);
    m_filterGrid->setAdaptiveColumns(28, 36);
    // Each call appends to m_filterChips, and refreshFilterChips() relies on the order: "All
    // categories" at index 0, then the categories of allNoteCategories() one place further on.
    const auto addChip = [this, grid](const QString& help, QWidget* glyph) {
        auto* chip = new QPushButton(grid);
        chip->setFixedSize(28, 24);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setToolTip(plainToolTip(help));
        chip->setAccessibleName(help);
        auto* inner = new QHBoxLayout(chip);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->addWidget(glyph, 0, Qt::AlignCenter);
        m_filterGrid->addWidget(chip);
        m_filterChips.append(chip);
        return chip;
    };
    auto* allGlyph = new PlainLabel(grid);
    allGlyph->setFixedSize(12, 12);
    allGlyph->setObjectName(QStringLiteral("allGlyph"));
    QPushButton* all = addChip(QStringLiteral("All categories"), allGlyph);
    connect(all, &QPushButton::clicked, this, [this] { setSelectedCategory(std::nullopt); });
    for (NoteCategory category : allNoteCategories()) {
        auto* icon = new DeptIcon(webIconName(category), grid);
        icon->setFixedSize(12, 12);
        QPushButton* chip = addChip(displayName(category), icon);
        connect(chip, &QPushButton::clicked, this, [this, category] { setSelectedCategory(category); });
    }
    bar->addWidget(grid);
    column->addWidget(m_filterBar);
    auto* divider = panelDivider(this);
    divider->setObjectName(QStringLiteral("filterDivider"));
    column->addWidget(divider);
}

// Two pages share the place below the filters: the empty state, with texts that refreshList()
// sets, and the scrolling rows. The current page is also how rows() tells whether a list is on
// screen.
void NotesPanel::buildList(QVBoxLayout* column)
{
    m_stack = new QStackedWidget(this);
    m_emptyState = new QWidget(m_stack);
    auto* empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(16, 16, 16, 16);
    empty->setSpacing(6);
    empty->addStretch(1);
    m_emptyIcon = new PlainLabel(m_emptyState);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptyIcon);
    m_emptyTitle = panelLabel(QString(), Typography::monospacedFont(10, Weight::Semibold), Palette::secondary(), m_emptyState);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptyTitle);
    m_emptyHint = panelLabel(QStringLiteral("Press N during recording to add timestamped notes."), Typography::systemFont(10),
                             Palette::tertiary(), m_emptyState);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    empty->addWidget(m_emptyHint);
    empty->addStretch(1);
    m_stack->addWidget(m_emptyState);

    m_scroll = new QScrollArea(m_stack);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_scroll);
    m_rowColumn = new QVBoxLayout(content);
    m_rowColumn->setContentsMargins(8, 6, 8, 6);
    m_rowColumn->setSpacing(4);
    // This stretch stays the last item: rows are inserted by index in front of it, so a short list
    // keeps to the top.
    m_rowColumn->addStretch(1);
    m_scroll->setWidget(content);
    m_stack->addWidget(m_scroll);
    column->addWidget(m_stack, 1);
}

// The observers are moved before anything is redrawn. The compose request is checked by hand at
// the end, since one that was set before the observer was attached announces no change.
void NotesPanel::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    observeBindings();
    lookUpStills(false);
    refresh();
    handleComposeRequest();
}

void NotesPanel::setDepartments(std::optional<DepartmentSnapshot> departments)
{
    // Rows already made get the new context here, hidden ones included; rows made later take it
    // from rowContext(). The chips don't use the snapshot and need no refresh.
    m_departments = std::move(departments);
    const NoteRowContext context = rowContext();
    for (NoteRow* row : std::as_const(m_rows))
        row->setContext(context);
}

// ---- Operations ----

QList<NoteEvent> NotesPanel::filteredNotes() const
{
    // The pass is timed because it runs on every keystroke in the search; only one of 5 ms or more
    // is logged.
    const auto started = std::chrono::steady_clock::now();
    // The values are matched to the filter's fields by position: search text, category, hide done.
    const QList<NoteEvent> kept = NotesFilter{searchText(), m_selectedCategory, hideDoneNotes()}.apply(m_inputs.notes);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (ms >= 5.0 && m_services.log)
        m_services.log(QStringLiteral("INFO"), QStringLiteral("perf"),
                       QStringLiteral("notes.filteredNotes, ") + QString::number(ms, 'f', 1) + QStringLiteral(" ms"));
    return kept;
}

// Gives none both for a name that has not been answered yet and for one looked up without success;
// a row needs no distinction, as a later answer refreshes the list.
std::optional<QString> NotesPanel::snapshotPath(const QString& fileName) const
{
    return m_stillPaths.value(fileName, std::nullopt);
}

NoteStillLookup::StillFolders NotesPanel::stillFolders() const
{
    NoteStillLookup::StillFolders folders;
    folders.movie = m_inputs.videoURL;
    // The project's folder is asked for only when there is a movie; the cloud folder is passed on
    // either way.
    if (m_inputs.videoURL && m_services.projectSnapshotsFolder)
        folders.projectSnapshotsFolder = m_services.projectSnapshotsFolder();
    folders.cloudFolder = m_inputs.cloudSnapshotDir;
    return folders;
}

// A name is in one of three states: in m_stillsAsked while a worker has it, in m_stillPaths with a
// path once found, or there without one after a miss. Found names are kept, running ones are not
// asked twice, and misses are tried again on the next call. `again` drops everything even if the
// folders are the same, for when their contents have changed.
void NotesPanel::lookUpStills(bool again)
{
    const NoteStillLookup::StillFolders folders = stillFolders();
    if (again || folders != m_stillFolders) {
        // Another recording (or new cloud stills): earlier answers are dropped,
        // and so are the answers of lookups still running.
        m_stillFolders = folders;
        m_stillPaths.clear();
        m_stillsAsked.clear();
        // A lookup started under generation 3 finds 4 when it finishes and returns without storing
        // anything. It must not clear its names either, as m_stillsAsked by then belongs to the
        // newer lookups.
        ++m_stillGeneration;
    }
    // Names not looked up yet, and names that had no still (a still may
    // arrive after its note); one worker pass for all of them.
    QStringList names;
    for (const NoteEvent& note : std::as_const(m_inputs.notes)) {
        if (!note.snapshotFilename)
            continue;
        const QString& name = *note.snapshotFilename;
        if (m_stillsAsked.contains(name))
            continue;
        const auto known = m_stillPaths.constFind(name);
        if (known != m_stillPaths.cend() && known->has_value())
            continue;
        // Marked at once, so two notes that share a still put its name on the list only once.
        m_stillsAsked.insert(name);
        names.append(name);
    }
    if (names.isEmpty()) {
        // With nothing to ask, the signal is sent only if no earlier lookup is still out;
        // otherwise that one sends it when it finishes.
        if (m_stillsAsked.isEmpty())
            emit stillsResolved();
        return;
    }
    const quint64 generation = m_stillGeneration;
    auto* watcher = new QFutureWatcher<QHash<QString, std::optional<QString>>>(this);
    // Connected before the future is set, so a lookup that finishes at once isn't missed. The
    // watcher is a child of the panel and goes with it, and the worker gets copies of the folders
    // and names, so it never touches the panel.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, names] {
        watcher->deleteLater();
        if (generation != m_stillGeneration)
            return;
        const QHash<QString, std::optional<QString>> found = watcher->result();
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            m_stillPaths.insert(it.key(), it.value());
        // Every name asked is released, found or not; a name left in the set would never be tried
        // again and would hold back stillsResolved().
        for (const QString& name : names)
            m_stillsAsked.remove(name);
        refreshList();
        if (m_stillsAsked.isEmpty())
            emit stillsResolved();
    });
    // On the take's folder's queue.
    watcher->setFuture(FolderQueues::future(folders.movie ? FolderQueues::folderOf(folders.movie->toLocalFile()) : QString(),
                                            [folders, names] { return NoteStillLookup::resolveAll(folders, names); }));
}

// Doesn't check whether the note is already selected, so a second click on it seeks to its time
// again.
void NotesPanel::selectAndSeek(const NoteEvent& note)
{
    m_inputs.selectedNoteID.set(note.id);
    if (m_inputs.onSeek)
        m_inputs.onSeek(note.videoTimestamp);
    refreshList();
}

// A request is taken once and only while notes can be added. Without onAddNote it stays set, and a
// later setInputs() or showEvent() picks it up.
void NotesPanel::handleComposeRequest()
{
    if (!m_inputs.composeRequested || !m_inputs.composeRequested->value() || !m_inputs.onAddNote)
        return;
    // Cleared before the area opens, so an observer told of this change finds false and returns at
    // the check above.
    m_inputs.composeRequested->set(false);
    m_composing = true;
    m_draft->clear();
    m_draftCategory = NoteCategory::general;
    refreshHeader();
    refreshCompose();
    // The field exists once the area is laid out: focus on the next turn.
    QTimer::singleShot(0, this, [this] {
        // Checked again because the area may have been closed between the request and this turn.
        if (m_composing)
            m_draft->setFocus(Qt::OtherFocusReason);
    });
}

void NotesPanel::toggleCompose()
{
    // Opening needs somewhere to send the note; closing is allowed without it.
    if (!m_inputs.onAddNote && !m_composing)
        return;
    m_composing = !m_composing;
    if (m_composing) {
        // The draft is cleared on opening, not on closing.
        m_draft->clear();
        m_draftCategory = NoteCategory::general;
    }
    refreshHeader();
    refreshCompose();
    if (m_composing)
        m_draft->setFocus(Qt::OtherFocusReason);
}

// Saves the note and leaves the area open, emptied and focused, for the next one.
void NotesPanel::submitDraft()
{
    const QString text = trimmedText(m_draft->text());
    // Checked here as well as on the Save button, because Return in the field gets here while the
    // button is disabled.
    if (text.isEmpty() || !m_inputs.onAddNote)
        return;
    const auto stored = [this](const char* key) -> std::optional<QString> {
        const QString value =
            m_services.defaults ? trimmedOrEmptyText(m_services.defaults->stringValue(QString::fromLatin1(key)).value_or(QString()))
                                : QString();
        // A missing or blank name is passed on as none, so the callback doesn't have to tell an
        // empty string from an unset one.
        return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    };
    m_inputs.onAddNote(text, m_draftCategory, stored(authorNameKey), stored(authorRoleKey));
    m_draft->clear();
    m_draftCategory = NoteCategory::general;
    refreshCompose();
    m_draft->setFocus(Qt::OtherFocusReason);
}

// Works in two steps: it first lifts the filters if they hide the selected note, then scrolls on
// the next turn, once the rows have their places. Without a selection, or with one that isn't
// among the notes, nothing changes.
void NotesPanel::scrollToSelected()
{
    if (!m_inputs.selectedNoteID.isValid())
        return;
    const std::optional<QUuid> selected = m_inputs.selectedNoteID.value();
    if (!selected)
        return;
    const auto found = std::find_if(m_inputs.notes.cbegin(), m_inputs.notes.cend(),
                                    [&](const NoteEvent& note) { return note.id == *selected; });
    if (found == m_inputs.notes.cend())
        return;
    // A copy, because the refreshes below emit signals: a listener that calls setInputs() would
    // replace the list that `found` points into.
    const NoteEvent note = *found;
    const QList<NoteEvent> shown = filteredNotes();
    const bool hidden =
        std::none_of(shown.cbegin(), shown.cend(), [&](const NoteEvent& n) { return n.id == note.id; });
    if (hidden) {
        {
            // Blocked so that clearing the search doesn't refresh the list while the other filters
            // are still set.
            const QSignalBlocker quiet(m_search);
            m_search->clear();
        }
        m_selectedCategory.reset();
        // This is a stored setting, so it is switched off only if the note really is done, and it
        // stays off afterwards.
        if (note.isDone)
            setHideDoneNotes(false);
        refreshFilterChips();
        // If no list was on screen before, refreshList() calls this method again. By then no
        // filter hides the note, so the nesting ends there.
        refreshList();
    }
    const QUuid id = note.id;
    // The id is captured and not the row, which may be deleted before the next turn; the lookup
    // then gives null and nothing happens.
    QTimer::singleShot(0, this, [this, id] {
        NoteRow* row = m_rows.value(id);
        if (!row || !m_scroll->isVisible())
            return;
        // Brings the content to its current size first, as the scroll bar's range follows from it.
        m_scroll->widget()->adjustSize();
        // Centres the row: in a viewport of 400 a row of 80 gets a margin of 160 above and below.
        // A row taller than the viewport gets 0.
        const int margin = std::max(0, (m_scroll->viewport()->height() - row->height()) / 2);
        QScrollBar* bar = m_scroll->verticalScrollBar();
        // An animation still running would go on moving the bar against the new one.
        if (m_scrollAnimation)
            m_scrollAnimation->stop();
        const int from = bar->value();
        // Jumps to the target only to learn its value; the bar is set back below and animated
        // there. All this happens within one turn, so the jump isn't painted. With motion off the
        // bar simply stays at the target.
        m_scroll->ensureWidgetVisible(row, 0, margin);
        const int to = bar->value();
        // Eased out over 0.2 s from where the list was (at once with motion off).
        const Motion::Animation motion = Motion::easeOut(0.2);
        const int ms = Motion::durationMs(motion);
        if (ms <= 0 || from == to)
            return;
        bar->setValue(from);
        auto* animation = new QPropertyAnimation(bar, "value", this);
        animation->setDuration(ms);
        animation->setEasingCurve(Motion::easingCurve(motion));
        animation->setStartValue(from);
        animation->setEndValue(to);
        m_scrollAnimation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// ---- View state ----

QString NotesPanel::searchText() const
{
    return m_search->text();
}

void NotesPanel::setSearchText(const QString& text)
{
    m_search->setText(text);
}

void NotesPanel::setSelectedCategory(std::optional<NoteCategory> category)
{
    m_selectedCategory = category;
    refreshFilterChips();
    refreshList();
}

bool NotesPanel::hideDoneNotes() const
{
    // Without a settings store nothing is hidden.
    return m_services.defaults && m_services.defaults->boolFor(QString::fromLatin1(hideDoneKey));
}

void NotesPanel::setHideDoneNotes(bool hide)
{
    // Written only if it differs, so that setting the same value again doesn't announce a change.
    if (m_services.defaults && hideDoneNotes() != hide)
        m_services.defaults->set(QString::fromLatin1(hideDoneKey), hide);
    const QSignalBlocker quiet(m_hideDone);
    m_hideDone->setChecked(hide);
    refreshList();
}

QString NotesPanel::draftText() const
{
    return m_draft->text();
}

void NotesPanel::setDraftText(const QString& text)
{
    m_draft->setText(text);
}

void NotesPanel::setDraftCategory(NoteCategory category)
{
    m_draftCategory = category;
    refreshCompose();
}

// The rows in screen order, none while the empty state is up. It goes by m_order because m_rows
// also holds the rows that the filters hide.
QList<NoteRow*> NotesPanel::rows() const
{
    QList<NoteRow*> shown;
    if (m_stack->currentWidget() != m_scroll)
        return shown;
    for (const QUuid& id : m_order)
        if (NoteRow* row = m_rows.value(id))
            shown.append(row);
    return shown;
}

// ---- Refresh ----

void NotesPanel::refresh()
{
    // Redraws all parts from the current inputs. A recording without notes loses the filter bar,
    // but the search and the category stay set for the next one.
    refreshHeader();
    refreshCompose();
    const bool any = !m_inputs.notes.isEmpty();
    m_filterBar->setVisible(any);
    if (auto* divider = findChild<QFrame*>(QStringLiteral("filterDivider")))
        divider->setVisible(any);
    refreshFilterChips();
    refreshList();
}

void NotesPanel::refreshHeader()
{
    // Counts all notes of the recording, not those the filters let through.
    m_count->setText(QString::number(m_inputs.notes.size()));
    m_export->setVisible(!m_inputs.notes.isEmpty() && bool(m_services.exportNotesPDF));
    m_composeButton->setVisible(bool(m_inputs.onAddNote));
    const QString help = m_composing ? QStringLiteral("Cancel note") : QStringLiteral("Add note");
    m_composeButton->setIcon(m_composing ? SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), Palette::secondary())
                                         : SymbolIcon::icon(QStringLiteral("plus"), Palette::accentBlue()));
    m_composeButton->setToolTip(plainToolTip(help));
    m_composeButton->setAccessibleName(help);
}

void NotesPanel::refreshCompose()
{
    // m_composing can stay true while the inputs offer no onAddNote: the area is hidden then and
    // comes back with the next inputs that do.
    const bool open = m_composing && bool(m_inputs.onAddNote);
    m_compose->setVisible(open);
    if (auto* divider = findChild<QFrame*>(QStringLiteral("composeDivider")))
        divider->setVisible(open);
    const QList<NoteCategory>& offered = pickerNoteCategories();
    for (qsizetype i = 0; i < m_draftChips.size(); ++i) {
        const NoteCategory category = offered.at(i);
        const bool active = category == m_draftCategory;
        styleNotesChip(m_draftChips.at(i), active ? resolvedColor(category, {}) : Palette::withOpacity(Palette::white(), 0.06),
                       active ? Palette::black() : Palette::secondary());
        // Must follow styleNotesChip(), which gives every label in the chip the same ink; the
        // other way round the active digit would lose its 70 % black.
        if (auto* digit = m_draftChips.at(i)->findChild<QLabel*>(QStringLiteral("chipDigit")))
            digit->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                     .arg(Palette::cssRgba(active ? Palette::withOpacity(Palette::black(), 0.7) : Palette::secondary())));
    }
    m_draftDepartment->setText(displayName(m_draftCategory));
    m_draftDepartment->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(Palette::cssRgba(resolvedColor(m_draftCategory, {}))));
    const auto stored = [this](const char* key) -> std::optional<QString> {
        return m_services.defaults ? m_services.defaults->stringValue(QString::fromLatin1(key)) : std::nullopt;
    };
    const QString author = formatAuthorAndRole(stored(authorNameKey), stored(authorRoleKey));
    // Hidden when there is neither name nor role, so the separating dot never stands alone.
    m_draftAuthor->setVisible(!author.isEmpty());
    m_draftAuthor->setText(QStringLiteral("\u00B7 ") + author);
    m_save->setEnabled(!trimmedText(m_draft->text()).isEmpty());
}

void NotesPanel::refreshFilterChips()
{
    for (qsizetype i = 0; i < m_filterChips.size(); ++i) {
        QPushButton* chip = m_filterChips.at(i);
        // Chip 0 has no category and chip i stands for category i - 1. With no category selected
        // both sides of the comparison below are empty and therefore equal, which lights "All
        // categories".
        const std::optional<NoteCategory> category =
            i == 0 ? std::nullopt : std::optional<NoteCategory>(allNoteCategories().at(i - 1));
        const bool active = category == m_selectedCategory;
        const QColor fill = !active ? Palette::withOpacity(Palette::white(), 0.06)
                                    : (category ? resolvedColor(*category, {}) : Palette::accentBlue());
        const QColor ink = active ? Palette::black() : Palette::secondary();
        styleNotesChip(chip, fill, ink);
        if (i == 0) {
            // A pixmap has its colour drawn in and doesn't follow the style sheet, so it is made
            // anew in the current ink.
            if (auto* glyph = chip->findChild<QLabel*>(QStringLiteral("allGlyph")))
                glyph->setPixmap(SymbolIcon::pixmap(QStringLiteral("line.3.horizontal.decrease.circle"), 12, ink));
        } else {
            chip->setToolTip(plainToolTip(displayName(*category)));
            chip->setAccessibleName(displayName(*category));
        }
    }
}

NoteRowContext NotesPanel::rowContext() const
{
    return NoteRowContext{m_departments, m_services.cloud, m_services.defaults};
}

// Builds what a row needs from one note. An action whose callback the owner left out stays unset
// in the row too, and the row gets copies of the callbacks, so it doesn't depend on m_inputs being
// kept.
NoteRow::Inputs NotesPanel::rowInputs(const NoteEvent& note)
{
    NoteRow::Inputs in;
    in.note = note;
    if (note.snapshotFilename)
        in.snapshotPath = snapshotPath(*note.snapshotFilename);
    // Guards the seek, the one action that calls back into the panel, against a row outliving it.
    const QPointer<NotesPanel> self(this);
    in.onSeek = [self, note] {
        if (self)
            self->selectAndSeek(note);
    };
    const QUuid id = note.id;
    if (m_inputs.onSetNoteDone)
        in.onSetDone = [f = m_inputs.onSetNoteDone, id](bool done) { f(id, done); };
    if (m_inputs.onExportClip)
        in.onExportClip = [f = m_inputs.onExportClip, note] { f(note); };
    if (m_inputs.onSaveAnnotation)
        in.onSaveAnnotation = [f = m_inputs.onSaveAnnotation, id](const std::optional<QList<AnnotationShape>>& shapes) {
            f(id, shapes);
        };
    if (m_inputs.onShowAnnotation)
        in.onShowAnnotation = [f = m_inputs.onShowAnnotation, note] { f(note); };
    if (m_inputs.onDeleteNote)
        in.onDelete = [f = m_inputs.onDeleteNote, id] { f(id); };
    const std::optional<QUuid> selected =
        m_inputs.selectedNoteID.isValid() ? m_inputs.selectedNoteID.value() : std::nullopt;
    in.isSelected = selected == note.id;
    return in;
}

void NotesPanel::refreshList()
{
    // Kept from before this pass, to tell at the end whether the list has just come on screen.
    const bool wasShown = m_listShown;
    if (m_inputs.notes.isEmpty()) {
        m_emptyIcon->setPixmap(SymbolIcon::pixmap(QStringLiteral("note.text"), 20, Palette::withOpacity(Palette::secondary(), 0.75)));
        m_emptyTitle->setText(QStringLiteral("No notes"));
        m_emptyHint->show();
        m_stack->setCurrentWidget(m_emptyState);
        m_listShown = false;
    } else {
        const QList<NoteEvent> shown = filteredNotes();
        if (shown.isEmpty()) {
            m_emptyIcon->setPixmap(SymbolIcon::pixmap(QStringLiteral("line.3.horizontal.decrease.circle"), 20,
                                                      Palette::withOpacity(Palette::secondary(), 0.75)));
            m_emptyTitle->setText(QStringLiteral("No notes match"));
            m_emptyHint->hide();
            m_stack->setCurrentWidget(m_emptyState);
            m_listShown = false;
        } else {
            QList<QUuid> order;
            order.reserve(shown.size());
            // One layout pass for the whole change, not one per row shown or hidden.
            m_rowColumn->setEnabled(false);
            const NoteRowContext context = rowContext();
            QWidget* content = m_scroll->widget();
            for (const NoteEvent& note : shown) {
                NoteRow* row = m_rows.value(note.id);
                if (row) {
                    // The row is reused rather than replaced, so whatever state it holds survives
                    // the refresh.
                    row->setInputs(rowInputs(note));
                } else {
                    row = new NoteRow(rowInputs(note), context, content);
                    m_rows.insert(note.id, row);
                    // Only puts the new row into the layout. Its id can't be in m_order yet, so
                    // the orders differ below and the row is moved to its proper place.
                    m_rowColumn->insertWidget(0, row);
                }
                order.append(note.id);
            }
            // Rows the filters hide stay made, hidden: a keystroke that
            // widens the search again only shows them (making a row costs
            // far more than the filter pass).
            const QSet<QUuid> visible(order.cbegin(), order.cend());
            for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
                if (!visible.contains(it.key()))
                    it.value()->hide();
            // All shown rows are taken out and put back at 0, 1, 2 and so on, which leaves the
            // hidden ones between them and the stretch. An unchanged order skips this.
            if (order != m_order) {
                for (const QUuid& id : order)
                    m_rowColumn->removeWidget(m_rows.value(id));
                for (qsizetype i = 0; i < order.size(); ++i)
                    m_rowColumn->insertWidget(int(i), m_rows.value(order.at(i)));
                m_order = order;
            }
            for (const QUuid& id : order)
                m_rows.value(id)->show();
            m_rowColumn->setEnabled(true);
            // Lays the rows out now instead of at the next event, so they have their places when
            // the page is shown.
            m_rowColumn->activate();
            m_stack->setCurrentWidget(m_scroll);
            m_listShown = true;
        }
    }
    // Rows of notes the recording no longer has go, with their state.
    QSet<QUuid> present;
    // Collected from all notes, not the filtered ones: a row that is merely hidden has to survive.
    for (const NoteEvent& note : m_inputs.notes)
        present.insert(note.id);
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_rows.erase(it);
    }
    if (!m_listShown) {
        for (NoteRow* row : std::as_const(m_rows))
            row->hide();
        // With no order remembered, the next list that appears puts all its rows in place again.
        m_order.clear();
    }
    const std::optional<QUuid> selection =
        m_inputs.selectedNoteID.isValid() ? m_inputs.selectedNoteID.value() : std::nullopt;
    const bool selectionMoved = selection != m_shownSelection;
    // Set before the signal below, so a listener that causes another refresh isn't told of the
    // same move twice.
    m_shownSelection = selection;
    emit listRefreshed();
    // The list came on screen, or the selection moved while it is shown.
    if (m_listShown && (!wasShown || selectionMoved))
        scrollToSelected();
}

// Takes up a compose request that was left waiting until the panel came on screen.
void NotesPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    handleComposeRequest();
}

bool NotesPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Only Escape in the draft field is caught, and returning true keeps it from going further,
    // for example to a dialog that would close on it. Every other event takes its normal way.
    if (watched == m_draft && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape closes the area; the draft stays until the next opening.
        m_composing = false;
        refreshHeader();
        refreshCompose();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvallet
