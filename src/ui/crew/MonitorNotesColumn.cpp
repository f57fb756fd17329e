/*
 * Builds a list of note rows above a stacked bottom area and keeps both in step with the session
 * store. Each stateChanged runs refresh(), which reads the session's state again and rebuilds the
 * pickers' entries or the rows only where they differ from what was last shown. The composer has
 * its own path: addNote() opens it and asks for a draft, and submit() or cancel() closes it,
 * possibly before the draft arrives. m_composing and m_composerGeneration tie these together, so
 * code that opens or closes the composer must change both and then call refresh().
 */
#include "ui/crew/MonitorNotesColumn.h"
#include "ui/kit/PlainLabel.h"

#include "foundation/Tasks.h"
#include "foundation/TextTrim.h"
#include "shared-client/session/SessionStore.h"
#include "ui/crew/MonitorNoteRow.h"
#include "ui/crew/MonitorStyle.h"
#include "ui/crew/MonitorTexts.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RowList.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

namespace {

using W = Typography::Weight;
using S = Typography::TextStyle;

QFrame* notesDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

}  // namespace

// Makes the widgets once and leaves the lists empty. The refresh calls at the end fill them and
// must stay after the last widget is made, since they use the member pointers unchecked.
MonitorNotesColumn::MonitorNotesColumn(CorvalletKit::SessionStore& session, QWidget* parent)
    : QWidget(parent), m_session(session)
{
    setObjectName(QStringLiteral("monitorNotes"));
    setMinimumWidth(300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 6, 12, 6);
    header->addWidget(monitor::label(this, Typography::font(S::Caption, W::Bold), Palette::secondary(), QStringLiteral("Notes")));
    header->addStretch(1);
    m_filter = new QComboBox(this);
    m_filter->setMaximumWidth(170);
    m_filter->setObjectName(QStringLiteral("notesFilter"));
    header->addWidget(m_filter);
    column->addLayout(header);
    // activated fires for the user's choice only, so refreshFilter() can set the index without
    // coming back here. Entry 0 is "All departments" and the keys start at entry 1: entry 2 picks
    // m_filterKeys[1], while -1, 0 or an index past the keys clears the filter.
    connect(m_filter, &QComboBox::activated, this, [this](int index) {
        setFilter(index <= 0 || index > m_filterKeys.size() ? std::nullopt : std::optional<QString>(m_filterKeys[index - 1]));
    });

    m_rows = new RowList(this);
    m_rows->setSpacing(8);
    m_rows->setRowMargins(QMargins(10, 10, 10, 10));
    // Only the rows near the view are made; the others wait as gaps.
    m_rows->setLazy(kEstimatedRowHeight);
    // A row may be made well after setKeys(), so the note is looked up by id at that moment. The
    // id must be in m_shownIndex, because value() answers 0 for an unknown one, which is the first
    // note's place. The toggle callback holds the id and not the position, since positions shift
    // when a note is added.
    m_rows->setRowFactory([this](const QString& id, int) -> QWidget* {
        const CorvalletKit::RemoteNote& note = m_shownNotes[m_shownIndex.value(id)];
        return new MonitorNoteRow(m_session, note, m_expanded == note.id, [this, id] { toggle(id); });
    });
    // The cast holds because the factory makes nothing but MonitorNoteRow. The expanded flag
    // travels with the note, so a toggle reaches an existing row the same way as a change from the
    // host.
    m_rows->setRowUpdater([this](QWidget* row, const QString& id, int) {
        const CorvalletKit::RemoteNote& note = m_shownNotes[m_shownIndex.value(id)];
        static_cast<MonitorNoteRow*>(row)->update(note, m_expanded == note.id);
    });
    QLabel* empty = monitor::label(nullptr, Typography::font(S::Caption), Palette::secondary(), QStringLiteral("No notes yet"));
    empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    empty->setContentsMargins(0, 30, 0, 0);
    m_rows->setEmptyView(empty);
    column->addWidget(m_rows, 1);
    column->addWidget(notesDivider(this));
    m_held = monitor::label(this, Typography::font(S::Caption), Palette::orange());
    m_held->setObjectName(QStringLiteral("heldNotes"));
    m_held->setWordWrap(true);
    m_held->setContentsMargins(10, 6, 10, 0);
    column->addWidget(m_held);

    // The three pages are built up front and refreshBottom() only picks one, so changing the page
    // does not lose text typed in m_draft.
    m_bottom = new QStackedWidget(this);
    m_closed = new QWidget(m_bottom);
    auto* closed = new QHBoxLayout(m_closed);
    closed->setContentsMargins(10, 10, 10, 10);
    closed->setSpacing(6);
    auto* closedSymbol = monitor::label(m_closed, Typography::font(S::Caption), Palette::secondary());
    closedSymbol->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("record.circle"), 12, Palette::secondary(), devicePixelRatioF()));
    closed->addWidget(closedSymbol);
    closed->addWidget(monitor::label(m_closed, Typography::font(S::Caption), Palette::secondary(),
                                     QStringLiteral("Notes open when recording starts.")));
    closed->addStretch(1);
    m_bottom->addWidget(m_closed);

    auto* ready = new QWidget(m_bottom);
    auto* readyRow = new QHBoxLayout(ready);
    readyRow->setContentsMargins(10, 10, 10, 10);
    m_addNote =
        new QPushButton(SymbolIcon::icon(QStringLiteral("plus"), Palette::primary()), QStringLiteral("Add Note"), ready);
    m_addNote->setObjectName(QStringLiteral("addNote"));
    m_addNote->setMinimumHeight(30);
    readyRow->addWidget(m_addNote);
    m_bottom->addWidget(ready);
    connect(m_addNote, &QPushButton::clicked, this, &MonitorNotesColumn::addNote);

    m_composer = new QWidget(m_bottom);
    auto* composer = new QVBoxLayout(m_composer);
    composer->setContentsMargins(10, 10, 10, 10);
    composer->setSpacing(8);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    m_dept = new QComboBox(m_composer);
    m_dept->setFixedWidth(110);
    first->addWidget(m_dept);
    m_lockSymbol = monitor::label(m_composer, Typography::monospacedDigitFont(10), Palette::secondary());
    m_lockSymbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("lock.fill"), 11, Palette::secondary(), devicePixelRatioF()));
    first->addWidget(m_lockSymbol);
    m_lock = monitor::label(m_composer, Typography::monospacedDigitFont(10), Palette::secondary());
    first->addWidget(m_lock);
    m_lockCue = monitor::label(m_composer, Typography::monospacedFont(10, W::Bold), Palette::orange());
    first->addWidget(m_lockCue);
    first->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_composer);
    first->addWidget(m_cancel);
    composer->addLayout(first);
    // Runs for the user's choice only, not when refreshComposer() sets the index. m_deptKeys runs
    // parallel to the entries, and the check keeps out -1, the index of an empty selection.
    connect(m_dept, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_deptKeys.size())
            m_draftDept = m_deptKeys[index];
    });
    connect(m_cancel, &QPushButton::clicked, this, &MonitorNotesColumn::cancel);

    auto* chipScroll = new QScrollArea(m_composer);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The chips are added long after setWidget(), so the scroll area has to keep resizing m_chips
    // to its layout. Without this it would keep the size it had while empty.
    chipScroll->setWidgetResizable(true);
    chipScroll->setFixedHeight(28);
    m_chips = new QWidget(chipScroll);
    m_chipRow = new QHBoxLayout(m_chips);
    m_chipRow->setContentsMargins(0, 0, 0, 0);
    m_chipRow->setSpacing(6);
    chipScroll->setWidget(m_chips);
    chipScroll->setObjectName(QStringLiteral("quickNotes"));
    composer->addWidget(chipScroll);

    auto* third = new QHBoxLayout;
    third->setSpacing(8);
    m_draft = new QLineEdit(m_composer);
    m_draft->setPlaceholderText(QStringLiteral("Note\u2026"));
    third->addWidget(m_draft, 1);
    m_send = new QPushButton(QStringLiteral("\u2B06"), m_composer);
    m_send->setObjectName(QStringLiteral("sendNote"));
    m_send->setFlat(true);
    third->addWidget(m_send);
    composer->addLayout(third);
    // Return reaches submit() even while the send button is disabled, so submit() tests for empty
    // text itself.
    connect(m_draft, &QLineEdit::returnPressed, this, &MonitorNotesColumn::submit);
    connect(m_send, &QPushButton::clicked, this, &MonitorNotesColumn::submit);
    // clear() and setText() emit textChanged too, so sending, cancelling and quick notes also
    // update the button through this one place. A draft of spaces or tabs alone leaves it
    // disabled.
    connect(m_draft, &QLineEdit::textChanged, this, [this] {
        m_send->setEnabled(!trimSpacesAndTabs(m_draft->text()).isEmpty());
    });
    // The new field is empty but has not emitted textChanged yet, so the first state is set by
    // hand.
    m_send->setEnabled(false);
    m_bottom->addWidget(m_composer);
    column->addWidget(m_bottom);

    connect(&m_session, &CorvalletKit::SessionStore::stateChanged, this, &MonitorNotesColumn::refresh);
    // The held line follows these two signals and refresh() leaves it alone, hence the separate
    // first call to refreshHeld() below.
    connect(&m_session, &CorvalletKit::SessionStore::heldNoteCountChanged, this, &MonitorNotesColumn::refreshHeld);
    connect(&m_session, &CorvalletKit::SessionStore::keptByRelayNoteCountChanged, this, &MonitorNotesColumn::refreshHeld);
    refresh();
    refreshHeld();
}

// The default department is filled in only while none is set, so a push does not override the
// user's choice. value(0) gives an empty string when no department is offered, and the next
// refresh then tries again. The composer is updated only while open, which is why addNote() sets
// m_composing before calling this.
void MonitorNotesColumn::refresh()
{
    if (m_draftDept.isEmpty())
        m_draftDept = monitor::composerDepartments(m_session.state()).value(0);
    refreshFilter();
    refreshRows();
    refreshBottom();
    if (m_composing)
        refreshComposer();
}

void MonitorNotesColumn::refreshFilter()
{
    const QStringList keys = monitor::notesDepartments(m_session.state().notes);
    // With fewer than two departments there is nothing to narrow down, so the picker is hidden.
    m_filter->setVisible(keys.size() >= 2);
    QStringList titles{QStringLiteral("All departments")};
    for (const QString& key : keys)
        titles.append(monitor::departmentTitle(key, m_session.state().deptLabels));
    QStringList current;
    for (int i = 0; i < m_filter->count(); ++i)
        current.append(m_filter->itemText(i));
    // Refilling only on a difference keeps a push from emptying a drop-down the user has open.
    // Both lists are compared because a new label changes a title but no key, and two keys could
    // carry the same title.
    if (current != titles || keys != m_filterKeys) {
        m_filterKeys = keys;
        m_filter->clear();
        m_filter->addItems(titles);
    }
    // With keys a and b and the filter on b, at is 1 and entry 2 is selected. Without a filter at
    // is -1, which selects entry 0.
    const qsizetype at = m_deptFilter ? m_filterKeys.indexOf(*m_deptFilter) : -1;
    m_filter->setCurrentIndex(at >= 0 ? int(at) + 1 : 0);
}

void MonitorNotesColumn::refreshRows()
{
    QList<CorvalletKit::RemoteNote> shown = monitor::filteredNotes(m_session.recordingNotes(), m_deptFilter);
    std::reverse(shown.begin(), shown.end());
    // Most pushes change the clocks, not the notes: the rows stay as they are.
    const CorvalletKit::ServerState& state = m_session.state();
    // m_rowsMade lets the first call through: an empty list would equal the empty m_shownNotes,
    // and setKeys() would not run. Labels and colours are compared as well, since they come from
    // the state and can change while the notes stay equal.
    if (m_rowsMade && shown == m_shownNotes && m_expanded == m_rowsExpanded && state.deptLabels == m_rowsLabels
        && state.deptColors == m_rowsColors)
        return;
    m_rowsMade = true;
    // Must come before setKeys(), because the row callbacks read m_shownNotes. keysOf() fills
    // m_shownIndex from the same list, so the two always match; with the steps swapped, new ids
    // would be looked up among old notes.
    m_shownNotes = shown;
    m_rowsExpanded = m_expanded;
    m_rowsLabels = state.deptLabels;
    m_rowsColors = state.deptColors;
    m_rows->setKeys(RowList::keysOf(
        m_shownNotes, [](const CorvalletKit::RemoteNote& note) { return note.id; }, m_shownIndex));
}

// An open composer comes before the recording state, so a recording that stops in the middle of a
// note does not take the composer away. The ready page has no member of its own and is reached as
// the parent of its button.
void MonitorNotesColumn::refreshBottom()
{
    if (m_composing)
        m_bottom->setCurrentWidget(m_composer);
    else if (!m_session.state().isRecording)
        m_bottom->setCurrentWidget(m_closed);
    else
        m_bottom->setCurrentWidget(m_addNote->parentWidget());
}

// Each count above zero adds one line: 2 held and 1 kept give two lines, the first in the plural
// and the second in the singular. With both at zero the label is hidden and takes no room.
void MonitorNotesColumn::refreshHeld()
{
    const int held = m_session.heldNoteCount();
    const int kept = m_session.keptByRelayNoteCount();
    QStringList lines;
    if (held > 0)
        lines.append(held == 1
                         ? QStringLiteral("1 note held on the recording computer, not yet saved \u2014 sent again until it is")
                         : QStringLiteral("%1 notes held on the recording computer, not yet saved \u2014 sent again until they are")
                               .arg(held));
    // Kept as another station relayed it: this station's own send still
    // takes it out of the queue.
    if (kept > 0)
        lines.append(kept == 1 ? QStringLiteral("1 note kept on the recording computer through another station \u2014 "
                                                "this station sends it too once it can")
                               : QStringLiteral("%1 notes kept on the recording computer through another station \u2014 "
                                                "this station sends them too once it can")
                                     .arg(kept));
    m_held->setVisible(!lines.isEmpty());
    m_held->setText(lines.join(QLatin1Char('\n')));
}

void MonitorNotesColumn::refreshComposer()
{
    const QStringList keys = monitor::composerDepartments(m_session.state());
    if (keys != m_deptKeys) {
        m_deptKeys = keys;
        m_dept->clear();
        for (const QString& key : keys)
            m_dept->addItem(monitor::departmentTitle(key, m_session.state().deptLabels));
    }
    // indexOf() gives -1 for a department that is not offered, and the picker then shows no
    // selection while m_draftDept keeps its value.
    m_dept->setCurrentIndex(int(m_deptKeys.indexOf(m_draftDept)));
    // Empty until a draft with a timecode has arrived, so the lock line stays hidden at first;
    // addNote() calls this method again once the answer is there.
    const QString lock = lockText();
    m_lock->setText(lock);
    m_lock->setVisible(!lock.isEmpty());
    m_lockSymbol->setVisible(!lock.isEmpty());
    m_lockCue->setText(lockCueText());
    m_lockCue->setVisible(!m_lockCue->text().isEmpty());
    const QStringList phrases = quickNotes();
    // setWidget() moved m_chips into the scroll area's viewport, so the scroll area itself is two
    // parents up. Hiding that, and not just m_chips, gives its fixed height back to the composer.
    m_chips->parentWidget()->parentWidget()->setVisible(!phrases.isEmpty());
    if (phrases != m_chipPhrases) {
        m_chipPhrases = phrases;
        // takeAt() hands over the item, so it is deleted here, but that does not delete its
        // widget. deleteLater() waits for the event loop, and hide() takes the old chip off the
        // view until then. The closing stretch is an item without a widget and goes too, so a new
        // one is added after the chips.
        while (QLayoutItem* item = m_chipRow->takeAt(0)) {
            if (QWidget* gone = item->widget()) {
                gone->hide();
                gone->deleteLater();
            }
            delete item;
        }
        for (const QString& phrase : phrases) {
            auto* chip = new QPushButton(plainButtonText(phrase), m_chips);
            chip->setFont(Typography::font(S::Caption));
            chip->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 9px; padding: 3px 8px; "
                                               "background-color: rgba(255,255,255,20); }"));
            // Captures the phrase itself, so a click inserts it as the host sent it and not as
            // plainButtonText() returned it for display.
            connect(chip, &QPushButton::clicked, this, [this, phrase] { pressQuickNote(phrase); });
            m_chipRow->addWidget(chip);
        }
        m_chipRow->addStretch(1);
    }
}

QStringList MonitorNotesColumn::shownNoteIds() const
{
    return m_rows->keys();
}

int MonitorNotesColumn::madeRowCount() const
{
    return m_rows->madeRowCount();
}

MonitorNoteRow* MonitorNotesColumn::row(const QString& noteId) const
{
    return static_cast<MonitorNoteRow*>(m_rows->ensureRow(noteId));
}

// Follows the picker's visibility: a single key gives an empty list, as the picker is hidden then.
QStringList MonitorNotesColumn::filterDepartments() const
{
    return m_filterKeys.size() >= 2 ? m_filterKeys : QStringList();
}

void MonitorNotesColumn::setFilter(const std::optional<QString>& key)
{
    // refresh() also moves the picker to the matching entry, so a caller need not set it.
    m_deptFilter = key;
    refresh();
}

// One id holds the whole expansion state, so opening a second note closes the first. refreshRows()
// does not return early here, because m_expanded now differs from m_rowsExpanded.
void MonitorNotesColumn::toggle(const QString& noteId)
{
    if (m_expanded == noteId)
        m_expanded.reset();
    else
        m_expanded = noteId;
    refreshRows();
}

QString MonitorNotesColumn::bottomState() const
{
    if (m_bottom->currentWidget() == m_composer)
        return QStringLiteral("composer");
    return m_bottom->currentWidget() == m_closed ? QStringLiteral("closed") : QStringLiteral("ready");
}

QString MonitorNotesColumn::lockText() const
{
    return m_noteDraft && m_noteDraft->ltc ? *m_noteDraft->ltc : QString();
}

// A label of 12 reads "LX 12". A missing draft and a missing or empty label all give an empty
// string, so the bare prefix is never shown.
QString MonitorNotesColumn::lockCueText() const
{
    if (!m_noteDraft || !m_noteDraft->lastCueLabel || m_noteDraft->lastCueLabel->isEmpty())
        return QString();
    return QStringLiteral("LX ") + *m_noteDraft->lastCueLabel;
}

QStringList MonitorNotesColumn::quickNotes() const
{
    // A department without phrases gives an empty list, which hides the strip of chips.
    return m_session.state().quickNotes.value(m_draftDept);
}

void MonitorNotesColumn::pressQuickNote(const QString& phrase)
{
    const QString draft = m_draft->text();
    // The phrase is added to what is already typed: "Spot" and "late" become "Spot late".
    m_draft->setText(draft.isEmpty() ? phrase : draft + QLatin1Char(' ') + phrase);
}

void MonitorNotesColumn::addNote()
{
    m_composing = true;
    // The coroutine keeps this number to tell whether its composer is still the open one. Opened
    // as 1, cancelled (2) and opened again (3), the late answer for 1 finds 3 and is given back,
    // although m_composing is true again.
    const std::uint64_t generation = ++m_composerGeneration;
    refresh();
    // The column and the session may both be destroyed while the coroutine waits for the host, so
    // each pointer is tested again after the wait.
    QPointer<MonitorNotesColumn> self(this);
    QPointer<CorvalletKit::SessionStore> session(&m_session);
    spawnOnMain([self, session, generation]() -> QCoro::Task<void> {
        if (!session)
            co_return;
        const std::optional<CorvalletKit::NoteDraft> draft = co_await session->requestDraft();
        const bool current = self && self->m_composing && self->m_composerGeneration == generation;
        if (!current) {
            // The composer this draft was for is gone: the host lets the draft go.
            if (draft && draft->draftId && session)
                co_await session->cancelDraft(*draft->draftId);
            co_return;
        }
        // The draft may be empty here. The composer stays usable without a lock line, and submit()
        // then sends the note without a draft id.
        self->m_noteDraft = draft;
        self->refreshComposer();
        emit self->draftAnswered();
    });
}

void MonitorNotesColumn::submit()
{
    const QString text = m_draft->text().trimmed();
    if (text.isEmpty())
        return;
    // Copied before the reset below. If the draft has not arrived, the note goes out without an
    // id, and the step of m_composerGeneration makes addNote() cancel the late draft.
    const std::optional<QString> draftId = m_noteDraft ? m_noteDraft->draftId : std::nullopt;
    m_draft->clear();
    m_noteDraft.reset();
    m_composing = false;
    ++m_composerGeneration;
    refresh();
    QPointer<MonitorNotesColumn> self(this);
    QPointer<CorvalletKit::SessionStore> session(&m_session);
    spawnOnMain([self, session, text, draftId]() -> QCoro::Task<void> {
        if (!session)
            co_return;
        // Sending does not clear m_draftDept, so the next note starts in the same department. The
        // fallback applies only when the column is already gone.
        const QString category = self ? self->m_draftDept : QStringLiteral("general");
        co_await session->submitNote(text, category, {}, draftId, std::nullopt);
    });
}

void MonitorNotesColumn::cancel()
{
    if (m_noteDraft && m_noteDraft->draftId) {
        QPointer<CorvalletKit::SessionStore> session(&m_session);
        // The id is copied into the lambda because m_noteDraft is reset right after this.
        spawnOnMain([session, id = *m_noteDraft->draftId]() -> QCoro::Task<void> {
            if (session)
                co_await session->cancelDraft(id);
        });
    }
    m_noteDraft.reset();
    m_composing = false;
    // With no draft here yet there was nothing to cancel above; this step makes addNote() cancel
    // it when it arrives.
    ++m_composerGeneration;
    m_draft->clear();
    refresh();
}

}  // namespace corvallet
