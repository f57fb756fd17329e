/*
 * Covers the life of a notice in AlertCenter: posting, suppressed duplicates, queued cards,
 * closing by hand or by time, and the record left in the history. The fixture ties one center to
 * one log in a temporary folder. Tests check the center's lists directly and read its log lines
 * back through noticeLines.
 */
#include "log/AlertCenter.h"
#include "log/AppLogManager.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace AlertCenterTest_cpp {

using namespace corvallet;

namespace {

// Without a key the result is outside the duplicate rule, so tests may post equal texts freely.
// Dismissal goes by id, so a test that closes a notice has to keep the object it posted.
AppNotice notice(const QString& title, AppNotice::Style style = AppNotice::Style::banner,
                 std::optional<QString> key = std::nullopt, const QString& message = QStringLiteral("body"))
{
    AppNotice n;
    n.title = title;
    n.message = message;
    n.style = style;
    n.key = std::move(key);
    return n;
}

class AlertCenterTest : public ::testing::Test {
protected:
    // Declared before the center, which holds a pointer to it and so has to be destroyed first.
    AppLogManager log{test::makeTempDir(QStringLiteral("alerts"))};
    AlertCenter center{&log};

    QStringList noticeLines()
    {
        // Entries arrive late: the flush finishes the queued lines and the event loop delivers
        // them, so both come before the entries are read.
        log.flush();
        test::processEvents();
        QStringList lines;
        for (const AppLogEntry& e : log.entries()) {
            if (e.category == QStringLiteral("notice"))
                lines.append(e.message);
        }
        return lines;
    }

    QStringList titles(const QList<AppNotice>& list)
    {
        QStringList result;
        for (const AppNotice& n : list)
            result.append(n.title);
        return result;
    }
};

}  // namespace

TEST_F(AlertCenterTest, KeepsNewestThreeBannersAndNewestFirstHistory)
{
    for (const char* t : {"a", "b", "c", "d"})
        center.post(notice(QString::fromLatin1(t)));
    EXPECT_EQ(titles(center.banners()), (QStringList{"b", "c", "d"}));
    ASSERT_EQ(center.history().size(), 4);
    EXPECT_EQ(center.history().first().title, QStringLiteral("d"));
    EXPECT_EQ(center.history().last().title, QStringLiteral("a"));
    // Banner a has been pushed out by the fourth post, yet no closed line is written for it.
    EXPECT_EQ(noticeLines(), (QStringList{"banner: a", "banner: b", "banner: c", "banner: d"}));

    // With the four above this makes 51 posts against a history of 50, so only a falls out and b
    // is the oldest.
    for (int i = 0; i < 47; ++i)
        center.post(notice(QStringLiteral("n%1").arg(i)));
    ASSERT_EQ(center.history().size(), 50);
    EXPECT_EQ(center.history().last().title, QStringLiteral("b"));  // the first post's record is gone
}

TEST_F(AlertCenterTest, DuplicateRuleNeedsKeyTitleAndMessage)
{
    const AppNotice first = notice(QStringLiteral("Storage low"), AppNotice::Style::banner, QStringLiteral("low-recording-storage"));
    center.post(first);
    // A separate object equal in key, title and message: the rule compares these, not the identity
    // of the notice.
    center.post(notice(QStringLiteral("Storage low"), AppNotice::Style::banner, QStringLiteral("low-recording-storage")));
    EXPECT_EQ(center.banners().size(), 1);
    EXPECT_EQ(center.history().size(), 1);

    // Same key, other message: shown. No key, equal texts: shown.
    center.post(notice(QStringLiteral("Storage low"), AppNotice::Style::banner, QStringLiteral("low-recording-storage"),
                       QStringLiteral("other")));
    center.post(notice(QStringLiteral("Plain")));
    center.post(notice(QStringLiteral("Plain")));
    EXPECT_EQ(center.banners().size(), 3);  // four shown, the newest three kept
    EXPECT_EQ(center.history().size(), 4);

    // After the first is closed, the same notice shows again.
    AlertCenter fresh(&log);
    // A second center has its own banners and history, so the counts start from zero though the
    // log is shared.
    fresh.post(first);
    fresh.dismiss(first.id);
    fresh.post(notice(QStringLiteral("Storage low"), AppNotice::Style::banner, QStringLiteral("low-recording-storage")));
    EXPECT_EQ(fresh.banners().size(), 1);

    // A queued card blocks its duplicate too.
    fresh.post(notice(QStringLiteral("Card 1"), AppNotice::Style::card));
    // Card 1 is on show, so this one has to wait in the queue. The repeat after it is dropped,
    // which leaves the queue at 1.
    fresh.post(notice(QStringLiteral("Due"), AppNotice::Style::card, QStringLiteral("scheduled-recording-due")));
    fresh.post(notice(QStringLiteral("Due"), AppNotice::Style::card, QStringLiteral("scheduled-recording-due")));
    EXPECT_EQ(fresh.cardQueue().size(), 1);
}

TEST_F(AlertCenterTest, CardsQueueAndDismissShowsTheNext)
{
    const AppNotice one = notice(QStringLiteral("One"), AppNotice::Style::card);
    const AppNotice two = notice(QStringLiteral("Two"), AppNotice::Style::card);
    const AppNotice three = notice(QStringLiteral("Three"), AppNotice::Style::card);
    const AppNotice banner = notice(QStringLiteral("Banner"));
    center.post(one);
    center.post(two);
    center.post(three);
    center.post(banner);
    ASSERT_TRUE(center.card());
    EXPECT_EQ(center.card()->title, QStringLiteral("One"));
    // The order is banners, then the card on show, then the waiting cards.
    EXPECT_EQ(titles(center.openNotices()), (QStringList{"Banner", "One", "Two", "Three"}));

    center.dismiss(three.id);          // queued: removed silently
    center.dismiss(QUuid::createUuid());  // matches nothing
    // Closing the card on show moves Two up from the queue, which is then empty because Three was
    // already removed.
    center.dismiss(one.id);
    ASSERT_TRUE(center.card());
    EXPECT_EQ(center.card()->title, QStringLiteral("Two"));
    EXPECT_TRUE(center.cardQueue().isEmpty());
    center.dismiss(two.id);
    EXPECT_FALSE(center.card());
    center.dismiss(banner.id);
    EXPECT_TRUE(center.openNotices().isEmpty());
    EXPECT_EQ(center.history().size(), 4);  // dismissals never touch the history

    // Three has a line for its post but none for closing, since it was removed before it was ever
    // shown.
    EXPECT_EQ(noticeLines(), (QStringList{"card: One", "card: Two", "card: Three", "banner: Banner", "closed: One",
                                          "closed: Two", "closed: Banner"}));
}

TEST_F(AlertCenterTest, AutoDismissClosesBannerOnALaterTurn)
{
    AppNotice n = notice(QStringLiteral("Saved"));
    // Even a time of 0 goes through the event loop, so the caller of post still finds the banner
    // there on return.
    n.autoDismiss = 0;
    center.post(n);
    EXPECT_EQ(center.banners().size(), 1);  // not inside post
    ASSERT_TRUE(test::waitUntil([&] { return center.banners().isEmpty(); }));
    EXPECT_EQ(noticeLines().last(), QStringLiteral("closed: Saved"));

    // A card ignores its auto-dismiss time.
    AppNotice card = notice(QStringLiteral("Card"), AppNotice::Style::card);
    card.autoDismiss = 0;
    center.post(card);
    // Gives a pending close the chance to run, so the check after it means more than that post
    // left the card in place.
    test::processEvents(5);
    EXPECT_TRUE(center.card());
}

TEST_F(AlertCenterTest, NoticeFromMessagePostsNonEmptyTextAndClearsIt)
{
    NoticeFromMessage modifier{QStringLiteral("Clip Export Failed"), AppNotice::Style::banner, true, std::nullopt,
                               std::nullopt};
    // The optional holds a value here, an empty text. That differs from nullopt, and trigger
    // leaves it as it is and posts nothing.
    std::optional<QString> message = QString();
    EXPECT_FALSE(modifier.trigger(message, center));
    EXPECT_EQ(message, QString());  // the empty text stays
    EXPECT_TRUE(center.history().isEmpty());

    message = QStringLiteral("Disk full");
    EXPECT_TRUE(modifier.trigger(message, center));
    EXPECT_FALSE(message.has_value());
    // Posting cleared the optional, so it is filled again. The same text gives a second banner:
    // the duplicate rule does not hold it back.
    message = QStringLiteral("Disk full");
    EXPECT_TRUE(modifier.trigger(message, center));
    ASSERT_EQ(center.banners().size(), 2);
    EXPECT_TRUE(center.banners().first().isWarning);
    EXPECT_EQ(center.banners().first().message, QStringLiteral("Disk full"));
    EXPECT_EQ(center.banners().first().title, QStringLiteral("Clip Export Failed"));
}

}  // namespace AlertCenterTest_cpp
