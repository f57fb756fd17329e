#pragma once

#include "ui/chat/ChatSettingsKeys.h"

#include "shared-client/ChatMessage.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvallet {

class ChatManager;
class ChatFontSizeControl;
class UserDefaults;

// The operator's show chat: a notice while the show's chat is off; in
// playback the stored chat of the recording under review, revealed as the
// playback position passes each message; otherwise the live chat with its
// text size control, department filter, pinned message, list and composer.
// Owns no chat: every action goes to the chat manager. Main thread.
class ChatPanelView : public QWidget {
    Q_OBJECT
public:
    using Message = CorvalletKit::ChatMessage;

    // The chat text size setting (points, 13 when unset).
    static constexpr const char* kFontSizeKey = ChatSettingsKeys::chatFontSize;
    // The operator's name as the crew pages know it.
    static constexpr const char* kAuthorNameKey = "author.name";
    static constexpr double kDefaultFontSize = 13;

    // What the panel reads of the rest of the application; the owner calls
    // refresh() when a switch or the mode changes, recordingChanged() when
    // another recording is loaded and positionChanged() as playback moves.
    struct Sources {
        ChatManager* chat = nullptr;
        UserDefaults* defaults = nullptr;
        std::function<bool()> chatEnabled;
        std::function<bool()> chatStoreEnabled;
        std::function<bool()> isPlayback;
        // Start of the recording under review, seconds since 1970.
        std::function<std::optional<double>()> recordingStart;
        std::function<double()> currentTime;
        // The stored chat of a recording from the cloud; `done` is called on
        // the main thread (an empty list when there is none).
        std::function<void(const QString& recordingId, std::function<void(QList<Message>)> done)> fetchReplay;
    };

    enum class Content { chatOff, review, live };

    explicit ChatPanelView(Sources sources, QWidget* parent = nullptr);
    ~ChatPanelView() override;

    static QString windowID() { return QStringLiteral("show-chat"); }

    Content content() const;
    void refresh();
    void recordingChanged();
    void positionChanged();

    // ---- Read by tests and the owner ----
    QString operatorName() const;
    double chatFontSize() const { return m_fontSize; }
    const std::optional<QString>& deptFilter() const { return m_deptFilter; }
    void setDeptFilter(const std::optional<QString>& department);
    // The filter strip's chips (first "All"), empty while the strip is hidden.
    QStringList filterChipLabels() const;
    // Departments present in the live chat, in order of first appearance.
    QStringList departmentsPresent() const;
    QList<Message> visibleMessages() const;
    QList<Message> reachedReplayMessages() const;
    const QList<Message>& replayMessages() const { return m_replayMessages; }
    const std::optional<QString>& replayRecordingId() const { return m_replayRecordingId; }
    QString draft() const;
    void setDraft(const QString& text);
    bool requireAck() const;
    void setRequireAck(bool on);
    bool sendAlert() const;
    void setSendAlert(bool on);
    bool sendEnabled() const;
    void sendDraft();
    ChatFontSizeControl* fontSizeControl() const { return m_fontControl; }
    // Rows of the list shown now (live or review).
    QList<QWidget*> rows() const;

    static std::optional<QString> departmentLabel(const QString& key);
    // A key the label table lacks, shown with each space-separated word's
    // first letter upper case and the rest lower case ("pyro" -> "Pyro").
    static QString capitalised(const QString& key);

signals:
    // After the live list or the review list was rebuilt (the scroll follows).
    void listRebuilt();

private:
    // The draft as tall as the lines it shows.
    void fitDraftHeight();
    void buildLive(QWidget* page);
    void buildReview(QWidget* page);
    void rebuildLive();
    void rebuildReview();
    void scheduleLive();
    void loadStoredChat();
    void scrollToEnd(QScrollArea* area);
    void updateSendButton();

    Sources m_sources;
    QPointer<ChatManager> m_chat;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_offPage = nullptr;
    QWidget* m_reviewPage = nullptr;
    QWidget* m_livePage = nullptr;
    ChatFontSizeControl* m_fontControl = nullptr;
    QScrollArea* m_filterArea = nullptr;
    QHBoxLayout* m_filterRow = nullptr;
    QWidget* m_pinnedBar = nullptr;
    QLabel* m_pinnedText = nullptr;
    QScrollArea* m_liveArea = nullptr;
    QVBoxLayout* m_liveList = nullptr;
    QScrollArea* m_reviewArea = nullptr;
    QVBoxLayout* m_reviewList = nullptr;
    QPlainTextEdit* m_draft = nullptr;
    QToolButton* m_ackToggle = nullptr;
    QToolButton* m_alertToggle = nullptr;
    QPushButton* m_send = nullptr;
    double m_fontSize = kDefaultFontSize;
    std::optional<QString> m_deptFilter;
    QList<Message> m_replayMessages;
    std::optional<QString> m_replayRecordingId;
    int m_reachedShown = -1;
    int m_lastSeq = -1;
    bool m_liveScheduled = false;
    bool m_firstLiveBuild = true;
};

}  // namespace corvallet
