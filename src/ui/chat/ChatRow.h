#pragma once

#include "shared-client/ChatMessage.h"

#include <QColor>
#include <QFrame>
#include <QString>
#include <QUrl>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QTextDocument;

namespace corvallet {

// One message of the show chat: the sender, a role or department badge and
// the time of day; the body with inline Markdown and highlighted @mentions;
// the acknowledgement line; the reaction chips; "Seen by". Holds no state
// and changes nothing itself: every action goes through a callback of the
// owner, and an action without one is not offered. All text that came from
// a sender is shown as text, never as markup.
class ChatRow : public QFrame {
    Q_OBJECT
public:
    using Message = CorvalletKit::ChatMessage;

    struct Fields {
        Message message{};
        std::optional<QString> deptLabel{};
        double fontSize = 13;
        // Readers to report; the line shows from 1 (owners pass -1 for none).
        int seenBy = -1;
        QString myName{};
        std::function<void(const Message&)> onAck{};
        std::function<void(const Message&, bool pinned)> onPin{};
        std::function<void(const Message&)> onMakeNote{};
        std::function<void(const Message&, const QString& emoji)> onReact{};
    };

    enum class Element { sender, badge, time, body, ackButton, ackCount, reaction, seenBy };

    // The context menu's reaction emoji, in order.
    static const QStringList& reactionEmoji();
    // The application's accent colour.
    static QColor accentColor();
    // Size in points of an element for the chat text size `f`.
    static double textSize(Element element, double f);
    // The badge: the role, else the department label, else the department in
    // upper case; empty shows no badge.
    static QString badgeText(const Message& message, const std::optional<QString>& deptLabel);
    static bool showsAckButton(const Message& message, const QString& myName, bool hasAckAction);
    // The body as a document: inline Markdown (sender HTML shown as text),
    // white space kept, and the first occurrence of each @mention bold in
    // the accent colour.
    static std::unique_ptr<QTextDocument> bodyDocument(const QString& body, double fontSize);
    // The @tokens of a body's plain text, in order.
    static QStringList mentionTokens(const QString& plainText);
    // Opens a clicked link of a body when it is an http, https or mailto one.
    static bool openLink(const QUrl& url);

    explicit ChatRow(Fields fields, QWidget* parent = nullptr);
    ~ChatRow() override;

    const Message& message() const { return m_fields.message; }
    // The row's context menu, made afresh (empty when no callback is set).
    QMenu* makeContextMenu(QWidget* parent) const;

private:
    void build();

    Fields m_fields;
};

}  // namespace corvallet
