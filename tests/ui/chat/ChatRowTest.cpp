/*
 * Checks a single chat row without a panel around it: a test fills a Message and the Fields of a
 * ChatRow, builds the row without showing it, and finds its labels and buttons by object name.
 * Some rules, such as the badge and the Acknowledge button, are asked both of a static function
 * and of the built row, so the two can't drift apart. Callbacks in Fields decide what can be done:
 * without them the Acknowledge button and the menu entries are left out. Body text is checked on
 * the QTextDocument made from it.
 */
#include "ui/chat/ChatRow.h"

#include "support/TestSupport.h"

#include <QDesktopServices>

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>

namespace ChatRowTest_cpp {

using namespace corvallet;
using Message = ChatRow::Message;

namespace {

// A plain message from Ana with no acknowledgement request, reactions or pin, so a test sets just
// what it is about. The author's name matters to the Acknowledge cases, where "Ana" is the sender.
Message rowMessage()
{
    Message m;
    m.id = QStringLiteral("m1");
    m.authorName = QStringLiteral("Ana");
    m.authorRole = QStringLiteral("stage manager");
    m.department = QStringLiteral("stage_management");
    m.body = QStringLiteral("Standby");
    m.createdAtEpoch = 1'700'000'000.0;
    return m;
}

// An absent label gives an empty list and a label without text gives a list with one empty string,
// so the tests can tell the two apart.
QStringList texts(const QWidget& row, const char* name)
{
    QStringList found;
    for (QLabel* label : row.findChildren<QLabel*>(QString::fromLatin1(name)))
        found << label->text();
    return found;
}

// The characters of the document that carry bold accent text.
QStringList highlighted(const QTextDocument& document)
{
    // Qt splits a block into fragments where the character format changes, so one highlighted
    // mention is one fragment. Both colour and weight must match: text that is bold through
    // Markdown alone is not counted.
    QStringList runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().foreground().color() == ChatRow::accentColor()
                && fragment.charFormat().fontWeight() == QFont::Bold)
                runs << fragment.text();
        }
    return runs;
}

TEST(ChatRowLook, TheBadgeIsTheRoleElseTheLabelElseTheDepartmentInCapitals)
{
    struct Case {
        QString role, department;
        std::optional<QString> label;
        QString badge;
    };
    // The role wins even when there is a label. Without a role the label is used as written, and
    // without either the department key is put in capitals: "pyro" gives "PYRO".
    const Case cases[] = {
        {QStringLiteral("stage manager"), QStringLiteral("lighting"), QStringLiteral("Lighting"), QStringLiteral("stage manager")},
        {QString(), QStringLiteral("pyro"), std::nullopt, QStringLiteral("PYRO")},
        {QString(), QStringLiteral("sound"), QStringLiteral("Sound"), QStringLiteral("Sound")},
        {QString(), QString(), std::nullopt, QString()},
    };
    for (const Case& c : cases) {
        Message m = rowMessage();
        m.authorRole = c.role;
        m.department = c.department;
        EXPECT_EQ(ChatRow::badgeText(m, c.label), c.badge) << c.department.toStdString();
        ChatRow row({m, c.label});
        // With nothing to say the row has no badge label at all, not an empty one that would take
        // up space.
        EXPECT_EQ(texts(row, "chatRowBadge"), c.badge.isEmpty() ? QStringList() : QStringList{c.badge});
    }
}

TEST(ChatRowLook, TextSizesFollowTheChatSizeWithTheirFloors)
{
    using E = ChatRow::Element;
    // The sizes at 48 show the plain offsets: sender 2 less, time 3 less, seenBy 5 less. At 11 the
    // floors come in: sender would be 9 and is held at 10, seenBy would be 6 and is held at 8. The
    // body takes the chat size unchanged.
    EXPECT_EQ(ChatRow::textSize(E::sender, 11), 10);
    EXPECT_EQ(ChatRow::textSize(E::time, 11), 8);
    EXPECT_EQ(ChatRow::textSize(E::seenBy, 11), 8);
    EXPECT_EQ(ChatRow::textSize(E::sender, 48), 46);
    EXPECT_EQ(ChatRow::textSize(E::time, 48), 45);
    EXPECT_EQ(ChatRow::textSize(E::seenBy, 48), 43);
    EXPECT_EQ(ChatRow::textSize(E::badge, 11), 8);
    EXPECT_EQ(ChatRow::textSize(E::ackButton, 11), 10);
    EXPECT_EQ(ChatRow::textSize(E::reaction, 11), 9);
    EXPECT_EQ(ChatRow::textSize(E::body, 17), 17);
}

TEST(ChatRowLook, TheAcknowledgeButtonShowsOnlyToSomeoneElseWhoHasNotAcknowledged)
{
    struct Case {
        bool needsAck;
        QString me;
        QStringList acks;
        bool action;
        bool shown;
    };
    // The first case meets every condition; apart from the lower-case name, the others break one
    // at a time: no request, own message, already acknowledged, no name to acknowledge with, no
    // callback.
    const Case cases[] = {
        {true, QStringLiteral("Ben"), {}, true, true},
        {false, QStringLiteral("Ben"), {}, true, false},
        {true, QStringLiteral("Ana"), {}, true, false},       // the sender
        {true, QStringLiteral("ana"), {}, true, true},        // names compare exactly
        {true, QStringLiteral("Ben"), {QStringLiteral("Ben")}, true, false},
        {true, QString(), {}, true, false},
        {true, QStringLiteral("Ben"), {}, false, false},
    };
    for (const Case& c : cases) {
        Message m = rowMessage();
        m.needsAck = c.needsAck;
        m.acks = c.acks;
        EXPECT_EQ(ChatRow::showsAckButton(m, c.me, c.action), c.shown) << c.me.toStdString();
        ChatRow::Fields fields{m};
        fields.myName = c.me;
        // An unset callback is how a row is told that acknowledging is not available, matching the
        // action flag passed to showsAckButton.
        if (c.action)
            fields.onAck = [](const Message&) {};
        ChatRow row(fields);
        EXPECT_EQ(row.findChild<QPushButton*>(QStringLiteral("chatRowAcknowledge")) != nullptr, c.shown);
    }
}

TEST(ChatRowLook, AcknowledgementsReactionsAndSeenByLines)
{
    Message m = rowMessage();
    m.needsAck = true;
    m.acks = {QStringLiteral("Ben"), QStringLiteral("Cy"), QStringLiteral("Dee")};
    // Put in before the check mark, yet its chip is expected second. The check mark has both the
    // lower character code and the higher count, so the order of insertion must not decide.
    m.reactions.insert(QStringLiteral("\U0001F44D"), {QStringLiteral("Ben")});
    m.reactions.insert(QStringLiteral("\u2713"), {QStringLiteral("Cy"), QStringLiteral("Dee")});
    ChatRow::Fields fields{m};
    fields.myName = QStringLiteral("Ben");
    fields.seenBy = 2;
    QStringList reacted;
    fields.onAck = [](const Message&) {};
    fields.onReact = [&](const Message& message, const QString& emoji) { reacted << message.id + QLatin1Char(' ') + emoji; };
    ChatRow row(fields);
    // Ben is among the acks, so he gets no button although the callback is set; the count and the
    // names stay visible to him.
    EXPECT_EQ(row.findChild<QPushButton*>(QStringLiteral("chatRowAcknowledge")), nullptr);
    EXPECT_EQ(texts(row, "chatRowAckCount"), QStringList{QStringLiteral("\u2713 3")});
    EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("chatRowAckCount"))->toolTip(), QStringLiteral("Ben, Cy, Dee"));
    EXPECT_EQ(row.toolTip(), QStringLiteral("Acknowledged by: Ben, Cy, Dee"));

    const QList<QPushButton*> chips = row.findChildren<QPushButton*>(QStringLiteral("chatRowReaction"));
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0]->text(), QStringLiteral("\u2713 2"));
    EXPECT_EQ(chips[1]->text(), QStringLiteral("\U0001F44D 1"));
    // "mine" depends on myName being among those who reacted: Ben gave the thumb but not the check
    // mark.
    EXPECT_FALSE(chips[0]->property("mine").toBool());
    EXPECT_TRUE(chips[1]->property("mine").toBool());
    // The callback must get the bare emoji, not the chip's text, which also carries the count.
    chips[1]->click();
    EXPECT_EQ(reacted, QStringList{QStringLiteral("m1 \U0001F44D")});
    EXPECT_EQ(texts(row, "chatRowSeenBy"), QStringList{QStringLiteral("Seen by 2")});

    // Zero readers and a negative count both mean no line, so "Seen by 0" never appears.
    for (int seen : {0, -1}) {
        ChatRow::Fields hidden{rowMessage()};
        hidden.seenBy = seen;
        ChatRow quiet(hidden);
        EXPECT_TRUE(texts(quiet, "chatRowSeenBy").isEmpty());
        // No acknowledgement request and none given: no acknowledgement line.
        EXPECT_TRUE(texts(quiet, "chatRowAckCount").isEmpty());
        EXPECT_TRUE(quiet.toolTip().isEmpty());
    }
}

TEST(ChatRowLook, BodiesReadInlineMarkdownAndHighlightEachMentionOnce)
{
    const auto doc = ChatRow::bodyDocument(QStringLiteral("@lighting and @sound-desk: **now**, @lighting again"), 13);
    EXPECT_EQ(doc->toPlainText(), QStringLiteral("@lighting and @sound-desk: now, @lighting again"));
    // The second @lighting stays unmarked, and "now" is bold without the accent colour, so neither
    // is in the list.
    EXPECT_EQ(highlighted(*doc), (QStringList{QStringLiteral("@lighting"), QStringLiteral("@sound-desk")}));

    // Unbalanced markers, sender markup and a picture stay text; a heading
    // marker and line breaks are kept as written.
    const QString plain = ChatRow::bodyDocument(QStringLiteral("**open <b>x</b> ![p](/etc/x.png)\n# 5"), 13)->toPlainText();
    EXPECT_TRUE(plain.contains(QStringLiteral("open <b>x</b>"))) << plain.toStdString();
    EXPECT_TRUE(plain.contains(QStringLiteral("![p](/etc/x.png)"))) << plain.toStdString();
    // The line break may come out as a paragraph separator or as a newline; either shows that "#
    // 5" still starts its own line and kept its marker.
    EXPECT_TRUE(plain.contains(QStringLiteral("\u2029# 5")) || plain.contains(QStringLiteral("\n# 5"))) << plain.toStdString();
    // An @ inside a word starts a mention too, so "a@b" gives "@b". Hyphens and underscores belong
    // to the name, "!" ends it, and an @ with nothing after it gives none.
    EXPECT_EQ(ChatRow::mentionTokens(QStringLiteral("a@b @c-d_e! @")), (QStringList{"@b", "@c-d_e"}));
}

// Takes the https links the desktop would open.
class ChatRowOpenedLinks : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Has to be a slot, because QDesktopServices calls its handler by the name given as a string.
    void open(const QUrl& url) { urls.append(url); }
};

// A link in a body opens when it is clicked, and only an http, https or
// mailto one; a table or a fence stays text.
TEST(ChatRowLook, LinksOpenOnAClickOnly)
{
    ChatRowOpenedLinks opened;
    // Sends https links to this object instead of the browser. Qt keeps the pointer, so the
    // handler must be taken off again before the object goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
    EXPECT_TRUE(ChatRow::openLink(QUrl(QStringLiteral("https://cues.example/sheet"))));
    // The return value tells whether the link was accepted; a file link is refused.
    EXPECT_FALSE(ChatRow::openLink(QUrl(QStringLiteral("file:///etc/passwd"))));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl(QStringLiteral("https://cues.example/sheet"))});
    // The fence is never closed, and its marks must still be there in the text.
    const QString plain = ChatRow::bodyDocument(QStringLiteral("| a | b |\n|---|---|\n```\ncode"), 13)->toPlainText();
    EXPECT_TRUE(plain.contains(QStringLiteral("| a | b |"))) << plain.toStdString();
    EXPECT_TRUE(plain.contains(QStringLiteral("```"))) << plain.toStdString();
}

TEST(ChatRowLook, TheMenuOffersOnlyActionsWithCallbacks)
{
    Message m = rowMessage();
    // A pinned message turns the entry into "Unpin", and choosing it must pass false to onPin.
    m.pinned = true;
    ChatRow bare({m});
    // Made without a parent, so the test owns the menu and deletes it through the unique_ptr.
    std::unique_ptr<QMenu> none(bare.makeContextMenu(nullptr));
    EXPECT_TRUE(none->actions().isEmpty());

    // Optional, so that a callback never called differs from one called with false.
    std::optional<bool> pinnedTo;
    int notes = 0;
    ChatRow::Fields fields{m};
    fields.onPin = [&](const Message&, bool on) { pinnedTo = on; };
    fields.onMakeNote = [&](const Message&) { ++notes; };
    fields.onReact = [](const Message&, const QString&) {};
    ChatRow row(fields);
    std::unique_ptr<QMenu> menu(row.makeContextMenu(nullptr));
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{"Unpin", "Make Note from Message", "-", "\U0001F44D", "\u2713", "\U0001F440",
                                   "\u2753", "\U0001F525"}));
    // The index relies on the order of titles checked just above.
    menu->actions().at(0)->trigger();
    ASSERT_TRUE(pinnedTo);
    EXPECT_FALSE(*pinnedTo);
    menu->actions().at(1)->trigger();
    EXPECT_EQ(notes, 1);
}

}  // namespace

}  // namespace ChatRowTest_cpp

#include "ChatRowTest.moc"
