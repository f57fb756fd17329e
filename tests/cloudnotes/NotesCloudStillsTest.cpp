// Note stills to and from the fake cloud, and the show's still folder.
#include "NotesCloudTestRig.h"

#include "cloudnotes/CloudSnapshotFolder.h"
#include "foundation/AppPaths.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace corvallet {
namespace NotesCloudStillsTest_cpp {

namespace {

// Getting a path back also means the directory is there: the test never creates it, yet expects it
// to exist after the call.
TEST(NotesCloudStills, TheShowFolderTakesOnlyPlainCodes)
{
    const std::optional<QString> folder = CloudSnapshotFolder::forCode("BCDFGH");
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, QDir(AppPaths::applicationSupport()).filePath("Corvallet/CloudSnapshots/BCDFGH"));
    EXPECT_TRUE(QDir(*folder).exists());
    // A second call for a folder that already exists gives the same path, not a failure.
    EXPECT_EQ(CloudSnapshotFolder::forCode("BCDFGH"), folder);
    // The code becomes a directory name, so separators, dots, spaces, non-ASCII letters and the
    // empty string are refused. fromUtf8 keeps the two-byte Ä one letter.
    for (const char* bad : {"", "../x", "a/b", "AB CD", "..", "ÄBC"})
        EXPECT_FALSE(CloudSnapshotFolder::forCode(QString::fromUtf8(bad)).has_value()) << bad;
}

TEST(NotesCloudStills, DownloadsStoreMissingJPEGsOnceAndRaiseTheRevisionOnce)
{
    CloudRig rig;
    const QString code = QStringLiteral("STILLS");
    rig.cloud.issueToken(code);
    // Client and fake must hold the same token, so it is read back from the fake after issueToken
    // and stored under the prefix plus the show's code.
    rig.secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, rig.cloud.show(code).token);
    rig.client->setEnabled(true);
    rig.client->activateSessionCode(code);
    // A reference, so that stills added below reach the fake and its request lists can be read as
    // they grow.
    auto& show = rig.cloud.show(code);
    QList<NoteEvent> notes;
    // The four notes share one snapshotFilename on purpose: stills are named note_<id>.jpg after
    // the note's id, so the equal names do not collide.
    for (int i = 0; i < 4; ++i) {
        NoteEvent note = rig.note(QStringLiteral("n%1").arg(i));
        note.snapshotFilename = QStringLiteral("anything.jpg");
        notes.append(note);
    }
    // Without a snapshotFilename this note causes no request, which is why five notes give four
    // requests below.
    NoteEvent plain = rig.note("no still");
    notes.append(plain);
    const auto lower = [](const NoteEvent& n) { return n.id.toString(QUuid::WithoutBraces).toLower(); };
    // The length counts four marker bytes and the six of " still".
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 still", 10);
    for (int i = 0; i < 3; ++i)
        show.stills.insert(code + "/note_" + lower(notes[i]) + ".jpg", jpeg);
    // Not a JPEG: never stored.
    show.stills.insert(code + "/note_" + lower(notes[3]) + ".jpg", QByteArray("<html>"));

    QCoro::waitFor(rig.client->downloadNoteSnapshots(notes, code));
    // Three stills are stored, but the revision rises once for the whole run, not once per file.
    EXPECT_EQ(rig.client->snapshotCacheRevision(), 1) << show.stillRequests.join(",").toStdString();
    EXPECT_EQ(show.stillRequests.size(), 4);
    const QString folder = *CloudSnapshotFolder::forCode(code);
    QFile stored(QDir(folder).filePath("note_" + lower(notes[0]) + ".jpg"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), jpeg);
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("note_" + lower(notes[3]) + ".jpg")));

    // Stored stills are not fetched again; a run storing nothing keeps the revision.
    QCoro::waitFor(rig.client->downloadNoteSnapshots(notes, code));
    // Four earlier requests plus one: only the note whose HTML answer was not stored is asked for
    // again.
    EXPECT_EQ(show.stillRequests.size(), 5);
    EXPECT_EQ(rig.client->snapshotCacheRevision(), 1);

    // The upload is not awaited here, so the test waits for it to arrive; the ASSERT also guards
    // the index into stillUploads.
    rig.client->uploadNoteSnapshot(notes[0].id, jpeg);
    ASSERT_TRUE(test::waitUntil([&] { return show.stillUploads.size() == 1; }));
    EXPECT_EQ(show.stillUploads[0].value("noteId").toString(), lower(notes[0]));
    rig.client->setCloudSnapshotsEnabled(false);
    rig.client->uploadNoteSnapshot(notes[1].id, jpeg);
    // An absent upload gives no condition to wait for, so events are run for a while to let an
    // unwanted one show up.
    test::processEvents(10);
    EXPECT_EQ(show.stillUploads.size(), 1);
}

// A still is kept only when it is a JPEG of at most 16 MB.
TEST(NotesCloudStills, OnlyAJPEGOfBoundedSizeIsAcceptable)
{
    const QByteArray jpegStart("\xFF\xD8\xFF", 3);
    // The size limit is inclusive: 3 + (max - 3) bytes is exactly the maximum and passes, 3 + (max
    // - 2) is one over and fails. Two bytes are too few to hold the three-byte JPEG start.
    const struct {
        QByteArray bytes;
        bool acceptable;
    } cases[] = {
        {jpegStart + QByteArray(100, 'x'), true},
        {jpegStart + QByteArray(CloudSnapshotFolder::kMaxStillBytes - 3, 'x'), true},
        {jpegStart + QByteArray(CloudSnapshotFolder::kMaxStillBytes - 2, 'x'), false},
        {QByteArray("\x89PNG\r\n", 6) + QByteArray(100, 'x'), false},
        {QByteArray("\xFF\xD8", 2), false},
        {QByteArray(), false},
    };
    // A failure prints the size, which tells the cases apart without dumping megabytes of data.
    for (const auto& c : cases)
        EXPECT_EQ(CloudSnapshotFolder::isAcceptableStill(c.bytes), c.acceptable) << c.bytes.size();
}

}  // namespace

}  // namespace NotesCloudStillsTest_cpp
}  // namespace corvallet
