#pragma once

#include "cloudnotes/CloudNoteComment.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace corvallet {

class NotesCloudClient;

// The comments of one cloud note under its row: the thread in reading order,
// who the next comment answers, and the field to write it. The comments, the
// block on commenting and the unread marks are the cloud client's; the draft,
// the reply target and whether a post is under way are this widget's and
// last as long as it does (closing the thread only hides it). Comments,
// authors and reasons come from other people and are shown as plain text.
// Main thread; the client's calls run as tasks on the main thread.
class NoteCommentsThread : public QWidget {
    Q_OBJECT

public:
    // Turns a stored identity (a name or an e-mail address) into the name
    // shown; unset: the identity as it is.
    using PersonName = std::function<QString(const std::optional<QString>& identity)>;

    NoteCommentsThread(QUuid noteID, NotesCloudClient& client, PersonName personName, QWidget* parent = nullptr);

    // The reading order of a thread: the shared client library's order, each
    // comment's own fields kept.
    static QList<CloudNoteComment> threadedComments(const QList<CloudNoteComment>& comments);
    // This note's comments as last fetched, in reading order.
    QList<CloudNoteComment> comments() const;
    // "HH:mm" in local time, one formatter for every thread.
    static QString commentTimeText(const QDateTime& createdAt);

    // The thread came open: fetches the note's comments, then marks them
    // read, one after the other in one task.
    void fetchThenMarkRead();
    // Sends the draft (trimmed) as a comment answering the reply target; a
    // blank draft or a post under way sends nothing. A taken comment empties
    // the draft and the reply target; a refused one keeps both.
    void postComment();
    void setReplyTo(std::optional<CloudNoteComment> comment);
    const std::optional<CloudNoteComment>& replyTo() const { return m_replyTo; }
    QString draft() const;
    void setDraft(const QString& text);
    bool isPosting() const { return m_posting; }
    bool canSend() const;
    // The client says this user may not comment on the note: its reason.
    std::optional<QString> blockedReason() const;

    // ---- Parts, for tests ----
    QLabel* emptyLabel() const { return m_empty; }
    QLabel* blockedLabel() const { return m_blocked; }
    QWidget* replyLine() const { return m_replyLine; }
    QLabel* replyLabel() const { return m_replyLabel; }
    QPushButton* cancelReplyButton() const { return m_cancelReply; }
    QWidget* composer() const { return m_composer; }
    QPlainTextEdit* draftField() const { return m_field; }
    QToolButton* sendButton() const { return m_send; }
    const QList<QWidget*>& commentBlocks() const { return m_blocks; }
    // The block's "Reply" button; null while commenting is blocked.
    QPushButton* replyButtonOf(QWidget* block) const;

signals:
    // The draft's posting ended (true: the service took it).
    void postFinished(bool accepted);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuildBlocks();
    void refreshComposer();
    void fitFieldHeight();
    void finishPost(bool accepted);
    QWidget* makeBlock(const CloudNoteComment& comment, bool blocked);
    QString nameOf(const std::optional<QString>& identity) const;

    QUuid m_noteID;
    QPointer<NotesCloudClient> m_client;
    PersonName m_personName;
    std::optional<CloudNoteComment> m_replyTo;
    bool m_posting = false;

    QVBoxLayout* m_blockColumn = nullptr;
    QList<QWidget*> m_blocks;
    QList<CloudNoteComment> m_shown;
    bool m_shownBlocked = false;
    QLabel* m_empty = nullptr;
    QLabel* m_blocked = nullptr;
    QWidget* m_replyLine = nullptr;
    QLabel* m_replyLabel = nullptr;
    QPushButton* m_cancelReply = nullptr;
    QWidget* m_composer = nullptr;
    QPlainTextEdit* m_field = nullptr;
    QToolButton* m_send = nullptr;
};

}  // namespace corvallet
