#pragma once

#include "shared-client/NoteComment.h"
#include "shared-client/RemoteNote.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace CorvalletKit {
class SessionStore;
}

namespace corvallet {

// One note of the joined show in the monitor's notes column: department
// badge, the lighting cue, author and text (struck through once completed).
// Pressing it expands it: edit the text, complete or reopen it, read and
// edit its comments and reply. Every change goes to the host through the
// note actions at the session's endpoint; the note itself changes only when
// the host's state brings it back. The row is kept across pushes (keyed by
// the note's id), so its editors survive an update of the note.
class MonitorNoteRow : public QWidget {
    Q_OBJECT

public:
    MonitorNoteRow(CorvalletKit::SessionStore& session, const CorvalletKit::RemoteNote& note, bool expanded,
                   std::function<void()> toggle, QWidget* parent = nullptr);

    // The host's newer copy of the note and whether the row is expanded;
    // expanding loads the comments again.
    void update(const CorvalletKit::RemoteNote& note, bool expanded);

    const CorvalletKit::RemoteNote& note() const { return m_note; }
    bool isExpanded() const { return m_expanded; }
    QString badgeText() const;
    QColor badgeColour() const;
    QString cueText() const;
    const QList<CorvalletKit::NoteComment>& comments() const { return m_comments; }
    const std::optional<QString>& editingText() const { return m_editingText; }

    QPushButton* headerButton() const { return m_header; }
    QPushButton* completeButton() const { return m_complete; }
    QPushButton* editButton() const { return m_edit; }
    QLineEdit* textEditor() const { return m_textEditor; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLineEdit* replyField() const { return m_reply; }
    QPushButton* replyButton() const { return m_replyButton; }
    // Starts editing a comment (its pencil), and saves it.
    void editComment(const QString& commentId);
    QLineEdit* commentEditor() const { return m_commentEditor; }
    void saveComment();

    void loadComments();
    void save();
    void toggleCompleted();
    void reply();

signals:
    void commentsLoaded();

private:
    void refreshHeader();
    void refreshControls();
    void refreshComments();
    std::optional<QString> authorName() const;

    CorvalletKit::SessionStore& m_session;
    CorvalletKit::RemoteNote m_note;
    bool m_expanded = false;
    std::function<void()> m_toggle;
    QList<CorvalletKit::NoteComment> m_comments;
    std::optional<QString> m_editingText;
    std::optional<QString> m_editingCommentId;
    std::uint64_t m_loadGeneration = 0;

    QPushButton* m_header = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_cue = nullptr;
    QLabel* m_author = nullptr;
    QLabel* m_done = nullptr;
    QLabel* m_text = nullptr;
    QWidget* m_details = nullptr;
    QWidget* m_viewControls = nullptr;
    QWidget* m_editControls = nullptr;
    QPushButton* m_complete = nullptr;
    QPushButton* m_edit = nullptr;
    QLineEdit* m_textEditor = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QWidget* m_commentBox = nullptr;
    QVBoxLayout* m_commentLines = nullptr;
    QLineEdit* m_commentEditor = nullptr;
    QLineEdit* m_reply = nullptr;
    QPushButton* m_replyButton = nullptr;
};

}  // namespace corvallet
