#pragma once

#include "shared-client/ChatMessage.h"

#include <QHash>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace CorvalletKit {
class ChatStore;
class SessionStore;
}

namespace corvallet {

class ChatFontSizeControl;
class RowList;

// The monitor's chat column: the show chat of the joined show as the
// window's chat store holds it, the pinned message, a department filter,
// and a composer where "@" offers people and departments and "✓?" asks
// every recipient to acknowledge. Messages are the application's chat rows,
// kept by message id across pushes; only those near the view are made. With
// chat off on the host it says so.
class MonitorChatColumn : public QWidget {
    Q_OBJECT

public:
    static constexpr int kEstimatedRowHeight = 56;

    // `fontSize` is the shared chat text size; `storeFontSize` keeps a change.
    MonitorChatColumn(CorvalletKit::SessionStore& session, CorvalletKit::ChatStore& chat, double fontSize,
                      std::function<void(double)> storeFontSize, std::function<double()> nowEpoch = {},
                      QWidget* parent = nullptr);

    void refresh();

    bool showsChatOff() const;
    QStringList shownMessageIds() const;
    QStringList filterDepartments() const;
    void setFilter(const std::optional<QString>& key);
    QString pinnedText() const;
    QPushButton* unpinButton() const { return m_unpin; }
    QLineEdit* draftField() const { return m_draft; }
    QPushButton* ackToggle() const { return m_ack; }
    QPushButton* sendButton() const { return m_send; }
    QStringList suggestions() const;
    void chooseSuggestion(const QString& suggestion);
    // The read count the row of `messageId` shows (-1: none).
    int seenBy(const QString& messageId) const;
    // The rows made so far: only those near the view of a long chat.
    int madeRowCount() const;
    void send();
    void makeNote(const CorvalletKit::ChatMessage& message);

private:
    void refreshRows();
    void refreshSuggestions();
    void fillRow(QWidget* slot, const CorvalletKit::ChatMessage& message, int seen);

    CorvalletKit::SessionStore& m_session;
    CorvalletKit::ChatStore& m_chat;
    double m_fontSize;
    std::function<void(double)> m_storeFontSize;
    std::function<double()> m_nowEpoch;
    std::optional<QString> m_deptFilter;
    QStringList m_filterKeys;
    QString m_lastShowCode;
    qsizetype m_messageCount = -1;
    QList<CorvalletKit::ChatMessage> m_shownMessages;
    QHash<QString, int> m_shownIndex;
    QString m_lastShownId;
    // The list shows its end (the newest message).
    bool m_atEnd = true;

    QComboBox* m_filter = nullptr;
    ChatFontSizeControl* m_fontControl = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_pinBar = nullptr;
    QLabel* m_pinned = nullptr;
    QPushButton* m_unpin = nullptr;
    RowList* m_rows = nullptr;
    QWidget* m_suggestBox = nullptr;
    QVBoxLayout* m_suggestLines = nullptr;
    QStringList m_suggestions;
    QLineEdit* m_draft = nullptr;
    QPushButton* m_ack = nullptr;
    QPushButton* m_send = nullptr;
};

}  // namespace corvallet
