#pragma once

#include "cloudnotes/CloudNoteComment.h"
#include "cloudnotes/NotesCloudNoteCodec.h"
#include "foundation/Tasks.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace corvallet {

class NotesCloudClient;
class Spinner;

// One carried-over note in the show bible's detail pane: the note with its
// department, recording, author and time, its still, its comment thread with
// a composer for comments and replies, and "Mark resolved" and "Delete note",
// which act for the whole show. The host makes a new pane for each selected
// note. A send or delete still running when the pane goes reaches only the
// client; its result touches no widget.
class OutstandingNoteDetailView : public QWidget {
    Q_OBJECT

public:
    OutstandingNoteDetailView(NotesCloudClient& cloud, const OutstandingBibleNote& item, const QString& code,
                              std::function<void()> onDone, std::function<void()> onDeleted, QWidget* parent = nullptr);
    ~OutstandingNoteDetailView() override;

    static constexpr const char* kDeleteDialogName = "confirm: Delete note (Show Bible)";

    // The time row's text: the last lighting cue with the time since it, else
    // the timecode unless it is blank or "--:--:--:--"; none otherwise.
    static std::optional<QString> timeLine(const NoteEvent& note);

    // Sends the draft as a comment (or a reply); Return and "Send" call it.
    void send();
    void beginReply(const CloudNoteComment& comment);
    void cancelReply();
    // "Delete note": asks first, then deletes for everyone.
    void askToDelete();

    bool posting() const { return m_posting; }
    const std::optional<QString>& deleteError() const { return m_deleteError; }
    const std::optional<CloudNoteComment>& replyTo() const { return m_replyTo; }
    QLineEdit* composer() const { return m_draft; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* resolveButton() const { return m_resolve; }
    QPushButton* deleteButton() const { return m_delete; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* timeLabel() const { return m_time; }
    QLabel* deleteErrorLabel() const { return m_deleteErrorLabel; }
    QLabel* blockedLabel() const { return m_blocked; }
    QLabel* replyBanner() const { return m_replyBanner; }
    // The still shown, when one is; whether the placeholder is.
    const QImage& still() const { return m_still; }
    bool showsStillPlaceholder() const;
    // The progress shown on the placeholder while the still loads.
    Spinner* stillProgress() const { return m_stillProgress; }
    // The comment rows as shown: body, author line and indentation.
    struct ShownComment {
        QString author;
        QString body;
        bool indented = false;
        bool hasReply = false;
    };
    QList<ShownComment> shownComments() const { return m_shown; }
    // Done once the comments asked for on opening have arrived.
    QCoro::Task<void> commentsLoaded();

private:
    void buildComments();
    void updateComposer();
    void reloadStill();

    QPointer<NotesCloudClient> m_cloud;
    const OutstandingBibleNote m_item;
    const QString m_code;
    std::function<void()> m_onDone;
    std::function<void()> m_onDeleted;

    QString m_commentDraft;
    bool m_posting = false;
    bool m_confirmDelete = false;
    std::optional<QString> m_deleteError;
    std::optional<CloudNoteComment> m_replyTo;
    QList<ShownComment> m_shown;
    QImage m_still;
    int m_stillRequest = 0;

    QLabel* m_title = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_stillLabel = nullptr;
    QWidget* m_stillPlaceholder = nullptr;
    Spinner* m_stillProgress = nullptr;
    QWidget* m_commentsBox = nullptr;
    QVBoxLayout* m_commentsLayout = nullptr;
    QLabel* m_blocked = nullptr;
    QWidget* m_replyRow = nullptr;
    QLabel* m_replyBanner = nullptr;
    QWidget* m_composerRow = nullptr;
    QLineEdit* m_draft = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_resolve = nullptr;
    QPushButton* m_delete = nullptr;
    QLabel* m_deleteErrorLabel = nullptr;
    CancelToken m_token;
    TaskHandle m_fetch;
};

}  // namespace corvallet
