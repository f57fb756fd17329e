/*
 * Shows one note as a row with a clickable header and, when expanded, controls to complete, edit
 * and comment on it. The row doesn't expand itself: a click calls the toggle callback, and
 * update() brings in the new state and the current note. Actions go to the session's endpoint
 * through NoteActions in coroutines that capture the ids and texts they need, so a later update
 * can't redirect them. Those that return to the row check a QPointer first. Comments load on
 * opening and again after a comment is added or edited.
 */
#include "ui/crew/MonitorNoteRow.h"

#include "foundation/Tasks.h"
#include "foundation/TextTrim.h"
#include "shared-client/notes/NoteActions.h"
#include "shared-client/session/SessionStore.h"
#include "ui/crew/MonitorStyle.h"
#include "ui/crew/MonitorTexts.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

using W = Typography::Weight;
using S = Typography::TextStyle;

QPushButton* noteRowButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFont(Typography::font(S::Caption));
    return button;
}

}  // namespace

MonitorNoteRow::MonitorNoteRow(CorvalletKit::SessionStore& session, const CorvalletKit::RemoteNote& note, bool expanded,
                               std::function<void()> toggle, QWidget* parent)
    : QWidget(parent), m_session(session), m_note(note), m_toggle(std::move(toggle))
{
    setObjectName(QStringLiteral("monitorNoteRow"));
    // A QWidget subclass doesn't paint a style sheet background unless this attribute is set. The
    // selector by object name keeps the rule off the child widgets.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#monitorNoteRow { background-color: rgba(255,255,255,13); border-radius: 8px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    m_header = new QPushButton(this);
    m_header->setFlat(true);
    m_header->setObjectName(QStringLiteral("noteHeader"));
    m_header->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; }"));
    auto* headerColumn = new QVBoxLayout(m_header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(3);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    m_badge = monitor::label(m_header, Typography::systemFont(9, W::Bold), Palette::primary());
    top->addWidget(m_badge);
    m_cue = monitor::label(m_header, Typography::monospacedFont(10, W::Bold), Palette::orange());
    top->addWidget(m_cue);
    m_author = monitor::label(m_header, Typography::font(S::Caption2), Palette::secondary());
    top->addWidget(m_author);
    top->addStretch(1);
    m_done = monitor::label(m_header, Typography::font(S::Caption), Palette::green(), QStringLiteral("\u2714"));
    top->addWidget(m_done);
    headerColumn->addLayout(top);
    m_text = monitor::label(m_header, Typography::font(S::Callout), Palette::primary());
    m_text->setWordWrap(true);
    headerColumn->addWidget(m_text);
    // The labels lie on top of the header button and would otherwise be in the way of its clicks.
    // This must come after the header's labels have been created.
    for (QLabel* label : m_header->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(m_header);
    connect(m_header, &QPushButton::clicked, this, [this] {
        if (m_toggle)
            m_toggle();
    });

    m_details = new QWidget(this);
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(6);
    m_viewControls = new QWidget(m_details);
    auto* view = new QHBoxLayout(m_viewControls);
    view->setContentsMargins(0, 0, 0, 0);
    view->setSpacing(10);
    m_complete = noteRowButton(QStringLiteral("Complete"), m_viewControls);
    m_edit = noteRowButton(QStringLiteral("Edit"), m_viewControls);
    view->addWidget(m_complete);
    view->addWidget(m_edit);
    view->addStretch(1);
    details->addWidget(m_viewControls);
    m_editControls = new QWidget(m_details);
    auto* edit = new QHBoxLayout(m_editControls);
    edit->setContentsMargins(0, 0, 0, 0);
    edit->setSpacing(6);
    m_textEditor = new QLineEdit(m_editControls);
    m_save = noteRowButton(QStringLiteral("Save"), m_editControls);
    m_cancel = noteRowButton(QStringLiteral("Cancel"), m_editControls);
    edit->addWidget(m_textEditor, 1);
    edit->addWidget(m_save);
    edit->addWidget(m_cancel);
    details->addWidget(m_editControls);
    m_commentBox = new QWidget(m_details);
    m_commentLines = new QVBoxLayout(m_commentBox);
    m_commentLines->setContentsMargins(8, 0, 0, 0);
    m_commentLines->setSpacing(4);
    details->addWidget(m_commentBox);
    auto* replyRow = new QHBoxLayout;
    replyRow->setSpacing(6);
    m_reply = new QLineEdit(m_details);
    m_reply->setPlaceholderText(QStringLiteral("Comment\u2026"));
    m_replyButton = noteRowButton(QStringLiteral("Reply"), m_details);
    replyRow->addWidget(m_reply, 1);
    replyRow->addWidget(m_replyButton);
    details->addLayout(replyRow);
    column->addWidget(m_details);

    // m_editingText is both the draft and the mode: while it holds a value, even an empty string,
    // the row shows the editor. Each edit starts from the note's current text.
    connect(m_edit, &QPushButton::clicked, this, [this] {
        m_editingText = m_note.text;
        m_textEditor->setText(m_note.text);
        refreshControls();
    });
    // Dropping the draft is enough to cancel, as the next Edit fills the field afresh from the
    // note.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_editingText.reset();
        refreshControls();
    });
    // textEdited fires for the user's typing but not for setText, so filling the field from code
    // doesn't write to the draft.
    connect(m_textEditor, &QLineEdit::textEdited, this, [this](const QString& text) { m_editingText = text; });
    connect(m_save, &QPushButton::clicked, this, &MonitorNoteRow::save);
    connect(m_complete, &QPushButton::clicked, this, &MonitorNoteRow::toggleCompleted);
    connect(m_reply, &QLineEdit::textChanged, this, [this] {
        m_replyButton->setEnabled(!trimSpacesAndTabs(m_reply->text()).isEmpty());
    });
    connect(m_reply, &QLineEdit::returnPressed, this, &MonitorNoteRow::reply);
    connect(m_replyButton, &QPushButton::clicked, this, &MonitorNoteRow::reply);
    // Matches the empty field at the start; from here on the textChanged handler keeps the button
    // in step.
    m_replyButton->setEnabled(false);

    // m_note already equals note, so update() sees no change here. The header is still drawn,
    // because the badge has no text yet.
    update(note, expanded);
    // For a collapsed row update() finds the expanded state unchanged and skips the controls, so
    // the details must be hidden here.
    if (!expanded)
        refreshControls();
}

void MonitorNoteRow::update(const CorvalletKit::RemoteNote& note, bool expanded)
{
    // Both comparisons need the old values, so they come before m_note and m_expanded are
    // overwritten.
    const bool opened = expanded && !m_expanded;
    const bool changed = !(note == m_note);
    m_note = note;
    if (expanded != m_expanded) {
        m_expanded = expanded;
        // A collapse cancels a load still on its way; the comments loaded stay.
        ++m_loadGeneration;
        refreshControls();
    }
    // An empty badge stands for a header not drawn yet. A note without a department keeps its
    // badge empty, so its header is redrawn on each update.
    if (changed || opened || m_badge->text().isEmpty())
        refreshHeader();
    // Loads on the change from collapsed to expanded, not on each update of an open row. m_note is
    // already the new one, so the id is right.
    if (opened)
        loadComments();
}

// Prefers the session's label for the department and falls back to the key in capitals, so "sound"
// without a label shows as "SOUND". No department means no badge.
QString MonitorNoteRow::badgeText() const
{
    if (m_note.department.isEmpty())
        return QString();
    const auto found = m_session.state().deptLabels.constFind(m_note.department);
    return found != m_session.state().deptLabels.constEnd() ? *found : m_note.department.toUpper();
}

// A department without a colour looks up a default value; when hostColor gives no colour for what
// it gets, the accent blue is used.
QColor MonitorNoteRow::badgeColour() const
{
    return monitor::hostColor(m_session.state().deptColors.value(m_note.department)).value_or(Palette::accentBlue());
}

QString MonitorNoteRow::cueText() const
{
    return m_note.lightingCue.isEmpty() ? QString() : QStringLiteral("LX ") + m_note.lightingCue;
}

void MonitorNoteRow::refreshHeader()
{
    const QString badge = badgeText();
    m_badge->setText(badge);
    m_badge->setVisible(!badge.isEmpty());
    if (!badge.isEmpty()) {
        // The badge's background is its department colour at a quarter of full opacity, so the
        // text on it stays readable.
        QColor fill = badgeColour();
        fill.setAlphaF(0.25f);
        monitor::setCapsule(m_badge, fill, 5, 1);
    }
    m_cue->setText(cueText());
    m_cue->setVisible(!m_note.lightingCue.isEmpty());
    m_author->setText(m_note.author);
    m_done->setVisible(m_note.isDone());
    m_text->setText(m_note.text);
    // Strike-out is set in both directions, so a reopened note loses its line again. The font is
    // changed on a copy and handed back, as font() doesn't give write access.
    QFont font = m_text->font();
    font.setStrikeOut(m_note.isDone());
    m_text->setFont(font);
    monitor::setColour(m_text, m_note.isDone() ? Palette::secondary() : Palette::primary());
    m_complete->setText(m_note.isDone() ? QStringLiteral("Reopen") : QStringLiteral("Complete"));
}

// Shows either the view buttons or the editor, never both. They sit inside m_details, so a
// collapsed row hides them whatever the mode, and a draft survives the collapse.
void MonitorNoteRow::refreshControls()
{
    m_details->setVisible(m_expanded);
    m_viewControls->setVisible(!m_editingText);
    m_editControls->setVisible(m_editingText.has_value());
}

// Rebuilds the lines from m_comments. The one whose id is m_editingCommentId gets an editor and a
// Save button, the others text and a pencil.
void MonitorNoteRow::refreshComments()
{
    while (QLayoutItem* item = m_commentLines->takeAt(0)) {
        if (QWidget* gone = item->widget()) {
            gone->hide();
            // The deletion is delayed because a pencil's click leads here through editComment:
            // that button must live until its signal has been handled, and so must the id its
            // lambda passes by reference.
            gone->deleteLater();
        }
        delete item;
    }
    // The old editor belonged to a line just removed. Clearing the pointer lets saveComment tell
    // that no editor is open.
    m_commentEditor = nullptr;
    for (const CorvalletKit::NoteComment& comment : m_comments) {
        auto* line = new QWidget(m_commentBox);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        if (m_editingCommentId == comment.id) {
            row->setSpacing(6);
            m_commentEditor = new QLineEdit(comment.text, line);
            m_commentEditor->setObjectName(QStringLiteral("commentEditor"));
            auto* save = noteRowButton(QStringLiteral("Save"), line);
            row->addWidget(m_commentEditor, 1);
            row->addWidget(save);
            connect(save, &QPushButton::clicked, this, &MonitorNoteRow::saveComment);
        } else {
            row->setSpacing(5);
            row->addWidget(monitor::label(line, Typography::font(S::Caption2, W::Bold), Palette::primary(),
                                          comment.author.isEmpty() ? QStringLiteral("\u2014") : comment.author),
                           0, Qt::AlignTop);
            QLabel* text = monitor::label(line, Typography::font(S::Caption), Palette::primary(), comment.text);
            text->setWordWrap(true);
            row->addWidget(text, 1);
            auto* pencil = new QPushButton(QStringLiteral("\u270E"), line);
            pencil->setFlat(true);
            pencil->setObjectName(QStringLiteral("editComment"));
            row->addWidget(pencil, 0, Qt::AlignTop);
            // Captures the id rather than the comment, which refers to an element of m_comments
            // and goes when a load replaces the list.
            connect(pencil, &QPushButton::clicked, this, [this, id = comment.id] { editComment(id); });
        }
        m_commentLines->addWidget(line);
    }
}

// Turns an empty session name into no value, so an action is sent without an author rather than
// with a blank one.
std::optional<QString> MonitorNoteRow::authorName() const
{
    const QString name = m_session.authorName();
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

void MonitorNoteRow::loadComments()
{
    const std::optional<CorvalletKit::ServerEndpoint> endpoint = m_session.endpoint();
    if (!endpoint)
        return;
    // Makes this the current load. If the counter goes to 5 here and a collapse raises it to 6,
    // the answer for 5 no longer matches and is dropped; a newer load has the same effect.
    const std::uint64_t generation = ++m_loadGeneration;
    QPointer<MonitorNoteRow> self(this);
    spawnOnMain([self, generation, endpoint = *endpoint, id = m_note.id]() -> QCoro::Task<void> {
        const CorvalletKit::NoteActions actions(endpoint);
        const auto loaded = co_await actions.fetchComments(id);
        if (!self || self->m_loadGeneration != generation)
            co_return;
        // A failed fetch leaves an empty list, the same as a note without comments. commentsLoaded
        // is emitted in both cases, but not for a dropped load.
        self->m_comments = loaded ? *loaded : QList<CorvalletKit::NoteComment>();
        self->refreshComments();
        emit self->commentsLoaded();
    });
}

// Sends the draft and leaves edit mode when the request has ended. m_note isn't changed here, so
// the header shows the new text once update() delivers it.
void MonitorNoteRow::save()
{
    const std::optional<QString> text = m_editingText;
    const std::optional<CorvalletKit::ServerEndpoint> endpoint = m_session.endpoint();
    QPointer<MonitorNoteRow> self(this);
    spawnOnMain([self, text, endpoint, id = m_note.id]() -> QCoro::Task<void> {
        if (endpoint && text)
            co_await CorvalletKit::NoteActions(*endpoint).editNoteText(id, *text);
        if (!self)
            co_return;
        self->m_editingText.reset();
        self->refreshControls();
    });
}

void MonitorNoteRow::toggleCompleted()
{
    const std::optional<CorvalletKit::ServerEndpoint> endpoint = m_session.endpoint();
    if (!endpoint)
        return;
    // The wanted state is fixed at the click and sent as such, not as a flip: a note without a
    // completion time sends true, one with it sends false.
    const bool complete = !m_note.completedAt.has_value();
    // Nothing in the row is touched after the wait, so no QPointer is needed. The change becomes
    // visible through a later update().
    spawnOnMain([endpoint = *endpoint, id = m_note.id, complete, by = authorName()]() -> QCoro::Task<void> {
        co_await CorvalletKit::NoteActions(endpoint).setComplete(id, complete, by);
    });
}

// Holds one id at a time, so picking another comment's pencil moves the editor there.
void MonitorNoteRow::editComment(const QString& commentId)
{
    m_editingCommentId = commentId;
    refreshComments();
}

void MonitorNoteRow::saveComment()
{
    if (!m_editingCommentId || !m_commentEditor)
        return;
    // Read before the request starts, since a rebuild during the wait would remove the editor.
    const QString text = m_commentEditor->text();
    const std::optional<CorvalletKit::ServerEndpoint> endpoint = m_session.endpoint();
    QPointer<MonitorNoteRow> self(this);
    spawnOnMain([self, endpoint, id = m_note.id, commentId = *m_editingCommentId, text]() -> QCoro::Task<void> {
        if (endpoint)
            co_await CorvalletKit::NoteActions(*endpoint).editComment(id, commentId, text);
        if (!self)
            co_return;
        // The id must be cleared before the rebuild, or the line would come back as an editor. The
        // load then fetches the edited text from the host.
        self->m_editingCommentId.reset();
        self->refreshComments();
        self->loadComments();
    });
}

void MonitorNoteRow::reply()
{
    const QString text = trimSpacesAndTabs(m_reply->text());
    // Return reaches this even while the Reply button is disabled.
    if (text.isEmpty())
        return;
    const std::optional<CorvalletKit::ServerEndpoint> endpoint = m_session.endpoint();
    if (!endpoint)
        return;
    // Only cleared once there is an endpoint to send to, so without a connection the typed comment
    // stays in the field.
    m_reply->clear();
    QPointer<MonitorNoteRow> self(this);
    spawnOnMain([self, endpoint = *endpoint, id = m_note.id, text, by = authorName()]() -> QCoro::Task<void> {
        co_await CorvalletKit::NoteActions(endpoint).addComment(id, text, by);
        // The new comment isn't added locally; fetching the list again is what makes it appear.
        if (self)
            self->loadComments();
    });
}

}  // namespace corvallet
