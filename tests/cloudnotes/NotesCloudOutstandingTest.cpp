// Outstanding notes, done states and the show bible against the fake cloud.
#include "NotesCloudTestRig.h"

#include "project/ProjectManager.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace corvallet {
namespace NotesCloudOutstandingTest_cpp {

namespace {

// Loads a bible with one entry before the client is configured. Activation is left to the tests,
// because it sends the bible and each test needs to choose when that happens.
struct BibleRig : CloudRig {
    QString code = QStringLiteral("BIBLE");
    ProjectManager project{defaults, secrets};

    BibleRig()
    {
        cloud.issueToken(code);
        secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, cloud.show(code).token);
        ShowBibleEntry first;
        first.id = QUuid::createUuid();
        first.title = QStringLiteral("Loaded");
        first.updatedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        project.setShowBible({first});
        client->configure(&state, &cues, &project);
        client->setEnabled(true);
    }
};

TEST(NotesCloudOutstanding, FetchKeepsValidNotesAndSetsTheShowForLaterSends)
{
    BibleRig rig;
    rig.client->activateSessionCode(rig.code);
    const QUuid open = QUuid::createUuid();
    rig.cloud.issueToken(QStringLiteral("OTHER"));
    // The id goes in as upper-case text without braces and must read back as the same id. The row
    // without one is dropped.
    rig.cloud.show(QStringLiteral("OTHER")).outstanding =
        QJsonArray{QJsonObject{{"id", open.toString(QUuid::WithoutBraces).toUpper()}, {"text", "Fix the gobo"}},
                   QJsonObject{{"text", "no id"}}};
    // No push token was stored for OTHER, so the account's token is what serves that show here.
    rig.client->setAccountToken([&] { return std::optional<QString>(rig.cloud.accountToken); });
    const auto notes = QCoro::waitFor(rig.client->fetchOutstandingNotes(QStringLiteral("OTHER")));
    ASSERT_TRUE(notes.has_value());
    ASSERT_EQ(notes->size(), 1);
    EXPECT_EQ(notes->first().note.id, open);
    // Fetching is what sets this code. The sends below name no show and go to OTHER, although
    // BIBLE is the activated one.
    EXPECT_EQ(rig.client->activePlaybackCode(), QStringLiteral("OTHER"));

    // The done state goes to that show, with the account's token; by "" when nobody is named.
    rig.client->sendNoteCompletion(open, true, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return !rig.cloud.show(QStringLiteral("OTHER")).completions.isEmpty(); }));
    const auto sent = rig.cloud.show(QStringLiteral("OTHER")).completions.first();
    EXPECT_EQ(sent.first, open.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(sent.second, (QJsonObject{{"completed", true}, {"by", ""}}));
    // Sent after the first has arrived, so the order of the two completions is certain.
    rig.client->sendNoteCompletion(open, false, QStringLiteral("Sam"));
    ASSERT_TRUE(test::waitUntil([&] { return rig.cloud.show(QStringLiteral("OTHER")).completions.size() == 2; }));
    EXPECT_EQ(rig.cloud.show(QStringLiteral("OTHER")).completions[1].second,
              (QJsonObject{{"completed", false}, {"by", "Sam"}}));
}

// Each edit starts the two-second wait anew. Edits fall at 0, 1.5 and 3 s; at 4.5 s just 1.5 s
// have been quiet, so nothing goes out. Another 0.6 s makes 2.1 s, and one send carries all the
// edits.
TEST(NotesCloudOutstanding, TheBibleIsSentOnActivationAndOnceAfterTwoQuietSeconds)
{
    BibleRig rig;
    rig.client->activateSessionCode(rig.code);
    auto& show = rig.cloud.show(rig.code);
    // Waiting for the first send keeps it apart from the edits, so the count starts from exactly
    // one.
    ASSERT_TRUE(test::waitUntil([&] { return show.bibles.size() == 1; }));
    EXPECT_EQ(show.bibles[0].value("entries").toArray().first().toObject().value("title").toString(), "Loaded");

    for (int edit = 0; edit < 3; ++edit) {
        ShowBibleEntry entry;
        entry.id = QUuid::createUuid();
        entry.title = QStringLiteral("Edit %1").arg(edit);
        entry.updatedAt = QDateTime::fromSecsSinceEpoch(1'700'000'100 + edit, Qt::UTC);
        if (edit == 2)
            entry.cueNumber = 47.5;
        rig.project.addShowBibleEntry(entry);
        rig.scheduler.advance(std::chrono::milliseconds(1500));
    }
    test::processEvents();
    EXPECT_EQ(show.bibles.size(), 1);
    rig.scheduler.advance(std::chrono::milliseconds(600));
    ASSERT_TRUE(test::waitUntil([&] { return show.bibles.size() == 2; }));
    const QJsonArray entries = show.bibles[1].value("entries").toArray();
    // The whole bible goes out, not just the changes: the loaded entry and then the three edits in
    // order.
    ASSERT_EQ(entries.size(), 4);
    // An entry without a cue number leaves the key out.
    EXPECT_FALSE(entries[1].toObject().contains("cueNumber"));
    EXPECT_EQ(entries[3].toObject().value("cueNumber").toDouble(), 47.5);
    // The last edit's time is 1,700,000,102 s, 102 s after 22:13:20, written in UTC with whole
    // seconds.
    EXPECT_EQ(entries[3].toObject().value("updatedAt").toString(), "2023-11-14T22:15:02Z");
}

}  // namespace

}  // namespace NotesCloudOutstandingTest_cpp
}  // namespace corvallet
