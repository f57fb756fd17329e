// The cloud live-notes client's toast list drives the live screen's incoming
// note toast: the newest note is shown, and the screen's own task hides it
// five seconds later.

#include "LiveRig.h"

#include "cloudnotes/NotesCloudClient.h"
#include "ui/live/LiveBanners.h"
#include "ui/live/LiveIncomingNoteToast.h"

#include <gtest/gtest.h>

#include <chrono>

namespace corvallet::test {
namespace LiveCloudNoteToastTest_cpp {

namespace {

using namespace std::chrono_literals;

TEST(LiveCloudNoteToast, TheClientsNewestToastIsShownForFiveSeconds)
{
    LiveRig rig;
    NotesCloudClient client(*rig.defaults);
    client.configure(rig.appState.get(), rig.cues.get());
    rig.view->setNotesCloudClient(&client);
    LiveBanners* banners = rig.view->banners();
    EXPECT_FALSE(banners->incomingNoteToastShown());

    const QDateTime now = QDateTime::currentDateTimeUtc();
    NotesCloudClient::ArrivedNote note;
    note.id = QUuid::createUuid();
    note.author = QStringLiteral("Sam");
    note.category = NoteCategory::lighting;
    note.text = QStringLiteral("LX 14 late");
    note.wallClockEpoch = double(now.toSecsSinceEpoch());
    ASSERT_TRUE(client.offerIncomingNoteToast(note, now));
    EXPECT_TRUE(banners->incomingNoteToastShown());
    EXPECT_EQ(banners->incomingNoteToastView()->headline(), QStringLiteral("New note from Sam"));

    rig.scheduler.advance(2s);
    NotesCloudClient::ArrivedNote newer = note;
    newer.id = QUuid::createUuid();
    newer.author = QStringLiteral("Kim");
    newer.text = QStringLiteral("Chair missing");
    ASSERT_TRUE(client.offerIncomingNoteToast(newer, now));
    EXPECT_EQ(banners->incomingNoteToastView()->toast().text, QStringLiteral("Chair missing"));

    // Five seconds from the newer note, not from the first.
    rig.scheduler.advance(4s);
    EXPECT_TRUE(banners->incomingNoteToastShown());
    rig.scheduler.advance(1s);
    EXPECT_FALSE(banners->incomingNoteToastShown());
    // The client's list is the client's: hiding leaves it.
    EXPECT_EQ(client.incomingNoteToasts().size(), 2);

    // A screen no longer following the client shows nothing new.
    rig.view->setNotesCloudClient(nullptr);
    NotesCloudClient::ArrivedNote third = note;
    third.id = QUuid::createUuid();
    ASSERT_TRUE(client.offerIncomingNoteToast(third, now));
    EXPECT_FALSE(banners->incomingNoteToastShown());
}

}  // namespace

}  // namespace LiveCloudNoteToastTest_cpp
}  // namespace corvallet::test
