#include "notesserver/NoteSnapshotManager.h"

#include "appstate/AppState.h"
#include "cues/CueIntake.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/FolderQueues.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "model/NoteEvent.h"
#include "recording/FrameCaptureSlot.h"
#include "reports/SessionSummaryPdf.h"
#include "support/FatDrive.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <cstring>

namespace NoteSnapshotManagerTest_cpp {

using namespace corvallet;

namespace {

const QUuid kNoteID(QStringLiteral("{3f2504e0-4f89-41d3-9a0c-0305e82c3301}"));
const QString kNoteStill = QStringLiteral("note_3F2504E0-4F89-41D3-9A0C-0305E82C3301.jpg");
// A crew page's network, as the notes server names its device.
const QString kPhone = QStringLiteral("10.0.0.5");

VideoFrame notePicture(int width, int height)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
    for (int y = 0; y < height; ++y)
        std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), 120, size_t(width) * 4);
    return frame;
}

TEST(NoteSnapshotNamesTest, TheNoteIdInUpperCaseWithHyphens)
{
    EXPECT_EQ(NoteSnapshotManager::snapshotFileName(kNoteID), kNoteStill);
    EXPECT_EQ(kNoteStill.size(), 45);
}

class NoteSnapshotManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = QDir(test::makeTempDir(QStringLiteral("notesnap")));
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
        m_state = std::make_unique<AppState>(*m_defaults, m_scheduler);
        m_state->setNoteSnapshotsEnabled(true);
        m_cues = std::make_unique<CueManager>(m_scheduler);
        m_slot = std::make_shared<FrameCaptureSlot>();
        m_manager = std::make_unique<NoteSnapshotManager>();
        m_manager->setAppState(m_state.get());
        m_manager->setCueManager(m_cues.get());
        m_manager->setRecorder(m_slot, [this] { return m_recording; });
        // As the application wires it: every note added to the take asks for a still.
        QObject::connect(m_cues.get(), &CueManager::noteCreated, m_manager.get(), &NoteSnapshotManager::captureForNote);
        m_take = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("Run 3.mov")));
    }
    void TearDown() override
    {
        QObject::disconnect(m_cues.get(), &CueManager::noteCreated, nullptr, nullptr);
        m_manager.reset();
        test::processEvents();
    }

    void beginTake(const QUrl& take)
    {
        m_manager->reset();
        m_manager->prepareForTake(take);
    }

    QUuid addNote(QUuid id = QUuid::createUuid(), const QString& device = QString())
    {
        NoteEvent note;
        note.id = id;
        note.text = QStringLiteral("Follow spot late");
        NoteIntake how;
        how.device = device;
        m_cues->addNote(note, how);
        return id;
    }

    std::optional<QString> nameOn(const QUuid& id) const
    {
        for (const NoteEvent& note : m_cues->notes())
            if (note.id == id)
                return note.snapshotFilename;
        return std::nullopt;
    }

    // The recorder writes its next frame; the still's disk work and then its
    // bookkeeping on the main thread run to their end.
    void nextFrame(int width = 64, int height = 36)
    {
        m_slot->deliver(notePicture(width, height));
        settle();
    }
    // Every folder's queue has run what it was given (a read hands its
    // still to the still folder's queue, which is drained after it).
    void settle()
    {
        for (QList<FolderQueues::Busy> busy = FolderQueues::busy(); !busy.isEmpty(); busy = FolderQueues::busy())
            for (const FolderQueues::Busy& folder : busy)
                FolderQueues::drain(folder.folder);
        test::processEvents();
    }

    QString folderPath() const { return m_dir.filePath(QStringLiteral("Run 3_note_snapshots")); }

    ManualScheduler m_scheduler;
    QDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<CueManager> m_cues;
    std::shared_ptr<FrameCaptureSlot> m_slot;
    std::unique_ptr<NoteSnapshotManager> m_manager;
    bool m_recording = true;
    QUrl m_take;
};

TEST_F(NoteSnapshotManagerTest, TakeStartChoosesTheFolderBesideTheTakeOnlyWhenStillsAreOn)
{
    struct Case {
        bool enabled;
        std::optional<QString> projectFolder;
        std::optional<QString> expected;
    };
    const QString project = m_dir.filePath(QStringLiteral("Project/Snapshots"));
    const Case cases[] = {
        {true, std::nullopt, m_dir.filePath(QStringLiteral("Run 3_note_snapshots"))},
        {true, project, project + QStringLiteral("/Run 3_note_snapshots")},
        {false, std::nullopt, std::nullopt},
        {false, project, std::nullopt},
    };
    for (const Case& c : cases) {
        m_state->setNoteSnapshotsEnabled(c.enabled);
        m_manager->setProjectSnapshotsFolder([&c]() -> std::optional<QUrl> {
            return c.projectFolder ? std::optional<QUrl>(QUrl::fromLocalFile(*c.projectFolder)) : std::nullopt;
        });
        beginTake(m_take);
        const std::optional<QUrl> expected =
            c.expected ? std::optional<QUrl>(QUrl::fromLocalFile(*c.expected)) : std::nullopt;
        EXPECT_EQ(m_manager->currentSnapshotDir(), expected) << c.enabled;
        EXPECT_EQ(NoteSnapshotManager::activeSnapshotDir(), expected) << c.enabled;
        if (c.expected) {
            EXPECT_FALSE(QFileInfo::exists(*c.expected)) << "created by the first still only";
        }
    }
}

TEST_F(NoteSnapshotManagerTest, ANoteMadeWhileRecordingGetsTheNextFrameAsItsStillReadByTheSummary)
{
    beginTake(m_take);
    QList<QUuid> uploaded;
    QList<QSize> uploadedSizes;
    QObject::connect(m_manager.get(), &NoteSnapshotManager::snapshotCaptured,
                     [&](const QUuid& id, const QByteArray& jpeg) {
                         uploaded.append(id);
                         uploadedSizes.append(QImage::fromData(jpeg).size());
                     });
    QSignalSpy counted(m_manager.get(), &NoteSnapshotManager::snapshotCountChanged);
    addNote(kNoteID);
    ASSERT_TRUE(m_slot->isArmed());
    EXPECT_FALSE(nameOn(kNoteID)) << "named only once the still is on disk";
    nextFrame();

    EXPECT_EQ(nameOn(kNoteID), kNoteStill);
    EXPECT_EQ(m_manager->snapshotCount(), 1);
    EXPECT_EQ(counted.count(), 1);
    EXPECT_EQ(uploaded, QList<QUuid>{kNoteID});
    EXPECT_EQ(uploadedSizes, QList<QSize>{QSize(64, 36)});
    const QMap<QString, QImage> stills = noteSnapshotsForSummary(m_take, true);
    ASSERT_EQ(stills.keys(), QStringList{kNoteStill});
    EXPECT_EQ(stills.value(kNoteStill).size(), QSize(64, 36));

    // The live frame is scaled to 720 pixels high when taller.
    const QUuid second = addNote();
    nextFrame(1920, 1080);
    EXPECT_EQ(QImage(QDir(folderPath()).filePath(*nameOn(second))).size(), QSize(1280, 720));
    EXPECT_EQ(m_manager->snapshotCount(), 2);
    EXPECT_EQ(uploaded, (QList<QUuid>{kNoteID, second}));
}

// Each note asked before the next frame keeps its own ask: that frame is
// each one's still.
TEST_F(NoteSnapshotManagerTest, TwoNotesBeforeTheNextFrameEachGetItAsTheirStill)
{
    beginTake(m_take);
    const QUuid first = addNote();
    const QUuid second = addNote();
    nextFrame();
    EXPECT_EQ(nameOn(first), NoteSnapshotManager::snapshotFileName(first));
    EXPECT_EQ(nameOn(second), NoteSnapshotManager::snapshotFileName(second));
    QStringList both{NoteSnapshotManager::snapshotFileName(first), NoteSnapshotManager::snapshotFileName(second)};
    both.sort();
    EXPECT_EQ(QDir(folderPath()).entryList(QDir::Files, QDir::Name), both);
    EXPECT_EQ(m_manager->snapshotCount(), 2);
}

TEST_F(NoteSnapshotManagerTest, NothingIsArmedWithoutATakeFolderARecorderOrRecording)
{
    struct Case {
        const char* what;
        bool enabledAtStart;
        bool enabledAtNote;
        bool recording;
        bool recorderAlive;
    };
    const Case cases[] = {
        {"switched on during a take begun with it off", false, true, true, true},
        {"switched off after the take began", true, false, true, true},
        {"not recording", true, true, false, true},
        {"the recorder is gone", true, true, true, false},
    };
    for (const Case& c : cases) {
        auto slot = std::make_shared<FrameCaptureSlot>();
        m_manager->setRecorder(c.recorderAlive ? std::weak_ptr<FrameCaptureSlot>(slot) : std::weak_ptr<FrameCaptureSlot>(),
                               [&c] { return c.recording; });
        m_state->setNoteSnapshotsEnabled(c.enabledAtStart);
        beginTake(m_take);
        m_state->setNoteSnapshotsEnabled(c.enabledAtNote);
        addNote();
        EXPECT_FALSE(slot->isArmed()) << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists(folderPath()));
}

TEST_F(NoteSnapshotManagerTest, ANewTakeCancelsAPendingGrabAndForgetsAStillOnItsWay)
{
    beginTake(m_take);
    const QUuid armed = addNote();
    ASSERT_TRUE(m_slot->isArmed());
    beginTake(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("Run 4.mov"))));
    EXPECT_FALSE(m_slot->isArmed()) << "the grab for the previous take is dropped";
    nextFrame();
    EXPECT_FALSE(QFileInfo::exists(folderPath()));
    EXPECT_FALSE(nameOn(armed));

    // A frame already delivered for the previous take is written there, but
    // the new take neither counts it nor names it on the note.
    beginTake(m_take);
    const QUuid delivered = addNote();
    m_slot->deliver(notePicture(64, 36));
    beginTake(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("Run 5.mov"))));
    settle();
    EXPECT_TRUE(QFileInfo::exists(QDir(folderPath()).filePath(NoteSnapshotManager::snapshotFileName(delivered))));
    EXPECT_FALSE(nameOn(delivered));
    EXPECT_EQ(m_manager->snapshotCount(), 0);
}

TEST_F(NoteSnapshotManagerTest, TheTakesFolderOutlivesTheTakeUntilTheNextBegins)
{
    beginTake(m_take);
    m_recording = false;
    EXPECT_EQ(NoteSnapshotManager::activeSnapshotDir(), QUrl::fromLocalFile(folderPath()));
    m_state->setNoteSnapshotsEnabled(false);
    beginTake(m_take);
    EXPECT_FALSE(NoteSnapshotManager::activeSnapshotDir());
}

TEST_F(NoteSnapshotManagerTest, AFolderThatCannotBeMadeIsReportedAndNamesNothing)
{
    QFile blocker(folderPath());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    test::LogCapture log(QStringLiteral("note-snapshot"));
    beginTake(m_take);
    const QUuid id = addNote();
    nextFrame();
    const QString expected =
        QStringLiteral("ERROR write failed: The folder “%1” could not be created.").arg(folderPath());
    EXPECT_TRUE(log.waitForLine(expected)) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(nameOn(id));
    EXPECT_EQ(m_manager->snapshotCount(), 0);
}

}  // namespace

namespace {

TEST_F(NoteSnapshotManagerTest, APhoneNoteGetsTheFrameOfItsDraftNotTheLaterOne)
{
    beginTake(m_take);
    const QUuid draft = QUuid::createUuid();
    m_manager->captureDraftFrame(draft, kPhone);
    nextFrame(64, 36);
    ASSERT_EQ(m_manager->draftFrameCount(), 1);
    // The note arrives: the capture armed for it is dropped, the draft's
    // frame becomes its still.
    const QUuid note = addNote();
    EXPECT_TRUE(m_slot->isArmed());
    EXPECT_TRUE(m_manager->attachDraftFrame(draft, note));
    EXPECT_FALSE(m_slot->isArmed());
    settle();
    EXPECT_EQ(nameOn(note), NoteSnapshotManager::snapshotFileName(note));
    const QImage still(QDir(folderPath()).filePath(NoteSnapshotManager::snapshotFileName(note)));
    EXPECT_EQ(still.size(), QSize(64, 36));
    EXPECT_EQ(m_manager->snapshotCount(), 1);
    // A draft without a frame gives nothing.
    EXPECT_FALSE(m_manager->attachDraftFrame(QUuid::createUuid(), addNote()));
}

// The recorder is behind (a loaded computer): the note comes before the
// frame its draft waits for. The next frame is its still, not none.
TEST_F(NoteSnapshotManagerTest, APhoneNoteThatComesBeforeItsDraftsFrameGetsTheNextFrame)
{
    beginTake(m_take);
    const QUuid draft = QUuid::createUuid();
    m_manager->captureDraftFrame(draft, kPhone);
    const QUuid note = addNote();
    EXPECT_FALSE(m_manager->attachDraftFrame(draft, note));
    nextFrame(48, 27);
    EXPECT_EQ(nameOn(note), NoteSnapshotManager::snapshotFileName(note));
    const QImage still(QDir(folderPath()).filePath(NoteSnapshotManager::snapshotFileName(note)));
    EXPECT_EQ(still.size(), QSize(48, 27));
    EXPECT_EQ(m_manager->snapshotCount(), 1);
}

// Two phones at once: each draft keeps the frame of the moment it was
// opened at, whoever asked next and whichever note comes first; a frame of a
// later moment is never a note's still.
TEST_F(NoteSnapshotManagerTest, TwoPhonesDraftsEachKeepTheFrameOfTheirOwnMoment)
{
    struct Case {
        const char* name;
        // The steps, each a draft opened (d), a note sent from it (n), or a
        // frame written by the recorder (f, its width the moment's mark).
        std::vector<std::pair<char, int>> steps;
        // The still's width of the note of draft 0 and of draft 1.
        int first;
        int second;
    };
    const std::vector<Case> cases = {
        {"both drafts asked within one frame", {{'d', 0}, {'d', 1}, {'f', 48}, {'f', 64}, {'n', 0}, {'f', 80}, {'n', 1}, {'f', 96}}, 48, 48},
        {"the first phone's note comes while the second's draft waits for its frame",
         {{'d', 0}, {'f', 48}, {'d', 1}, {'n', 0}, {'f', 64}, {'f', 80}, {'n', 1}, {'f', 96}}, 48, 64},
        {"both notes come before their drafts' frame",
         {{'d', 0}, {'d', 1}, {'n', 1}, {'n', 0}, {'f', 48}, {'f', 64}}, 48, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beginTake(m_take);
        const std::array<QUuid, 2> drafts{QUuid::createUuid(), QUuid::createUuid()};
        std::array<QUuid, 2> notes;
        for (const auto& [step, value] : c.steps) {
            if (step == 'd') {
                m_manager->captureDraftFrame(drafts[std::size_t(value)], QStringLiteral("10.0.0.%1").arg(value + 5));
            } else if (step == 'n') {
                notes[std::size_t(value)] = addNote();
                m_manager->attachDraftFrame(drafts[std::size_t(value)], notes[std::size_t(value)]);
                settle();
            } else {
                nextFrame(value, value * 9 / 16);
            }
        }
        for (std::size_t i = 0; i < 2; ++i) {
            ASSERT_EQ(nameOn(notes[i]), NoteSnapshotManager::snapshotFileName(notes[i])) << "note " << i;
            const QImage still(QDir(folderPath()).filePath(NoteSnapshotManager::snapshotFileName(notes[i])));
            EXPECT_EQ(still.width(), i == 0 ? c.first : c.second) << "note " << i << " shows another moment";
        }
    }
}

TEST_F(NoteSnapshotManagerTest, DraftFramesWaitingForNotesAreBounded)
{
    beginTake(m_take);
    for (int i = 0; i < 40; ++i) {
        m_manager->captureDraftFrame(QUuid::createUuid(), kPhone);
        nextFrame(16, 9);
    }
    EXPECT_EQ(m_manager->draftFrameCount(), 32);
}

// The note sheet's frame (the moment its note is locked to), asked of the
// same slot as the notes' stills, is its own: a note added or a phone's
// note sent from its draft before the next frame leaves it asked, and the
// next frame is both the sheet's and the note's.
TEST_F(NoteSnapshotManagerTest, TheNoteSheetsFrameIsNotTakenByANoteThatComesBeforeTheNextFrame)
{
    enum class Note { added, phonesFromItsKeptFrame, phonesBeforeItsDraftsFrame };
    const std::pair<const char*, Note> cases[] = {
        {"a note added to the take", Note::added},
        {"a phone's note whose draft's frame is kept", Note::phonesFromItsKeptFrame},
        {"a phone's note that comes before its draft's frame", Note::phonesBeforeItsDraftsFrame},
    };
    for (const auto& [name, how] : cases) {
        SCOPED_TRACE(name);
        beginTake(m_take);
        const QUuid draft = QUuid::createUuid();
        if (how == Note::phonesFromItsKeptFrame) {
            m_manager->captureDraftFrame(draft, kPhone);
            nextFrame(32, 18);
        }
        // As the sheet asks when it opens (LiveNotes).
        QByteArray sheets;
        m_slot->store([&sheets](const QByteArray& jpeg) { sheets = jpeg; });
        if (how == Note::phonesBeforeItsDraftsFrame)
            m_manager->captureDraftFrame(draft, kPhone);
        const QUuid note = addNote();
        if (how != Note::added)
            m_manager->attachDraftFrame(draft, note);
        settle();
        nextFrame(48, 27);
        EXPECT_EQ(QImage::fromData(sheets).width(), 48) << "the sheet never got its frame";
        ASSERT_TRUE(nameOn(note));
        EXPECT_EQ(QImage(QDir(folderPath()).filePath(*nameOn(note))).width(), how == Note::phonesFromItsKeptFrame ? 32 : 48);
    }
}

}  // namespace

}  // namespace NoteSnapshotManagerTest_cpp

#include <QProcess>

namespace NoteSnapshotManagerTest_cpp {

namespace {

// A note stored at a moment already past (a crew note a page kept and sent
// later) gets the take's frame of then, read from the take's movie, not the
// next live frame. A movie that cannot give the frame yet is read again,
// once the take has ended too. The movie is red for a second, then blue.
TEST_F(NoteSnapshotManagerTest, ANoteOfAPastMomentGetsTheTakesFrameOfThenOnceTheMovieHasIt)
{
    beginTake(m_take);
    NoteEvent note;
    note.id = kNoteID;
    note.text = QStringLiteral("Blue wash late");
    note.videoTimestamp = 1.5;
    NoteIntake how;
    how.announce = false;
    m_cues->addNote(note, how);
    m_manager->captureForMoment(kNoteID, 1.5);
    EXPECT_FALSE(m_slot->isArmed()) << "a past moment takes no next frame";
    settle();
    EXPECT_FALSE(nameOn(kNoteID)) << "the movie holds no frame yet";

    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"),
                  QStringLiteral("color=c=red:s=320x180:r=25:d=1[a];color=c=blue:s=320x180:r=25:d=1[b];[a][b]concat[out0]"),
                  QStringLiteral("-c:v"), QStringLiteral("mpeg4"), m_dir.filePath(QStringLiteral(".Run 3.mov"))});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().constData();
    // The finished take, in place at once.
    ASSERT_TRUE(QFile::rename(m_dir.filePath(QStringLiteral(".Run 3.mov")), m_take.toLocalFile()));
    m_recording = false;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            settle();
            return nameOn(kNoteID).has_value();
        },
        std::chrono::seconds(90)));
    EXPECT_EQ(*nameOn(kNoteID), kNoteStill);
    const QImage still(QDir(folderPath()).filePath(kNoteStill));
    ASSERT_FALSE(still.isNull());
    const QColor middle = still.pixelColor(still.width() / 2, still.height() / 2);
    EXPECT_GT(middle.blue(), 160) << middle.name().toStdString();
    EXPECT_LT(middle.red(), 90) << middle.name().toStdString();
    EXPECT_EQ(m_manager->snapshotCount(), 1);
}

// Each note's own still is asked in the share of the device that sent it:
// one phone's notes, more than the recorder's keys before its next frame,
// give way among themselves, and another phone's note (and this computer's
// own) sent before them gets that frame as its still.
TEST_F(NoteSnapshotManagerTest, APhonesBurstOfNotesLeavesAnotherDevicesNoteItsStill)
{
    beginTake(m_take);
    const QUuid phone = addNote(QUuid::createUuid(), QStringLiteral("10.0.0.7"));
    const QUuid own = addNote();
    std::vector<QUuid> burst;
    for (int i = 0; i < FrameCaptureSlot::kMostArmed + 10; ++i)
        burst.push_back(addNote(QUuid::createUuid(), QStringLiteral("10.0.0.9")));
    nextFrame();
    EXPECT_EQ(nameOn(phone), NoteSnapshotManager::snapshotFileName(phone)) << "the other phone's note lost its still";
    EXPECT_EQ(nameOn(own), NoteSnapshotManager::snapshotFileName(own)) << "this computer's note lost its still";
    const auto stilled = std::ranges::count_if(burst, [&](const QUuid& id) { return nameOn(id).has_value(); });
    EXPECT_EQ(stilled, FrameCaptureSlot::kMostArmed - 2) << "the bursting phone keeps the rest of the keys";
    EXPECT_TRUE(nameOn(burst.back())) << "the burst gave way with its oldest";
}

namespace {

// A take's movie of a red second then a blue one, as ffmpeg writes it.
bool makeRedThenBlueMovie(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("color=c=red:s=320x180:r=25:d=1[a];color=c=blue:s=320x180:r=25:d=1[b];[a][b]concat[out0]"),
                  QStringLiteral("-c:v"), QStringLiteral("mpeg4"), path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

}  // namespace

// Notes of past moments, however many, read the take's movie one at a time
// on its folder's queue: the take's other work there waits for one read at
// most (it waited for every note's read before), and each note still gets
// the picture of its own moment. Past the bound, the device holding the
// most gives way with its own oldest, said: a phone's note keeps its read.
TEST_F(NoteSnapshotManagerTest, NotesOfPastMomentsReadTheMovieOneAtATimeEachNoteItsOwnMoment)
{
    struct Case {
        const char* name;
        int strangers;  // notes of one device before the phone's
    };
    for (const Case& c : {Case{"forty notes", 40}, Case{"past the bound", NoteSnapshotManager::kMostMomentReads + 44}}) {
        SCOPED_TRACE(c.name);
        m_recording = true;
        QFile::remove(m_take.toLocalFile());
        QDir(folderPath()).removeRecursively();
        beginTake(m_take);
        const QString folder = FolderQueues::folderOf(m_take.toLocalFile());
        // The take's folder is busy with other work while the notes come.
        QSemaphore gate;
        FolderQueues::run(folder, [&gate] { gate.acquire(); });
        const auto open = qScopeGuard([&] { gate.release(); });
        std::vector<std::pair<QUuid, double>> notes;
        const auto addAt = [&](double moment, const QString& device) {
            NoteEvent note;
            note.id = QUuid::createUuid();
            note.text = QStringLiteral("Blue wash late");
            note.videoTimestamp = moment;
            NoteIntake how;
            how.announce = false;
            m_cues->addNote(note, how);
            m_manager->captureForMoment(note.id, moment, device);
            notes.push_back({note.id, moment});
        };
        test::LogCapture said(QStringLiteral("note-snapshot"));
        for (int i = 0; i < c.strangers; ++i)
            addAt(i % 2 ? 1.6 : 0.3, QStringLiteral("10.0.0.9"));
        addAt(1.5, QStringLiteral("10.0.0.7"));
        int queued = 0;
        for (const FolderQueues::Busy& busy : FolderQueues::busy())
            if (busy.folder == folder)
                queued += busy.queued;
        EXPECT_LE(queued, 2) << "the folder's other work and one read";
        EXPECT_LE(m_manager->momentReadCount(), NoteSnapshotManager::kMostMomentReads);
        gate.release();

        ASSERT_TRUE(makeRedThenBlueMovie(m_dir.filePath(QStringLiteral(".Run 3.mov"))));
        ASSERT_TRUE(QFile::rename(m_dir.filePath(QStringLiteral(".Run 3.mov")), m_take.toLocalFile()));
        m_recording = false;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                settle();
                return m_manager->momentReadCount() == 0;
            },
            std::chrono::seconds(120)))
            << m_manager->momentReadCount();
        settle();
        const int givenWay = std::max(0, c.strangers + 1 - NoteSnapshotManager::kMostMomentReads);
        int withStill = 0;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const auto& [id, moment] = notes[i];
            const bool keeps = i >= std::size_t(givenWay);
            ASSERT_EQ(nameOn(id).has_value(), keeps) << i;
            if (!keeps)
                continue;
            ++withStill;
            const QImage still(QDir(folderPath()).filePath(*nameOn(id)));
            ASSERT_FALSE(still.isNull()) << i;
            const QColor middle = still.pixelColor(still.width() / 2, still.height() / 2);
            EXPECT_EQ(middle.blue() > middle.red(), moment > 1.0) << i << " " << middle.name().toStdString();
        }
        EXPECT_EQ(withStill, c.strangers + 1 - givenWay);
        EXPECT_TRUE(nameOn(notes.back().first).has_value()) << "the phone's note keeps its read";
        if (givenWay > 0) {
            AppLogManager::shared().flush();
            test::processEvents();
            EXPECT_EQ(said.lines().filter(QStringLiteral("gave way")).size(), givenWay)
                << said.lines().join(QLatin1Char('\n')).toStdString();
        }
    }
}

// A note of a past moment takes no later frame as its still: the capture of
// the next frame its arrival armed is dropped, and the note asked for again
// (its draft's frame let go, then its own moment; or sent again) keeps one
// read of the movie.
TEST_F(NoteSnapshotManagerTest, ANoteOfAPastMomentDropsTheNextFrameItsArrivalAskedAndKeepsOneRead)
{
    beginTake(m_take);
    const QUuid id = addNote(QUuid::createUuid(), QStringLiteral("10.0.0.7"));
    ASSERT_TRUE(m_slot->isArmed(id)) << "the note's arrival asked for no frame: this case proves nothing";
    m_manager->captureForMoment(id, 1.5, QStringLiteral("10.0.0.7"));
    EXPECT_FALSE(m_slot->isArmed(id)) << "the note of a past moment still waits for the next frame";
    settle();
    // Sent again and again by its device while its read waits its retry:
    // still one read, and it still ends with the movie's picture.
    for (int i = 0; i < 5; ++i)
        m_manager->captureForMoment(id, 1.5, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(m_manager->momentReadCount(), 1);
    nextFrame();
    EXPECT_FALSE(nameOn(id)) << "a frame after the note's moment became its still";
    ASSERT_TRUE(makeRedThenBlueMovie(m_dir.filePath(QStringLiteral(".Run 3.mov"))));
    ASSERT_TRUE(QFile::rename(m_dir.filePath(QStringLiteral(".Run 3.mov")), m_take.toLocalFile()));
    m_recording = false;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            settle();
            m_manager->captureForMoment(id, 1.5, QStringLiteral("10.0.0.7"));
            return nameOn(id).has_value();
        },
        std::chrono::seconds(90)))
        << "a note sent again while its moment is read never got its still";
    const QImage still(QDir(folderPath()).filePath(*nameOn(id)));
    ASSERT_FALSE(still.isNull());
    EXPECT_GT(still.pixelColor(still.width() / 2, still.height() / 2).blue(), 160);
}

// A note of the take whose still comes from its moment (its capture put out
// by a crowd of the same phone's asks, or its draft's frame let go) while a
// recording of the library is open for review: the take's notes are set
// aside then, and the note still gets the take's picture of its moment.
TEST_F(NoteSnapshotManagerTest, ATakesNoteReadsItsMomentWhileARecordingIsOpenForReview)
{
    enum class Way { capturePutOut, draftFrameLetGo };
    for (const Way way : {Way::capturePutOut, Way::draftFrameLetGo}) {
        SCOPED_TRACE(way == Way::capturePutOut ? "its capture put out" : "its draft's frame let go");
        const QString phone = QStringLiteral("10.0.0.7");
        QFile::remove(m_take.toLocalFile());
        ASSERT_TRUE(makeRedThenBlueMovie(m_take.toLocalFile()));
        beginTake(m_take);
        m_cues->setNotes({});
        NoteEvent live;
        live.id = QUuid::createUuid();
        live.text = QStringLiteral("Blue wash late");
        live.videoTimestamp = 1.5;
        NoteIntake how;
        how.device = phone;
        m_cues->addNote(live, how);
        ASSERT_TRUE(m_slot->isArmed(live.id)) << "the note asked for no frame: this case proves nothing";
        // A recording of the library is opened for review.
        m_cues->stashLiveTake();
        NoteEvent reviewed;
        reviewed.id = QUuid::createUuid();
        reviewed.text = QStringLiteral("From the reviewed recording");
        m_cues->setNotes({reviewed});
        if (way == Way::capturePutOut) {
            for (int i = 0; i < FrameCaptureSlot::kMostArmed; ++i)
                m_slot->store(QUuid::createUuid(), [](const QByteArray&) {}, phone);
            ASSERT_FALSE(m_slot->isArmed(live.id)) << "the crowd left the note's capture: this case proves nothing";
        } else {
            m_state->recordingTimestamp = 30.0;
            EXPECT_FALSE(m_manager->attachDraftFrame(QUuid::createUuid(), live.id, phone));
        }
        const auto liveStill = [&]() -> std::optional<QString> {
            for (const NoteEvent& note : m_cues->liveNotes())
                if (note.id == live.id)
                    return note.snapshotFilename;
            return std::nullopt;
        };
        ASSERT_TRUE(test::waitUntil(
            [&] {
                settle();
                return liveStill().has_value();
            },
            std::chrono::seconds(90)))
            << "the take's note never got its still while the recording was open";
        const QImage still(QDir(folderPath()).filePath(*liveStill()));
        ASSERT_FALSE(still.isNull());
        EXPECT_GT(still.pixelColor(still.width() / 2, still.height() / 2).blue(), 160) << "not the note's moment";
        EXPECT_FALSE(m_cues->notes().constFirst().snapshotFilename) << "the reviewed recording's note got a still";
        m_cues->restoreStashedLiveTake();
        QDir(folderPath()).removeRecursively();
    }
}

// A take whose still folder is on a drive that stops answering (a FAT drive
// whose fusefat daemon is stopped) holds only its own stills: the next
// take's note gets its still meanwhile, and a playback still of another
// take's movie is made while one of a movie on the hung drive waits; both
// held ones land once the drive answers.
TEST_F(NoteSnapshotManagerTest, AFolderThatHangsHoldsNoOtherTakesStills)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const auto makeMovie = [](const QString& path) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("testsrc=size=320x180:rate=25:duration=1"),
                      QStringLiteral("-c:v"), QStringLiteral("mpeg4"), path});
        return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
    };
    const QString hungMovie = test::fatDriveFolder() + QStringLiteral("/Run 1.mov");
    const QString localMovie = m_dir.filePath(QStringLiteral("Run 2.mov"));
    if (!makeMovie(hungMovie) || !makeMovie(localMovie))
        CORVALLET_MISSING() << "the ffmpeg tool could not make the movies";
    const QString hungStills = test::fatDriveFolder() + QStringLiteral("/Run 1_note_snapshots");
    const QUuid held = QUuid::createUuid();
    const QUuid playbackID = QUuid::createUuid();

    // The first take's still goes to the drive, which stops answering.
    beginTake(QUrl::fromLocalFile(hungMovie));
    const QUuid first = addNote();
    daemon.stop();
    const auto back = qScopeGuard([&] { daemon.resume(); });
    m_slot->deliver(notePicture(64, 36));
    std::optional<std::optional<QString>> heldStill;
    NoteSnapshotManager::capturePlaybackStill(QUrl::fromLocalFile(hungMovie), held, 0.5, std::nullopt,
                                              [&](std::optional<QString> name) { heldStill = name; });

    // The next take's note, and a playback still of a movie elsewhere.
    beginTake(m_take);
    addNote(kNoteID);
    m_slot->deliver(notePicture(64, 36));
    ASSERT_TRUE(test::waitUntil([&] { return nameOn(kNoteID).has_value(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(QImage(QDir(folderPath()).filePath(kNoteStill)).isNull());
    std::optional<std::optional<QString>> madeStill;
    NoteSnapshotManager::capturePlaybackStill(QUrl::fromLocalFile(localMovie), playbackID, 0.5, std::nullopt,
                                              [&](std::optional<QString> name) { madeStill = name; });
    ASSERT_TRUE(test::waitUntil([&] { return madeStill.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(*madeStill, NoteSnapshotManager::snapshotFileName(playbackID));
    EXPECT_FALSE(heldStill.has_value());

    // The drive answers: the held ones land there.
    daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] { return heldStill.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(*heldStill, NoteSnapshotManager::snapshotFileName(held));
    settle();
    for (const QUuid& id : {first, held})
        EXPECT_FALSE(QImage(QDir(hungStills).filePath(NoteSnapshotManager::snapshotFileName(id))).isNull())
            << QDir(hungStills).entryList().join(QLatin1Char(',')).toStdString();
}

// A movie made by ffmpeg, and the still of a note added during its playback.
TEST(NotePlaybackStillTest, TheMoviesPictureFittedWithin720pBesideTheTakeOrInTheProjectFolder)
{
    const QDir dir(test::makeTempDir(QStringLiteral("playbackstill")));
    const QString movie = dir.filePath(QStringLiteral("Run 3.mov"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                            QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QStringLiteral("testsrc=size=1920x1080:rate=25:duration=2"),
                                            QStringLiteral("-c:v"), QStringLiteral("mpeg4"), movie});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().constData();

    std::optional<std::optional<QString>> result;
    NoteSnapshotManager::capturePlaybackStill(QUrl::fromLocalFile(movie), kNoteID, -4, std::nullopt,
                                              [&](std::optional<QString> name) { result = name; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
    ASSERT_EQ(*result, kNoteStill);
    const QString folder = dir.filePath(QStringLiteral("Run 3_note_snapshots"));
    EXPECT_EQ(QImage(QDir(folder).filePath(kNoteStill)).size(), QSize(1280, 720));
    EXPECT_EQ(NoteSnapshotManager::resolvedSidecarFolder(QUrl::fromLocalFile(movie), QStringLiteral("_note_snapshots"),
                                                         QUrl::fromLocalFile(dir.filePath(QStringLiteral("Project")))),
              QUrl::fromLocalFile(folder));

    // With a project folder the still goes there, and is found there.
    const QUrl project = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Project")));
    result.reset();
    NoteSnapshotManager::capturePlaybackStill(QUrl::fromLocalFile(movie), kNoteID, 1.0, project,
                                              [&](std::optional<QString> name) { result = name; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(NoteSnapshotManager::resolvedSidecarFolder(QUrl::fromLocalFile(movie), QStringLiteral("_note_snapshots"), project),
              QUrl::fromLocalFile(dir.filePath(QStringLiteral("Project/Run 3_note_snapshots"))));

    // A file that is no movie gives nothing.
    result.reset();
    NoteSnapshotManager::capturePlaybackStill(QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.mov"))), kNoteID, 0,
                                              std::nullopt, [&](std::optional<QString> name) { result = name; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(result->has_value());
}

}  // namespace

}  // namespace NoteSnapshotManagerTest_cpp
