/*
 * Runs the member rights panel against a real cloud client and a fake service whose show the tests
 * edit as JSON. The first test calls the panel's static rules on hand-made members, with no
 * service involved. The others set up the fake, connect, wait until the panel reports the new
 * state, and then read widgets by object name, such as "right.<email>.<key>", together with the
 * actions the fake recorded. Replies arrive through the event loop, so a signal or condition has
 * to be awaited before a result is read.
 */
#include "ui/director/MemberRightsPanel.h"

#include "cloudnotes/NotesCloudTestRig.h"
#include "foundation/DialogTracker.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvallet {
namespace MemberRightsPanelTest_cpp {


namespace {

using Member = MemberRightsPanel::Member;

// The email doubles as the id and the name stays unset, so displayName falls back to the email.
// With the default arguments this is an active ordinary member with no stored rights, which is
// what the default rights are checked on.
Member member(const QString& email, const QString& role = QStringLiteral("member"),
              const QString& status = QStringLiteral("active"), QMap<QString, bool> rights = {})
{
    Member m;
    m.id = email;
    m.email = email;
    m.role = role;
    m.status = status;
    m.rights = std::move(rights);
    return m;
}

// Keeps the input order, so comparing the result checks the sorting as well as the filtering.
QStringList emails(const QList<Member>& members)
{
    QStringList list;
    for (const Member& m : members)
        list.append(m.email);
    return list;
}

// The panel over the cloud client and the fake cloud, with a show whose
// members the test sets.
struct PanelRig : CloudRig {
    // One code keys the token in the secrets, the show in the fake and the session to activate;
    // the three have to agree for the client to connect.
    const QString code = QStringLiteral("TEAMS1");
    // Declared in the derived rig, so it is destroyed before the client it points to, which
    // belongs to the base.
    std::unique_ptr<MemberRightsPanel> panel;

    PanelRig()
    {
        // The token has to be issued before the next line copies it from the fake into the
        // secrets.
        cloud.issueToken(code);
        secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, cloud.show(code).token);
        // Reads the fake's token at each call instead of copying it now, so a later change of it
        // is seen. The lambda holds this, so the rig must stay where it was built.
        client->setAccountToken([this]() -> std::optional<QString> { return cloud.accountToken; });
        panel = std::make_unique<MemberRightsPanel>(client.get(), &state);
    }
    // A reference into the fake: changing it changes what the service will answer, but the panel
    // shows that only after its next read.
    FakeCloudNotesService::Show& show() { return cloud.show(code); }
    // Kept out of the constructor so that a test can fill the show first, or look at the panel
    // while it has no show.
    void connect()
    {
        client->setEnabled(true);
        client->activateSessionCode(code);
    }
    // Requests in the order the fake received them, so last() is the newest one.
    QList<QJsonObject>& actions() { return show().memberActions; }
    // Gives null when no child has both the name and the type. The type matters: under the same
    // naming scheme a privileged member has a QLabel where an ordinary one has a QCheckBox.
    template <typename T>
    T* find(const QString& name) const
    {
        return panel->findChild<T*>(name);
    }
};

// Answers every modal alert with one button and keeps the messages asked.
struct AlertAnswers {
    int response;
    QStringList asked;
    // Overwritten by each alert, unlike asked, which grows; it holds the dialogs that were open
    // during the latest one.
    QStringList openWhileAsked;
    // The runner is installed on the shared tracker and answers at once, so the click that raises
    // an alert returns with the answer already given. It holds this, so the object must live as
    // long as alerts can come.
    explicit AlertAnswers(int answer) : response(answer)
    {
        DialogTracker::shared().setAlertRunner([this](const DialogTracker::ModalAlert& alert) {
            asked.append(alert.messageText);
            openWhileAsked = DialogTracker::shared().openDialogs();
            return response;
        });
    }
    // Clears the runner instead of restoring an earlier one, so two of these must not overlap; the
    // tests give each its own block.
    ~AlertAnswers() { DialogTracker::shared().setAlertRunner({}); }
};

}  // namespace

// The rules the grid is drawn from: the seven rights with their labels, the
// defaults of an ordinary member, the order of the two lists and the copy texts.
TEST(MemberRightsRules, RightsDefaultsOrderAndCopyTexts)
{
    QStringList keys, labels;
    for (const auto& column : MemberRightsPanel::rightColumns()) {
        keys.append(column.key);
        labels.append(column.label);
    }
    EXPECT_EQ(keys, (QStringList{"notesCreate", "notesComment", "notesDelete", "record", "messages", "approve", "reports"}));
    EXPECT_EQ(labels, (QStringList{"Notes", "Comment", "Delete", "Record", "Messages", "Approve", "Reports"}));

    // Nothing is stored for this member, so each tick comes from the defaults: three of the seven
    // keys.
    const Member fresh = member(QStringLiteral("a@x.org"));
    QStringList ticked;
    for (const QString& key : keys)
        if (MemberRightsPanel::effectiveRight(fresh, key))
            ticked.append(key);
    EXPECT_EQ(ticked, (QStringList{"notesCreate", "notesComment", "reports"}));
    // A stored value wins in both directions: false beats the default true of reports, and true
    // beats the default false of record.
    const Member stored = member(QStringLiteral("a@x.org"), QStringLiteral("member"), QStringLiteral("active"),
                                 {{QStringLiteral("reports"), false}, {QStringLiteral("record"), true}});
    EXPECT_FALSE(MemberRightsPanel::effectiveRight(stored, QStringLiteral("reports")));
    EXPECT_TRUE(MemberRightsPanel::effectiveRight(stored, QStringLiteral("record")));
    EXPECT_TRUE(MemberRightsPanel::isPrivileged(member(QStringLiteral("o@x.org"), QStringLiteral("owner"))));
    EXPECT_TRUE(MemberRightsPanel::isPrivileged(member(QStringLiteral("c@x.org"), QStringLiteral("co-owner"))));
    // Being privileged depends on the exact role; "admin" does not count.
    EXPECT_FALSE(MemberRightsPanel::isPrivileged(member(QStringLiteral("m@x.org"), QStringLiteral("admin"))));

    // Deliberately shuffled, so that an unsorted result cannot pass: the owner comes fifth, zed
    // before Amy and wait2 before wait1.
    const QList<Member> all{member(QStringLiteral("zed@x.org")),
                            member(QStringLiteral("bob@x.org"), QStringLiteral("co-owner")),
                            member(QStringLiteral("wait2@x.org"), QStringLiteral("member"), QStringLiteral("pending")),
                            member(QStringLiteral("Amy@x.org"), QStringLiteral("member"), QStringLiteral("invited")),
                            member(QStringLiteral("yan@x.org"), QStringLiteral("owner")),
                            member(QStringLiteral("abe@x.org"), QStringLiteral("co-owner")),
                            member(QStringLiteral("wait1@x.org"), QStringLiteral("member"), QStringLiteral("pending"))};
    // Role goes before name: yan is first as owner although late in the alphabet, then the
    // co-owners abe and bob, then the rest by email. Invited Amy belongs to the grid, while the
    // two pending people are left out.
    EXPECT_EQ(emails(MemberRightsPanel::gridMembers(all)),
              (QStringList{"yan@x.org", "abe@x.org", "bob@x.org", "Amy@x.org", "zed@x.org"}));
    EXPECT_EQ(emails(MemberRightsPanel::pendingMembers(all)), (QStringList{"wait1@x.org", "wait2@x.org"}));

    Member named = member(QStringLiteral("sam@x.org"));
    EXPECT_EQ(MemberRightsPanel::displayName(named), QStringLiteral("sam@x.org"));
    // A null name is treated like one that was never set.
    named.name = QString();
    EXPECT_EQ(MemberRightsPanel::displayName(named), QStringLiteral("sam@x.org"));
    named.name = QStringLiteral("Sam");
    EXPECT_EQ(MemberRightsPanel::displayName(named), QStringLiteral("Sam"));

    // No value means the copy failed, while 0 means it worked but matched nobody, so the two must
    // keep separate texts. Only 1 takes the singular.
    const struct {
        std::optional<int> copied;
        const char* text;
    } copies[] = {{std::nullopt, "Copy failed"},
                  {0, "No matching members to copy to"},
                  {1, "Copied rights for 1 member"},
                  {3, "Copied rights for 3 members"}};
    for (const auto& copy : copies)
        EXPECT_EQ(MemberRightsPanel::copyStatusText(copy.copied), QString::fromUtf8(copy.text));

    // The current show is never offered as a source. When it is the only one, the list holds a
    // single line of explanation instead of being empty.
    const QString current = QStringLiteral("TEAMS1");
    EXPECT_EQ(MemberRightsPanel::copyMenuTexts({{current, QStringLiteral("Hamlet")}}, current),
              QStringList{QStringLiteral("No other shows found")});
    // A show without a name is listed by its code, which is why OLDSH1 appears twice in its line.
    // The others keep the order they were given in.
    EXPECT_EQ(MemberRightsPanel::copyMenuTexts({{QStringLiteral("OLDSH1"), QString()}, {current, QStringLiteral("Hamlet")},
                                                {QStringLiteral("MCBTH2"), QStringLiteral("Macbeth")}},
                                               current),
              (QStringList{"OLDSH1 (OLDSH1)", "Macbeth (MCBTH2)"}));
}

// Without a cloud show the panel only asks for one; once connected it lists
// the service's members: waiting people above, the grid owner first, with
// check marks for the privileged and removal for everyone but the owner.
TEST(MemberRightsPanel, TheFacesFollowTheShowAndTheGridFollowsTheService)
{
    PanelRig rig;
    // The panel has to be shown first, since isVisible is false for any child of a hidden window
    // and the check on the invite field would prove nothing.
    rig.panel->show();
    EXPECT_FALSE(rig.find<QLabel>(QStringLiteral("membersNoCode"))->isHidden());
    EXPECT_FALSE(rig.find<QLineEdit>(QStringLiteral("inviteMember"))->isVisible());
    EXPECT_FALSE(rig.find<QToolButton>(QStringLiteral("copyRightsMenu"))->isEnabled());

    // Covers each kind of row: zoe with a stored right, a co-owner, an invited person, a named
    // owner and a pending one. The owner stands fourth, so the order in the grid cannot come from
    // the service.
    rig.show().members = QJsonArray{
        QJsonObject{{"email", "zoe@x.org"}, {"role", "member"}, {"status", "active"},
                    {"rights", QJsonObject{{"reports", false}}}},
        QJsonObject{{"email", "cole@x.org"}, {"role", "co-owner"}, {"status", "active"}},
        QJsonObject{{"email", "inv@x.org"}, {"role", "member"}, {"status", "invited"}},
        QJsonObject{{"email", "sm@x.org"}, {"display_name", "Sam"}, {"role", "owner"}, {"status", "active"}},
        QJsonObject{{"email", "lx@x.org"}, {"role", "member"}, {"status", "pending"}}};
    // A second source of waiting people, with neither role nor status; the panel has to merge it
    // with the pending entry among the members.
    rig.show().pendingMembers = QJsonArray{QJsonObject{{"email", "fly@x.org"}, {"display_name", "Flo"}}};
    rig.connect();
    ASSERT_TRUE(test::waitUntil([&] { return rig.panel->memberTexts().size() == 4; }));
    EXPECT_TRUE(rig.find<QLabel>(QStringLiteral("membersNoCode"))->isHidden());
    EXPECT_EQ(rig.panel->memberTexts(), (QStringList{"Sam", "cole@x.org", "inv@x.org", "zoe@x.org"}));
    // Awaited separately, as a filled grid does not prove that both sources of requests have been
    // read.
    ASSERT_TRUE(test::waitUntil([&] { return rig.panel->requestTexts().size() == 2; }));
    EXPECT_EQ(rig.panel->requestTexts(), (QStringList{"Flo", "lx@x.org"}));
    EXPECT_TRUE(rig.find<QToolButton>(QStringLiteral("copyRightsMenu"))->isEnabled());

    for (const auto& column : MemberRightsPanel::rightColumns()) {
        const QString owner = QStringLiteral("right.sm@x.org.") + column.key;
        const QString coOwner = QStringLiteral("right.cole@x.org.") + column.key;
        // Stops the test here on null, because the next line dereferences the label.
        ASSERT_NE(rig.find<QLabel>(owner), nullptr) << owner.toStdString();
        EXPECT_EQ(rig.find<QLabel>(owner)->toolTip(), QStringLiteral("Owners and co-owners always hold every right"));
        EXPECT_NE(rig.find<QLabel>(coOwner), nullptr);
        auto* box = rig.find<QCheckBox>(QStringLiteral("right.zoe@x.org.") + column.key);
        ASSERT_NE(box, nullptr);
        // Of the three default rights zoe keeps two: her stored false for reports overrides the
        // third.
        EXPECT_EQ(box->isChecked(), column.key == QLatin1String("notesCreate") || column.key == QLatin1String("notesComment"))
            << column.key.toStdString();
        EXPECT_EQ(rig.find<QLabel>(QStringLiteral("rightColumn.") + column.key)->toolTip(), column.help);
    }
    EXPECT_EQ(rig.find<QToolButton>(QStringLiteral("remove.sm@x.org")), nullptr);
    EXPECT_EQ(rig.find<QToolButton>(QStringLiteral("remove.cole@x.org"))->toolTip(), QStringLiteral("Remove from the show"));
    EXPECT_EQ(rig.find<QToolButton>(QStringLiteral("remove.inv@x.org"))->toolTip(), QStringLiteral("Cancel this invite"));
    // Searches all labels by text, so a badge too many, say on zoe's row, would fail as well.
    // Sorting makes the order in which the children are found irrelevant.
    QStringList badges;
    for (QLabel* label : rig.panel->findChildren<QLabel*>())
        if (label->text() == QLatin1String("OWNER") || label->text() == QLatin1String("CO-OWNER")
            || label->text() == QLatin1String("INVITED"))
            badges.append(label->text());
    badges.sort();
    EXPECT_EQ(badges, (QStringList{"CO-OWNER", "INVITED", "OWNER"}));

    // Only waiting people: the grid says it has nobody.
    rig.show().members = QJsonArray{QJsonObject{{"email", "lx@x.org"}, {"status", "pending"}}};
    // Created before the fetch starts, so that the change cannot be emitted unseen.
    QSignalSpy changed(rig.client.get(), &NotesCloudClient::teamMembersChanged);
    spawnOnMain([&]() -> QCoro::Task<void> { co_await rig.client->fetchTeamMembers(); });
    ASSERT_TRUE(changed.wait(30000));
    EXPECT_TRUE(rig.panel->memberTexts().isEmpty());
    EXPECT_FALSE(rig.find<QLabel>(QStringLiteral("membersEmpty"))->isHidden());
    EXPECT_TRUE(rig.panel->requestTexts().contains(QStringLiteral("lx@x.org")));
}

// Each action is one request to the service and a fresh read: invites are
// trimmed and lower-cased (no "@": nothing), Approve and Reject answer a
// waiting person, a right change disables that member's controls while in
// flight, and a change the service did not take falls back.
TEST(MemberRightsPanel, ActionsReachTheServiceAndTheGridShowsWhatItHolds)
{
    PanelRig rig;
    rig.show().members = QJsonArray{QJsonObject{{"email", "zoe@x.org"}, {"role", "member"}, {"status", "active"}},
                                    QJsonObject{{"email", "lx@x.org"}, {"role", "member"}, {"status", "pending"}}};
    rig.panel->show();
    rig.connect();
    ASSERT_TRUE(test::waitUntil([&] { return rig.panel->memberTexts().size() == 1; }));
    // Counts over the whole test: invite 1, reject 2, approve 3, the overlapping right change and
    // invite 4 and 5, and the second right change 6. An added action shifts the later numbers.
    QSignalSpy finished(rig.panel.get(), &MemberRightsPanel::actionFinished);

    QLineEdit* field = rig.panel->inviteField();
    // Without an "@" the text stays in the field for correction. That nothing was sent shows
    // below, where the valid invite is the only recorded action.
    field->setText(QStringLiteral("no address"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("no address"));
    field->setText(QStringLiteral("  Wardrobe@X.org \n"));
    QTest::keyClick(field, Qt::Key_Return);
    // The field is emptied on Return, before the service has answered.
    EXPECT_TRUE(field->text().isEmpty());
    ASSERT_TRUE(finished.wait(30000));
    ASSERT_EQ(rig.actions().size(), 1);
    EXPECT_EQ(rig.actions()[0], (QJsonObject{{"action", "invite"}, {"email", "wardrobe@x.org"}}));

    rig.find<QPushButton>(QStringLiteral("reject.lx@x.org"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 2; }));
    EXPECT_EQ(rig.actions().last(), (QJsonObject{{"action", "deny"}, {"email", "lx@x.org"}}));
    rig.find<QPushButton>(QStringLiteral("approve.lx@x.org"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 3; }));
    EXPECT_EQ(rig.actions().last(), (QJsonObject{{"action", "approve"}, {"email", "lx@x.org"}}));

    QCheckBox* record = rig.find<QCheckBox>(QStringLiteral("right.zoe@x.org.record"));
    ASSERT_FALSE(record->isChecked());
    record->click();
    // Checked right after the click, with no event processing in between, so the request cannot
    // have finished and cleared the marker.
    EXPECT_EQ(rig.panel->busyEmail(), std::optional<QString>(QStringLiteral("zoe@x.org")));
    EXPECT_FALSE(rig.find<QCheckBox>(QStringLiteral("right.zoe@x.org.notesCreate"))->isEnabled());
    EXPECT_FALSE(rig.find<QToolButton>(QStringLiteral("remove.zoe@x.org"))->isEnabled());
    // Another action replaces the marker.
    rig.panel->invite(QStringLiteral("props@x.org"));
    // There is one marker for the whole panel. An invite belongs to no listed member, so it clears
    // the marker and zoe's controls work again although her change is still in flight.
    EXPECT_FALSE(rig.panel->busyEmail().has_value());
    EXPECT_TRUE(rig.find<QCheckBox>(QStringLiteral("right.zoe@x.org.notesCreate"))->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 5; }));
    // Looks through all actions instead of taking the last, since the right change and the invite
    // overlapped and either may arrive second. The request carries only the right that changed,
    // not the full set.
    bool sent = false;
    for (const QJsonObject& action : rig.actions())
        sent = sent
               || action == QJsonObject{{"action", "setRights"}, {"email", "zoe@x.org"}, {"rights", QJsonObject{{"record", true}}}};
    EXPECT_TRUE(sent);
    // The service kept its list: the box shows what it holds.
    EXPECT_FALSE(rig.find<QCheckBox>(QStringLiteral("right.zoe@x.org.record"))->isChecked());

    // The service took it this time.
    rig.show().members = QJsonArray{QJsonObject{{"email", "zoe@x.org"}, {"role", "member"}, {"status", "active"},
                                                {"rights", QJsonObject{{"record", true}}}}};
    // The new list was put into the fake before this click, so the read that follows the request
    // finds record set to true.
    rig.find<QCheckBox>(QStringLiteral("right.zoe@x.org.record"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 6; }));
    // Looks the box up on every pass and allows for null, because a refresh may replace the
    // widgets. Enabled is part of the condition, as the controls are locked during the request.
    ASSERT_TRUE(test::waitUntil([&] {
        auto* box = rig.find<QCheckBox>(QStringLiteral("right.zoe@x.org.record"));
        return box && box->isChecked() && box->isEnabled();
    }));
}

// Removal asks first ("confirm: Remove member" while it is open); Cancel
// sends nothing, Remove sends the removal, an invited person's too.
TEST(MemberRightsPanel, RemovalIsConfirmedFirst)
{
    PanelRig rig;
    // Sam is a co-owner here because an owner has no remove button. He has a name and the invited
    // person has none, which gives both forms of the question.
    rig.show().members = QJsonArray{
        QJsonObject{{"email", "sm@x.org"}, {"display_name", "Sam"}, {"role", "co-owner"}, {"status", "active"}},
        QJsonObject{{"email", "inv@x.org"}, {"role", "member"}, {"status", "invited"}}};
    rig.panel->show();
    rig.connect();
    ASSERT_TRUE(test::waitUntil([&] { return rig.panel->memberTexts().size() == 2; }));
    QSignalSpy finished(rig.panel.get(), &MemberRightsPanel::actionFinished);
    {
        // The second button is Cancel.
        AlertAnswers cancel(DialogTracker::secondButtonResponse);
        rig.find<QToolButton>(QStringLiteral("remove.sm@x.org"))->click();
        EXPECT_EQ(cancel.asked, QStringList{QStringLiteral("Remove Sam?")});
        EXPECT_TRUE(cancel.openWhileAsked.contains(QStringLiteral("confirm: Remove member")));
    }
    EXPECT_FALSE(DialogTracker::shared().openDialogs().contains(QStringLiteral("confirm: Remove member")));
    // Lets anything queued by the click run first; otherwise a count of 0 could merely mean that a
    // request had not started.
    test::processEvents();
    EXPECT_EQ(finished.count(), 0);
    {
        AlertAnswers remove(DialogTracker::firstButtonResponse);
        rig.find<QToolButton>(QStringLiteral("remove.inv@x.org"))->click();
        EXPECT_EQ(remove.asked, QStringList{QStringLiteral("Remove inv@x.org?")});
    }
    // The alert runner is already gone here, which is fine because the answer was taken during the
    // click.
    ASSERT_TRUE(finished.wait(30000));
    // Exactly one action also proves that the cancelled removal of Sam never reached the service.
    ASSERT_EQ(rig.actions().size(), 1);
    EXPECT_EQ(rig.actions()[0], (QJsonObject{{"action", "remove"}, {"email", "inv@x.org"}}));
}

// The copy menu lists the account's other shows; a copy's result replaces
// the menu's label and goes back to "Copy rights from…" after 4 s.
TEST(MemberRightsPanel, CopyingRightsFromAnotherShowShowsItsResultForAWhile)
{
    PanelRig rig;
    // Holds the current show, which the menu must leave out, and one with an empty name, which is
    // listed by its code.
    rig.cloud.myShows = QJsonArray{QJsonObject{{"code", "TEAMS1"}, {"showName", "Hamlet"}},
                                   QJsonObject{{"code", "OLDSH1"}, {"showName", ""}}};
    rig.show().copyRightsAnswer = QJsonObject{{"ok", true}, {"copied", 1}};
    QSignalSpy loaded(rig.panel.get(), &MemberRightsPanel::showsLoaded);
    rig.connect();
    rig.panel->show();
    // The signal may have come while connecting or showing, and wait only notices new emissions,
    // so the count is looked at first.
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(30000));
    EXPECT_EQ(rig.panel->copyMenuEntries(), QStringList{QStringLiteral("OLDSH1 (OLDSH1)")});
    EXPECT_EQ(rig.panel->copyMenuLabel(), MemberRightsPanel::copyMenuDefaultLabel());

    QSignalSpy copied(rig.panel.get(), &MemberRightsPanel::copyFinished);
    rig.panel->copyRightsFrom(QStringLiteral("OLDSH1"));
    ASSERT_TRUE(copied.wait(30000));
    EXPECT_EQ(rig.panel->copyMenuLabel(), QStringLiteral("Copied rights for 1 member"));
    EXPECT_EQ(rig.actions().last(), (QJsonObject{{"action", "copyRights"}, {"sourceCode", "OLDSH1"}}));
    // The limit lies far above the 4 s the message stays, so a slow machine does not fail the
    // test.
    ASSERT_TRUE(test::waitUntil([&] { return rig.panel->copyMenuLabel() == MemberRightsPanel::copyMenuDefaultLabel(); },
                                std::chrono::seconds(60)));
    EXPECT_TRUE(rig.panel->copyMessage().isEmpty());

    // An answer with ok false and no count takes the failure path, the one without a value in
    // copyStatusText.
    rig.show().copyRightsAnswer = QJsonObject{{"ok", false}};
    rig.panel->copyRightsFrom(QStringLiteral("OLDSH1"));
    ASSERT_TRUE(copied.wait(30000));
    EXPECT_EQ(rig.panel->copyMessage(), QStringLiteral("Copy failed"));
}


}  // namespace MemberRightsPanelTest_cpp
}  // namespace corvallet
