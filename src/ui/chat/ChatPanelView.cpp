/*
 * Shows one of three pages: a notice while chat is off, the live chat with its composer, or a
 * recording's stored chat revealed up to the playback time. content() picks the page by asking the
 * Sources callbacks anew, and refresh() switches to it and rebuilds its rows. Live changes travel
 * from chatChanged through scheduleLive() to rebuildLive(). Stored messages enter m_replayMessages
 * through loadStoredChat(), and positionChanged() has rebuildReview() show those now reached. The
 * owner has to call refresh(), recordingChanged() and positionChanged(), because the callbacks are
 * asked and announce nothing themselves.
 */
#include "ui/chat/ChatPanelView.h"

#include "chat/ChatManager.h"
#include "foundation/UserDefaults.h"
#include "shared-client/notes/NoteRoles.h"
#include "ui/chat/ChatFontSizeControl.h"
#include "ui/chat/ChatRow.h"
#include "ui/kit/LayoutClearing.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

namespace {

QString panelRgba(const QColor& colour, double opacity)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(opacity);
}


// Submits on Return; Shift+Return makes a new line.
class ChatDraftKeys : public QObject {
public:
    // An event filter for the draft field. The parent owns it, so passing the watched field as
    // parent makes both end together.
    ChatDraftKeys(QObject* parent, std::function<void()> submit, std::function<void()> resized)
        : QObject(parent)
        , m_submit(std::move(submit))
        , m_resized(std::move(resized))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A resize is reported but not consumed. It still reaches the field, which needs it to lay
        // out its own text.
        if (event->type() == QEvent::Resize && m_resized)
            m_resized();
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Key_Enter is the key of the number pad. Returning true after the submit keeps the
            // key from the field, which would otherwise add a line break to the draft just
            // cleared.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && !(key->modifiers() & Qt::ShiftModifier)) {
                m_submit();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_submit;
    std::function<void()> m_resized;
};

}  // namespace

ChatPanelView::ChatPanelView(Sources sources, QWidget* parent)
    : QWidget(parent)
    , m_sources(std::move(sources))
    , m_chat(m_sources.chat)
{
    setObjectName(QStringLiteral("chatPanel"));
    setWindowTitle(QStringLiteral("Show Chat"));
    setMinimumSize(280, 360);
    // The finite check comes first because clamp hands a NaN back unchanged. A stored 60 becomes
    // 48 and a stored 5 becomes 11; without a usable value m_fontSize keeps its initial one.
    if (m_sources.defaults)
        if (const std::optional<double> size = m_sources.defaults->doubleValue(QString::fromLatin1(kFontSizeKey));
            size && std::isfinite(*size))
            m_fontSize = std::clamp(*size, ChatFontSizeControl::kMinimum, ChatFontSizeControl::kMaximum);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    m_offPage = new QWidget();
    m_offPage->setObjectName(QStringLiteral("chatOffNotice"));
    {
        auto* column = new QVBoxLayout(m_offPage);
        column->setSpacing(8);
        column->addStretch(1);
        auto* icon = new PlainLabel();
        icon->setObjectName(QStringLiteral("chatOffSymbol"));
        icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("bubble.left.and.bubble.right"),
                                           SymbolIcon::boxSizeForPointSize(28),
                                           m_offPage->palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
        auto* headline = new PlainLabel(QStringLiteral("Chat is off for this show."));
        QFont bold = headline->font();
        bold.setBold(true);
        headline->setFont(bold);
        // The window, its tab and the section that holds the switch.
        auto* hint = new PlainLabel(QStringLiteral("Turn it on in Project Settings \u2192 Show \u2192 Show chat."));
        hint->setObjectName(QStringLiteral("chatOffHint"));
        hint->setWordWrap(true);
        hint->setForegroundRole(QPalette::PlaceholderText);
        for (QLabel* label : {static_cast<QLabel*>(icon), static_cast<QLabel*>(headline), static_cast<QLabel*>(hint)}) {
            label->setAlignment(Qt::AlignCenter);
            column->addWidget(label);
        }
        column->addStretch(1);
    }
    m_reviewPage = new QWidget();
    m_livePage = new QWidget();
    // Both pages are built before refresh() runs, since the rebuilds use their layouts, labels and
    // scroll areas without a null check. m_fontSize is settled earlier still, because buildLive()
    // hands it to the size control.
    buildReview(m_reviewPage);
    buildLive(m_livePage);
    m_stack->addWidget(m_offPage);
    m_stack->addWidget(m_reviewPage);
    m_stack->addWidget(m_livePage);

    if (m_chat)
        connect(m_chat, &ChatManager::chatChanged, this, &ChatPanelView::scheduleLive);
    // The page is chosen first; loadStoredChat() then draws the review list again itself once it
    // has looked up the messages.
    refresh();
    loadStoredChat();
}

ChatPanelView::~ChatPanelView() = default;

ChatPanelView::Content ChatPanelView::content() const
{
    // A missing callback counts as "no": without chatEnabled the chat is off, without isPlayback
    // it is live. The off state is tested first, so it hides a recording's stored chat too.
    if (!m_sources.chatEnabled || !m_sources.chatEnabled())
        return Content::chatOff;
    if (m_sources.isPlayback && m_sources.isPlayback())
        return Content::review;
    return Content::live;
}

void ChatPanelView::refresh()
{
    // Just the page coming to the front is rebuilt. The hidden ones may hold old rows, which is
    // why a change of mode has to come through here.
    switch (content()) {
    case Content::chatOff:
        m_stack->setCurrentWidget(m_offPage);
        break;
    case Content::review:
        m_stack->setCurrentWidget(m_reviewPage);
        rebuildReview();
        break;
    case Content::live:
        m_stack->setCurrentWidget(m_livePage);
        rebuildLive();
        break;
    }
}

void ChatPanelView::recordingChanged()
{
    loadStoredChat();
}

void ChatPanelView::positionChanged()
{
    // Comparing counts leaves the rows alone while playback runs between two messages. With
    // messages at 5 and 12 seconds, moving from 6 to 11 rebuilds nothing, while reaching 12 or
    // seeking back to 4 does. The -1 set for a new recording differs from any count.
    if (content() == Content::review && reachedReplayMessages().size() != m_reachedShown)
        rebuildReview();
}

QString ChatPanelView::operatorName() const
{
    // A stored name wins over the chat's own author name. An empty stored name counts as none.
    if (m_sources.defaults)
        if (const std::optional<QString> name = m_sources.defaults->stringValue(QString::fromLatin1(kAuthorNameKey));
            name && !name->isEmpty())
            return *name;
    return m_chat ? m_chat->localAuthorName() : QString();
}

std::optional<QString> ChatPanelView::departmentLabel(const QString& key)
{
    // An unknown key gives no value instead of a made-up label, so the caller picks the fallback:
    // the chips use capitalised(), the rows pass the absence on.
    const auto& table = CorvalletKit::NoteRoles::departmentLabels();
    const auto found = table.constFind(key);
    if (found == table.cend())
        return std::nullopt;
    return found.value();
}

QString ChatPanelView::capitalised(const QString& key)
{
    // Splitting keeps empty parts, so double spaces survive the join. The rest of a word is
    // lowered as well: "stage LEFT" becomes "Stage Left".
    QStringList words = key.split(QLatin1Char(' '));
    for (QString& word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

QStringList ChatPanelView::departmentsPresent() const
{
    QStringList present;
    if (!m_chat)
        return present;
    // Departments are listed in the order of their first message, which is also the order of the
    // chips. Messages without a department add nothing.
    for (const Message& message : m_chat->messages())
        if (!message.department.isEmpty() && !present.contains(message.department))
            present.append(message.department);
    return present;
}

QStringList ChatPanelView::filterChipLabels() const
{
    const QStringList present = departmentsPresent();
    // With fewer than two departments there is nothing to choose between, and rebuildLive() hides
    // the strip by the same rule. Keep the two in step, as these labels mirror the chips it makes.
    if (present.size() < 2)
        return {};
    QStringList labels{QStringLiteral("All")};
    for (const QString& key : present)
        labels.append(departmentLabel(key).value_or(capitalised(key)));
    return labels;
}

void ChatPanelView::setDeptFilter(const std::optional<QString>& department)
{
    // No value means all departments. The list is redrawn at once, without waiting for the event
    // loop as scheduleLive() does.
    m_deptFilter = department;
    rebuildLive();
}

QList<ChatPanelView::Message> ChatPanelView::visibleMessages() const
{
    QList<Message> visible;
    if (!m_chat)
        return visible;
    // The key is matched exactly, not by its label. A message without a department therefore
    // appears under "All" but under none of the chips.
    for (const Message& message : m_chat->messages())
        if (!m_deptFilter || message.department == *m_deptFilter)
            visible.append(message);
    return visible;
}

QList<ChatPanelView::Message> ChatPanelView::reachedReplayMessages() const
{
    // Without a clock the time is 0, and a message without a video time counts as sent at 0, so it
    // shows from the start. The limit is inclusive: at 12.0 a message at 12.0 is in and one at
    // 12.5 is not.
    const double now = m_sources.currentTime ? m_sources.currentTime() : 0;
    QList<Message> reached;
    for (const Message& message : m_replayMessages)
        if (message.videoT.value_or(0) <= now)
            reached.append(message);
    return reached;
}

void ChatPanelView::fitDraftHeight()
{
    // One to four lines of what it shows: the text typed, or while it is
    // empty its placeholder, wrapped as the field draws it, never cut.
    const int line = m_draft->fontMetrics().lineSpacing();
    int lines = int(m_draft->document()->lineCount());
    if (m_draft->document()->isEmpty()) {
        const int margin = int(m_draft->document()->documentMargin());
        // Its own width (the viewport follows it only after a resize).
        const int room = std::max(1, m_draft->contentsRect().width() - 2 * margin);
        const QRect placeholder = m_draft->fontMetrics().boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap,
                                                                     m_draft->placeholderText());
        // Rounds up to whole lines: a placeholder 40 pixels high with a line spacing of 16 gives
        // 55 / 16, so 3 lines.
        lines = (placeholder.height() + line - 1) / line;
    }
    // The 12 pixels are added once, whatever the line count. With a spacing of 16, three lines
    // make 60 pixels, and nine are held to four, 76.
    const int height = line * std::clamp(lines, 1, 4) + 12;
    // A new height raises a resize, and ChatDraftKeys calls this method again on a resize; the
    // test ends that round once the height fits. The minimum is compared too, because a field that
    // merely happens to have the right height is not yet fixed to it.
    if (m_draft->height() != height || m_draft->minimumHeight() != height)
        m_draft->setFixedHeight(height);
}

QString ChatPanelView::draft() const
{
    return m_draft->toPlainText();
}

void ChatPanelView::setDraft(const QString& text)
{
    // Setting the text fires textChanged, which fits the height and updates the send button, so
    // neither needs a call here.
    m_draft->setPlainText(text);
}

bool ChatPanelView::requireAck() const
{
    return m_ackToggle->isChecked();
}

void ChatPanelView::setRequireAck(bool on)
{
    m_ackToggle->setChecked(on);
}

bool ChatPanelView::sendAlert() const
{
    return m_alertToggle->isChecked();
}

void ChatPanelView::setSendAlert(bool on)
{
    m_alertToggle->setChecked(on);
}

bool ChatPanelView::sendEnabled() const
{
    return m_send->isEnabled();
}

void ChatPanelView::updateSendButton()
{
    QString text = draft();
    // Only spaces and tabs make a draft blank here; a line break counts.
    text.remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
    m_send->setEnabled(!text.isEmpty());
}

void ChatPanelView::sendDraft()
{
    // Text and both toggles are read before the field is cleared, as clearing would lose the text.
    // The clear also fires textChanged, which shrinks the field and disables the send button.
    const QString text = draft();
    const bool ack = requireAck();
    const bool alert = sendAlert();
    m_draft->clear();
    if (m_chat)
        m_chat->send(text, ack, alert);
    // Both toggles apply to one message and are released after it, so the next one does not ask
    // for acknowledgement or raise an alert by accident.
    setRequireAck(false);
    setSendAlert(false);
}

QList<QWidget*> ChatPanelView::rows() const
{
    QVBoxLayout* list = content() == Content::review ? m_reviewList : m_liveList;
    QList<QWidget*> found;
    // The stretch at the end has no widget and the "No stored chat" text is no ChatRow, so both
    // are passed over. On any page but review this reads the live list.
    for (int i = 0; i < list->count(); ++i)
        if (QWidget* widget = list->itemAt(i)->widget(); widget && qobject_cast<ChatRow*>(widget))
            found.append(widget);
    return found;
}

void ChatPanelView::buildLive(QWidget* page)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(10, 6, 10, 0);
    header->addStretch(1);
    m_fontControl = new ChatFontSizeControl(m_fontSize, page);
    header->addWidget(m_fontControl);
    column->addLayout(header);
    // m_fontSize is set before refresh() because the rows take their size from it as they are
    // made. The stored value is what the constructor reads for the next panel.
    connect(m_fontControl, &ChatFontSizeControl::sizeChanged, this, [this](double size) {
        m_fontSize = size;
        if (m_sources.defaults)
            m_sources.defaults->set(QString::fromLatin1(kFontSizeKey), size);
        refresh();
    });

    m_filterArea = new QScrollArea(page);
    m_filterArea->setObjectName(QStringLiteral("chatDeptFilter"));
    m_filterArea->setFrameShape(QFrame::NoFrame);
    m_filterArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_filterArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_filterArea->setWidgetResizable(true);
    auto* strip = new QWidget();
    m_filterRow = new QHBoxLayout(strip);
    m_filterRow->setContentsMargins(10, 6, 10, 6);
    m_filterRow->setSpacing(6);
    m_filterArea->setWidget(strip);
    // The strip has no chips yet, so its hint is just its margins, 6 + 6; the 20 added makes room
    // for the chips, 32 pixels in all.
    m_filterArea->setFixedHeight(strip->sizeHint().height() + 20);
    column->addWidget(m_filterArea);

    m_pinnedBar = new QWidget(page);
    m_pinnedBar->setObjectName(QStringLiteral("chatPinnedBar"));
    {
        auto* outer = new QVBoxLayout(m_pinnedBar);
        outer->setContentsMargins(10, 4, 10, 0);
        auto* bar = new QFrame();
        bar->setObjectName(QStringLiteral("chatPinnedBarFill"));
        // The selector names the frame, so the fill and the rounded corners do not spread to the
        // label and the button inside it.
        bar->setStyleSheet(QStringLiteral("QFrame#chatPinnedBarFill { background: %1; border-radius: 8px; }")
                               .arg(panelRgba(ChatRow::accentColor(), 0.15)));
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(6);
        auto* pin = new PlainLabel();
        pin->setPixmap(SymbolIcon::pixmap(QStringLiteral("pin.fill"), 12, bar->palette().color(QPalette::WindowText),
                                          devicePixelRatioF()));
        row->addWidget(pin);
        m_pinnedText = new PlainLabel();
        m_pinnedText->setObjectName(QStringLiteral("chatPinnedText"));
        m_pinnedText->setWordWrap(true);
        QFont caption = m_pinnedText->font();
        caption.setBold(true);
        // One point below the normal size but at least 8. A font sized in pixels reports -1 points
        // and so ends at 8 too.
        caption.setPointSizeF(std::max(caption.pointSizeF() - 1, 8.0));
        m_pinnedText->setFont(caption);
        // Room for two lines: with a line spacing of 14 that is 30 pixels, and a longer pinned
        // text is cut there.
        m_pinnedText->setMaximumHeight(QFontMetrics(caption).lineSpacing() * 2 + 2);
        row->addWidget(m_pinnedText, 1);
        auto* unpin = new QPushButton(QStringLiteral("Unpin"));
        unpin->setObjectName(QStringLiteral("chatUnpin"));
        QFont mini = unpin->font();
        mini.setPointSizeF(std::max(mini.pointSizeF() - 2, 7.0));
        unpin->setFont(mini);
        connect(unpin, &QPushButton::clicked, this, [this] {
            if (!m_chat)
                return;
            // The pinned message is asked for at the click, not remembered from when the bar was
            // filled, so the button acts on whichever is pinned by then.
            if (const std::optional<Message> pinned = m_chat->pinnedMessage())
                m_chat->setPinned(pinned->id, false);
        });
        row->addWidget(unpin);
        outer->addWidget(bar);
    }
    column->addWidget(m_pinnedBar);

    m_liveArea = new QScrollArea(page);
    m_liveArea->setObjectName(QStringLiteral("chatLiveList"));
    m_liveArea->setFrameShape(QFrame::NoFrame);
    m_liveArea->setWidgetResizable(true);
    auto* listHost = new QWidget();
    m_liveList = new QVBoxLayout(listHost);
    m_liveList->setContentsMargins(10, 10, 10, 10);
    m_liveList->setSpacing(8);
    m_liveArea->setWidget(listHost);
    column->addWidget(m_liveArea, 1);

    auto* composer = new QHBoxLayout();
    composer->setContentsMargins(10, 10, 10, 10);
    composer->setSpacing(8);
    m_draft = new QPlainTextEdit(page);
    m_draft->setObjectName(QStringLiteral("chatDraft"));
    m_draft->setPlaceholderText(QStringLiteral("Message the crew, @name or @dept to alert"));
    // Tab moves on to the next control, so a tab character gets into the draft by pasting or
    // setDraft() rather than by the key.
    m_draft->setTabChangesFocus(true);
    m_draft->installEventFilter(new ChatDraftKeys(m_draft, [this] { sendDraft(); }, [this] { fitDraftHeight(); }));
    fitDraftHeight();
    // The handler reaches m_send, which is made further down, so nothing between here and there
    // may change the draft's text.
    connect(m_draft, &QPlainTextEdit::textChanged, this, [this] {
        fitDraftHeight();
        updateSendButton();
    });
    composer->addWidget(m_draft, 1);
    m_ackToggle = new QToolButton(page);
    m_ackToggle->setObjectName(QStringLiteral("chatRequireAck"));
    m_ackToggle->setText(QStringLiteral("\u2713?"));
    m_ackToggle->setCheckable(true);
    m_ackToggle->setToolTip(QStringLiteral("Require every recipient to acknowledge"));
    composer->addWidget(m_ackToggle);
    m_alertToggle = new QToolButton(page);
    m_alertToggle->setObjectName(QStringLiteral("chatSendAlert"));
    m_alertToggle->setIcon(SymbolIcon::icon(QStringLiteral("light.beacon.max.fill"), Palette::red()));
    m_alertToggle->setAccessibleName(QStringLiteral("Alert"));
    m_alertToggle->setCheckable(true);
    m_alertToggle->setToolTip(QStringLiteral("ALERT, flashes every crew member's display"));
    composer->addWidget(m_alertToggle);
    m_send = new QPushButton(QStringLiteral("\u2B06"), page);
    m_send->setObjectName(QStringLiteral("chatSend"));
    m_send->setFlat(true);
    m_send->setToolTip(QStringLiteral("Send"));
    QFont sendFont = m_send->font();
    sendFont.setPointSizeF(sendFont.pointSizeF() * 1.4);
    m_send->setFont(sendFont);
    connect(m_send, &QPushButton::clicked, this, &ChatPanelView::sendDraft);
    composer->addWidget(m_send);
    column->addLayout(composer);
    // No textChanged has fired yet, so the button's first state, disabled for the empty draft, is
    // set by hand.
    updateSendButton();
}

void ChatPanelView::buildReview(QWidget* page)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    m_reviewArea = new QScrollArea(page);
    m_reviewArea->setObjectName(QStringLiteral("chatReviewList"));
    m_reviewArea->setFrameShape(QFrame::NoFrame);
    m_reviewArea->setWidgetResizable(true);
    auto* host = new QWidget();
    m_reviewList = new QVBoxLayout(host);
    m_reviewList->setContentsMargins(10, 10, 10, 10);
    m_reviewList->setSpacing(10);
    m_reviewArea->setWidget(host);
    column->addWidget(m_reviewArea);
}

void ChatPanelView::scheduleLive()
{
    // A rebuild already waiting will read the newest state when it runs, so a further change needs
    // no second one. Waiting also lets a row's callback return before the rebuild replaces that
    // row.
    if (m_liveScheduled)
        return;
    m_liveScheduled = true;
    QPointer<ChatPanelView> self(this);
    // Several changes in one turn of the event loop rebuild once.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Cleared before the rebuild, so that a change arriving during it can schedule another.
        self->m_liveScheduled = false;
        // The mode is asked again here, as it may have changed since the call. If the live page is
        // not showing, the work is left to the refresh() that brings it back.
        if (self->content() == Content::live)
            self->rebuildLive();
    });
}

void ChatPanelView::rebuildLive()
{
    // The filter strip.
    while (QLayoutItem* item = m_filterRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList present = departmentsPresent();
    m_filterArea->setVisible(present.size() >= 2);
    if (present.size() >= 2) {
        const auto chip = [this](const QString& label, const std::optional<QString>& value) {
            auto* button = new QPushButton(plainButtonText(label));
            button->setObjectName(QStringLiteral("chatDeptChip"));
            button->setFlat(true);
            // Two empty optionals compare equal, which marks "All" while no filter is set. A
            // department's chip is marked when its key is the filter.
            const bool selected = m_deptFilter == value;
            button->setProperty("selected", selected);
            QFont font = button->font();
            font.setPointSizeF(std::max(font.pointSizeF() - 1, 8.0));
            font.setBold(selected);
            button->setFont(font);
            button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 9px; padding: 3px 9px; }")
                                      .arg(selected ? panelRgba(ChatRow::accentColor(), 0.25)
                                                    : panelRgba(palette().color(QPalette::WindowText), 0.07)));
            connect(button, &QPushButton::clicked, this, [this, value] { setDeptFilter(value); });
            m_filterRow->addWidget(button);
        };
        chip(QStringLiteral("All"), std::nullopt);
        for (const QString& key : present)
            chip(departmentLabel(key).value_or(capitalised(key)), key);
        m_filterRow->addStretch(1);
    }

    // The pinned bar, whatever the filter.
    const std::optional<Message> pinned = m_chat ? m_chat->pinnedMessage() : std::nullopt;
    m_pinnedBar->setVisible(bool(pinned));
    m_pinnedText->setText(pinned ? pinned->body : QString());

    // The list.
    clearLayout(m_liveList);
    const QList<Message> visible = visibleMessages();
    const QString me = operatorName();
    // The callbacks hold guarded pointers, so a click after the chat or the panel is gone does
    // nothing. They ask for the operator's name at the click, while myName is fixed when the row
    // is made.
    QPointer<ChatManager> chat = m_chat;
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const Message& message = visible.at(i);
        ChatRow::Fields fields;
        fields.message = message;
        fields.deptLabel = departmentLabel(message.department);
        fields.fontSize = m_fontSize;
        // The count goes to the last row shown and the others get -1. With five visible messages
        // that is i = 4; under a filter it is the last match, which need not be the newest message
        // of the chat.
        fields.seenBy = i + 1 == visible.size() && chat ? chat->seenByCount(message) : -1;
        fields.myName = me;
        QPointer<ChatPanelView> self(this);
        fields.onAck = [chat, self](const Message& m) {
            if (chat && self)
                chat->acknowledge(m.id, self->operatorName());
        };
        fields.onPin = [chat](const Message& m, bool on) {
            if (chat)
                chat->setPinned(m.id, on);
        };
        fields.onReact = [chat, self](const Message& m, const QString& emoji) {
            if (chat && self)
                chat->toggleReaction(m.id, emoji, self->operatorName());
        };
        m_liveList->addWidget(new ChatRow(std::move(fields)));
    }
    m_liveList->addStretch(1);

    // The list follows a change of the chat, not the panel's first showing.
    const int seq = m_chat ? m_chat->chatSeq() : 0;
    // A rebuild for a filter or a text size leaves the sequence number as it was and does not
    // scroll. If 7 was the last number, a rebuild at 7 leaves the list where it is and one at 8
    // goes to the end.
    const bool changed = !m_firstLiveBuild && seq != m_lastSeq;
    m_firstLiveBuild = false;
    m_lastSeq = seq;
    if (changed && !visible.isEmpty())
        scrollToEnd(m_liveArea);
    emit listRebuilt();
}

void ChatPanelView::rebuildReview()
{
    clearLayout(m_reviewList);
    const QList<Message> reached = reachedReplayMessages();
    // Despite its name this is also true when a seek back shortens the list. -1 stands for a
    // recording not drawn yet: going from 4 to 6 rows scrolls to the end, from -1 to 6 does not.
    const bool grew = m_reachedShown >= 0 && reached.size() != m_reachedShown;
    m_reachedShown = int(reached.size());
    // This looks at the stored messages, not the reached ones. Before the first message is due the
    // list is simply empty, without the notice.
    if (m_replayMessages.isEmpty()) {
        auto* none = new PlainLabel(QStringLiteral("No stored chat for this recording."));
        none->setObjectName(QStringLiteral("chatNoStoredChat"));
        none->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        none->setForegroundRole(QPalette::PlaceholderText);
        none->setContentsMargins(0, 24, 0, 0);
        m_reviewList->addWidget(none);
    }
    for (const Message& message : reached) {
        // No callbacks, name or seen count are set, so these rows keep the defaults of Fields and
        // cannot change the chat.
        ChatRow::Fields fields;
        fields.message = message;
        fields.deptLabel = departmentLabel(message.department);
        fields.fontSize = m_fontSize;
        m_reviewList->addWidget(new ChatRow(std::move(fields)));
    }
    m_reviewList->addStretch(1);
    if (grew)
        scrollToEnd(m_reviewArea);
    emit listRebuilt();
}

void ChatPanelView::scrollToEnd(QScrollArea* area)
{
    QPointer<QScrollArea> target(area);
    // The scroll range grows only after the new rows are laid out, so the maximum is read in a
    // later turn of the event loop. Read at once, it would still be that of the old rows.
    QTimer::singleShot(0, area, [target] {
        if (target)
            target->verticalScrollBar()->setValue(target->verticalScrollBar()->maximum());
    });
}

void ChatPanelView::loadStoredChat()
{
    if (!m_sources.isPlayback || !m_sources.isPlayback())
        return;
    if (!m_sources.chatStoreEnabled || !m_sources.chatStoreEnabled())
        return;
    const std::optional<double> start = m_sources.recordingStart ? m_sources.recordingStart() : std::nullopt;
    // Without a start time there is no recording to look up. Forgetting the id as well lets the
    // same recording load again when it comes back.
    if (!start) {
        m_replayMessages.clear();
        m_replayRecordingId.reset();
        m_reachedShown = -1;
        if (content() == Content::review)
            rebuildReview();
        return;
    }
    const QString id = ChatManager::recordingIdText(*start);
    // The same recording again is neither read nor fetched a second time, which also keeps a
    // fetched chat from being replaced by the local one.
    if (m_replayRecordingId == id)
        return;
    // The id is set before the fetch because the answer is checked against it, and the check has
    // to hold even for an answer that comes before fetchReplay returns.
    m_replayRecordingId = id;
    // The chat kept on this computer is shown first, so the list need not wait for the fetch.
    m_replayMessages = m_chat ? m_chat->messagesForRecording(id) : QList<Message>();
    m_reachedShown = -1;
    if (content() == Content::review)
        rebuildReview();
    if (!m_sources.fetchReplay)
        return;
    QPointer<ChatPanelView> self(this);
    m_sources.fetchReplay(id, [self, id](QList<Message> stored) {
        // An empty answer keeps the chat found on this computer; an answer
        // for a recording no longer shown is dropped.
        if (!self || stored.isEmpty() || self->m_replayRecordingId != id)
            return;
        // The answer replaces the local messages and is not merged with them. m_reachedShown
        // stays, so an answer that changes the number of reached messages scrolls to the end. Off
        // the review page the messages wait for the next refresh().
        self->m_replayMessages = std::move(stored);
        if (self->content() == Content::review)
            self->rebuildReview();
    });
}

}  // namespace corvallet
