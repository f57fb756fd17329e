/*
 * Turns one chat message into a framed row: a header with name, badge and time, the formatted
 * body, then acknowledgement, reaction and seen-by lines that appear only when they have something
 * to show. The constructor keeps the fields it is given and lays the whole row out from them at
 * once. Static helpers decide the texts, sizes and visibility, so those rules depend on their
 * arguments and not on a row. Clicks change nothing in the row itself; they go out through the
 * callbacks in the fields, with a copy of the message.
 */
#include "ui/chat/ChatRow.h"

#include "chat/ChatMarkdown.h"

#include "foundation/JsonInteger.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/PlainToolTip.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCursor>
#include <QDesktopServices>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace corvallet {

namespace {

// Takes fractional points, so half-point sizes survive. The size must be above zero, as Qt rejects
// others; the family stays the application default.
QFont chatFont(double points, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// Style sheet colour text, such as "rgba(59,110,246,0.2)" for the accent at a fifth. Plain arg()
// formats numbers in the C locale, so the opacity has a decimal point whatever the system
// language.
QString rgba(const QColor& colour, double opacity)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(opacity);
}

}  // namespace

// The choices the context menu offers, in this order. The chips under a message come from its own
// reactions and may show others.
const QStringList& ChatRow::reactionEmoji()
{
    static const QStringList emoji{QStringLiteral("\U0001F44D"), QStringLiteral("\u2713"), QStringLiteral("\U0001F440"),
                                   QStringLiteral("\u2753"), QStringLiteral("\U0001F525")};
    return emoji;
}

QColor ChatRow::accentColor()
{
    return QColor(59, 110, 246);
}

double ChatRow::textSize(Element element, double f)
{
    switch (element) {
    case Element::sender: return std::max(f - 2, 10.0);
    case Element::badge: return std::max(f - 4, 8.0);
    case Element::time: return std::max(f - 3, 8.0);
    case Element::body: return f;
    case Element::ackButton: return std::max(f - 3, 10.0);
    case Element::ackCount: return std::max(f - 4, 9.0);
    case Element::reaction: return std::max(f - 4, 9.0);
    case Element::seenBy: return std::max(f - 5, 8.0);
    }
    // Reached only by a value outside the enumerators handled above.
    return f;
}

// The author's role wins, then the department label, then the raw department key in upper case.
// The result is empty when none of these has text, and build() then leaves the badge out.
QString ChatRow::badgeText(const Message& message, const std::optional<QString>& deptLabel)
{
    if (!message.authorRole.isEmpty())
        return message.authorRole;
    if (deptLabel)
        return *deptLabel;
    return message.department.toUpper();
}

// People are matched by exact name, so an operator without a name gets no button, nor does the
// author or someone already in the list. The callback must exist too, which lets build() connect
// it without a check.
bool ChatRow::showsAckButton(const Message& message, const QString& myName, bool hasAckAction)
{
    return message.needsAck && !myName.isEmpty() && !message.acks.contains(myName) && myName != message.authorName
        && hasAckAction;
}

// Returns each match with its @ sign, in text order and with repeats kept. Unicode properties make
// \w cover accented letters: "@Zoë" is matched whole, where ASCII rules would stop at "@Zo".
QStringList ChatRow::mentionTokens(const QString& plainText)
{
    static const QRegularExpression mention(QStringLiteral(R"(@[\w-]+)"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList tokens;
    QRegularExpressionMatchIterator it = mention.globalMatch(plainText);
    while (it.hasNext())
        tokens << it.next().captured(0);
    return tokens;
}

bool ChatRow::openLink(const QUrl& url)
{
    // The link comes from message text, so its kind is checked before the system is asked to open
    // it. False means either refused here or not opened by the desktop.
    if (!ChatMarkdown::isOpenableLink(url))
        return false;
    return QDesktopServices::openUrl(url);
}

std::unique_ptr<QTextDocument> ChatRow::bodyDocument(const QString& body, double fontSize)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(chatFont(fontSize));
    // Inline Markdown only, read by the chat's own rules: sender HTML shows as
    // the characters typed, block syntax is not read, nothing is fetched.
    document->setHtml(ChatMarkdown::inlineHtml(body));
    // A body that is not blank but renders to nothing is shown as typed, so the row does not look
    // empty.
    if (document->toPlainText().trimmed().isEmpty() && !body.trimmed().isEmpty())
        document->setPlainText(body);
    QTextCharFormat highlight;
    highlight.setFontWeight(QFont::Bold);
    highlight.setFontPointSize(fontSize);
    highlight.setForeground(accentColor());
    // Tokens are taken from the rendered text, not the raw body, because find() searches the
    // document after the markup is gone. Merging the format keeps other properties of the text,
    // such as italics.
    for (const QString& token : mentionTokens(document->toPlainText())) {
        QTextCursor found = document->find(token, 0, QTextDocument::FindCaseSensitively);
        if (!found.isNull())
            found.mergeCharFormat(highlight);
    }
    return document;
}

ChatRow::ChatRow(Fields fields, QWidget* parent)
    : QFrame(parent)
    , m_fields(std::move(fields))
{
    setObjectName(QStringLiteral("chatRow"));
    setProperty("messageId", m_fields.message.id);
    build();
}

ChatRow::~ChatRow() = default;

// Meant to run once per row: a widget that already has a layout does not accept a second. It
// relies on the object name set by the constructor, which the style selector below matches.
void ChatRow::build()
{
    const Message& m = m_fields.message;
    const double f = m_fields.fontSize;
    // The selector names this row because QLabel is itself a QFrame; a bare QFrame rule would
    // paint the background behind each label as well.
    setStyleSheet(QStringLiteral("QFrame#chatRow { background: %1; border-radius: 12px; }")
                      .arg(rgba(palette().color(QPalette::WindowText), 0.06)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(3);

    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    auto* sender = new PlainLabel(m.authorName);
    sender->setObjectName(QStringLiteral("chatRowSender"));
    sender->setTextFormat(Qt::PlainText);
    sender->setFont(chatFont(textSize(Element::sender, f), QFont::Bold));
    header->addWidget(sender);
    const QString badge = badgeText(m, m_fields.deptLabel);
    if (!badge.isEmpty()) {
        auto* label = new PlainLabel(badge);
        label->setObjectName(QStringLiteral("chatRowBadge"));
        label->setTextFormat(Qt::PlainText);
        label->setFont(chatFont(textSize(Element::badge, f), QFont::Bold));
        label->setStyleSheet(QStringLiteral("background: %1; border-radius: 7px; padding: 1px 5px;")
                                 .arg(rgba(accentColor(), 0.2)));
        header->addWidget(label);
    }
    // Only the local time of day is shown, without a date. A creation time that gives no
    // milliseconds falls back to the start of 1970.
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(millisecondsOf(m.createdAtEpoch).value_or(0));
    auto* time = new PlainLabel(QLocale::system().toString(created.time(), QLocale::ShortFormat));
    time->setObjectName(QStringLiteral("chatRowTime"));
    time->setTextFormat(Qt::PlainText);
    time->setFont(chatFont(textSize(Element::time, f)));
    time->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(time);
    header->addStretch(1);
    column->addLayout(header);

    auto* body = new PlainLabel();
    body->setObjectName(QStringLiteral("chatRowBody"));
    const std::unique_ptr<QTextDocument> document = bodyDocument(m.body, f);
    // The label's own text is HTML, so the readable text is kept beside it as a property.
    body->setProperty("plainBody", document->toPlainText());
    body->setTextFormat(Qt::RichText);
    body->setText(document->toHtml());
    body->setWordWrap(true);
    // A link opens on a click only, and only an http, https or mailto one.
    body->setOpenExternalLinks(false);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // QLabel emits linkActivated only while it does not open links itself, so clicks pass through
    // the check in openLink().
    connect(body, &QLabel::linkActivated, body, [](const QString& link) { ChatRow::openLink(QUrl(link)); });
    body->setFont(chatFont(f));
    column->addWidget(body);

    // Names already collected keep this line visible even when the message no longer asks for
    // acknowledgement.
    if (m.needsAck || !m.acks.isEmpty()) {
        auto* line = new QHBoxLayout();
        line->setSpacing(6);
        if (showsAckButton(m, m_fields.myName, bool(m_fields.onAck))) {
            auto* ack = new QPushButton(QStringLiteral("\u2714 Acknowledge"));
            ack->setObjectName(QStringLiteral("chatRowAcknowledge"));
            ack->setFont(chatFont(textSize(Element::ackButton, f), QFont::DemiBold));
            ack->setDefault(true);
            // The handler holds its own copies of the message and callback and reads nothing from
            // the row when clicked.
            const Message message = m;
            const auto onAck = m_fields.onAck;
            connect(ack, &QPushButton::clicked, this, [onAck, message] { onAck(message); });
            line->addWidget(ack);
        }
        if (!m.acks.isEmpty()) {
            auto* count = new PlainLabel(QStringLiteral("\u2713 ") + QString::number(m.acks.size()));
            count->setObjectName(QStringLiteral("chatRowAckCount"));
            count->setFont(chatFont(textSize(Element::ackCount, f), QFont::Bold));
            count->setStyleSheet(QStringLiteral("color: #1f9d3a;"));
            count->setToolTip(plainToolTip(m.acks.join(QStringLiteral(", "))));
            line->addWidget(count);
        }
        line->addStretch(1);
        column->addLayout(line);
    }

    if (!m.reactions.isEmpty()) {
        auto* line = new QHBoxLayout();
        line->setSpacing(5);
        QStringList emoji = m.reactions.keys();
        // Sorting gives the chips a fixed order whatever order the container returns. Comparison
        // is by UTF-16 code unit, so the check mark comes before the thumbs up.
        std::sort(emoji.begin(), emoji.end());
        for (const QString& e : emoji) {
            const QStringList names = m.reactions.value(e);
            auto* chip = new QPushButton(e + QLatin1Char(' ') + QString::number(names.size()));
            chip->setObjectName(QStringLiteral("chatRowReaction"));
            chip->setProperty("emoji", e);
            chip->setFlat(true);
            chip->setFont(chatFont(textSize(Element::reaction, f), QFont::DemiBold));
            // The check for an empty name keeps a nameless operator from matching an empty entry
            // in the list.
            const bool mine = !m_fields.myName.isEmpty() && names.contains(m_fields.myName);
            chip->setProperty("mine", mine);
            chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 8px; padding: 2px 6px; }")
                                    .arg(mine ? rgba(accentColor(), 0.3) : rgba(palette().color(QPalette::WindowText), 0.08)));
            chip->setToolTip(plainToolTip(names.join(QStringLiteral(", "))));
            const Message message = m;
            const auto onReact = m_fields.onReact;
            connect(chip, &QPushButton::clicked, this, [onReact, message, e] {
                // A chip also serves as a counter, so it exists without a callback and the check
                // happens on click. The receiver gets only message and emoji, and must itself
                // decide whether that adds or removes the reaction.
                if (onReact)
                    onReact(message, e);
            });
            line->addWidget(chip);
        }
        line->addStretch(1);
        column->addLayout(line);
    }

    if (m_fields.seenBy >= 1) {
        auto* seen = new PlainLabel(QStringLiteral("Seen by ") + QString::number(m_fields.seenBy));
        seen->setObjectName(QStringLiteral("chatRowSeenBy"));
        seen->setFont(chatFont(textSize(Element::seenBy, f)));
        seen->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(seen);
    }

    // Child widgets without a tooltip of their own show this one, so the names appear over most of
    // the row.
    setToolTip(plainToolTip(m.acks.isEmpty() ? QString() : QStringLiteral("Acknowledged by: ") + m.acks.join(QStringLiteral(", "))));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = makeContextMenu(this);
        // With no callbacks set the menu has no entries, so it is deleted here instead of popping
        // up empty.
        if (menu->actions().isEmpty()) {
            delete menu;
            return;
        }
        // popup() returns at once, so the menu must delete itself on closing; otherwise each right
        // click would leave another child on the row until the row goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(at));
    });
}

// Adds entries only for the callbacks that are set, so the result may be empty. The parent owns
// the menu, and the caller may delete it sooner.
QMenu* ChatRow::makeContextMenu(QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    const Message message = m_fields.message;
    if (const auto onPin = m_fields.onPin) {
        QAction* pin = menu->addAction(message.pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin to Top"));
        // Passes the state wanted, not the current one: false for a pinned message, true for one
        // that is not.
        QObject::connect(pin, &QAction::triggered, menu, [onPin, message] { onPin(message, !message.pinned); });
    }
    if (const auto onMakeNote = m_fields.onMakeNote) {
        QAction* note = menu->addAction(QStringLiteral("Make Note from Message"));
        QObject::connect(note, &QAction::triggered, menu, [onMakeNote, message] { onMakeNote(message); });
    }
    if (const auto onReact = m_fields.onReact) {
        menu->addSeparator();
        for (const QString& emoji : reactionEmoji()) {
            QAction* react = menu->addAction(emoji);
            QObject::connect(react, &QAction::triggered, menu, [onReact, message, emoji] { onReact(message, emoji); });
        }
    }
    return menu;
}

}  // namespace corvallet
