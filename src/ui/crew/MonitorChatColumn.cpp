/*
 * Shows the messages of the chat store and sends the user's actions to the chat and session stores
 * as tasks on the main thread. A change in the chat store runs refresh(), which updates the
 * filter, the on or off page and the pin bar, then calls refreshRows() and refreshSuggestions().
 * refreshRows() hands the list the ids of the filtered messages, and the list's updater calls
 * fillRow() to build a row from m_shownMessages. The tasks hold copies and guarded pointers
 * instead of the column itself, so they may outlive it.
 */
#include "ui/crew/MonitorChatColumn.h"

#include "foundation/Tasks.h"
#include "foundation/TextTrim.h"
#include "shared-client/ChatStore.h"
#include "shared-client/notes/NoteRoles.h"
#include "shared-client/session/SessionStore.h"
#include "ui/chat/ChatFontSizeControl.h"
#include "ui/chat/ChatRow.h"
#include "ui/crew/MonitorStyle.h"
#include "ui/crew/MonitorTexts.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RowList.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvallet {

namespace {

using W = Typography::Weight;
using S = Typography::TextStyle;

// What a chat row was last made from; a row is made again only when it changes.
struct ChatRowMade {
    CorvalletKit::ChatMessage message;
    // -1 stands for no read count; only the last shown message is given one.
    int seen = -1;
    double fontSize = 0;
    bool operator==(const ChatRowMade&) const = default;
};

// The lasting outer widget of a list row: fillRow() swaps the ChatRow inside it. `made` is empty
// until the first fill, so the first comparison fails and the row gets built.
class ChatRowSlot : public QWidget {
public:
    explicit ChatRowSlot(QWidget* parent = nullptr) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    std::optional<ChatRowMade> made;
};

// Gives nullopt for an unknown key and leaves the fallback to the caller: refresh() uses
// departmentTitle(), while fillRow() passes the nullopt on to the row.
std::optional<QString> chatDeptLabel(const QString& key)
{
    const auto found = CorvalletKit::NoteRoles::departmentLabels().constFind(key);
    if (found == CorvalletKit::NoteRoles::departmentLabels().constEnd())
        return std::nullopt;
    return *found;
}

}  // namespace

// Keeps references to both stores, so they must outlive the column. Without `nowEpoch` the system
// time is used, in seconds like the message times makeNote() subtracts from it. `storeFontSize`
// may be empty; a new size then lasts only as long as the column.
MonitorChatColumn::MonitorChatColumn(CorvalletKit::SessionStore& session, CorvalletKit::ChatStore& chat, double fontSize,
                                     std::function<void(double)> storeFontSize, std::function<double()> nowEpoch,
                                     QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_chat(chat)
    , m_fontSize(fontSize)
    , m_storeFontSize(std::move(storeFontSize))
    , m_nowEpoch(nowEpoch ? std::move(nowEpoch) : [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; })
{
    setObjectName(QStringLiteral("monitorChat"));
    setMinimumWidth(260);
    // Taken before stateChanged is connected, so a later state with the same code leaves the
    // chat's fallback code alone.
    m_lastShowCode = m_session.state().showCode;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 6, 12, 6);
    header->addWidget(monitor::label(this, Typography::font(S::Caption, W::Bold), Palette::secondary(), QStringLiteral("Show Chat")));
    header->addStretch(1);
    m_fontControl = new ChatFontSizeControl(m_fontSize, this);
    header->addWidget(m_fontControl);
    m_filter = new QComboBox(this);
    m_filter->setObjectName(QStringLiteral("chatFilter"));
    m_filter->setMaximumWidth(140);
    header->addWidget(m_filter);
    column->addLayout(header);
    // m_fontSize is set before refreshRows(), because fillRow() compares it with the size a row
    // was made with.
    connect(m_fontControl, &ChatFontSizeControl::sizeChanged, this, [this](double size) {
        m_fontSize = size;
        if (m_storeFontSize)
            m_storeFontSize(size);
        refreshRows();
    });
    // activated comes only from the user's choice, so the setCurrentIndex() in refresh() does not
    // lead back here. Entry 0 is All and the departments follow one place later than in
    // m_filterKeys: entry 2 picks m_filterKeys[1].
    connect(m_filter, &QComboBox::activated, this, [this](int index) {
        setFilter(index <= 0 || index > m_filterKeys.size() ? std::nullopt : std::optional<QString>(m_filterKeys[index - 1]));
    });

    // Page 0 is the off text and page 1 the chat. refresh() and showsChatOff() rely on these
    // numbers, so the pages must be added in this order.
    m_stack = new QStackedWidget(this);
    auto* off = new QWidget(m_stack);
    auto* offColumn = new QVBoxLayout(off);
    offColumn->addStretch(1);
    QLabel* offText = monitor::label(off, Typography::font(S::Caption), Palette::secondary(),
                                     QStringLiteral("Chat is off for this show."));
    offText->setAlignment(Qt::AlignCenter);
    offColumn->addWidget(offText);
    offColumn->addStretch(1);
    m_stack->addWidget(off);

    auto* on = new QWidget(m_stack);
    auto* onColumn = new QVBoxLayout(on);
    onColumn->setContentsMargins(0, 0, 0, 0);
    onColumn->setSpacing(0);
    m_pinBar = new QWidget(on);
    m_pinBar->setObjectName(QStringLiteral("chatPinBar"));
    m_pinBar->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names the object, which keeps the tint and the rounded corners off the labels
    // and the button inside. It has to match the object name set above.
    m_pinBar->setStyleSheet(QStringLiteral("#chatPinBar { background-color: rgba(59,110,246,38); border-radius: 8px; }"));
    auto* pinRow = new QHBoxLayout(m_pinBar);
    pinRow->setContentsMargins(8, 8, 8, 8);
    pinRow->setSpacing(6);
    QLabel* pin = monitor::label(m_pinBar, Typography::font(S::Caption), Palette::primary());
    pin->setPixmap(SymbolIcon::pixmap(QStringLiteral("pin.fill"), 12, Palette::primary(), devicePixelRatioF()));
    pinRow->addWidget(pin);
    m_pinned = monitor::label(m_pinBar, Typography::font(S::Caption, W::Bold), Palette::primary());
    m_pinned->setWordWrap(true);
    pinRow->addWidget(m_pinned, 1);
    m_unpin = new QPushButton(QStringLiteral("Unpin"), m_pinBar);
    pinRow->addWidget(m_unpin);
    auto* pinInset = new QHBoxLayout;
    pinInset->setContentsMargins(10, 0, 10, 0);
    pinInset->addWidget(m_pinBar);
    onColumn->addLayout(pinInset);
    connect(m_unpin, &QPushButton::clicked, this, [this] {
        // The pinned message is read again at the click and copied into the task, so the task does
        // not depend on what the store holds by the time it runs.
        const std::optional<CorvalletKit::ChatMessage> pinned = m_chat.pinnedMessage();
        if (!pinned)
            return;
        QPointer<CorvalletKit::ChatStore> chat(&m_chat);
        spawnOnMain([chat, message = *pinned]() -> QCoro::Task<void> {
            if (chat)
                co_await chat->pin(message, false);
        });
    });

    m_rows = new RowList(on);
    m_rows->setSpacing(8);
    m_rows->setRowMargins(QMargins(10, 10, 10, 10));
    // Only the rows near the view are made; the others wait as gaps.
    m_rows->setLazy(kEstimatedRowHeight);
    // The newest message stays in view: while the list is at its end, rows
    // settling to their real heights (made as they come near, or a wider
    // column) keep it there; a reader who scrolled up stays where they are.
    QScrollBar* bar = m_rows->verticalScrollBar();
    // Qt emits rangeChanged before it fits the value into the new range, so m_atEnd still tells
    // where the reader was under the old one. With the bar at 500 of 500, a row growing by 40
    // leaves the value alone and m_atEnd true, and the bar moves to 540. A reader at 300 has
    // m_atEnd false and is not moved.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { m_atEnd = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_atEnd)
            bar->setValue(maximum);
    });
    m_rows->setRowFactory([](const QString&, int) -> QWidget* { return new ChatRowSlot; });
    // The ids must come from the same refreshRows() that filled m_shownIndex, since value()
    // answers an unknown id with a default index and so with the wrong message.
    m_rows->setRowUpdater([this](QWidget* slot, const QString& id, int) {
        const CorvalletKit::ChatMessage& message = m_shownMessages[m_shownIndex.value(id)];
        fillRow(slot, message, message.id == m_lastShownId ? m_chat.readCount(message) : -1);
    });
    onColumn->addWidget(m_rows, 1);
    auto* divider = new QFrame(on);
    divider->setFrameShape(QFrame::HLine);
    onColumn->addWidget(divider);

    m_suggestBox = new QWidget(on);
    m_suggestBox->setObjectName(QStringLiteral("chatSuggestions"));
    m_suggestBox->setAttribute(Qt::WA_StyledBackground, true);
    m_suggestBox->setStyleSheet(QStringLiteral("#chatSuggestions { background-color: rgba(255,255,255,15); border-radius: 8px; }"));
    m_suggestLines = new QVBoxLayout(m_suggestBox);
    m_suggestLines->setContentsMargins(0, 0, 0, 0);
    m_suggestLines->setSpacing(0);
    auto* suggestInset = new QHBoxLayout;
    suggestInset->setContentsMargins(10, 0, 10, 0);
    suggestInset->addWidget(m_suggestBox);
    onColumn->addLayout(suggestInset);

    auto* composer = new QHBoxLayout;
    composer->setContentsMargins(10, 10, 10, 10);
    composer->setSpacing(8);
    m_draft = new QLineEdit(on);
    m_draft->setPlaceholderText(QStringLiteral("Message, @name or @dept to alert"));
    composer->addWidget(m_draft, 1);
    m_ack = new QPushButton(QStringLiteral("\u2713?"), on);
    m_ack->setCheckable(true);
    m_ack->setToolTip(QStringLiteral("Require every recipient to acknowledge"));
    composer->addWidget(m_ack);
    m_send = new QPushButton(QStringLiteral("\u2B06"), on);
    m_send->setObjectName(QStringLiteral("sendChat"));
    m_send->setFlat(true);
    composer->addWidget(m_send);
    onColumn->addLayout(composer);
    m_stack->addWidget(on);
    column->addWidget(m_stack, 1);

    // textChanged also follows setText() and clear(), so choosing a suggestion and sending both
    // update the button and the suggestions without further calls.
    connect(m_draft, &QLineEdit::textChanged, this, [this] {
        m_send->setEnabled(!trimSpacesAndTabs(m_draft->text()).isEmpty());
        refreshSuggestions();
    });
    connect(m_draft, &QLineEdit::returnPressed, this, &MonitorChatColumn::send);
    connect(m_send, &QPushButton::clicked, this, &MonitorChatColumn::send);
    // The empty field sends no textChanged at the start, so the button's first state is set by
    // hand.
    m_send->setEnabled(false);

    connect(&m_chat, &CorvalletKit::ChatStore::changed, this, &MonitorChatColumn::refresh);
    connect(&m_session, &CorvalletKit::SessionStore::stateChanged, this, [this] {
        // A new show code is the chat's cloud fallback from now on.
        const QString code = m_session.state().showCode;
        if (code != m_lastShowCode) {
            m_lastShowCode = code;
            if (m_chat.fallbackCloudCode != std::optional<QString>(code))
                m_chat.fallbackCloudCode = code;
        }
        refreshSuggestions();
    });
    // Comes last because it uses the widgets made above.
    refresh();
}

void MonitorChatColumn::refresh()
{
    const QStringList keys = monitor::chatDepartments(m_chat.messages());
    m_filter->setVisible(keys.size() >= 2);
    // The entries are rebuilt only when the departments change, so an ordinary new message does
    // not disturb the combo box.
    if (keys != m_filterKeys) {
        m_filterKeys = keys;
        m_filter->clear();
        m_filter->addItem(QStringLiteral("All"));
        for (const QString& key : keys)
            m_filter->addItem(chatDeptLabel(key).value_or(monitor::departmentTitle(key, {})));
    }
    // clear() drops the selection, so it is set again from m_deptFilter, with no filter giving
    // entry 0.
    const qsizetype at = m_deptFilter ? m_filterKeys.indexOf(*m_deptFilter) : -1;
    m_filter->setCurrentIndex(at >= 0 ? int(at) + 1 : 0);
    m_stack->setCurrentIndex(m_chat.chatEnabled() ? 1 : 0);
    const std::optional<CorvalletKit::ChatMessage>& pinned = m_chat.pinnedMessage();
    m_pinBar->setVisible(pinned.has_value());
    m_pinned->setText(pinned ? pinned->body : QString());
    refreshRows();
    refreshSuggestions();
}

void MonitorChatColumn::refreshRows()
{
    QList<CorvalletKit::ChatMessage> shown;
    for (const CorvalletKit::ChatMessage& message : m_chat.messages())
        if (!m_deptFilter || message.department == *m_deptFilter)
            shown.append(message);
    const QString lastId = shown.isEmpty() ? QString() : shown.last().id;
    // The messages and the last id are set before setKeys(), because the row updater reads them
    // and the list may call it from there. keysOf() fills m_shownIndex while it collects the ids.
    m_shownMessages = shown;
    m_lastShownId = lastId;
    m_rows->setKeys(RowList::keysOf(
        m_shownMessages, [](const CorvalletKit::ChatMessage& message) { return message.id; }, m_shownIndex));
    // A message that came or went scrolls to the last shown one; the filter does not.
    const qsizetype count = m_chat.messages().size();
    // Counts all messages, not just the shown ones, so changing the filter leaves the count alone.
    // A new message for a filtered-out department still scrolls to the last shown one.
    if (count != m_messageCount) {
        m_messageCount = count;
        if (!lastId.isEmpty()) {
            m_rows->scrollTo(lastId, RowList::Anchor::Bottom);
            // Rows near the end may get their real heights only after the scroll; with this set,
            // the range handler keeps the end in view.
            m_atEnd = true;
        }
    }
}

// Builds the slot's ChatRow again unless its record equals the new one. The cast relies on the row
// factory, which makes nothing but ChatRowSlots.
void MonitorChatColumn::fillRow(QWidget* widget, const CorvalletKit::ChatMessage& message, int seen)
{
    auto* slot = static_cast<ChatRowSlot*>(widget);
    const ChatRowMade made{message, seen, m_fontSize};
    if (slot->made == made)
        return;
    slot->made = made;
    // takeAt() gives the item up, so it is deleted here. The old row is hidden at once but deleted
    // later, as a refill may come while one of its own handlers is still running.
    while (QLayoutItem* item = slot->layout()->takeAt(0)) {
        if (QWidget* gone = item->widget()) {
            gone->hide();
            gone->deleteLater();
        }
        delete item;
    }
    ChatRow::Fields fields;
    // These fields are cleared on the drawn copy only. The record above holds the message
    // unchanged, so a change in one of them still makes the row again.
    fields.message = message;
    fields.message.isAlert = false;
    fields.message.mentions.clear();
    fields.message.isPending = false;
    fields.deptLabel = chatDeptLabel(message.department);
    fields.fontSize = m_fontSize;
    fields.seenBy = seen;
    fields.myName = m_session.authorName();
    // The callbacks use the captured message, not the one ChatRow passes, which lacks the cleared
    // fields. The pointer turns null if the store is destroyed before a task runs, and the task
    // then does nothing.
    QPointer<CorvalletKit::ChatStore> chat(&m_chat);
    fields.onAck = [chat, message](const ChatRow::Message&) {
        spawnOnMain([chat, id = message.id]() -> QCoro::Task<void> {
            if (chat)
                co_await chat->ack(id);
        });
    };
    fields.onPin = [chat, message](const ChatRow::Message&, bool pinned) {
        spawnOnMain([chat, message, pinned]() -> QCoro::Task<void> {
            if (chat)
                co_await chat->pin(message, pinned);
        });
    };
    fields.onReact = [chat, message](const ChatRow::Message&, const QString& emoji) {
        spawnOnMain([chat, id = message.id, emoji]() -> QCoro::Task<void> {
            if (chat)
                co_await chat->react(id, emoji);
        });
    };
    // Making a note needs the column's clock and session, so this callback is guarded by the
    // column instead of the chat store.
    QPointer<MonitorChatColumn> self(this);
    fields.onMakeNote = [self, message](const ChatRow::Message&) {
        if (self)
            self->makeNote(message);
    };
    slot->layout()->addWidget(new ChatRow(std::move(fields), slot));
}

// The box's visibility is set on each call, but the buttons are rebuilt only when the list
// differs, so typing that leaves the same matches keeps them in place.
void MonitorChatColumn::refreshSuggestions()
{
    const std::optional<QString> query = monitor::mentionQuery(m_draft->text());
    const QStringList found = query ? monitor::mentionSuggestions(*query, m_session.state(), m_chat.messages(),
                                                                  m_session.authorName())
                                    : QStringList();
    m_suggestBox->setVisible(!found.isEmpty());
    if (found == m_suggestions)
        return;
    m_suggestions = found;
    while (QLayoutItem* item = m_suggestLines->takeAt(0)) {
        if (QWidget* gone = item->widget()) {
            // A click on one of these buttons runs chooseSuggestion(), whose setText() can lead
            // straight back here. Deleting the button at once would destroy the sender, and the
            // entry its handler holds, in the middle of that click.
            gone->hide();
            gone->deleteLater();
        }
        delete item;
    }
    for (const QString& entry : found) {
        // A leading # marks a department: "#audio" is drawn as "# audio", while the click passes
        // the entry on unchanged.
        const bool department = entry.startsWith(QLatin1Char('#'));
        auto* line = new QPushButton(department ? QStringLiteral("# ") + entry.mid(1) : entry, m_suggestBox);
        if (!department)
            line->setIcon(SymbolIcon::icon(QStringLiteral("person"), Palette::secondary()));
        line->setFlat(true);
        line->setFont(Typography::font(S::Caption));
        line->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 5px 10px; border: none; }"));
        connect(line, &QPushButton::clicked, this, [this, entry] { chooseSuggestion(entry); });
        m_suggestLines->addWidget(line);
    }
}

bool MonitorChatColumn::showsChatOff() const
{
    return m_stack->currentIndex() == 0;
}

QStringList MonitorChatColumn::shownMessageIds() const
{
    return m_rows->keys();
}

// Agrees with the combo box, which is hidden for fewer than two departments.
QStringList MonitorChatColumn::filterDepartments() const
{
    return m_filterKeys.size() >= 2 ? m_filterKeys : QStringList();
}

void MonitorChatColumn::setFilter(const std::optional<QString>& key)
{
    m_deptFilter = key;
    refresh();
}

QString MonitorChatColumn::pinnedText() const
{
    // isHidden() looks at the bar's own state, so this also answers correctly while the window is
    // not on screen.
    return m_pinBar->isHidden() ? QString() : m_pinned->text();
}

QStringList MonitorChatColumn::suggestions() const
{
    return m_suggestBox->isHidden() ? QStringList() : m_suggestions;
}

void MonitorChatColumn::chooseSuggestion(const QString& suggestion)
{
    m_draft->setText(monitor::applyMention(m_draft->text(), suggestion));
}

int MonitorChatColumn::madeRowCount() const
{
    return m_rows->madeRowCount();
}

// Gives the count the row was last made with, not the store's present one. The answer is -1 when
// there is no such row as well as when the message is not the last shown.
int MonitorChatColumn::seenBy(const QString& messageId) const
{
    auto* slot = static_cast<ChatRowSlot*>(m_rows->ensureRow(messageId));
    return slot && slot->made ? slot->made->seen : -1;
}

void MonitorChatColumn::send()
{
    // Text and flag are read before the fields are reset, and the reset means an acknowledgement
    // is asked for one message only. Name and role are copied as well, so the task sends the
    // values of this moment.
    const QString body = m_draft->text();
    const bool needsAck = m_ack->isChecked();
    m_draft->clear();
    m_ack->setChecked(false);
    const QString name = m_session.authorName().isEmpty() ? QStringLiteral("Crew") : m_session.authorName();
    QPointer<CorvalletKit::ChatStore> chat(&m_chat);
    spawnOnMain([chat, body, name, role = m_session.authorRole(), needsAck]() -> QCoro::Task<void> {
        if (chat)
            co_await chat->send(body, name, role, std::nullopt, std::nullopt, needsAck, false);
    });
}

void MonitorChatColumn::makeNote(const CorvalletKit::ChatMessage& message)
{
    // A sender's clock may run ahead, so a negative age becomes 0: at 1000, a message created at
    // 990 is 10 seconds old and one created at 1015 counts as 0.
    const double age = std::max(m_nowEpoch() - message.createdAtEpoch, 0.0);
    const QString category = message.department.isEmpty() ? QStringLiteral("general") : message.department;
    // The task captures the session and copied values, not the column, so the note is still
    // submitted if the column is gone by then.
    QPointer<CorvalletKit::SessionStore> session(&m_session);
    spawnOnMain([session, body = message.body, category, age]() -> QCoro::Task<void> {
        if (session)
            co_await session->submitNote(body, category, {}, std::nullopt, age);
    });
}

}  // namespace corvallet
