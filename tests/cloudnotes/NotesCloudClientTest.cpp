/*
 * Checks how the notes client picks the incoming notes that are shown as toasts and how it
 * remembers recording starts. An arrived note passes through the live-mode and time checks, gets
 * its displayed author composed, and then joins a short list that drops its oldest entry. Whether
 * a note is someone else's is decided by a separate call, tested on its own. The tests call the
 * client directly and read its state back at once, with no server involved.
 */
#include "cloudnotes/NotesCloudClient.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace corvallet {
namespace NotesCloudClientTest_cpp {

namespace {

// Member order matters: the preferences need the folder, the state needs the preferences and the
// scheduler, and the client, declared last, is destroyed before the state and cues whose addresses
// it was given.
struct CloudClientRig {
    QString folder = test::makeTempDir(QStringLiteral("cloudnotes"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    CueManager cues{scheduler};
    NotesCloudClient client{defaults};

    CloudClientRig() { client.configure(&state, &cues); }
};

// Every toast gets a fresh id, because a repeated one is refused.
IncomingNoteToast toastFor(const QString& text)
{
    return {QUuid::createUuid(), QStringLiteral("Sam"), NoteCategory::sound, 12.5, text};
}

TEST(NotesCloudClient, KeepsTheNewestSixToastsAndRefusesANoteToastedBefore)
{
    CloudClientRig rig;
    QSignalSpy changed(&rig.client, &NotesCloudClient::incomingNoteToastsChanged);
    QList<IncomingNoteToast> sent;
    for (int i = 1; i <= 7; ++i) {
        sent << toastFor(QStringLiteral("note %1").arg(i));
        EXPECT_TRUE(rig.client.enqueueIncomingNoteToast(sent.last()));
    }
    ASSERT_EQ(rig.client.incomingNoteToasts().size(), 6);
    EXPECT_EQ(rig.client.incomingNoteToasts().first().text, QStringLiteral("note 2"));
    EXPECT_EQ(rig.client.incomingNoteToasts().last().text, QStringLiteral("note 7"));
    // One signal for each accepted toast: the seventh both adds a note and pushes out the first,
    // yet signals once. Refused toasts, below, do not signal.
    EXPECT_EQ(changed.size(), 7);

    // The first note has left the list, but it was toasted already.
    EXPECT_FALSE(rig.client.enqueueIncomingNoteToast(sent.first()));
    EXPECT_FALSE(rig.client.enqueueIncomingNoteToast(sent.last()));
    EXPECT_EQ(changed.size(), 7);
    EXPECT_EQ(rig.client.incomingNoteToasts().size(), 6);
}

TEST(NotesCloudClient, ToastsOnlyNotesOfOtherPeople)
{
    CloudClientRig rig;
    // One of three names that count as the user's own, besides the account's user name and e-mail.
    // Comparison ignores case and surrounding white space.
    rig.defaults.set(QStringLiteral("notes.authorName"), QStringLiteral("Alex Doe"));
    rig.client.setAccountNames([] {
        return std::pair<std::optional<QString>, std::optional<QString>>{QStringLiteral("Alexandra"),
                                                                         QStringLiteral("alex@example.com")};
    });
    const QUuid mine = QUuid::createUuid();
    // This id alone marks the note as the user's own: its case below has an empty author, which
    // would otherwise be toasted, as the blank-author case shows.
    rig.cues.notesCreatedOnThisMac.insert(mine);

    struct Case {
        const char* name;
        QUuid id;
        bool marker;
        QString author;
        bool toasted;
    };
    const QList<Case> cases{
        {"another author", QUuid::createUuid(), false, QStringLiteral("Sam"), true},
        {"no author", QUuid::createUuid(), false, QStringLiteral("  \n"), true},
        {"own name in other case and spaces", QUuid::createUuid(), false, QStringLiteral("  alex DOE \n"), false},
        {"account user name", QUuid::createUuid(), false, QStringLiteral("ALEXANDRA"), false},
        {"account e-mail", QUuid::createUuid(), false, QStringLiteral("Alex@Example.com"), false},
        {"a marker", QUuid::createUuid(), true, QStringLiteral("Sam"), false},
        {"written on this computer", mine, false, QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rig.client.shouldToastIncomingNote(c.id, c.marker, c.author), c.toasted) << c.name;
}

TEST(NotesCloudClient, OffersAToastOnlyInLiveModeForANoteWrittenAroundNow)
{
    CloudClientRig rig;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    NotesCloudClient::ArrivedNote note;
    note.id = QUuid::createUuid();
    note.author = QStringLiteral(" Sam ");
    note.role = QStringLiteral("Sound Designer");
    note.category = NoteCategory::sound;
    note.videoTimestamp = 42;
    note.text = QStringLiteral("Mic 4 late");
    // Written 119.5 s before now, just inside the limit of two minutes.
    note.wallClockEpoch = 1'800'000'000 - 119.5;

    EXPECT_TRUE(rig.client.offerIncomingNoteToast(note, now));
    ASSERT_EQ(rig.client.incomingNoteToasts().size(), 1);
    const IncomingNoteToast shown = rig.client.incomingNoteToasts().first();
    EXPECT_EQ(shown.id, note.id);
    // The author is trimmed before the role is added in brackets.
    EXPECT_EQ(shown.author, QStringLiteral("Sam (Sound Designer)"));
    EXPECT_EQ(shown.category, NoteCategory::sound);
    EXPECT_EQ(shown.videoTimestamp, 42);
    EXPECT_EQ(shown.text, QStringLiteral("Mic 4 late"));

    NotesCloudClient::ArrivedNote old = note;
    // A new id is needed, or the refusal could come from the note having been toasted already.
    old.id = QUuid::createUuid();
    // Exactly 120 s ahead of now is refused, so the limit itself is excluded and notes dated in
    // the future are held to it as well.
    old.wallClockEpoch = 1'800'000'000 + 120;
    EXPECT_FALSE(rig.client.offerIncomingNoteToast(old, now));

    NotesCloudClient::ArrivedNote anonymous = note;
    anonymous.id = QUuid::createUuid();
    anonymous.author.reset();
    anonymous.role.reset();
    // The first offer succeeded without any switch, so the state starts out in live mode; leaving
    // it is what blocks this note.
    rig.state.switchMode(AppMode::playback);
    EXPECT_FALSE(rig.client.offerIncomingNoteToast(anonymous, now));
    rig.state.switchMode(AppMode::live);
    // The same note is accepted after its refusal in playback mode, so a refused offer does not
    // mark the id as toasted.
    EXPECT_TRUE(rig.client.offerIncomingNoteToast(anonymous, now));
    EXPECT_EQ(rig.client.incomingNoteToasts().last().author, QStringLiteral("Someone"));
}

TEST(NotesCloudClient, KeepsTheLastRecordingStartAfterTheTakeStops)
{
    CloudClientRig rig;
    EXPECT_FALSE(rig.client.lastRecordingStartedAtEpoch().has_value());
    // The 250 ms become .25 in epoch seconds, a fraction that a double holds exactly, so comparing
    // for equality works.
    rig.client.recordingStarted(QDateTime::fromMSecsSinceEpoch(1'800'000'000'250, Qt::UTC));
    EXPECT_EQ(rig.client.recordingStartedAtEpoch(), std::optional<double>(1'800'000'000.25));
    // Stopping clears the current start only; the last start stays available for use after the
    // take.
    rig.client.recordingStopped();
    EXPECT_FALSE(rig.client.recordingStartedAtEpoch().has_value());
    EXPECT_EQ(rig.client.lastRecordingStartedAtEpoch(), std::optional<double>(1'800'000'000.25));
}

}  // namespace

}  // namespace NotesCloudClientTest_cpp
}  // namespace corvallet
