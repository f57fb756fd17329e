/*
 * Shows the comments of one note as a column of blocks, with a field below for adding a comment or
 * a reply. The client holds the comments and the block reasons, keyed by note; the widget keeps a
 * copy of what it last drew, the chosen reply target and a flag for a post under way. Client
 * signals lead to rebuildBlocks, while typing, choosing a reply target and posting lead to
 * refreshComposer, which derives the composer's whole state afresh. Network work runs as
 * coroutines on the main thread that may outlive the widget or the client, so they hold guarded
 * pointers and test them before use.
 */
#include "ui/notes/NoteCommentsThread.h"
#include "ui/kit/PlainLabel.h"

#include "cloudnotes/NotesCloudClient.h"
#include "foundation/Tasks.h"
#include "model/RecordText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

using Weight = Typography::Weight;

QLabel* threadLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    // Comments, names and reasons come from other people: never rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Palette::cssRgba(color)));
    return label;
}

QPushButton* threadPlainButton(const QString& text, qreal size, const QColor& color, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Typography::systemFont(size));
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; background: transparent; }")
                              .arg(Palette::cssRgba(color)));
    return button;
}

// A free coroutine taking its arguments by value, so the copies live in the coroutine frame for as
// long as it is suspended. The fetch comes first, so notifications are marked read after the
// comments were asked for.
QCoro::Task<void> threadFetchThenMarkRead(QPointer<NotesCloudClient> client, QUuid noteID)
{
    if (!client)
        co_return;
    co_await client->fetchComments(noteID);
    // The client may have been destroyed during the await, so the guarded pointer is tested again
    // before the second call.
    if (!client)
        co_return;
    co_await client->markNoteNotificationsRead(noteID);
}

}  // namespace

NoteCommentsThread::NoteCommentsThread(QUuid noteID, NotesCloudClient& client, PersonName personName, QWidget* parent)
    : QWidget(parent), m_noteID(noteID), m_client(&client), m_personName(std::move(personName))
{
    setObjectName(QStringLiteral("noteCommentsThread"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(Palette::cssRgba(Palette::withOpacity(Palette::white(), 0.08))));
    column->addWidget(divider);

    m_empty = threadLabel(QStringLiteral("No comments yet."), Typography::systemFont(10), Palette::tertiary(), this);
    column->addWidget(m_empty);
    m_blockColumn = new QVBoxLayout;
    m_blockColumn->setContentsMargins(0, 0, 0, 0);
    m_blockColumn->setSpacing(6);
    column->addLayout(m_blockColumn);

    m_blocked = threadLabel(QString(), Typography::systemFont(9.5), Palette::secondary(), this);
    m_blocked->setWordWrap(true);
    column->addWidget(m_blocked);

    m_replyLine = new QWidget(this);
    auto* reply = new QHBoxLayout(m_replyLine);
    reply->setContentsMargins(0, 0, 0, 0);
    reply->setSpacing(6);
    m_replyLabel = threadLabel(QString(), Typography::systemFont(9.5), Palette::secondary(), m_replyLine);
    m_cancelReply = threadPlainButton(QStringLiteral("Cancel"), 9.5, Palette::accentBlue(), m_replyLine);
    reply->addWidget(m_replyLabel);
    reply->addWidget(m_cancelReply);
    reply->addStretch(1);
    column->addWidget(m_replyLine);
    connect(m_cancelReply, &QPushButton::clicked, this, [this] { setReplyTo(std::nullopt); });

    m_composer = new QWidget(this);
    m_composer->setObjectName(QStringLiteral("commentComposer"));
    m_composer->setAttribute(Qt::WA_StyledBackground);
    // The rule is tied to the object name because an unscoped background would also apply to the
    // field and the button inside.
    m_composer->setStyleSheet(QStringLiteral("#commentComposer { background: %1; border-radius: 6px; }")
                                  .arg(Palette::cssRgba(Palette::withOpacity(Palette::white(), 0.05))));
    auto* composer = new QHBoxLayout(m_composer);
    composer->setContentsMargins(8, 6, 8, 6);
    composer->setSpacing(6);
    m_field = new QPlainTextEdit(m_composer);
    m_field->setFont(Typography::systemFont(11));
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    m_field->document()->setDocumentMargin(0);
    // Lets eventFilter see key presses before the field turns Return into a new line.
    m_field->installEventFilter(this);
    m_send = new QToolButton(m_composer);
    m_send->setAutoRaise(true);
    m_send->setToolTip(QStringLiteral("Send"));
    m_send->setAccessibleName(QStringLiteral("Send"));
    composer->addWidget(m_field, 1);
    composer->addWidget(m_send, 0, Qt::AlignVCenter);
    column->addWidget(m_composer);
    // Runs for typed and for programmatic changes alike, so setDraft and the clear after a post
    // also resize the field and update the send button.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        fitFieldHeight();
        refreshComposer();
    });
    connect(m_send, &QToolButton::clicked, this, &NoteCommentsThread::postComment);

    // The signal carries the id of the note that changed; changes to other notes are ignored.
    connect(&client, &NotesCloudClient::commentsChanged, this, [this](const QUuid& id) {
        if (id == m_noteID)
            refresh();
    });
    connect(&client, &NotesCloudClient::teamMembersChanged, this, [this] { rebuildBlocks(); });
    // No text change has happened yet, so the starting height is set by hand. Both calls come last
    // because they use the widgets created above. The constructor shows what the client already
    // holds; loading is left to fetchThenMarkRead.
    fitFieldHeight();
    refresh();
}

QList<CloudNoteComment> NoteCommentsThread::threadedComments(const QList<CloudNoteComment>& comments)
{
    return CloudNoteComment::threadedComments(comments);
}

// Reads the client afresh on each call. A note without an entry, or a client that is gone, gives
// an empty list.
QList<CloudNoteComment> NoteCommentsThread::comments() const
{
    return m_client ? threadedComments(m_client->commentsByNote().value(m_noteID)) : QList<CloudNoteComment>{};
}

// Converts to the local zone first: 18:05 UTC reads 20:05 on a machine at UTC+2. The date is not
// shown.
QString NoteCommentsThread::commentTimeText(const QDateTime& createdAt)
{
    return createdAt.toLocalTime().toString(QStringLiteral("HH:mm"));
}

// An entry for the note means commenting is blocked, even if its text is empty; no entry, or no
// client, means it is open. Callers therefore test has_value, not the text.
std::optional<QString> NoteCommentsThread::blockedReason() const
{
    if (!m_client)
        return std::nullopt;
    const auto it = m_client->commentBlockedByNote().constFind(m_noteID);
    if (it == m_client->commentBlockedByNote().constEnd())
        return std::nullopt;
    return *it;
}

void NoteCommentsThread::fetchThenMarkRead()
{
    const QPointer<NotesCloudClient> client = m_client;
    const QUuid id = m_noteID;
    // The lambda is no coroutine itself: it passes its captures on as arguments, so nothing in the
    // task refers back to the closure or to this widget.
    spawnOnMain([client, id] { return threadFetchThenMarkRead(client, id); });
}

QString NoteCommentsThread::draft() const
{
    return m_field->toPlainText();
}

void NoteCommentsThread::setDraft(const QString& text)
{
    // Setting equal text would still reset the cursor and the undo history, so it is skipped.
    if (m_field->toPlainText() != text)
        m_field->setPlainText(text);
}

bool NoteCommentsThread::canSend() const
{
    return !m_posting && !trimmedText(draft()).isEmpty();
}

// Passing nullopt returns to a plain comment. The draft is kept either way, so the target can
// change in the middle of typing.
void NoteCommentsThread::setReplyTo(std::optional<CloudNoteComment> comment)
{
    m_replyTo = std::move(comment);
    refreshComposer();
}

void NoteCommentsThread::postComment()
{
    const QString text = trimmedText(draft());
    if (text.isEmpty() || m_posting)
        return;
    // Set before the task is spawned, so a second Return or click stops at the check above until
    // finishPost lowers the flag. The refresh then greys out the send button.
    m_posting = true;
    refreshComposer();
    const QPointer<NoteCommentsThread> self(this);
    const QPointer<NotesCloudClient> client = m_client;
    const QUuid id = m_noteID;
    spawnOnMain([self, client, id, text]() -> QCoro::Task<void> {
        // The inner lambda captures nothing and takes everything as parameters, which are copied
        // into the coroutine frame. Captures would belong to the closure object and could be gone
        // once the coroutine resumes.
        return [](QPointer<NoteCommentsThread> self, QPointer<NotesCloudClient> client, QUuid id,
                  QString text) -> QCoro::Task<void> {
            // The parent is read when the task runs: a reply target changed
            // in between is the one answered.
            const std::optional<QString> parent =
                self && self->m_replyTo ? std::optional<QString>(self->m_replyTo->id) : std::nullopt;
            // Without a client the post counts as refused, so finishPost still runs and the
            // composer does not stay locked.
            const bool accepted = client ? co_await client->postComment(id, text, parent) : false;
            if (self)
                self->finishPost(accepted);
        }(self, client, id, text);
    });
}

// A refused post keeps the draft and the reply target, so the user can send again.
void NoteCommentsThread::finishPost(bool accepted)
{
    if (accepted) {
        m_field->clear();
        m_replyTo.reset();
    }
    // Lowered before the refresh because canSend reads it; on refusal no text change occurs, so
    // this refresh is what enables the button again. The signal goes last, when listeners find the
    // state settled.
    m_posting = false;
    refreshComposer();
    emit postFinished(accepted);
}

// Without a name lookup the raw identity is shown, and a missing identity gives an empty string.
// The callers here put in their own wording when a comment has no author.
QString NoteCommentsThread::nameOf(const std::optional<QString>& identity) const
{
    return m_personName ? m_personName(identity) : identity.value_or(QString());
}

QPushButton* NoteCommentsThread::replyButtonOf(QWidget* block) const
{
    // The search covers all descendants, so it works for a plain block and for a reply inside its
    // indenting wrapper. It gives null when the block was built while commenting was blocked.
    return block ? block->findChild<QPushButton*>(QStringLiteral("commentReply")) : nullptr;
}

void NoteCommentsThread::refresh()
{
    rebuildBlocks();
    refreshComposer();
}

QWidget* NoteCommentsThread::makeBlock(const CloudNoteComment& comment, bool blocked)
{
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("commentBlock"));
    block->setAttribute(Qt::WA_StyledBackground);
    block->setStyleSheet(QStringLiteral("#commentBlock { background: %1; border-radius: 5px; }")
                             .arg(Palette::cssRgba(Palette::withOpacity(Palette::white(), 0.04))));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(7, 3, 7, 3);
    column->setSpacing(1);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    const QString author = comment.author ? nameOf(comment.author) : QStringLiteral("Someone");
    auto* name = threadLabel(author, Typography::monospacedFont(9.5, Weight::Bold),
                             Palette::withOpacity(Palette::accentBlue(), 0.9), block);
    name->setObjectName(QStringLiteral("commentAuthor"));
    header->addWidget(name);
    if (comment.createdAt) {
        auto* time = threadLabel(commentTimeText(*comment.createdAt), Typography::monospacedFont(9), Palette::tertiary(), block);
        time->setObjectName(QStringLiteral("commentTime"));
        header->addWidget(time);
    }
    header->addStretch(1);
    if (!blocked) {
        auto* reply = threadPlainButton(QStringLiteral("Reply"), 9, Palette::secondary(), block);
        reply->setObjectName(QStringLiteral("commentReply"));
        header->addWidget(reply);
        // The comment is captured by value, so the handler does not depend on the list it was
        // built from.
        connect(reply, &QPushButton::clicked, this, [this, comment] { setReplyTo(comment); });
    }
    column->addLayout(header);
    auto* body = threadLabel(comment.body, Typography::systemFont(11), Palette::primary(), block);
    body->setObjectName(QStringLiteral("commentBody"));
    body->setWordWrap(true);
    column->addWidget(body);
    if (comment.isReply) {
        // A reply sits in a wrapper with a 14 pixel left margin. The wrapper is what gets
        // returned, so it carries the commentIsReply property and takes the inner block with it
        // when deleted.
        auto* indented = new QWidget(this);
        auto* row = new QHBoxLayout(indented);
        row->setContentsMargins(14, 0, 0, 0);
        row->setSpacing(0);
        block->setParent(indented);
        row->addWidget(block);
        indented->setProperty("commentIsReply", true);
        return indented;
    }
    block->setProperty("commentIsReply", false);
    return block;
}

void NoteCommentsThread::rebuildBlocks()
{
    const QList<CloudNoteComment> thread = comments();
    const bool blocked = blockedReason().has_value();
    // An unchanged thread keeps its widgets. The blocked state is compared too, because it decides
    // whether blocks have a Reply button. With no blocks the function always carries on, so the
    // first call on an empty thread still sets the "No comments yet." label.
    if (thread == m_shown && blocked == m_shownBlocked && !m_blocks.isEmpty())
        return;
    m_shown = thread;
    m_shownBlocked = blocked;
    for (QWidget* block : std::as_const(m_blocks))
        delete block;
    m_blocks.clear();
    for (const CloudNoteComment& comment : thread) {
        QWidget* block = makeBlock(comment, blocked);
        m_blockColumn->addWidget(block);
        m_blocks.append(block);
    }
    m_empty->setVisible(thread.isEmpty());
}

void NoteCommentsThread::refreshComposer()
{
    const std::optional<QString> reason = blockedReason();
    m_blocked->setVisible(reason.has_value());
    m_blocked->setText(reason.value_or(QString()));
    const bool open = !reason;
    // While commenting is blocked the line is only hidden; the target stays and shows again once
    // the block is lifted.
    m_replyLine->setVisible(open && m_replyTo.has_value());
    if (m_replyTo) {
        m_replyLabel->setText(QStringLiteral("Replying to ")
                              + (m_replyTo->author ? nameOf(m_replyTo->author) : QStringLiteral("comment")));
    }
    m_composer->setVisible(open);
    m_field->setPlaceholderText(m_replyTo ? QStringLiteral("Reply\u2026") : QStringLiteral("Add a comment\u2026"));
    const bool sendable = canSend();
    m_send->setEnabled(sendable);
    m_send->setIcon(SymbolIcon::icon(QStringLiteral("paperplane.fill"), sendable ? Palette::accentBlue() : Palette::secondary()));
    m_send->setIconSize(QSize(11, 11));
}

void NoteCommentsThread::fitFieldHeight()
{
    // Grows from one line to four, then scrolls.
    const QFontMetrics metrics(m_field->font());
    // Sums wrapped lines, not paragraphs, and counts a paragraph without laid out lines as one.
    // Two single lines and a paragraph wrapped to three make 5, cut to 4; at a line spacing of 14
    // the field becomes 4 * 14 + 4 = 60 pixels high.
    int lines = 0;
    for (QTextBlock block = m_field->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, 4);
    m_field->setFixedHeight(lines * metrics.lineSpacing() + 4);
}

bool NoteCommentsThread::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only Shift is tested, so the keypad's Enter, which carries its own modifier, sends as
        // well. Shift+Return passes through and starts a new line.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            postComment();
            // The key is swallowed even when postComment does nothing, as with blank text, so a
            // plain Return never adds a line.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvallet
