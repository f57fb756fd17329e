// Show members, join requests, access requests and the account's shows
// against the fake cloud.
#include "NotesCloudTestRig.h"

#include "foundation/DateByteText.h"

#include <QJsonArray>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace corvallet {
namespace NotesCloudMembersTest_cpp {

namespace {

// Signs one account in and stores a push token for the show CREW. The names callback reads name
// and email on each call, so a test can change them after construction, as the access test does to
// sign out. The blanks around Robin matter: the member list is expected to trim them, the access
// request to send them as they are.
struct MemberRig : CloudRig {
    QString code = QStringLiteral("CREW");
    std::optional<QString> email = QStringLiteral("owner@example.org");
    std::optional<QString> name = QStringLiteral(" Robin ");

    MemberRig()
    {
        cloud.issueToken(code);
        // The token has to be stored before the code is activated: with one at hand the client
        // goes on with it instead of registering the show again.
        secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, cloud.show(code).token);
        // Name comes first, then email. Both have the same type, so swapping them would still
        // compile.
        client->setAccountNames([this] { return std::pair<std::optional<QString>, std::optional<QString>>{name, email}; });
        client->setAccountToken([this] { return std::optional<QString>(cloud.accountToken); });
        client->setEnabled(true);
        client->activateSessionCode(code);
    }
};

TEST(NotesCloudMembers, MemberListNamesAndRights)
{
    MemberRig rig;
    auto& show = rig.cloud.show(rig.code);
    // Four rows go in and three come out: the one without an email is dropped. The first has no
    // display name, but its address equals the account's email apart from upper and lower case, so
    // it gets the account's name, trimmed.
    show.members = QJsonArray{
        QJsonObject{{"email", "OWNER@example.org"}, {"role", "owner"}, {"rights", QJsonObject{{"approve", true}, {"record", "yes"}}}},
        QJsonObject{{"email", "ana@example.org"}, {"display_name", "  Ana\t"}, {"status", "invited"}},
        QJsonObject{{"email", "blank@example.org"}, {"display_name", "  "}},
        QJsonObject{{"display_name", "No mail"}},
    };
    QCoro::waitFor(rig.client->fetchTeamMembers());
    const auto& members = rig.client->teamMembers();
    ASSERT_EQ(members.size(), 3);
    EXPECT_EQ(members[0].name, QStringLiteral("Robin"));
    EXPECT_EQ(members[0].role, "owner");
    // A row without a status counts as active; further down, one without a role counts as member.
    EXPECT_EQ(members[0].status, "active");
    // A right has to be a JSON boolean: the text "yes" for record is left out, not read as true.
    EXPECT_EQ(members[0].rights, (QMap<QString, bool>{{"approve", true}}));
    EXPECT_EQ(members[1].name, QStringLiteral("Ana"));
    EXPECT_EQ(members[1].status, "invited");
    EXPECT_EQ(members[1].role, "member");
    // A display name of nothing but blanks stays untrimmed, unlike Ana's, and the email does not
    // stand in for it.
    EXPECT_EQ(members[2].name, QStringLiteral("  "));

    // A refused rights change still reloads the list.
    rig.cloud.fail("POST", "/api/account/shows/" + rig.code + "/members", TestHttpServer::Reply{403, {}, "{}"});
    // The list held three members until now, so a size of one after the refused call shows a fresh
    // load.
    show.members = QJsonArray{QJsonObject{{"email", "ana@example.org"}}};
    QCoro::waitFor(rig.client->setMemberRight("ana@example.org", "record", true));
    EXPECT_EQ(rig.client->teamMembers().size(), 1);

    QCoro::waitFor(rig.client->setMemberRight("ana@example.org", "notesDelete", false));
    // Just the changed right goes out, not the member's whole set.
    EXPECT_EQ(show.memberActions.last(), (QJsonObject{{"action", "setRights"}, {"email", "ana@example.org"},
                                                      {"rights", QJsonObject{{"notesDelete", false}}}}));
    EXPECT_EQ(QCoro::waitFor(rig.client->copyRights("OTHER")), 3);
    // Success without a count gives no number. A refusal gives none either, even when it names 2
    // copied, as below.
    show.copyRightsAnswer = QJsonObject{{"ok", true}};
    EXPECT_EQ(QCoro::waitFor(rig.client->copyRights("OTHER")), std::nullopt);
    show.copyRightsAnswer = QJsonObject{{"ok", false}, {"copied", 2}};
    // Counted right before the refused copy, which must not load the member list again.
    const int loads = rig.cloud.count("GET", "/api/account/shows/" + rig.code + "/members");
    EXPECT_EQ(QCoro::waitFor(rig.client->copyRights("OTHER")), std::nullopt);
    EXPECT_EQ(rig.cloud.count("GET", "/api/account/shows/" + rig.code + "/members"), loads);
}

// A newcomer is a pending member whose id, the email, is not yet in the state. The times add up
// like this: b's toast starts at 0 s, d's replaces it at 4 s, b's time ends at 8 s with d still
// showing, and d's ends at 12 s.
TEST(NotesCloudMembers, ANewcomerIsToastedOnceAndTheToastClearsAfterEightSeconds)
{
    MemberRig rig;
    auto& show = rig.cloud.show(rig.code);
    JoinRequest a;
    a.id = a.email = QStringLiteral("a@example.org");
    // With a known beforehand, b and c are both new, and the first of them in list order gets the
    // toast.
    rig.state.setPendingJoinRequests({a});
    show.pendingMembers = QJsonArray{QJsonObject{{"email", "a@example.org"}},
                                     QJsonObject{{"email", "b@example.org"}, {"joined_at", "2026-12-17T19:00:00Z"}},
                                     QJsonObject{{"email", "c@example.org"}, {"joined_at", "yesterday"}}};
    QCoro::waitFor(rig.client->fetchPendingMembers());
    ASSERT_EQ(rig.state.pendingJoinRequests().size(), 3);
    EXPECT_EQ(rig.state.pendingJoinRequests()[1].requestedAt, QDateTime(QDate(2026, 12, 17), QTime(19, 0), Qt::UTC));
    // A time that does not parse costs the request its time, not its place in the list.
    EXPECT_EQ(rig.state.pendingJoinRequests()[2].requestedAt, std::nullopt);
    ASSERT_TRUE(rig.state.joinRequestToast().has_value());
    EXPECT_EQ(rig.state.joinRequestToast()->id, "b@example.org");

    // The same list again: no newcomer, the toast stays until its 8 s pass.
    QCoro::waitFor(rig.client->fetchPendingMembers());
    EXPECT_EQ(rig.state.joinRequestToast()->id, "b@example.org");
    rig.scheduler.advance(std::chrono::seconds(4));
    show.pendingMembers.append(QJsonObject{{"email", "d@example.org"}});
    // Approving b loads the pending list by itself: d, added just before, gets its toast without a
    // separate fetch.
    QCoro::waitFor(rig.client->updateShowMember("approve", "b@example.org"));
    EXPECT_EQ(show.memberActions.last(), (QJsonObject{{"action", "approve"}, {"email", "b@example.org"}}));
    EXPECT_EQ(rig.state.joinRequestToast()->id, "d@example.org");
    // The older toast's time passes: the newer toast stays.
    rig.scheduler.advance(std::chrono::seconds(4));
    // Lets work set off by the clock run before the check; otherwise a wrong clearing by the older
    // toast could go unseen.
    test::processEvents();
    ASSERT_TRUE(rig.state.joinRequestToast().has_value());
    rig.scheduler.advance(std::chrono::seconds(4));
    test::processEvents();
    EXPECT_FALSE(rig.state.joinRequestToast().has_value());
}

TEST(NotesCloudMembers, AccessRequestsAnswerWithTheirTexts)
{
    MemberRig rig;
    auto& show = rig.cloud.show(rig.code);
    // The role is read from this setting and goes out as authorRole in the request body.
    rig.defaults.set(QStringLiteral("notes.authorRole"), QStringLiteral("LX"));
    auto [sent, text] = QCoro::waitFor(rig.client->requestAccess(rig.code));
    EXPECT_TRUE(sent);
    EXPECT_EQ(text, "Request sent. The show owner will get an email to approve you.");
    ASSERT_EQ(show.joins.size(), 1);
    EXPECT_EQ(show.joins[0].first, rig.cloud.accountToken);
    EXPECT_EQ(show.joins[0].second, (QJsonObject{{"email", "owner@example.org"}, {"request", true}, {"name", " Robin "},
                                                 {"authorRole", "LX"}}));

    show.joinAnswer = QJsonObject{{"ok", false}, {"reason", "Requests are closed"}};
    EXPECT_EQ(QCoro::waitFor(rig.client->requestAccess(rig.code)).second, "Requests are closed");
    // Already a member: the access banner for this show goes.
    show.refuseNotesStatus = 403;
    // The refused notes fetch is what sets the denial, so that the join answers below have
    // something to clear.
    QCoro::waitFor(rig.client->fetchRecordingNotes(rig.code, QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(rig.client->cloudAccessDenial().has_value());
    show.joinAnswer = QJsonObject{{"ok", true}, {"status", "active"}};
    // The reference show is used again further down, so the fake must keep it valid while another
    // show is added.
    rig.cloud.issueToken("OTHER1");
    rig.cloud.show("OTHER1").joinAnswer = show.joinAnswer;
    EXPECT_EQ(QCoro::waitFor(rig.client->requestAccess("OTHER1")).second,
              "You already have access, reopen the recording to load its live notes.");
    // Being a member of OTHER1 says nothing about CREW: the denial stays until CREW itself answers
    // active.
    EXPECT_TRUE(rig.client->cloudAccessDenial().has_value());
    QCoro::waitFor(rig.client->requestAccess(rig.code));
    EXPECT_FALSE(rig.client->cloudAccessDenial().has_value());
    // A refusal names when to ask again, as an abbreviated date with a short
    // time, whether the moment carries fractional seconds or not; a moment
    // that does not read leaves the reason.
    const QLocale savedLocale;
    // The default locale holds for the whole process and shapes the date text, so it is fixed here
    // and put back after the loop. Keep to EXPECT in between: a failed ASSERT would leave the test
    // before the locale is restored.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime noon(QDate(2026, 12, 18), QTime(12, 0), Qt::UTC);
    // All three name one moment, 13:00 at an offset of +01:00 being 12:00 UTC, so the same text is
    // expected for each.
    for (const char* retryAt : {"2026-12-18T12:00:00.000Z", "2026-12-18T12:00:00Z", "2026-12-18T13:00:00+01:00"}) {
        // With both a time and a reason in the answer, the time wins.
        show.joinAnswer = QJsonObject{{"ok", false}, {"retryAt", retryAt}, {"reason", "Too many requests"}};
        const QString answer = QCoro::waitFor(rig.client->requestAccess(rig.code)).second;
        EXPECT_EQ(answer, QStringLiteral("You can ask again after ") + sessionDateText(noon) + QLatin1Char('.')) << retryAt;
        EXPECT_TRUE(answer.contains(QStringLiteral("Dec 18, 2026"))) << answer.toStdString();
    }
    QLocale::setDefault(savedLocale);
    show.joinAnswer = QJsonObject{{"ok", false}, {"retryAt", "tomorrow"}, {"reason", "Too many requests"}};
    EXPECT_EQ(QCoro::waitFor(rig.client->requestAccess(rig.code)).second, "Too many requests");
    // A 429 (last: the gate then holds traffic back) names when to ask again.
    show.joinStatus = 429;
    show.joinAnswer = QJsonObject{{"ok", false}, {"retryAt", "2026-12-18T10:00:00.000Z"}};
    EXPECT_TRUE(QCoro::waitFor(rig.client->requestAccess(rig.code)).second.startsWith("You can ask again after "));

    rig.email = std::nullopt;
    const auto signedOut = QCoro::waitFor(rig.client->requestAccess(rig.code));
    EXPECT_FALSE(signedOut.first);
    EXPECT_EQ(signedOut.second, "Sign in first so the owner knows who's asking.");
    // Eight requests reached CREW: the first, the closed one, the active one, three from the loop,
    // the unreadable time and the 429. The one for OTHER1 is kept with that show, and the
    // signed-out call sent none.
    EXPECT_EQ(show.joins.size(), 8);
}

TEST(NotesCloudMembers, TheAccountsShowsByCodeAndName)
{
    MemberRig rig;
    // Codes keep their case, showName wins over show_name, a code that is not text drops its row,
    // and a show without a name goes by its code, as GHI does.
    rig.cloud.myShows = QJsonArray{QJsonObject{{"code", "abc"}, {"show_name", "Alpha"}},
                                   QJsonObject{{"code", "DEF"}, {"showName", "Delta"}, {"show_name", "x"}},
                                   QJsonObject{{"code", 5}}, QJsonObject{{"code", "GHI"}}};
    const auto shows = QCoro::waitFor(rig.client->fetchMyShowCodes());
    EXPECT_EQ(shows, (QList<std::pair<QString, QString>>{{"abc", "Alpha"}, {"DEF", "Delta"}, {"GHI", "GHI"}}));
    rig.client->setAccountToken([] { return std::optional<QString>(); });
    // Without an account token the list is empty and no request goes out, so this count must not
    // move.
    const int before = rig.cloud.count("GET", "/api/account/my-shows");
    EXPECT_TRUE(QCoro::waitFor(rig.client->fetchMyShowCodes()).isEmpty());
    EXPECT_EQ(rig.cloud.count("GET", "/api/account/my-shows"), before);
}

}  // namespace

}  // namespace NotesCloudMembersTest_cpp
}  // namespace corvallet
