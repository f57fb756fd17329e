/*
 * Drives a real ChatPanelView over a real ChatManager and a UserDefaults file in a temporary
 * folder, and checks what the panel shows, sends and stores. The fixture gives the panel callbacks
 * that read plain fields, so a test turns chat off, enters playback or moves the position by
 * assigning a field. Assigning notifies nobody: the test then calls refresh, positionChanged or
 * recordingChanged, or builds a new panel. Changes made through the ChatManager reach an existing
 * panel, and tests run the event loop before looking at the widgets. Fetches of stored chat are
 * recorded and left open until the test answers them.
 */
#include "ui/chat/ChatPanelView.h"

#include "chat/ChatManager.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/chat/ChatFontSizeControl.h"
#include "ui/chat/ChatRow.h"

#include "support/EmojiText.h"

#include <QToolButton>
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace ChatPanelViewTest_cpp {

using namespace corvallet;
using Message = ChatPanelView::Message;

namespace {

// Member order matters: defaults needs folder, and chat holds the address of defaults, so they are
// built in this order and destroyed in reverse.
struct ChatPanelRig : ::testing::Test {
    QString folder = test::makeTempDir(QStringLiteral("chat-panel"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ChatManager chat{&defaults};
    bool chatOn = true;
    bool storeOn = true;
    bool playback = false;
    // Empty means the recording has no start date, which the review treats as having no stored
    // chat.
    std::optional<double> start;
    double position = 0;
    QStringList fetched;
    // Holds the callback of the latest fetch. A new fetch overwrites it, so a test that wants to
    // answer an older one must copy it first.
    std::function<void(QList<Message>)> pendingFetch;
    // Seconds since 1970. Time stands still unless a test or crew() moves it, which makes message
    // times exact.
    double clock = 1'700'000'000.0;

    // The lambda reads clock at the time of the call, so later changes to the field count for the
    // next message.
    ChatPanelRig()
    {
        chat.setEpochClock([this] { return clock; });
        chat.setChatEnabled(true);
    }

    // The callbacks capture the fixture, so a panel must not outlive it; the tests keep theirs in
    // a local unique_ptr. Calling this twice gives two panels over the same chat and defaults, as
    // after closing and reopening the panel.
    std::unique_ptr<ChatPanelView> makePanel()
    {
        ChatPanelView::Sources sources;
        sources.chat = &chat;
        sources.defaults = &defaults;
        sources.chatEnabled = [this] { return chatOn; };
        sources.chatStoreEnabled = [this] { return storeOn; };
        sources.isPlayback = [this] { return playback; };
        sources.recordingStart = [this] { return start; };
        sources.currentTime = [this] { return position; };
        // Gives no answer here. Until the test calls pendingFetch, the panel has just the local
        // chat to show.
        sources.fetchReplay = [this](const QString& id, std::function<void(QList<Message>)> done) {
            fetched << id;
            pendingFetch = std::move(done);
        };
        return std::make_unique<ChatPanelView>(sources);
    }

    // Posts a message that asks for no acknowledgement, then moves the clock on one second, so
    // that messages posted in a row get rising, distinct times: the first at clock, the second at
    // clock + 1.
    void crew(const QString& id, const QString& role, const QString& body, const QString& author = QStringLiteral("Lu"))
    {
        chat.postCrewMessage(id, author, role, QString(), body, false);
        clock += 1;
    }

    static QStringList bodies(const QList<Message>& messages)
    {
        QStringList out;
        for (const Message& m : messages)
            out << m.body;
        return out;
    }

    // Reads the ids from the row widgets, not from the message list, so a test sees what is really
    // laid out and in which order.
    static QStringList rowIds(const ChatPanelView& panel)
    {
        QStringList out;
        for (QWidget* row : panel.rows())
            out << row->property("messageId").toString();
        return out;
    }
};

// Chat being off outranks playback: both modes must give the notice. Once chat is on, the same
// playback flag chooses between live and review.
TEST_F(ChatPanelRig, WithTheShowsChatOffOnlyTheNoticeShowsInEveryMode)
{
    chatOn = false;
    for (bool inPlayback : {false, true}) {
        playback = inPlayback;
        auto panel = makePanel();
        EXPECT_EQ(panel->content(), ChatPanelView::Content::chatOff);
        // The panel is never shown here, so isVisible would be false for everything; isVisibleTo
        // asks whether the notice would appear if the panel did.
        EXPECT_TRUE(panel->findChild<QWidget*>(QStringLiteral("chatOffNotice"))->isVisibleTo(panel.get()));
    }
    chatOn = true;
    playback = false;
    auto panel = makePanel();
    EXPECT_EQ(panel->content(), ChatPanelView::Content::live);
    // The panel can't notice the field changing, hence the refresh.
    playback = true;
    panel->refresh();
    EXPECT_EQ(panel->content(), ChatPanelView::Content::review);
}

// Where no emoji font is installed an emoji shows as a box: the panel's own
// symbols (the chat-off notice's, the pin's, the alert switch's) are icons.
TEST_F(ChatPanelRig, ThePanelsSymbolsAreIconsNotEmoji)
{
    auto panel = makePanel();
    crew(QStringLiteral("a"), QStringLiteral("Lighting"), QStringLiteral("LX ready"));
    chat.setPinned(QStringLiteral("a"), true);
    test::processEvents();
    // Without this the emoji scan could pass just because the pinned bar, one of the places with a
    // symbol, was not up.
    ASSERT_TRUE(panel->findChild<QWidget*>(QStringLiteral("chatPinnedBar"))->isVisibleTo(panel.get()));
    EXPECT_EQ(test::emojiTexts(*panel), QStringList());
    auto* alert = panel->findChild<QToolButton*>(QStringLiteral("chatSendAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(alert->icon().isNull());
    auto* offSymbol = panel->findChild<QLabel*>(QStringLiteral("chatOffSymbol"));
    ASSERT_NE(offSymbol, nullptr);
    EXPECT_FALSE(offSymbol->pixmap().isNull());
}

TEST_F(ChatPanelRig, TheFilterStripListsDepartmentsInOrderAndFiltersTheListButNotThePin)
{
    auto panel = makePanel();
    crew(QStringLiteral("a"), QStringLiteral("Lighting"), QStringLiteral("LX ready"));
    test::processEvents();
    // One department gives nothing to choose between, so there are no chips, not even "All".
    EXPECT_TRUE(panel->filterChipLabels().isEmpty());
    crew(QStringLiteral("b"), QStringLiteral("Sound"), QStringLiteral("Sound ready"));
    // A department the label table lacks (a peer may send any key).
    Message pyro;
    pyro.id = QStringLiteral("c");
    pyro.authorName = QStringLiteral("Jo");
    pyro.department = QStringLiteral("pyro");
    pyro.body = QStringLiteral("Pyro armed");
    // Uses the present time and then moves the clock, as crew() does. Counted from the first
    // message, a is at 0, b at 1, this one at 2 and d at 3, leaving the clock at 4.
    pyro.createdAtEpoch = clock++;
    chat.appendMessage(pyro, false);
    crew(QStringLiteral("d"), QStringLiteral("Sound"), QStringLiteral("Mics live"), QStringLiteral("Kim"));
    test::processEvents();
    // Sound has two messages but is listed once. The chip row adds "All" in front, and the
    // unlisted key still gets a readable label, "Pyro".
    EXPECT_EQ(panel->departmentsPresent(), (QStringList{"lighting", "sound", "pyro"}));
    EXPECT_EQ(panel->filterChipLabels(), (QStringList{"All", "Lighting", "Sound", "Pyro"}));

    chat.setPinned(QStringLiteral("a"), true);
    // Ana's read time is 4 - 1 - 0.4 = 2.6, a little before message d at 3, and she must still
    // count as having seen it. The comparison therefore has to tolerate small clock differences.
    chat.markRead(QStringLiteral("Ana"), clock - 1 - 0.4);  // 0.4 s before the last sound message
    chat.markRead(QStringLiteral("Kim"), clock + 100);      // its author
    panel->setDeptFilter(QStringLiteral("sound"));
    test::processEvents();
    EXPECT_EQ(bodies(panel->visibleMessages()), (QStringList{"Sound ready", "Mics live"}));
    EXPECT_EQ(rowIds(*panel), (QStringList{"b", "d"}));
    // The pinned message is from lighting, which the sound filter hides from the list; the bar
    // must keep showing it.
    EXPECT_TRUE(panel->findChild<QWidget*>(QStringLiteral("chatPinnedBar"))->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("chatPinnedText"))->text(), QStringLiteral("LX ready"));
    // Only the last visible row says who saw it: Ana counts, the author not.
    QStringList seen;
    for (QLabel* label : panel->findChildren<QLabel*>(QStringLiteral("chatRowSeenBy")))
        seen << label->text();
    EXPECT_EQ(seen, QStringList{QStringLiteral("Seen by 1")});

    // The click has to reach the ChatManager, which drops the pinned id, and come back to the
    // panel, which hides the bar.
    panel->findChild<QPushButton*>(QStringLiteral("chatUnpin"))->click();
    test::processEvents();
    EXPECT_FALSE(chat.pinnedId());
    EXPECT_FALSE(panel->findChild<QWidget*>(QStringLiteral("chatPinnedBar"))->isVisibleTo(panel.get()));
}

TEST_F(ChatPanelRig, SendingTakesTheDraftAndBothSwitchesForOneMessage)
{
    // The name is given twice because there are two readers: the ChatManager asks its callback for
    // the author of sent messages, while the panel takes the setting for acknowledging.
    defaults.set(QStringLiteral("author.name"), QStringLiteral("Sam SM"));
    chat.setLocalAuthorName([] { return QStringLiteral("Sam SM"); });
    auto panel = makePanel();
    EXPECT_FALSE(panel->sendEnabled());
    panel->setDraft(QStringLiteral("  Hold for house  "));
    panel->setRequireAck(true);
    panel->setSendAlert(true);
    EXPECT_TRUE(panel->sendEnabled());
    panel->findChild<QPushButton*>(QStringLiteral("chatSend"))->click();
    ASSERT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(chat.messages().first().body, QStringLiteral("Hold for house"));
    EXPECT_TRUE(chat.messages().first().needsAck);
    EXPECT_TRUE(chat.messages().first().isAlert);
    // The draft and both switches fall back after a send, so the next message doesn't inherit the
    // alert or the acknowledgement request.
    EXPECT_TRUE(panel->draft().isEmpty());
    EXPECT_FALSE(panel->requireAck());
    EXPECT_FALSE(panel->sendAlert());

    // A line break alone enables sending, which sends nothing and empties the draft.
    panel->setDraft(QStringLiteral("\n"));
    EXPECT_TRUE(panel->sendEnabled());
    panel->sendDraft();
    EXPECT_EQ(chat.messages().size(), 1);
    EXPECT_TRUE(panel->draft().isEmpty());
    // Spaces and tabs alone don't enable sending, unlike the line break above: the enabling check
    // ignores less than the trimming done on sending.
    panel->setDraft(QStringLiteral(" \t "));
    EXPECT_FALSE(panel->sendEnabled());

    // The operator's name comes from the setting: acknowledging uses it.
    crew(QStringLiteral("x"), QStringLiteral("Sound"), QStringLiteral("Please confirm"));
    chat.postCrewMessage(QStringLiteral("y"), QStringLiteral("Lu"), QStringLiteral("Sound"), QString(),
                         QStringLiteral("Ack me"), true);
    test::processEvents();
    // Three messages are listed but one button is expected. The first asks for acknowledgement but
    // is Sam's own, x asks for none, and y asks and is from Lu. So the button found is that of y,
    // the last message.
    auto* ack = panel->findChild<QPushButton*>(QStringLiteral("chatRowAcknowledge"));
    ASSERT_NE(ack, nullptr);
    ack->click();
    EXPECT_EQ(chat.messages().last().acks, QStringList{QStringLiteral("Sam SM")});
}

// The empty draft's placeholder shows whole at the Show Chat window's width
// and narrower, wrapped as the field draws it; typed text shrinks it back.
TEST_F(ChatPanelRig, TheDraftsPlaceholderShowsWhole)
{
    auto panel = makePanel();
    // The same panel is narrowed and then widened, so the field's height has to follow the
    // wrapping in both directions.
    for (const int width : {340, 280, 520}) {
        SCOPED_TRACE(width);
        // Showing the panel and running the events gives the layout its real sizes; measured
        // earlier, the heights would mean nothing.
        panel->resize(width, 560);
        panel->show();
        test::processEvents();
        auto* draft = panel->findChild<QPlainTextEdit*>(QStringLiteral("chatDraft"));
        ASSERT_NE(draft, nullptr);
        ASSERT_FALSE(draft->placeholderText().isEmpty());
        // The text starts one document margin in from the left and top, so that strip is taken off
        // the room before the comparison.
        const int margin = int(draft->document()->documentMargin());
        const QRect room = draft->viewport()->rect().adjusted(margin, margin, 0, 0);
        // The height of 100000 is merely a bound too large to matter; the width decides the
        // wrapping, and the result is the height the wrapped text takes.
        const QRect needs = draft->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap,
                                                             draft->placeholderText());
        EXPECT_LE(needs.height(), room.height()) << "the placeholder needs " << needs.height() << " of " << room.height();
        panel->setDraft(QStringLiteral("Go"));
        test::processEvents();
        // One short line must bring the field down to a line's height plus at most 12 pixels; with
        // a line spacing of 16 that is 28.
        EXPECT_LE(draft->height(), draft->fontMetrics().lineSpacing() + 12);
        panel->setDraft(QString());
        test::processEvents();
    }
}

TEST_F(ChatPanelRig, TheTextSizeStepsAndIsKept)
{
    struct Case {
        double from, larger, smaller;
    };
    // Steps are 1 below 20 and 2 above: 20 goes up to 22 but down to 19. The ends 11 and 48 hold.
    // From 47 a step up would be 49 and is cut to 48, while a step down gives 45.
    const Case cases[] = {{13, 14, 12}, {20, 22, 19}, {22, 24, 20}, {11, 12, 11}, {48, 48, 46}, {47, 48, 45}};
    for (const Case& c : cases) {
        EXPECT_EQ(ChatFontSizeControl::larger(c.from), c.larger) << c.from;
        EXPECT_EQ(ChatFontSizeControl::smaller(c.from), c.smaller) << c.from;
    }
    auto panel = makePanel();
    EXPECT_EQ(panel->chatFontSize(), 13);
    ChatFontSizeControl* control = panel->fontSizeControl();
    // Starts from 13, the size used when nothing is stored, and must both change the panel and
    // write the setting.
    control->largerButton()->click();
    EXPECT_EQ(panel->chatFontSize(), 14);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("corvallet.chat.fontSize")), 14);
    control->setSize(11);
    EXPECT_FALSE(control->smallerButton()->isEnabled());
    control->setSize(48);
    EXPECT_FALSE(control->largerButton()->isEnabled());
    EXPECT_TRUE(control->smallerButton()->isEnabled());
    // A second panel over the same defaults finds the size the first one stored.
    EXPECT_EQ(makePanel()->chatFontSize(), 48);
}

TEST_F(ChatPanelRig, TheReviewLoadsTheTakesStoredChatAndRevealsItWithThePosition)
{
    // Two messages stamped with a take started 1000.25 s after 1970, one
    // without a position, and one of another take.
    chat.setStoreEnabled(true);
    std::optional<ChatManager::RecordingStamp> stamp;
    chat.setRecordingStamp([&] { return stamp; });
    // The manager's callback reads this variable by reference, so each assignment decides the
    // stamp of the messages posted after it.
    stamp = ChatManager::RecordingStamp{QStringLiteral("1000.25"), 12.0};
    crew(QStringLiteral("late"), QStringLiteral("Sound"), QStringLiteral("At twelve"));
    stamp->videoT = std::numeric_limits<double>::quiet_NaN();  // refused: stored unstamped
    crew(QStringLiteral("none"), QStringLiteral("Sound"), QStringLiteral("Unstamped"));
    chat.appendMessage([] {
        Message m;
        m.id = QStringLiteral("early");
        m.body = QStringLiteral("From the start");
        m.authorName = QStringLiteral("Lu");
        m.recordingId = QStringLiteral("1000.25");
        m.createdAtEpoch = 1'700'000'010.0;
        return m;
    }(), false);
    stamp = ChatManager::RecordingStamp{QStringLiteral("2000.0"), 1.0};
    crew(QStringLiteral("other"), QStringLiteral("Sound"), QStringLiteral("Other take"));

    playback = true;
    // The number is turned into the recording id used for stamps and fetches: 1000.25 becomes
    // "1000.25", and the whole number 2000 below becomes "2000.0".
    start = 1000.25;
    position = 11;
    auto panel = makePanel();
    ASSERT_EQ(fetched, QStringList{QStringLiteral("1000.25")});
    // The local messages are there before the fetch is answered. "early" has the later creation
    // time but no position, and comes before "late" at 12: the review sorts by position, and a
    // message without one belongs to the start.
    EXPECT_EQ(bodies(panel->replayMessages()), (QStringList{"From the start", "At twelve"}));
    EXPECT_EQ(rowIds(*panel), QStringList{QStringLiteral("early")});
    // A message appears when the position reaches it, 12 included, and disappears again when the
    // position goes back.
    position = 12;
    panel->positionChanged();
    EXPECT_EQ(rowIds(*panel), (QStringList{"early", "late"}));
    position = 11;
    panel->positionChanged();
    EXPECT_EQ(rowIds(*panel), QStringList{QStringLiteral("early")});
    // Review rows offer nothing.
    EXPECT_EQ(panel->findChild<QPushButton*>(QStringLiteral("chatRowAcknowledge")), nullptr);

    // An empty cloud answer keeps the local chat; a non-empty one replaces it.
    pendingFetch({});
    // Calling pendingFetch doesn't use it up, so the same fetch can be answered again below.
    EXPECT_EQ(panel->replayMessages().size(), 2);
    Message cloud;
    cloud.id = QStringLiteral("c");
    cloud.body = QStringLiteral("From the cloud");
    pendingFetch({cloud});
    // The cloud message has no position either, so it shows at once at position 11.
    EXPECT_EQ(rowIds(*panel), QStringList{QStringLiteral("c")});

    // The same recording does not reload; another one does, and back again.
    panel->recordingChanged();
    EXPECT_EQ(fetched.size(), 1);
    start = 2000;
    panel->recordingChanged();
    start = 1000.25;
    panel->recordingChanged();
    EXPECT_EQ(fetched, (QStringList{"1000.25", "2000.0", "1000.25"}));

    // An answer that comes after another recording took its place is dropped.
    auto staleAnswer = pendingFetch;
    // staleAnswer is a copy of the callback for 1000.25, since the change of recording replaces
    // pendingFetch with the one for 2000.0.
    start = 2000;
    panel->recordingChanged();
    staleAnswer({cloud});
    EXPECT_FALSE(rowIds(*panel).contains(QStringLiteral("c")));
    // Brings back a take that has local messages, so the empty list below must come from losing
    // the start date.
    start = 1000.25;
    panel->recordingChanged();

    // No start date: an empty review with its notice.
    start.reset();
    panel->recordingChanged();
    EXPECT_TRUE(panel->replayMessages().isEmpty());
    EXPECT_NE(panel->findChild<QLabel*>(QStringLiteral("chatNoStoredChat")), nullptr);
}

}  // namespace

}  // namespace ChatPanelViewTest_cpp
