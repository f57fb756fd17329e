// The show's notes without a take: crew notes whose take is no longer on this
// computer, kept in the show's folder. What a person gets is read back from
// the file: a torn last line (a kill during a write) takes no earlier note
// with it, and a burst while the folder hangs is answered within its
// device's share of the room. A held note whose take's record takes no
// write is kept there within the bound, its take named, the log said once;
// so is one sent after its take was finished whose record takes no write or
// whose folder hangs.
#include "notesserver/CrewNoteTakeFiler.h"

#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "log/AppLogManager.h"
#include "model/NoteEvent.h"
#include "model/SidecarData.h"
#include "model/SidecarJson.h"
#include "model/TakeIdentity.h"
#include "support/FatDrive.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <optional>
#include <vector>

namespace CrewNoteShowNotesTest_cpp {

using namespace corvallet;

namespace {

struct Told {
    std::vector<TakeNoteFiling> filings;
    int of(TakeNoteFiling::Kind kind) const
    {
        return int(std::count_if(filings.cbegin(), filings.cend(), [kind](const TakeNoteFiling& f) { return f.kind == kind; }));
    }
};

NoteEvent crewNote(int n, const QDateTime& wall)
{
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = QStringLiteral("Note %1").arg(n);
    note.videoTimestamp = 10.0 + n;
    note.wallClock = wall.addSecs(n);
    note.lockedTime = QStringLiteral("0:%1.00").arg(10 + n);
    return note;
}

// A filer for which every take is gone: each note goes to the show's folder.
struct GoneTakes {
    explicit GoneTakes(const QString& showFolder) : cues(scheduler)
    {
        CrewNoteTakeFiler::Hooks hooks;
        hooks.places = [](const QDateTime&) { return QStringList{}; };
        hooks.showFolder = [showFolder] { return showFolder; };
        hooks.showName = [] { return QStringLiteral("Hamlet"); };
        hooks.stillsEnabled = [] { return false; };
        filer = std::make_shared<CrewNoteTakeFiler>(&cues, hooks);
    }
    void file(const QDateTime& start, const NoteEvent& note, const QString& device = QStringLiteral("a phone"))
    {
        filer->file(*sidecarDateText(start), note, device, [told = told](const TakeNoteFiling& f) { told->filings.push_back(f); });
    }
    ManualScheduler scheduler;
    CueManager cues;
    std::shared_ptr<CrewNoteTakeFiler> filer;
    std::shared_ptr<Told> told = std::make_shared<Told>();
};

QStringList textsOf(const QList<NoteEvent>& notes)
{
    QStringList texts;
    for (const NoteEvent& note : notes)
        texts.append(note.text);
    texts.sort();
    return texts;
}

// A four-second movie of a test picture at `movie`, as a take's; what the
// ffmpeg tool said when it could not make it.
std::optional<QString> failedToMakeMovie(const QString& movie)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), QStringLiteral("testsrc=size=320x180:rate=25:duration=4"),
                  QStringLiteral("-c:v"), QStringLiteral("mpeg4"), movie});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return QString::fromUtf8(ffmpeg.readAllStandardError());
    return std::nullopt;
}

// The notes of a take's record read back from its file; none when the file
// cannot be read or decoded.
std::optional<QList<NoteEvent>> notesInRecord(const QString& file)
{
    QFile record(file);
    if (!record.open(QIODevice::ReadOnly))
        return std::nullopt;
    const Expected<SidecarData> decoded = SidecarData::decode(record.readAll());
    if (!decoded)
        return std::nullopt;
    return decoded->notes.value_or(QList<NoteEvent>{});
}

}  // namespace

TEST(CrewNoteShowNotes, ATornLastLineTakesNoEarlierNoteWithIt)
{
    const QString folder = test::makeTempDir(QStringLiteral("show-notes")) + QStringLiteral("/Notes without a take");
    GoneTakes takes(folder);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
    std::vector<NoteEvent> notes;
    for (int n = 1; n <= 3; ++n) {
        notes.push_back(crewNote(n, start));
        takes.file(start, notes.back());
        ASSERT_TRUE(test::waitUntil([&] { return takes.told->of(TakeNoteFiling::Kind::keptInShow) == n; })) << n;
    }
    const QString file = takes.filer->showNotesFile(start);
    // A kill part way through the next note's write.
    {
        QFile torn(file);
        ASSERT_TRUE(torn.open(QIODevice::Append));
        ASSERT_GT(torn.write("{\"note\":{\"id\":\"8c1f"), 0);
    }
    notes.push_back(crewNote(4, start));
    takes.file(start, notes.back());
    ASSERT_TRUE(test::waitUntil([&] { return takes.told->filings.size() == 4; }));
    EXPECT_EQ(takes.told->filings.back().kind, TakeNoteFiling::Kind::keptInShow) << takes.told->filings.back().message.toStdString();

    const Expected<CrewNoteTakeFiler::ShowNotes> kept = CrewNoteTakeFiler::readShowNotes(file);
    ASSERT_TRUE(kept) << kept.error().message.toStdString();
    EXPECT_EQ(kept->showName, QStringLiteral("Hamlet"));
    EXPECT_EQ(kept->takeStart, std::optional<QDateTime>(start));
    EXPECT_EQ(textsOf(kept->notes), (QStringList{"Note 1", "Note 2", "Note 3", "Note 4"}));
    for (const NoteEvent& note : kept->notes) {
        const auto same = std::find_if(notes.cbegin(), notes.cend(), [&](const NoteEvent& n) { return n.id == note.id; });
        ASSERT_NE(same, notes.cend());
        EXPECT_EQ(note.wallClock.toSecsSinceEpoch(), same->wallClock.toSecsSinceEpoch());
        EXPECT_DOUBLE_EQ(note.videoTimestamp, same->videoTimestamp);
    }
}

// A burst from one phone while the show's folder hangs: its share of the
// room waits for the folder, each note beyond it is held and said so at once
// (its device keeps it), and a note another phone sends then is let in; once
// the folder answers, every note let in is in the file.
TEST(CrewNoteShowNotes, ABurstWhileTheShowFolderHangsIsHeldBeyondItsDevicesShareAndKeptOnceItAnswers)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString folder = test::fatDriveFolder() + QStringLiteral("/Notes without a take");
    GoneTakes takes(folder);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
    constexpr int kBurst = CrewNoteTakeFiler::kMostShowNotesWaiting + 10;
    constexpr int kShare = CrewNoteTakeFiler::kMostShowNotesWaitingPerDevice;

    daemon.stop();
    for (int n = 0; n < kBurst; ++n)
        takes.file(start, crewNote(n, start), QStringLiteral("a flooding phone"));
    NoteEvent other = crewNote(kBurst, start);
    other.text = QStringLiteral("From another phone");
    takes.file(start, other, QStringLiteral("another phone"));
    ASSERT_TRUE(test::waitUntil([&] { return takes.told->of(TakeNoteFiling::Kind::held) == kBurst - kShare; }))
        << takes.told->filings.size() << " told while the folder hangs";
    EXPECT_EQ(int(takes.told->filings.size()), kBurst - kShare);
    for (const TakeNoteFiling& filing : takes.told->filings)
        EXPECT_TRUE(filing.message.contains(QStringLiteral("full"))) << filing.message.toStdString();

    daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] { return takes.told->of(TakeNoteFiling::Kind::keptInShow) == kShare + 1; },
                                std::chrono::seconds(120)))
        << takes.told->of(TakeNoteFiling::Kind::keptInShow) << " kept";
    const Expected<CrewNoteTakeFiler::ShowNotes> kept = CrewNoteTakeFiler::readShowNotes(takes.filer->showNotesFile(start));
    ASSERT_TRUE(kept) << kept.error().message.toStdString();
    EXPECT_EQ(int(kept->notes.size()), kShare + 1);
    EXPECT_TRUE(std::any_of(kept->notes.cbegin(), kept->notes.cend(),
                            [](const NoteEvent& n) { return n.text == QStringLiteral("From another phone"); }));
}

// A note of a take this run gave up whose movie has no record to hold it:
// kept among the show's notes without a take with its wall clock; its take
// said on this computer while its movie is there, and no longer on it once
// that movie was deleted, as its folder shows it.
TEST(CrewNoteShowNotes, ANoteOfAGivenUpTakeWithoutARecordIsKeptAndItsTakeSaidAsItsDiskHasIt)
{
    struct Case {
        const char* name;
        bool deleted;
        const char* said;
        const char* notSaid;
    };
    for (const Case& c : {Case{"kept", false, "is on this computer", "no longer"},
                          Case{"deleted", true, "is no longer on this computer", "is on this computer"}}) {
        SCOPED_TRACE(c.name);
        const QString root = test::makeTempDir(QStringLiteral("given-up"));
        GoneTakes takes(root + QStringLiteral("/Notes without a take"));
        const QString movie = root + QStringLiteral("/Takes/Hamlet-2.mov");
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Takes")));
        {
            QFile unfinished(movie);
            ASSERT_TRUE(unfinished.open(QIODevice::WriteOnly));
            ASSERT_EQ(unfinished.write(QByteArray(4096, '\0')), 4096);
        }
        if (c.deleted)
            ASSERT_TRUE(QFile::remove(movie));
        CrewNoteTakeFiler::Hooks hooks;
        hooks.places = [movie](const QDateTime&) { return QStringList{movie}; };
        hooks.givenUp = [movie](const QDateTime&) { return std::optional<QString>(movie); };
        hooks.showFolder = [root] { return root + QStringLiteral("/Notes without a take"); };
        hooks.showName = [] { return QStringLiteral("Hamlet"); };
        hooks.stillsEnabled = [] { return false; };
        // Its look is waited for, however long: the clock stands still.
        hooks.scheduler = &takes.scheduler;
        takes.filer = std::make_shared<CrewNoteTakeFiler>(&takes.cues, hooks);
        const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 60, Qt::UTC);
        const NoteEvent note = crewNote(1, start);
        takes.file(start, note);
        ASSERT_TRUE(test::waitUntil([&] { return takes.told->of(TakeNoteFiling::Kind::keptInShow) == 1; }))
            << takes.told->filings.size();
        const QString message = takes.told->filings.back().message;
        EXPECT_TRUE(message.contains(QLatin1String(c.said))) << message.toStdString();
        EXPECT_FALSE(message.contains(QLatin1String(c.notSaid))) << message.toStdString();
        EXPECT_TRUE(message.contains(movie)) << message.toStdString();
        const Expected<CrewNoteTakeFiler::ShowNotes> kept =
            CrewNoteTakeFiler::readShowNotes(takes.filer->showNotesFile(start));
        ASSERT_TRUE(kept) << kept.error().message.toStdString();
        ASSERT_EQ(kept->notes.size(), 1);
        EXPECT_EQ(kept->notes.first().id, note.id);
        EXPECT_EQ(kept->notes.first().wallClock.toSecsSinceEpoch(), note.wallClock.toSecsSinceEpoch());
        EXPECT_EQ(kept->takeStart, std::optional<QDateTime>(start));
    }
}

// Notes of a take this run gave up whose folder hangs (its drive's daemon
// stopped): each is kept in the show within a look, its take's folder said
// not to answer, and the hung folder's queue holds one look of that movie,
// not one a note.
TEST(CrewNoteShowNotes, NotesOfAGivenUpTakeWhoseFolderHangsAreKeptWithinALookAndQueueOneLook)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString takesFolder = test::fatDriveFolder() + QStringLiteral("/Takes");
    ASSERT_TRUE(QDir().mkpath(takesFolder));
    const QString movie = takesFolder + QStringLiteral("/Hamlet-2.mov");
    const QString root = test::makeTempDir(QStringLiteral("given-up-hung"));
    GoneTakes takes(root + QStringLiteral("/Notes without a take"));
    CrewNoteTakeFiler::Hooks hooks;
    hooks.places = [](const QDateTime&) { return QStringList{}; };
    hooks.givenUp = [movie](const QDateTime&) { return std::optional<QString>(movie); };
    hooks.showFolder = [root] { return root + QStringLiteral("/Notes without a take"); };
    hooks.showName = [] { return QStringLiteral("Hamlet"); };
    hooks.stillsEnabled = [] { return false; };
    hooks.scheduler = &takes.scheduler;
    takes.filer = std::make_shared<CrewNoteTakeFiler>(&takes.cues, hooks);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 60, Qt::UTC);
    const auto queuedOnTakes = [&] {
        for (const FolderQueues::Busy& busy : FolderQueues::busy())
            if (busy.folder == FolderQueues::folderOf(movie))
                return busy.queued;
        return 0;
    };

    daemon.stop();
    constexpr int kNotes = 40;
    for (int n = 0; n < kNotes / 2; ++n)
        takes.file(start, crewNote(n, start), QStringLiteral("phone %1").arg(n % 4));
    takes.scheduler.advance(CrewNoteTakeFiler::kHeldLook);
    for (int n = kNotes / 2; n < kNotes; ++n)
        takes.file(start, crewNote(n, start), QStringLiteral("phone %1").arg(n % 4));
    takes.scheduler.advance(CrewNoteTakeFiler::kHeldLook);
    const bool kept = test::waitUntil([&] { return takes.told->of(TakeNoteFiling::Kind::keptInShow) == kNotes; });
    const int queued = queuedOnTakes();
    daemon.resume();
    ASSERT_TRUE(kept) << takes.told->of(TakeNoteFiling::Kind::keptInShow) << " of " << kNotes << " kept";
    EXPECT_LE(queued, 1) << "looks queued on the hung folder";
    for (const TakeNoteFiling& told : takes.told->filings)
        EXPECT_TRUE(told.message.contains(QStringLiteral("does not answer"))) << told.message.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return queuedOnTakes() == 0; }));
    const Expected<CrewNoteTakeFiler::ShowNotes> inShow = CrewNoteTakeFiler::readShowNotes(takes.filer->showNotesFile(start));
    ASSERT_TRUE(inShow);
    EXPECT_EQ(inShow->notes.size(), kNotes);
}

// A note held while its take was finished, whose take's record then takes
// no write (its folder is read-only): tried again with a growing wait, the
// refusal logged once, and by kHeldLongest after it came kept among the
// show's notes without a take, naming its take, its device told where; the
// take is never called gone. Its take's finish ends at once, or only just
// before the bound (the record's tries then wait past it).
TEST(CrewNoteShowNotes, AHeldNoteWhoseRecordTakesNoWriteIsKeptInTheShowWithinTheBoundAndSaidOnce)
{
    CORVALLET_RUN_ON_SMALL_DISK(1024);
    const QString takes = test::smallDiskFolder() + QStringLiteral("/Takes");
    ASSERT_TRUE(QDir().mkpath(takes));
    struct Case {
        QString name;
        std::chrono::seconds finish;
        QDateTime start;
        std::optional<TakeIdentity> take;
    };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    std::vector<Case> cases{{QStringLiteral("Hamlet-1"), std::chrono::seconds(0), {}, {}},
                            {QStringLiteral("Hamlet-2"), std::chrono::seconds(550), {}, {}}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Case& c = cases[i];
        c.start = QDateTime::fromSecsSinceEpoch(now - 600 * qint64(i + 1), Qt::UTC);
        SidecarData record;
        record.recordingDate = c.start;
        record.takeId = QUuid::createUuid();
        c.take = TakeIdentity::of(record);
        ASSERT_TRUE(c.take);
        ASSERT_TRUE(writeSidecarFile(record, takes + QLatin1Char('/') + c.name + QStringLiteral("_cues.json")));
    }
    QProcess remount;
    remount.setProcessChannelMode(QProcess::MergedChannels);
    remount.start(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), test::smallDiskFolder()});
    ASSERT_TRUE(remount.waitForFinished(60000) && remount.exitCode() == 0) << remount.readAll().toStdString();
    ASSERT_FALSE(QFile(takes + QStringLiteral("/probe")).open(QIODevice::WriteOnly)) << "the folder still takes writes";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString movie = takes + QLatin1Char('/') + c.name + QStringLiteral(".mov");
        const QString own = test::makeTempDir(QStringLiteral("held-notes"));
        ManualScheduler scheduler;
        CueManager cues(scheduler);
        AppLogManager log(own + QStringLiteral("/log"));
        bool finishing = true;
        CrewNoteTakeFiler::Hooks hooks;
        hooks.places = [movie](const QDateTime&) { return QStringList{movie}; };
        hooks.finishing = [&finishing](const QDateTime&) { return finishing; };
        hooks.showFolder = [own] { return own + QStringLiteral("/Notes without a take"); };
        hooks.showName = [] { return QStringLiteral("Hamlet"); };
        hooks.heldFolder = [own] { return own + QStringLiteral("/Crew notes held"); };
        hooks.stillsEnabled = [] { return false; };
        hooks.log = &log;
        hooks.scheduler = &scheduler;
        const auto filer = std::make_shared<CrewNoteTakeFiler>(&cues, hooks);
        const auto told = std::make_shared<Told>();
        const NoteEvent note = crewNote(1, c.start);
        filer->file(c.take->text(), note, QStringLiteral("a phone"),
                    [told](const TakeNoteFiling& f) { told->filings.push_back(f); });
        ASSERT_TRUE(test::waitUntil([&] { return !told->filings.empty() && told->filings.back().onDisk; }));
        const auto refusals = [&log] {
            return std::count_if(log.entries().cbegin(), log.entries().cend(), [](const AppLogEntry& entry) {
                return entry.message.contains(QStringLiteral("could not be filed in it"));
            });
        };

        // Its take's finish ends; its record refuses the write.
        const std::chrono::nanoseconds came = scheduler.clock().now();
        scheduler.advance(c.finish);
        finishing = false;
        scheduler.advance(CrewNoteTakeFiler::kHeldLook);
        ASSERT_TRUE(test::waitUntil([&] { return refusals() == 1; })) << refusals();
        // Tried again and again until the bound, each try answered before
        // the clock moves on.
        while (scheduler.clock().now() - came < CrewNoteTakeFiler::kHeldLongest
               && told->of(TakeNoteFiling::Kind::keptInShow) == 0) {
            scheduler.advance(CrewNoteTakeFiler::kHeldLook);
            ASSERT_TRUE(test::waitUntil([&] { return cues.pendingMetadataSaves() == 0; }));
        }
        const std::chrono::nanoseconds bound = CrewNoteTakeFiler::kHeldLongest + CrewNoteTakeFiler::kHeldLook;
        while (scheduler.clock().now() - came < bound && told->of(TakeNoteFiling::Kind::keptInShow) == 0) {
            scheduler.advance(CrewNoteTakeFiler::kHeldLook);
            test::waitUntil([&] { return told->of(TakeNoteFiling::Kind::keptInShow) == 1; }, std::chrono::milliseconds(200));
        }
        // The clock stands still now: a keeping begun by then is answered.
        test::waitUntil([&] { return told->of(TakeNoteFiling::Kind::keptInShow) == 1; });
        ASSERT_EQ(told->of(TakeNoteFiling::Kind::keptInShow), 1) << "not kept within the bound";
        const QString message = told->filings.back().message;
        const QString file = filer->showNotesFile(c.start);
        EXPECT_TRUE(message.contains(QStringLiteral("is on this computer"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("no longer"))) << message.toStdString();
        EXPECT_TRUE(message.contains(file)) << message.toStdString();
        QStringList lines;
        for (const AppLogEntry& entry : log.entries())
            lines.append(entry.message);
        EXPECT_EQ(refusals(), 1) << lines.join(QLatin1Char('\n')).toStdString();

        const Expected<CrewNoteTakeFiler::ShowNotes> kept = CrewNoteTakeFiler::readShowNotes(file);
        ASSERT_TRUE(kept) << kept.error().message.toStdString();
        ASSERT_EQ(kept->notes.size(), 1);
        EXPECT_EQ(kept->notes.first().id, note.id);
        EXPECT_EQ(kept->takeStart, std::optional<QDateTime>(c.start));
        QFile line(file);
        ASSERT_TRUE(line.open(QIODevice::ReadOnly));
        EXPECT_TRUE(line.readAll().contains(c.take->text().toUtf8()));
    }
}

namespace {

// A filer whose one take, recorded at `start` into `movie`, was finished
// before its note came: what became of the note, by kind.
struct FinishedTake {
    explicit FinishedTake(const QString& movie)
        : own(test::makeTempDir(QStringLiteral("finished-take"))), cues(scheduler), log(own + QStringLiteral("/log"))
    {
        CrewNoteTakeFiler::Hooks hooks;
        hooks.places = [movie](const QDateTime&) { return QStringList{movie}; };
        hooks.finishing = [](const QDateTime&) { return false; };
        hooks.showFolder = [own = own] { return own + QStringLiteral("/Notes without a take"); };
        hooks.showName = [] { return QStringLiteral("Hamlet"); };
        hooks.heldFolder = [own = own] { return own + QStringLiteral("/Crew notes held"); };
        hooks.stillsEnabled = [] { return false; };
        hooks.log = &log;
        hooks.scheduler = &scheduler;
        this->hooks = hooks;
        filer = std::make_shared<CrewNoteTakeFiler>(&cues, hooks);
    }
    // The host killed (nothing the filer asked answers it any more) and
    // launched again on the same folders, with a cue manager of its own:
    // the notes held on disk read back.
    void relaunch()
    {
        filer.reset();
        relaunchedCues = std::make_unique<CueManager>(scheduler);
        filer = std::make_shared<CrewNoteTakeFiler>(relaunchedCues.get(), hooks);
        filer->loadHeld();
    }
    // Sends the note once, as its device does, and moves the clock on until
    // it is kept in the show or well past the bound; true when kept.
    bool keptWithinTheBound(const TakeIdentity& take, const NoteEvent& note)
    {
        filer->file(take.text(), note, QStringLiteral("a phone"), [told = told](const TakeNoteFiling& f) { told->filings.push_back(f); });
        const std::chrono::nanoseconds came = scheduler.clock().now();
        const auto kept = [this] { return told->of(TakeNoteFiling::Kind::keptInShow) > 0; };
        // Within a look it is held on this computer's disk (its record
        // refused it or has not answered), and its device told so.
        scheduler.advance(CrewNoteTakeFiler::kHeldLook);
        if (!test::waitUntil([this] {
                return std::any_of(told->filings.cbegin(), told->filings.cend(),
                                   [](const TakeNoteFiling& f) { return f.kind == TakeNoteFiling::Kind::held && f.onDisk; });
            }))
            return false;
        while (scheduler.clock().now() - came < CrewNoteTakeFiler::kHeldLongest && !kept()) {
            scheduler.advance(CrewNoteTakeFiler::kHeldLook);
            test::processEvents();
        }
        const std::chrono::nanoseconds bound = CrewNoteTakeFiler::kHeldLongest + CrewNoteTakeFiler::kHeldLook;
        while (scheduler.clock().now() - came < bound && !kept()) {
            scheduler.advance(CrewNoteTakeFiler::kHeldLook);
            test::waitUntil(kept, std::chrono::milliseconds(200));
        }
        // The clock stands still now: a keeping begun by then is answered.
        return test::waitUntil(kept);
    }
    QString own;
    ManualScheduler scheduler;
    CueManager cues;
    AppLogManager log;
    CrewNoteTakeFiler::Hooks hooks;
    std::unique_ptr<CueManager> relaunchedCues;
    std::shared_ptr<CrewNoteTakeFiler> filer;
    std::shared_ptr<Told> told = std::make_shared<Told>();
};

// Each of `notes` sent to `take` by one of `stations` stations, as a station
// resends what it held: how many times the filer told each it was filed,
// and how many it told held on this computer's disk.
struct CountedFilings {
    std::shared_ptr<std::vector<int>> filed;
    std::shared_ptr<int> heldOnDisk;
};
CountedFilings fileCounted(FinishedTake& takes, const TakeIdentity& take, const std::vector<NoteEvent>& notes,
                           int stations)
{
    CountedFilings counted{std::make_shared<std::vector<int>>(notes.size(), 0), std::make_shared<int>(0)};
    for (std::size_t n = 0; n < notes.size(); ++n)
        takes.filer->file(take.text(), notes[n], QStringLiteral("station %1").arg(int(n) % stations),
                          [counted, n](const TakeNoteFiling& f) {
                              if (f.kind == TakeNoteFiling::Kind::filed)
                                  ++(*counted.filed)[n];
                              else if (f.kind == TakeNoteFiling::Kind::held && f.onDisk)
                                  ++*counted.heldOnDisk;
                          });
    return counted;
}

// The record of a take begun at `start` (a take of its own), as the movie
// `name` in the folder `takes` has it.
TakeIdentity writeTakeRecord(const QString& takes, const QDateTime& start, const QString& name = QStringLiteral("Hamlet-1"))
{
    SidecarData record;
    record.recordingDate = start;
    record.takeId = QUuid::createUuid();
    EXPECT_TRUE(writeSidecarFile(record, takes + QLatin1Char('/') + name + QStringLiteral("_cues.json")));
    return *TakeIdentity::of(record);
}

// `note` sent to `take` while the drive of the take's folder does not answer
// (its daemon stopped): whether it was kept in the show within the bound;
// the drive answers again when it was not.
bool keptWhileItsDriveHangs(FinishedTake& takes, test::FatDriveDaemon& daemon, const TakeIdentity& take,
                            const NoteEvent& note)
{
    daemon.stop();
    const bool kept = takes.keptWithinTheBound(take, note);
    if (!kept)
        daemon.resume();
    return kept;
}

// What a person gets of a note kept in the show: the note, once, in the
// file its device was told, naming its take; the take said on this computer.
void expectKeptInTheShow(const FinishedTake& takes, const TakeIdentity& take, const NoteEvent& note)
{
    const QString message = takes.told->filings.back().message;
    const QString file = takes.filer->showNotesFile(take.start);
    EXPECT_TRUE(message.contains(QStringLiteral("is on this computer"))) << message.toStdString();
    EXPECT_TRUE(message.contains(file)) << message.toStdString();
    const Expected<CrewNoteTakeFiler::ShowNotes> kept = CrewNoteTakeFiler::readShowNotes(file);
    ASSERT_TRUE(kept) << kept.error().message.toStdString();
    ASSERT_EQ(kept->notes.size(), 1);
    EXPECT_EQ(kept->notes.first().id, note.id);
    EXPECT_EQ(kept->notes.first().wallClock.toSecsSinceEpoch(), note.wallClock.toSecsSinceEpoch());
    EXPECT_EQ(kept->takeStart, std::optional<QDateTime>(take.start));
}

}  // namespace

// A note sent after its take was finished, whose take's record takes no
// write (its folder went read-only): held on this computer's disk, tried
// again, and kept in the show within the bound from when it came; its
// device is not left to send it for ever.
TEST(CrewNoteShowNotes, ANoteOfAFinishedTakeWhoseRecordTakesNoWriteIsKeptInTheShowWithinTheBound)
{
    CORVALLET_RUN_ON_SMALL_DISK(1024);
    const QString folder = test::smallDiskFolder() + QStringLiteral("/Takes");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 600, Qt::UTC);
    const TakeIdentity take = writeTakeRecord(folder, start);
    QProcess remount;
    remount.setProcessChannelMode(QProcess::MergedChannels);
    remount.start(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), test::smallDiskFolder()});
    ASSERT_TRUE(remount.waitForFinished(60000) && remount.exitCode() == 0) << remount.readAll().toStdString();
    ASSERT_FALSE(QFile(folder + QStringLiteral("/probe")).open(QIODevice::WriteOnly)) << "the folder still takes writes";

    FinishedTake takes(folder + QStringLiteral("/Hamlet-1.mov"));
    const NoteEvent note = crewNote(1, start);
    ASSERT_TRUE(takes.keptWithinTheBound(take, note))
        << takes.told->filings.size() << " told, the last: "
        << (takes.told->filings.empty() ? std::string() : takes.told->filings.back().message.toStdString());
    expectKeptInTheShow(takes, take, note);
}

// The same with the take's folder hung (its drive's daemon stopped) for
// longer than the bound: kept in the show within it; once the folder is
// back its record's late write takes it, and the note is then in one place,
// its take, its device told it moved (read back from both files).
TEST(CrewNoteShowNotes, ANoteOfAFinishedTakeWhoseFolderHangsIsKeptInTheShowWithinTheBound)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString folder = test::fatDriveFolder() + QStringLiteral("/Takes");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 600, Qt::UTC);
    const TakeIdentity take = writeTakeRecord(folder, start);

    FinishedTake takes(folder + QStringLiteral("/Hamlet-1.mov"));
    const NoteEvent note = crewNote(1, start);
    ASSERT_TRUE(keptWhileItsDriveHangs(takes, daemon, take, note)) << takes.told->filings.size() << " told, the last: "
                      << (takes.told->filings.empty() ? std::string() : takes.told->filings.back().message.toStdString());
    expectKeptInTheShow(takes, take, note);
    daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] { return takes.cues.pendingMetadataSaves() == 0; }, std::chrono::seconds(120)));
    ASSERT_TRUE(test::waitUntil([&] { return takes.told->filings.back().kind == TakeNoteFiling::Kind::filed; }))
        << "its device is not told where the note is once its record took it: "
        << takes.told->filings.back().message.toStdString();
    EXPECT_TRUE(takes.told->filings.back().message.contains(QStringLiteral("Moved")))
        << takes.told->filings.back().message.toStdString();
    const std::optional<QList<NoteEvent>> record = notesInRecord(folder + QStringLiteral("/Hamlet-1_cues.json"));
    ASSERT_TRUE(record) << "the take's record cannot be read";
    const QList<NoteEvent> inRecord = *record;
    ASSERT_EQ(inRecord.size(), 1);
    EXPECT_EQ(inRecord.first().id, note.id);
    // The show's file is marked once its folder's queue has done what was
    // asked of it.
    const QString showFile = takes.filer->showNotesFile(take.start);
    const auto done = std::make_shared<bool>(false);
    FolderQueues::run(QFileInfo(showFile).absolutePath(), [done] { runOnMain([done] { *done = true; }); });
    ASSERT_TRUE(test::waitUntil([&] { return *done; }));
    const Expected<CrewNoteTakeFiler::ShowNotes> inShow = CrewNoteTakeFiler::readShowNotes(showFile);
    ASSERT_TRUE(inShow);
    EXPECT_TRUE(inShow->notes.isEmpty()) << "the note is in its take and in the show's notes without a take";
}

// Waits until `folder`'s queue has done what was asked of it so far.
bool queueDone(const QString& folder)
{
    const auto done = std::make_shared<bool>(false);
    FolderQueues::run(folder, [done] { runOnMain([done] { *done = true; }); });
    return test::waitUntil([&] { return *done; });
}

// A note kept in the show while its take's folder hangs and its record's
// write is still under way, and the host killed then (its "moved" line not
// begun, or torn by the kill), the folder back and the host launched again:
// the note is in one place, its take, read back from its record and the
// show's file.
TEST(CrewNoteShowNotes, ANoteKeptInTheShowWhileItsRecordWritesIsInOnePlaceAfterAKill)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    for (const bool tornMoved : {false, true}) {
        SCOPED_TRACE(tornMoved ? "its moved line torn" : "no moved line");
        const QString folder = test::fatDriveFolder() + (tornMoved ? QStringLiteral("/Torn") : QStringLiteral("/Takes"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 600, Qt::UTC);
        const TakeIdentity take = writeTakeRecord(folder, start);

        FinishedTake takes(folder + QStringLiteral("/Hamlet-1.mov"));
        const NoteEvent note = crewNote(1, start);
        ASSERT_TRUE(keptWhileItsDriveHangs(takes, daemon, take, note)) << takes.told->filings.size() << " told";
        const QString showFile = takes.filer->showNotesFile(take.start);
        if (tornMoved) {
            QFile show(showFile);
            ASSERT_TRUE(show.open(QIODevice::Append));
            show.write(QByteArrayLiteral("{\"moved\":\"") + note.id.toString(QUuid::WithoutBraces).toUtf8().left(9));
        }
        // The kill: the first run's filer answers nothing from here; the
        // folder comes back and its hung write ends.
        takes.filer.reset();
        daemon.resume();
        ASSERT_TRUE(test::waitUntil([&] { return takes.cues.pendingMetadataSaves() == 0; }, std::chrono::seconds(120)));

        takes.relaunch();
        const QString heldFolder = takes.own + QStringLiteral("/Crew notes held");
        ASSERT_TRUE(test::waitUntil(
            [&] {
                takes.scheduler.advance(CrewNoteTakeFiler::kHeldLook);
                return QDir(heldFolder).entryList({QStringLiteral("*.jsonl")}, QDir::Files).isEmpty();
            },
            std::chrono::seconds(120)))
            << "the relaunch did not file the held note";
        ASSERT_TRUE(queueDone(QFileInfo(showFile).absolutePath()));
        ASSERT_TRUE(queueDone(folder));

        const std::optional<QList<NoteEvent>> record = notesInRecord(folder + QStringLiteral("/Hamlet-1_cues.json"));
        ASSERT_TRUE(record) << "the take's record cannot be read";
        const QList<NoteEvent> inRecord = *record;
        ASSERT_EQ(inRecord.size(), 1);
        EXPECT_EQ(inRecord.first().id, note.id);
        const Expected<CrewNoteTakeFiler::ShowNotes> inShow = CrewNoteTakeFiler::readShowNotes(showFile);
        ASSERT_TRUE(inShow);
        EXPECT_TRUE(inShow->notes.isEmpty()) << "the note is in its take and in the show's notes without a take";
    }
}

// Notes held while their take was finished, and the host killed and
// relaunched 9 minutes later with that take still not finished: the
// relaunch finds them, keeps them in its device's share (that phone's next
// is told the room is full, another phone's is held), and keeps them in the
// show within the bound from when they first came, not from the relaunch.
TEST(CrewNoteShowNotes, NotesHeldOverARelaunchKeepTheirDevicesShareAndTheBoundFromWhenTheyCame)
{
    const QString own = test::makeTempDir(QStringLiteral("held-relaunch"));
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 600, Qt::UTC);
    const TakeIdentity take{start, QUuid::createUuid()};
    QDateTime wall = QDateTime::currentDateTimeUtc();
    ManualScheduler scheduler;
    CueManager cues(scheduler);
    CrewNoteTakeFiler::Hooks hooks;
    hooks.places = [](const QDateTime&) { return QStringList{}; };
    hooks.finishing = [](const QDateTime&) { return true; };
    hooks.showFolder = [own] { return own + QStringLiteral("/Notes without a take"); };
    hooks.showName = [] { return QStringLiteral("Hamlet"); };
    hooks.heldFolder = [own] { return own + QStringLiteral("/Crew notes held"); };
    hooks.stillsEnabled = [] { return false; };
    hooks.scheduler = &scheduler;
    hooks.wallClock = [&wall] { return wall; };
    const auto sent = [](const std::shared_ptr<CrewNoteTakeFiler>& filer, const TakeIdentity& of, const NoteEvent& note,
                         const QString& device, const std::shared_ptr<Told>& told) {
        filer->file(of.text(), note, device, [told](const TakeNoteFiling& f) { told->filings.push_back(f); });
    };
    constexpr int kShare = CrewNoteTakeFiler::kMostHeldNotesPerDevice;
    std::vector<NoteEvent> held;
    {
        const auto firstRun = std::make_shared<CrewNoteTakeFiler>(&cues, hooks);
        const auto told = std::make_shared<Told>();
        for (int n = 0; n < kShare; ++n) {
            held.push_back(crewNote(n, start));
            sent(firstRun, take, held.back(), QStringLiteral("phone A"), told);
        }
        ASSERT_TRUE(test::waitUntil([&] {
            return std::count_if(told->filings.cbegin(), told->filings.cend(), [](const TakeNoteFiling& f) { return f.onDisk; })
                == kShare;
        })) << told->filings.size();
    }
    scheduler.advance(std::chrono::minutes(9));
    wall = wall.addSecs(9 * 60);

    const auto relaunched = std::make_shared<CrewNoteTakeFiler>(&cues, hooks);
    relaunched->loadHeld();
    // A take of the new run being finished.
    const TakeIdentity next{start.addSecs(300), QUuid::createUuid()};
    const auto fromA = std::make_shared<Told>();
    const auto fromB = std::make_shared<Told>();
    // Once the held notes are back (their folder's queue has done what was
    // asked of it before, and posted its answer): phone A's share is still
    // taken.
    const auto loaded = std::make_shared<bool>(false);
    FolderQueues::run(QDir::cleanPath(own + QStringLiteral("/Crew notes held")),
                      [loaded] { runOnMain([loaded] { *loaded = true; }); });
    ASSERT_TRUE(test::waitUntil([&] { return *loaded; }));
    sent(relaunched, next, crewNote(1000, start), QStringLiteral("phone A"), fromA);
    sent(relaunched, next, crewNote(1001, start), QStringLiteral("phone B"), fromB);
    EXPECT_TRUE(fromA->filings.size() == 1 && fromA->filings.back().message.contains(QStringLiteral("full")))
        << "phone A's share is not taken by its notes held before the relaunch";
    ASSERT_TRUE(test::waitUntil([&] { return !fromB->filings.empty() && fromB->filings.back().onDisk; }));

    const auto keptInShow = [&] {
        const Expected<CrewNoteTakeFiler::ShowNotes> kept = CrewNoteTakeFiler::readShowNotes(relaunched->showNotesFile(start));
        return kept ? int(kept->notes.size()) : 0;
    };
    const std::chrono::nanoseconds back = scheduler.clock().now();
    const std::chrono::nanoseconds bound =
        CrewNoteTakeFiler::kHeldLongest - std::chrono::minutes(9) + CrewNoteTakeFiler::kHeldLook;
    while (scheduler.clock().now() - back < bound && keptInShow() < kShare) {
        scheduler.advance(CrewNoteTakeFiler::kHeldLook);
        test::waitUntil([&] { return keptInShow() == kShare; }, std::chrono::milliseconds(100));
    }
    test::waitUntil([&] { return keptInShow() == kShare; });
    ASSERT_EQ(keptInShow(), kShare) << "not kept within the bound from when they came";
    const Expected<CrewNoteTakeFiler::ShowNotes> kept = CrewNoteTakeFiler::readShowNotes(relaunched->showNotesFile(start));
    ASSERT_TRUE(kept);
    for (const NoteEvent& note : held)
        EXPECT_TRUE(std::any_of(kept->notes.cbegin(), kept->notes.cend(), [&](const NoteEvent& n) {
            return n.id == note.id && n.wallClock.toSecsSinceEpoch() == note.wallClock.toSecsSinceEpoch();
        })) << note.text.toStdString();
}

// Notes held before a relaunch, read back while new notes come: the held
// folder's queue is busy (the load waits behind it), and a note of the same
// phone sent meanwhile is not held on disk beside them, so the phone's share
// is never overdrawn; once they are back its share is still theirs, and
// another phone's note is held.
TEST(CrewNoteShowNotes, NotesHeldBeforeARelaunchTakeTheirRoomBeforeNotesThatComeWhileTheyAreReadBack)
{
    const QString own = test::makeTempDir(QStringLiteral("held-load"));
    const QString heldFolder = QDir::cleanPath(own + QStringLiteral("/Crew notes held"));
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 600, Qt::UTC);
    const TakeIdentity take{start, QUuid::createUuid()};
    ManualScheduler scheduler;
    CueManager cues(scheduler);
    CrewNoteTakeFiler::Hooks hooks;
    hooks.places = [](const QDateTime&) { return QStringList{}; };
    hooks.finishing = [](const QDateTime&) { return true; };
    hooks.showFolder = [own] { return own + QStringLiteral("/Notes without a take"); };
    hooks.showName = [] { return QStringLiteral("Hamlet"); };
    hooks.heldFolder = [heldFolder] { return heldFolder; };
    hooks.stillsEnabled = [] { return false; };
    hooks.scheduler = &scheduler;
    const auto sent = [&take](const std::shared_ptr<CrewNoteTakeFiler>& filer, const NoteEvent& note,
                              const QString& device, const std::shared_ptr<Told>& told) {
        filer->file(take.text(), note, device, [told](const TakeNoteFiling& f) { told->filings.push_back(f); });
    };
    constexpr int kShare = CrewNoteTakeFiler::kMostHeldNotesPerDevice;
    {
        const auto firstRun = std::make_shared<CrewNoteTakeFiler>(&cues, hooks);
        const auto told = std::make_shared<Told>();
        for (int n = 0; n < kShare; ++n)
            sent(firstRun, crewNote(n, start), QStringLiteral("phone A"), told);
        ASSERT_TRUE(test::waitUntil([&] {
            return std::count_if(told->filings.cbegin(), told->filings.cend(), [](const TakeNoteFiling& f) { return f.onDisk; })
                == kShare;
        })) << told->filings.size();
    }

    // The held folder's queue is busy until the test lets it go.
    const auto gate = std::make_shared<QSemaphore>(0);
    FolderQueues::run(heldFolder, [gate] { gate->acquire(); });
    const auto relaunched = std::make_shared<CrewNoteTakeFiler>(&cues, hooks);
    relaunched->loadHeld();
    const auto meanwhile = std::make_shared<Told>();
    sent(relaunched, crewNote(1000, start), QStringLiteral("phone A"), meanwhile);
    gate->release();
    const auto loaded = std::make_shared<bool>(false);
    FolderQueues::run(heldFolder, [loaded] { runOnMain([loaded] { *loaded = true; }); });
    ASSERT_TRUE(test::waitUntil([&] { return *loaded && !meanwhile->filings.empty(); }));
    EXPECT_FALSE(std::any_of(meanwhile->filings.cbegin(), meanwhile->filings.cend(),
                             [](const TakeNoteFiling& f) { return f.onDisk; }))
        << "a note that came while the held notes were read back was held beside them: "
        << meanwhile->filings.back().message.toStdString();
    EXPECT_EQ(meanwhile->filings.back().kind, TakeNoteFiling::Kind::held);

    const auto fromA = std::make_shared<Told>();
    const auto fromB = std::make_shared<Told>();
    sent(relaunched, crewNote(1001, start), QStringLiteral("phone A"), fromA);
    sent(relaunched, crewNote(1002, start), QStringLiteral("phone B"), fromB);
    ASSERT_EQ(fromA->filings.size(), 1u);
    EXPECT_TRUE(fromA->filings.back().message.contains(QStringLiteral("full"))) << fromA->filings.back().message.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return !fromB->filings.empty() && fromB->filings.back().onDisk; }));
    // What the held folder keeps: phone A's share and phone B's one.
    QStringList lines;
    for (const QString& name : QDir(heldFolder).entryList({QStringLiteral("*.jsonl")}, QDir::Files)) {
        QFile file(QDir(heldFolder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                lines.append(QString::fromUtf8(line));
    }
    EXPECT_EQ(int(lines.size()), kShare + 1);
}

// A note kept in the show while its take's record did not answer (the
// take's drive hung, its daemon stopped), whose record takes it after all
// once the drive is back, while the show's folder does not answer (its
// queue busy) or takes no write (read-only): the wait is said within a
// look, the failure said and tried again within the run, and once the
// folder answers the note is in its take only, its held line gone.
TEST(CrewNoteShowNotes, ANoteMovedIntoItsTakeWhileTheShowFolderFailsIsMarkedMovedWithinTheRun)
{
    CORVALLET_RUN_ON_SMALL_DISK(1024);
    test::FatImageMount drive(QStringLiteral("takes-drive"));
    ASSERT_TRUE(drive.mount(QStringLiteral("rw+"))) << drive.failure().toStdString();
    const auto remount = [](const char* how) {
        QProcess mount;
        mount.setProcessChannelMode(QProcess::MergedChannels);
        mount.start(QStringLiteral("mount"), {QStringLiteral("-o"), QString::fromLatin1(how), test::smallDiskFolder()});
        return mount.waitForFinished(60000) && mount.exitCode() == 0;
    };
    struct Case {
        const char* name;
        bool readOnly;
        const char* said;
    };
    for (const Case c : {Case{"its queue busy", false, "waits to be marked moved"},
                         Case{"read-only", true, "could not be marked so"}}) {
        SCOPED_TRACE(c.name);
        FinishedTake takes{QString()};
        const QString folder = drive.folder() + QStringLiteral("/Takes ") + QString::fromLatin1(c.readOnly ? "ro" : "busy");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString movie = folder + QStringLiteral("/Hamlet-1.mov");
        const QString show = test::smallDiskFolder() + QStringLiteral("/Notes without a take ") + QString::fromLatin1(c.name);
        takes.hooks.places = [movie](const QDateTime&) { return QStringList{movie}; };
        takes.hooks.showFolder = [show] { return show; };
        takes.filer = std::make_shared<CrewNoteTakeFiler>(&takes.cues, takes.hooks);
        const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
        const TakeIdentity take = writeTakeRecord(folder, start);
        const NoteEvent note = crewNote(1, start);

        // Its record does not answer (its drive hung) until the note is kept
        // in the show.
        drive.stop();
        const bool kept = takes.keptWithinTheBound(take, note);
        const auto showGate = std::make_shared<QSemaphore>(0);
        if (c.readOnly)
            ASSERT_TRUE(remount("remount,ro"));
        else
            FolderQueues::run(show, [showGate] { showGate->acquire(); });
        drive.resume();
        ASSERT_TRUE(kept);
        ASSERT_TRUE(test::waitUntil([&] { return takes.told->filings.back().kind == TakeNoteFiling::Kind::filed; }))
            << takes.told->filings.back().message.toStdString();
        const auto said = [&takes, &c] {
            return std::any_of(takes.log.entries().cbegin(), takes.log.entries().cend(), [&c](const AppLogEntry& entry) {
                return entry.message.contains(QString::fromLatin1(c.said));
            });
        };
        const bool wasSaid = test::waitUntil([&] {
            takes.scheduler.advance(CrewNoteTakeFiler::kHeldLook);
            return said();
        });
        if (c.readOnly)
            ASSERT_TRUE(remount("remount,rw"));
        else
            showGate->release();
        EXPECT_TRUE(wasSaid) << "the show's folder's fault is not said";

        const QString showFile = takes.filer->showNotesFile(take.start);
        const QString heldFolder = takes.own + QStringLiteral("/Crew notes held");
        const auto inShow = [&showFile] {
            const Expected<CrewNoteTakeFiler::ShowNotes> inFile = CrewNoteTakeFiler::readShowNotes(showFile);
            return inFile ? int(inFile->notes.size()) : -1;
        };
        // Its mark said: the answer of the show folder's queue applied.
        const auto markSaid = [&takes] {
            return std::any_of(takes.log.entries().cbegin(), takes.log.entries().cend(), [](const AppLogEntry& entry) {
                return entry.message.contains(QStringLiteral("no longer among the show's notes"))
                    && !entry.message.contains(QStringLiteral("could not be marked"));
            });
        };
        // Within the run, as the clock goes on: within the longest wait
        // between tries (and a look) of the folder's coming back. Each look
        // waits for what the show's and the held folder's queues were asked
        // by then, and for their answers.
        const std::chrono::nanoseconds until =
            takes.scheduler.clock().now() + CrewNoteTakeFiler::kHeldRetryLongest + CrewNoteTakeFiler::kHeldLook;
        while ((!markSaid() || inShow() != 0 || !QDir(heldFolder).entryList({QStringLiteral("*.jsonl")}, QDir::Files).isEmpty())
               && takes.scheduler.clock().now() < until) {
            takes.scheduler.advance(CrewNoteTakeFiler::kHeldLook);
            ASSERT_TRUE(queueDone(show));
            ASSERT_TRUE(queueDone(heldFolder));
        }
        EXPECT_EQ(inShow(), 0) << "the note is in its take and among the show's notes without a take";
        EXPECT_TRUE(markSaid()) << "its mark is not said: " << takes.log.recentEntriesText(20, 20000).toStdString();
        EXPECT_TRUE(QDir(heldFolder).entryList({QStringLiteral("*.jsonl")}, QDir::Files).isEmpty());
        const std::optional<QList<NoteEvent>> record = notesInRecord(folder + QStringLiteral("/Hamlet-1_cues.json"));
        ASSERT_TRUE(record) << "the take's record cannot be read";
        ASSERT_EQ(record->size(), 1);
    }
}

// A note kept in the show while its take's record took no write, whose
// answer its device did not get (a lost 200): sent again once the record
// takes writes, it is filed in its take and is no longer among the show's
// notes without a take, in one place: sent again in the same run, sent
// again after the host was killed and launched again, and sent again while
// its line there cannot be marked moved, the host killed before it is.
// Many notes of one finished take sent at once (stations resending what
// they held): the room for their record's writes is taken before each is
// asked for, so at most kMostFilingsPerFolder wait for that record at once;
// each note beyond is its device's to keep, said at once, and filed once
// when it is sent again. The record ends holding every note once.
TEST(CrewNoteShowNotes, NotesOfAFinishedTakeSentAtOnceTakeTheRoomOfTheirRecordsWritesFirst)
{
    const QString folder = test::makeTempDir(QStringLiteral("burst-into-record"));
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
    const TakeIdentity take = writeTakeRecord(folder, start);
    FinishedTake takes(folder + QStringLiteral("/Hamlet-1.mov"));
    constexpr int kSent = 200;
    struct Sent {
        NoteEvent note;
        bool asking = false;
        int filed = 0;
        std::vector<TakeNoteFiling> told;
    };
    const auto sent = std::make_shared<std::vector<Sent>>(kSent);
    for (int n = 0; n < kSent; ++n)
        (*sent)[n].note = crewNote(n, start);
    const auto send = [&](int n) {
        (*sent)[n].asking = true;
        takes.filer->file(take.text(), (*sent)[n].note, QStringLiteral("station %1").arg(n % 8),
                          [sent, n](const TakeNoteFiling& f) {
                              Sent& one = (*sent)[n];
                              one.asking = false;
                              one.told.push_back(f);
                              if (f.kind == TakeNoteFiling::Kind::filed)
                                  ++one.filed;
                          });
    };
    for (int n = 0; n < kSent; ++n)
        send(n);
    const int saidAtOnce = int(std::count_if(sent->cbegin(), sent->cend(), [](const Sent& one) {
        return !one.told.empty() && one.told.front().kind == TakeNoteFiling::Kind::held;
    }));
    EXPECT_EQ(saidAtOnce, kSent - CrewNoteTakeFiler::kMostFilingsPerFolder);
    EXPECT_LE(takes.cues.pendingMetadataSaves(), CrewNoteTakeFiler::kMostFilingsPerFolder);

    // Each sent again, as its device does, until filed.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            EXPECT_LE(takes.cues.pendingMetadataSaves(), CrewNoteTakeFiler::kMostFilingsPerFolder);
            for (int n = 0; n < kSent; ++n)
                if ((*sent)[n].filed == 0 && !(*sent)[n].asking)
                    send(n);
            return std::all_of(sent->cbegin(), sent->cend(), [](const Sent& one) { return one.filed == 1; });
        },
        std::chrono::seconds(120)));
    const std::optional<QList<NoteEvent>> record = notesInRecord(folder + QStringLiteral("/Hamlet-1_cues.json"));
    ASSERT_TRUE(record) << "the take's record cannot be read";
    const QList<NoteEvent> inRecord = *record;
    EXPECT_EQ(inRecord.size(), kSent);
    for (const Sent& one : *sent)
        EXPECT_EQ(std::count_if(inRecord.cbegin(), inRecord.cend(), [&](const NoteEvent& n) { return n.id == one.note.id; }), 1)
            << one.note.text.toStdString();
}

// The looks a held note is tried at before it is kept in the show instead.
constexpr int kMostLooksWithinTheBound =
    int(std::chrono::duration_cast<std::chrono::seconds>(CrewNoteTakeFiler::kHeldLongest).count()
        / CrewNoteTakeFiler::kHeldLook.count()) - 2;

// Notes held on this computer's disk while their take was being finished,
// filed once the finish ends: their record writes are tried within the same
// room as notes sent to a finished take (a folder's share of it at once),
// the others at later looks; each ends in its record once.
TEST(CrewNoteShowNotes, NotesHeldForATakesFinishAreTriedWithinTheRoomOfTheirRecordsWrites)
{
    const QString folder = test::makeTempDir(QStringLiteral("held-into-record"));
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
    const TakeIdentity take = writeTakeRecord(folder, start);
    FinishedTake takes(folder + QStringLiteral("/Hamlet-1.mov"));
    bool finishing = true;
    takes.hooks.finishing = [&finishing](const QDateTime&) { return finishing; };
    takes.filer = std::make_shared<CrewNoteTakeFiler>(&takes.cues, takes.hooks);
    constexpr int kSent = 40;
    std::vector<NoteEvent> notes;
    for (int n = 0; n < kSent; ++n)
        notes.push_back(crewNote(n, start));
    const CountedFilings counted = fileCounted(takes, take, notes, 8);
    const std::shared_ptr<std::vector<int>> filed = counted.filed;
    const std::shared_ptr<int> heldOnDisk = counted.heldOnDisk;
    ASSERT_TRUE(test::waitUntil([&] { return *heldOnDisk == kSent; })) << *heldOnDisk << " of " << kSent << " held";
    finishing = false;
    int mostAtOnce = 0;
    const auto allFiled = [&] { return std::all_of(filed->cbegin(), filed->cend(), [](int f) { return f >= 1; }); };
    // Look after look, each once what the one before asked is answered,
    // well within the bound past which a held note is kept in the show.
    for (int look = 0; look < kMostLooksWithinTheBound && !allFiled(); ++look) {
        // A look asks its writes in one turn; none is answered before the
        // next turn of events.
        takes.scheduler.advance(CrewNoteTakeFiler::kHeldLook);
        mostAtOnce = std::max(mostAtOnce, takes.cues.pendingMetadataSaves());
        ASSERT_TRUE(test::waitUntil([&] { return takes.cues.pendingMetadataSaves() == 0; })) << "look " << look;
    }
    EXPECT_TRUE(allFiled());
    EXPECT_LE(mostAtOnce, CrewNoteTakeFiler::kMostFilingsPerFolder);
    const std::optional<QList<NoteEvent>> record = notesInRecord(folder + QStringLiteral("/Hamlet-1_cues.json"));
    ASSERT_TRUE(record) << "the take's record cannot be read";
    const QList<NoteEvent> inRecord = *record;
    EXPECT_EQ(inRecord.size(), kSent);
    for (int n = 0; n < kSent; ++n) {
        EXPECT_EQ((*filed)[n], 1) << notes[n].text.toStdString();
        EXPECT_EQ(std::count_if(inRecord.cbegin(), inRecord.cend(), [&](const NoteEvent& e) { return e.id == notes[n].id; }), 1)
            << notes[n].text.toStdString();
    }
}

// Notes held for a take's finish, filed once it ends while the folder their
// stills go to does not answer: each retry holds its room of the record
// writes through its still, so no more than a folder's share waits on the
// hung folder and none is filed without its still; once the folder answers,
// every note is in its record once, each with its still on the drive.
TEST(CrewNoteShowNotes, NotesHeldForATakesFinishKeepTheirStillsWhileTheStillsFolderHangs)
{
    const QString folder = test::makeTempDir(QStringLiteral("held-stills"));
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
    const TakeIdentity take = writeTakeRecord(folder, start);
    const QString movie = folder + QStringLiteral("/Hamlet-1.mov");
    if (const std::optional<QString> failed = failedToMakeMovie(movie))
        CORVALLET_MISSING() << "the ffmpeg tool could not make the movie: " << failed->toStdString();
    const QString stills = folder + QStringLiteral("/Hamlet-1_note_snapshots");
    FinishedTake takes(movie);
    bool finishing = true;
    takes.hooks.finishing = [&finishing](const QDateTime&) { return finishing; };
    takes.hooks.stillsEnabled = [] { return true; };
    takes.filer = std::make_shared<CrewNoteTakeFiler>(&takes.cues, takes.hooks);
    constexpr int kSent = 12;
    std::vector<NoteEvent> notes;
    for (int n = 0; n < kSent; ++n) {
        notes.push_back(crewNote(n, start));
        notes.back().videoTimestamp = 0.5 + 0.2 * n;
    }
    const CountedFilings counted = fileCounted(takes, take, notes, 4);
    const std::shared_ptr<std::vector<int>> filed = counted.filed;
    const std::shared_ptr<int> heldOnDisk = counted.heldOnDisk;
    ASSERT_TRUE(test::waitUntil([&] { return *heldOnDisk == kSent; })) << *heldOnDisk << " of " << kSent << " held";
    const auto countFiled = [&] { return int(std::count_if(filed->cbegin(), filed->cend(), [](int f) { return f > 0; })); };
    // The stills' folder stops answering; the finish ends.
    const auto hung = std::make_shared<QSemaphore>();
    FolderQueues::run(stills, [hung] { hung->acquire(); });
    auto back = qScopeGuard([&] { hung->release(); });
    finishing = false;
    for (int look = 0; look < 8; ++look) {
        takes.scheduler.advance(CrewNoteTakeFiler::kHeldLook);
        test::waitUntil([&] { return takes.cues.pendingMetadataSaves() == 0; });
    }
    EXPECT_EQ(countFiled(), CrewNoteTakeFiler::kMostFilingsPerFolder) << "notes filed with their stills waiting";
    hung->release();
    back.dismiss();
    // Look after look, each once what the one before started (records,
    // movie reads, stills) is done.
    for (int look = 0; look < kMostLooksWithinTheBound && countFiled() < kSent; ++look) {
        ASSERT_TRUE(test::waitUntil([&] {
            const QList<FolderQueues::Busy> busy = FolderQueues::busy();
            return takes.cues.pendingMetadataSaves() == 0
                && std::none_of(busy.cbegin(), busy.cend(), [&](const FolderQueues::Busy& b) { return b.folder.startsWith(folder); });
        })) << "look " << look;
        takes.scheduler.advance(CrewNoteTakeFiler::kHeldLook);
    }
    ASSERT_EQ(countFiled(), kSent);
    QList<NoteEvent> inRecord;
    const bool allStills = test::waitUntil(
        [&] {
            const std::optional<QList<NoteEvent>> record = notesInRecord(folder + QStringLiteral("/Hamlet-1_cues.json"));
            if (!record)
                return false;
            inRecord = *record;
            return inRecord.size() == kSent
                && std::all_of(inRecord.cbegin(), inRecord.cend(), [](const NoteEvent& n) { return n.snapshotFilename.has_value(); })
                && takes.cues.pendingMetadataSaves() == 0;
        },
        std::chrono::seconds(120));
    EXPECT_TRUE(allStills) << "notes in the record without their still; on the drive: "
                           << QDir(stills).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
    for (int n = 0; n < kSent; ++n) {
        EXPECT_EQ((*filed)[n], 1) << notes[n].text.toStdString();
        const auto found = std::find_if(inRecord.cbegin(), inRecord.cend(), [&](const NoteEvent& e) { return e.id == notes[n].id; });
        ASSERT_NE(found, inRecord.cend()) << notes[n].text.toStdString();
        if (found->snapshotFilename)
            EXPECT_GT(QFileInfo(QDir(stills).filePath(*found->snapshotFilename)).size(), 0)
                << found->snapshotFilename->toStdString();
    }
}

// Takes in folders whose stills' folder hangs, each with notes that were
// held (their records answered late) and kept at last: their stills wait
// for their folder's room, each folder within its share of the waiting
// stills (at most half what the others leave), the ones beyond filed
// without, so that more hung folders than the list holds shares of fill it
// no further; a take in a folder that answers then
// has its notes held and kept the same way, more of them than its folder's
// room at once, and each still ends on the drive, named in its record.
// With more hung folders than the record writes' room holds shares of
// (17 or 40 of 4 in 64), the folders whose stills stand leave it that room
// too, and their waiting stills stay within their own total: once the drive
// answers, the hung folders' records name no more stills than their rooms
// and that total, however many they are. A note of the folder that
// answers, sent last, is filed with its still too.
class CrewNoteShowNotesHungStills : public ::testing::TestWithParam<int> {};

namespace {

// `onDrive`: the hung folders' stills folders lie on the re-run's FAT drive,
// whose daemon is stopped (else their folders' queues are held).
void stillsWaitingOnHungFoldersCase(int hungFolders, bool onDrive)
{
    const QString root = test::makeTempDir(QStringLiteral("stills-waiting-shares"));
    struct TakeFolder {
        QString folder;
        QString movie;
        QDateTime start;
        TakeIdentity take;
    };
    std::vector<TakeFolder> folders;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int f = 0; f <= hungFolders; ++f) {
        TakeFolder t;
        t.folder = root + QStringLiteral("/Takes %1").arg(f);
        ASSERT_TRUE(QDir().mkpath(t.folder));
        t.movie = t.folder + QStringLiteral("/Hamlet-1.mov");
        t.start = QDateTime::fromSecsSinceEpoch(now - 3600 * (f + 1), Qt::UTC);
        t.take = writeTakeRecord(t.folder, t.start);
        if (const std::optional<QString> failed = failedToMakeMovie(t.movie))
            CORVALLET_MISSING() << "the ffmpeg tool could not make the movie: " << failed->toStdString();
        folders.push_back(t);
    }
    FinishedTake takes(folders.front().movie);
    takes.hooks.places = [folders](const QDateTime& start) {
        for (const TakeFolder& t : folders)
            if (t.start == start)
                return QStringList{t.movie};
        return QStringList{};
    };
    takes.hooks.stillsEnabled = [] { return true; };
    takes.filer = std::make_shared<CrewNoteTakeFiler>(&takes.cues, takes.hooks);

    // The hung folders' stills do not answer until they are let go below.
    const auto stillsHung = std::make_shared<QSemaphore>();
    std::unique_ptr<test::FatDriveDaemon> daemon;
    if (onDrive) {
        daemon = std::make_unique<test::FatDriveDaemon>();
        ASSERT_TRUE(daemon->running()) << "no fusefat daemon serves the drive";
        for (int f = 0; f < hungFolders; ++f) {
            const QString onFat = test::fatDriveFolder() + QStringLiteral("/stills %1").arg(f);
            ASSERT_TRUE(QDir().mkpath(onFat));
            ASSERT_TRUE(QFile::link(onFat, folders[std::size_t(f)].folder + QStringLiteral("/Hamlet-1_note_snapshots")));
        }
        daemon->stop();
    } else {
        for (int f = 0; f < hungFolders; ++f)
            FolderQueues::run(folders[std::size_t(f)].folder + QStringLiteral("/Hamlet-1_note_snapshots"),
                              [stillsHung] { stillsHung->acquire(); });
    }
    const auto answer = [&] {
        if (daemon)
            daemon->resume();
        else
            stillsHung->release(hungFolders);
    };
    auto back = qScopeGuard(answer);

    // Notes of `t` sent while its record does not answer, each held once a
    // look passes without its answer (making room for the next), until its
    // held share is full; its record then answers, and each held note is
    // filed in it. The ids of the notes filed.
    struct Filed {
        NoteEvent note;
        int filed = 0;
        bool held = false;
        bool refused = false;
        QString said;
    };
    const auto holdThenFile = [&](const TakeFolder& t, int most) {
        auto sent = std::make_shared<std::vector<Filed>>();
        sent->reserve(std::size_t(8 * most));
        // Its record's writes wait until it answers.
        const std::function<void()> recordAnswers = takes.cues.holdSavesOf(std::chrono::minutes(20), {t.movie});
        bool full = false;
        int idle = 0;
        const auto heldCount = [&sent] { return std::count_if(sent->cbegin(), sent->cend(), [](const Filed& s) { return s.held; }); };
        while (!full && heldCount() < most) {
            const std::size_t first = sent->size();
            for (int k = 0; k < CrewNoteTakeFiler::kMostFilingsPerFolder; ++k) {
                const std::size_t n = sent->size();
                sent->push_back(Filed{crewNote(int(n), t.start), 0, false, false, {}});
                (*sent)[n].note.videoTimestamp = 0.5 + 0.01 * double(n);
                takes.filer->file(t.take.text(), (*sent)[n].note, QStringLiteral("phone %1").arg(int(n % 8)),
                                  [sent, n](const TakeNoteFiling& f) {
                                      if (f.kind == TakeNoteFiling::Kind::filed)
                                          ++(*sent)[n].filed;
                                      else if (f.kind == TakeNoteFiling::Kind::held && f.onDisk)
                                          (*sent)[n].held = true;
                                      else if (f.kind == TakeNoteFiling::Kind::held) {
                                          (*sent)[n].refused = true;
                                          (*sent)[n].said = f.message;
                                      }
                                  });
            }
            takes.scheduler.advance(CrewNoteTakeFiler::kHeldLook);
            // Hang guards only: each held note's line is synced to the disk
            // first.
            const bool settled = test::waitUntil(
                [&] {
                    return std::all_of(sent->cbegin() + qsizetype(first), sent->cend(),
                                       [](const Filed& s) { return s.held || s.refused || s.filed > 0; });
                },
                std::chrono::seconds(300));
            EXPECT_TRUE(settled) << t.folder.toStdString() << ": notes neither held nor said";
            // One that found its folder's writes busy is its device's to
            // send again; the share full ends the filling.
            const bool shareFull = std::any_of(sent->cbegin() + qsizetype(first), sent->cend(), [](const Filed& s) {
                return s.refused && !s.said.contains(QStringLiteral("being written with"));
            });
            const bool anyHeld = std::any_of(sent->cbegin() + qsizetype(first), sent->cend(), [](const Filed& s) { return s.held || s.filed > 0; });
            idle = anyHeld ? 0 : idle + 1;
            if (!settled || shareFull || idle >= 8)
                full = true;
        }
        recordAnswers();
        const qsizetype held = std::count_if(sent->cbegin(), sent->cend(), [](const Filed& s) { return s.held; });
        // Each rewrites the record, its cue backup and its movie, one after
        // another on the folder's queue.
        EXPECT_TRUE(test::waitUntil(
            [&] { return std::count_if(sent->cbegin(), sent->cend(), [](const Filed& s) { return s.held && s.filed > 0; }) == held; },
            std::chrono::seconds(300)))
            << t.folder.toStdString() << ": held notes not filed once their record answered";
        return sent;
    };
    qsizetype waitingAtMost = 0;
    for (int f = 0; f < hungFolders; ++f) {
        const auto sent = holdThenFile(folders[std::size_t(f)], CrewNoteTakeFiler::kMostHeldNotesPerShare);
        waitingAtMost += std::count_if(sent->cbegin(), sent->cend(), [](const Filed& s) { return s.filed > 0; })
            - CrewNoteTakeFiler::kMostFilingsPerFolder;
    }
    ASSERT_GT(waitingAtMost, CrewNoteTakeFiler::kMostStillsWaiting)
        << "the hung folders' kept notes do not reach the waiting stills' bound";

    // The folder that answers: twice its room of notes held and kept at once.
    const TakeFolder& healthy = folders.back();
    const auto sent = holdThenFile(healthy, 2 * CrewNoteTakeFiler::kMostFilingsPerFolder);
    const qsizetype kept = std::count_if(sent->cbegin(), sent->cend(), [](const Filed& s) { return s.held || s.filed > 0; });
    ASSERT_GT(kept, CrewNoteTakeFiler::kMostFilingsPerFolder);
    ASSERT_EQ(std::count_if(sent->cbegin(), sent->cend(), [](const Filed& s) { return (s.held || s.filed > 0) && s.filed == 1; }), kept);
    const QString stills = healthy.folder + QStringLiteral("/Hamlet-1_note_snapshots");
    QList<NoteEvent> inRecord;
    const bool allStills = test::waitUntil(
        [&] {
            const std::optional<QList<NoteEvent>> record = notesInRecord(healthy.folder + QStringLiteral("/Hamlet-1_cues.json"));
            if (!record)
                return false;
            inRecord = *record;
            return inRecord.size() == kept
                && std::all_of(inRecord.cbegin(), inRecord.cend(), [](const NoteEvent& n) { return n.snapshotFilename.has_value(); });
        },
        std::chrono::seconds(120));
    EXPECT_TRUE(allStills) << "notes of the folder that answers in its record without their still; on the drive: "
                           << QDir(stills).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
    for (const NoteEvent& n : inRecord)
        if (n.snapshotFilename)
            EXPECT_GT(QFileInfo(QDir(stills).filePath(*n.snapshotFilename)).size(), 0) << n.snapshotFilename->toStdString();

    // A note of the folder that answers sent now, its record answering: in
    // its record with its still, the still on the drive.
    NoteEvent last = crewNote(1000, healthy.start);
    last.videoTimestamp = 3.5;
    const auto toldLast = std::make_shared<Told>();
    takes.filer->file(healthy.take.text(), last, QStringLiteral("phone 9"),
                      [toldLast](const TakeNoteFiling& f) { toldLast->filings.push_back(f); });
    ASSERT_TRUE(test::waitUntil([&] { return toldLast->of(TakeNoteFiling::Kind::filed) == 1; }, std::chrono::seconds(120)))
        << (toldLast->filings.empty() ? std::string("not answered") : toldLast->filings.back().message.toStdString());
    std::optional<QString> lastStill;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const std::optional<QList<NoteEvent>> record = notesInRecord(healthy.folder + QStringLiteral("/Hamlet-1_cues.json"));
            const auto found = record ? std::find_if(record->cbegin(), record->cend(), [&](const NoteEvent& e) { return e.id == last.id; })
                                      : QList<NoteEvent>::const_iterator{};
            if (!record || found == record->cend())
                return false;
            lastStill = found->snapshotFilename;
            return lastStill.has_value();
        },
        std::chrono::seconds(120)))
        << "the last note of the folder that answers is in its record without its still";
    EXPECT_GT(QFileInfo(QDir(stills).filePath(*lastStill)).size(), 0) << lastStill->toStdString();

    // The hung folders answer: what waited on them is made, and no more of
    // their stills than their rooms and the waiting stills' total.
    answer();
    back.dismiss();
    // Nothing left on their queues, and nothing either posted back
    // meanwhile asks for more.
    const auto idle = [&] {
        const QList<FolderQueues::Busy> busy = FolderQueues::busy();
        return takes.cues.pendingMetadataSaves() == 0 && std::none_of(busy.cbegin(), busy.cend(), [&](const FolderQueues::Busy& b) {
                   return b.folder.startsWith(root);
               });
    };
    ASSERT_TRUE(test::waitUntil(
        [&] {
            if (!idle())
                return false;
            test::processEvents();
            return idle();
        },
        std::chrono::seconds(600)))
        << "the hung folders' stills not done once their folders answered";
    qsizetype hungStills = 0;
    for (int f = 0; f < hungFolders; ++f) {
        const std::optional<QList<NoteEvent>> record =
            notesInRecord(folders[std::size_t(f)].folder + QStringLiteral("/Hamlet-1_cues.json"));
        ASSERT_TRUE(record) << "the record of hung folder " << f << " cannot be read";
        const qsizetype withStill =
            std::count_if(record->cbegin(), record->cend(), [](const NoteEvent& n) { return n.snapshotFilename.has_value(); });
        EXPECT_GE(withStill, CrewNoteTakeFiler::kMostFilingsPerFolder) << "hung folder " << f;
        hungStills += withStill;
    }
    EXPECT_LE(hungStills, qsizetype(hungFolders) * CrewNoteTakeFiler::kMostFilingsPerFolder
                              + CrewNoteTakeFiler::kMostStillsWaitingInAll);
}

}  // namespace

TEST_P(CrewNoteShowNotesHungStills, StillsWaitingOnHungStillsFoldersLeaveAnotherFoldersStillsTheirRoom)
{
    stillsWaitingOnHungFoldersCase(GetParam(), false);
}

// The same with the hung folders' stills folders on a FAT drive whose
// daemon is stopped: every write of theirs waits in the kernel.
TEST_P(CrewNoteShowNotesHungStills, StillsWaitingOnStillsFoldersOfAStoppedDriveLeaveAnotherFoldersStillsTheirRoom)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64, std::chrono::seconds(1800));
    stillsWaitingOnHungFoldersCase(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Folders, CrewNoteShowNotesHungStills,
                         ::testing::Values(6, CrewNoteTakeFiler::kMostFilingsAtOnce / CrewNoteTakeFiler::kMostFilingsPerFolder + 1, 40),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Hung"; });

// Notes of a finished take filed while the folder their stills go to does not
// answer (its queue held by a write that does not return): a kept note's
// still (its movie read, the still written, its record written again) holds
// the room its record's write took until it is made, so what waits for that
// folder stays within the room and the notes beyond it are their devices' to
// keep, said at once; once the folder answers, every note is in its record
// once, each with its still.
TEST(CrewNoteShowNotes, TheStillsOfNotesFiledInAFinishedTakeWaitWithinTheRoomOfItsRecordsWrites)
{
    const QString folder = test::makeTempDir(QStringLiteral("stills-into-record"));
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
    const TakeIdentity take = writeTakeRecord(folder, start);
    const QString movie = folder + QStringLiteral("/Hamlet-1.mov");
    if (const std::optional<QString> failed = failedToMakeMovie(movie))
        CORVALLET_MISSING() << "the ffmpeg tool could not make the movie: " << failed->toStdString();
    const QString stills = folder + QStringLiteral("/Hamlet-1_note_snapshots");
    FinishedTake takes(movie);
    takes.hooks.stillsEnabled = [] { return true; };
    takes.filer = std::make_shared<CrewNoteTakeFiler>(&takes.cues, takes.hooks);

    constexpr int kSent = 24;
    struct Sent {
        NoteEvent note;
        bool asking = false;
        int filed = 0;
        int keptByDevice = 0;
    };
    const auto sent = std::make_shared<std::vector<Sent>>(kSent);
    for (int n = 0; n < kSent; ++n) {
        (*sent)[n].note = crewNote(n, start);
        (*sent)[n].note.videoTimestamp = 0.5 + 0.1 * n;
    }
    const auto send = [&](int n) {
        (*sent)[n].asking = true;
        takes.filer->file(take.text(), (*sent)[n].note, QStringLiteral("station %1").arg(n % 4),
                          [sent, n](const TakeNoteFiling& f) {
                              Sent& one = (*sent)[n];
                              one.asking = false;
                              if (f.kind == TakeNoteFiling::Kind::filed)
                                  ++one.filed;
                              else if (f.kind == TakeNoteFiling::Kind::held && !f.onDisk)
                                  ++one.keptByDevice;
                          });
    };
    const auto filed = [&] {
        return int(std::count_if(sent->cbegin(), sent->cend(), [](const Sent& one) { return one.filed > 0; }));
    };
    const auto resendAll = [&] {
        for (int n = 0; n < kSent; ++n)
            if ((*sent)[n].filed == 0 && !(*sent)[n].asking)
                send(n);
        return test::waitUntil(
            [&] { return std::none_of(sent->cbegin(), sent->cend(), [](const Sent& one) { return one.asking; }); });
    };

    // The stills' folder stops answering.
    const auto hung = std::make_shared<QSemaphore>();
    FolderQueues::run(stills, [hung] { hung->acquire(); });
    auto back = qScopeGuard([&] { hung->release(); });
    // Sent again and again, as their devices do, while the folder hangs:
    // each record write is answered at once, its still waits.
    for (int round = 0; round < 8; ++round)
        ASSERT_TRUE(resendAll()) << "round " << round;
    EXPECT_EQ(filed(), CrewNoteTakeFiler::kMostFilingsPerFolder) << "notes filed with their stills waiting";
    for (const Sent& one : *sent)
        if (one.filed == 0)
            EXPECT_GT(one.keptByDevice, 0) << one.note.text.toStdString();

    hung->release();
    back.dismiss();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            resendAll();
            return filed() == kSent;
        },
        std::chrono::seconds(120)))
        << filed() << " of " << kSent << " filed";
    QList<NoteEvent> inRecord;
    const bool allStills = test::waitUntil(
        [&] {
            const std::optional<QList<NoteEvent>> record = notesInRecord(folder + QStringLiteral("/Hamlet-1_cues.json"));
            if (!record)
                return false;
            inRecord = *record;
            return std::all_of(inRecord.cbegin(), inRecord.cend(), [](const NoteEvent& n) { return n.snapshotFilename.has_value(); })
                && takes.cues.pendingMetadataSaves() == 0;
        },
        std::chrono::seconds(120));
    EXPECT_TRUE(allStills) << "notes in the record without their still; on the drive: "
                           << QDir(stills).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString() << "; log: " << [&] {
                                  QStringList lines;
                                  for (const AppLogEntry& entry : takes.log.entries())
                                      lines.append(entry.message);
                                  return lines.join(QLatin1Char('\n')).toStdString();
                              }();
    EXPECT_EQ(inRecord.size(), kSent);
    for (const Sent& one : *sent) {
        EXPECT_EQ(one.filed, 1) << one.note.text.toStdString();
        const auto found = std::find_if(inRecord.cbegin(), inRecord.cend(), [&](const NoteEvent& n) { return n.id == one.note.id; });
        ASSERT_NE(found, inRecord.cend()) << one.note.text.toStdString();
        EXPECT_EQ(std::count_if(inRecord.cbegin(), inRecord.cend(), [&](const NoteEvent& n) { return n.id == one.note.id; }), 1);
        if (found->snapshotFilename)
            EXPECT_TRUE(QFileInfo(QDir(stills).filePath(*found->snapshotFilename)).size() > 0)
                << found->snapshotFilename->toStdString();
    }
}

TEST(CrewNoteShowNotes, ANoteSentAgainAfterItWasKeptInTheShowIsInOnePlaceOnceItsRecordTakesIt)
{
    CORVALLET_RUN_ON_SMALL_DISK(1024);
    struct Case {
        const char* name;
        const char* folder;
        bool relaunched;
        // Its "moved" line cannot be written (the show's file unreadable)
        // and the host is killed before it is tried again.
        bool killedWhileMarkFails;
    };
    for (const Case c : {Case{"sent again in the same run", "/Takes", false, false},
                         Case{"sent again after a relaunch", "/Takes of the relaunch", true, false},
                         Case{"killed while its mark fails", "/Takes of the kill", false, true}}) {
        SCOPED_TRACE(c.name);
        const bool relaunched = c.relaunched;
        const auto remount = [](const char* how) {
            QProcess mount;
            mount.setProcessChannelMode(QProcess::MergedChannels);
            mount.start(QStringLiteral("mount"), {QStringLiteral("-o"), QString::fromLatin1(how), test::smallDiskFolder()});
            return mount.waitForFinished(60000) && mount.exitCode() == 0;
        };
        const QString folder = test::smallDiskFolder() + QString::fromLatin1(c.folder);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
        const TakeIdentity take = writeTakeRecord(folder, start);
        FinishedTake takes(folder + QStringLiteral("/Hamlet-1.mov"));
        const NoteEvent note = crewNote(1, start);
        ASSERT_TRUE(remount("remount,ro"));
        const bool kept = takes.keptWithinTheBound(take, note);
        // Its record's last try has answered (refused) before the folder takes
        // writes again.
        const bool answered = test::waitUntil([&] { return takes.cues.pendingMetadataSaves() == 0; });
        ASSERT_TRUE(queueDone(folder));
        ASSERT_TRUE(remount("remount,rw"));
        ASSERT_TRUE(kept);
        ASSERT_TRUE(answered);
        if (relaunched)
            takes.relaunch();
        const QString showFile = takes.filer->showNotesFile(take.start);
        const QString aside = showFile + QStringLiteral(".aside");
        if (c.killedWhileMarkFails)
            ASSERT_TRUE(QFile::rename(showFile, aside) && QDir().mkpath(showFile));

        const auto again = std::make_shared<Told>();
        takes.filer->file(take.text(), note, QStringLiteral("a crew station"),
                          [again](const TakeNoteFiling& f) { again->filings.push_back(f); });
        // Its record answers within a look (not held on this computer's
        // disk then) once no relaunch's read-back is under way.
        ASSERT_TRUE(test::waitUntil([&] {
            if (!c.killedWhileMarkFails)
                takes.scheduler.advance(CrewNoteTakeFiler::kHeldLook);
            return again->of(TakeNoteFiling::Kind::filed) == 1;
        })) << (again->filings.empty() ? std::string() : again->filings.back().message.toStdString()) << [&] {
            QStringList lines;
            for (const AppLogEntry& entry : takes.log.entries())
                lines.append(entry.message);
            for (const TakeNoteFiling& f : takes.told->filings)
                lines.append(QStringLiteral("told: ") + f.message);
            return lines.join(QLatin1Char('\n')).toStdString();
        }();
        if (c.killedWhileMarkFails) {
            const bool said = test::waitUntil([&] {
                takes.scheduler.advance(CrewNoteTakeFiler::kHeldLook);
                return std::any_of(takes.log.entries().cbegin(), takes.log.entries().cend(), [](const AppLogEntry& e) {
                    return e.message.contains(QStringLiteral("could not be marked so"));
                });
            });
            takes.relaunch();
            ASSERT_TRUE(QDir().rmdir(showFile) && QFile::rename(aside, showFile));
            ASSERT_TRUE(said) << "the show's file's fault is not said";
            // Within the bound of a held note, as the clock goes on.
            const std::chrono::nanoseconds until = takes.scheduler.clock().now() + CrewNoteTakeFiler::kHeldRetryLongest;
            const auto inShowNow = [&] {
                const Expected<CrewNoteTakeFiler::ShowNotes> inFile = CrewNoteTakeFiler::readShowNotes(showFile);
                return inFile ? int(inFile->notes.size()) : -1;
            };
            while (inShowNow() != 0 && takes.scheduler.clock().now() < until) {
                takes.scheduler.advance(CrewNoteTakeFiler::kHeldLook);
                test::waitUntil([&] { return inShowNow() == 0; }, std::chrono::milliseconds(100));
            }
        }
        ASSERT_TRUE(queueDone(QFileInfo(showFile).absolutePath()));
        const Expected<CrewNoteTakeFiler::ShowNotes> inShow = CrewNoteTakeFiler::readShowNotes(showFile);
        ASSERT_TRUE(inShow) << inShow.error().message.toStdString();
        EXPECT_TRUE(inShow->notes.isEmpty()) << "the note is in its take and among the show's notes without a take: " << [&] {
            QStringList lines;
            for (const AppLogEntry& entry : takes.log.entries())
                lines.append(entry.message);
            for (const TakeNoteFiling& f : again->filings)
                lines.append(QStringLiteral("told again: ") + f.message);
            return lines.join(QLatin1Char('\n')).toStdString();
        }();
        const std::optional<QList<NoteEvent>> record = notesInRecord(folder + QStringLiteral("/Hamlet-1_cues.json"));
        ASSERT_TRUE(record) << "the take's record cannot be read";
        ASSERT_EQ(record->size(), 1);
    }
}

// The host killed at each step of a late filing (its held line written;
// its record rewritten; kept in the show; its "moved" line written) and
// launched again, another take's record tried first: the note is in its own
// take once, in no other, not among the show's notes, its held file gone.
TEST(CrewNoteShowNotes, ANoteKilledAtEachStepOfALateFilingIsInItsOwnTakeOnceAfterARelaunch)
{
    struct Case {
        const char* name;
        bool inRecord;
        bool inShow;
        bool moved;
        std::chrono::minutes ago;
    };
    for (const Case c : {Case{"its held line written", false, false, false, std::chrono::minutes(1)},
                         Case{"its record rewritten", true, false, false, std::chrono::minutes(1)},
                         Case{"kept in the show, its record not yet", false, true, false, std::chrono::minutes(11)},
                         Case{"kept in the show and its record rewritten", true, true, false, std::chrono::minutes(11)},
                         Case{"its moved line written", true, true, true, std::chrono::minutes(11)}}) {
        SCOPED_TRACE(c.name);
        FinishedTake takes{QString()};
        const QString folder = takes.own + QStringLiteral("/Takes");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
        // Another take of the same start's minute, in a record of its own
        // tried first.
        writeTakeRecord(folder, start, QStringLiteral("Hamlet-0"));
        const TakeIdentity take = writeTakeRecord(folder, start);
        const QString movie = folder + QStringLiteral("/Hamlet-1.mov");
        takes.hooks.places = [folder, movie](const QDateTime&) {
            return QStringList{folder + QStringLiteral("/Hamlet-0.mov"), movie};
        };
        takes.filer = std::make_shared<CrewNoteTakeFiler>(&takes.cues, takes.hooks);
        const NoteEvent note = crewNote(1, start);
        if (c.inRecord) {
            const auto kept = std::make_shared<bool>(false);
            takes.cues.fileNoteInTake(movie, take, note, std::nullopt,
                                      [kept](const CueMetadataWriter::TakeNoteOutcome& outcome) {
                                          *kept = outcome.kind == CueMetadataWriter::TakeNoteOutcome::Kind::kept;
                                      });
            ASSERT_TRUE(test::waitUntil([&] { return *kept; }));
        }
        const auto line = [](const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n'; };
        const QString heldFolder = takes.own + QStringLiteral("/Crew notes held");
        ASSERT_TRUE(QDir().mkpath(heldFolder));
        {
            QFile held(heldFolder + QStringLiteral("/held.jsonl"));
            ASSERT_TRUE(held.open(QIODevice::WriteOnly));
            const qint64 came = QDateTime::currentMSecsSinceEpoch() - std::chrono::milliseconds(c.ago).count();
            held.write(line({{QStringLiteral("take"), take.text()},
                             {QStringLiteral("came"), double(came)},
                             {QStringLiteral("device"), QStringLiteral("a phone")},
                             {QStringLiteral("note"), note.toJson()}}));
        }
        const QString showFile = takes.filer->showNotesFile(take.start);
        if (c.inShow) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(showFile).absolutePath()));
            QFile show(showFile);
            ASSERT_TRUE(show.open(QIODevice::WriteOnly));
            show.write(line({{QStringLiteral("showName"), QStringLiteral("Hamlet")},
                             {QStringLiteral("take"), *sidecarDateText(start)},
                             {QStringLiteral("takeId"), take.text()},
                             {QStringLiteral("note"), note.toJson()}}));
            if (c.moved)
                show.write(line({{QStringLiteral("moved"), note.id.toString(QUuid::WithoutBraces)},
                                 {QStringLiteral("to"), QStringLiteral("its take")}}));
        }

        takes.relaunch();
        ASSERT_TRUE(test::waitUntil(
            [&] {
                takes.scheduler.advance(CrewNoteTakeFiler::kHeldLook);
                return QDir(heldFolder).entryList({QStringLiteral("*.jsonl")}, QDir::Files).isEmpty();
            },
            std::chrono::seconds(120)))
            << "the relaunch did not file the held note";
        ASSERT_TRUE(queueDone(QFileInfo(showFile).absolutePath()));
        ASSERT_TRUE(queueDone(folder));
        const auto notesIn = [&folder](const QString& name) {
            const std::optional<QList<NoteEvent>> record =
                notesInRecord(folder + QLatin1Char('/') + name + QStringLiteral("_cues.json"));
            EXPECT_TRUE(record) << name.toStdString() << "'s record cannot be read";
            return record ? int(record->size()) : -1;
        };
        int inShow = 0;
        if (QFileInfo::exists(showFile)) {
            const Expected<CrewNoteTakeFiler::ShowNotes> kept = CrewNoteTakeFiler::readShowNotes(showFile);
            ASSERT_TRUE(kept);
            inShow = int(kept->notes.size());
        }
        EXPECT_EQ(notesIn(QStringLiteral("Hamlet-1")), 1);
        EXPECT_EQ(notesIn(QStringLiteral("Hamlet-0")), 0) << "filed in another take";
        EXPECT_EQ(inShow, 0) << "in its take and among the show's notes without a take";
    }
}

// A take deleted while a note of it is held for its finish: once the
// finish ends the note is kept among the show's notes without a take with
// its wall clock, its take said no longer on this computer, and never put
// in the record of another take tried before it.
TEST(CrewNoteShowNotes, ANoteHeldForATakeDeletedMeanwhileIsKeptInTheShowNotInAnotherTake)
{
    FinishedTake takes{QString()};
    const QString folder = takes.own + QStringLiteral("/Takes");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
    // Another take of the same start's minute, in a record of its own tried
    // first.
    writeTakeRecord(folder, start, QStringLiteral("Hamlet-0"));
    const TakeIdentity take = writeTakeRecord(folder, start);
    bool finishing = true;
    takes.hooks.places = [folder](const QDateTime&) {
        return QStringList{folder + QStringLiteral("/Hamlet-0.mov"), folder + QStringLiteral("/Hamlet-1.mov")};
    };
    takes.hooks.finishing = [&finishing](const QDateTime&) { return finishing; };
    takes.filer = std::make_shared<CrewNoteTakeFiler>(&takes.cues, takes.hooks);
    const NoteEvent note = crewNote(1, start);
    takes.filer->file(take.text(), note, QStringLiteral("a phone"),
                      [told = takes.told](const TakeNoteFiling& f) { told->filings.push_back(f); });
    ASSERT_TRUE(test::waitUntil([&] { return !takes.told->filings.empty() && takes.told->filings.back().onDisk; }));

    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/Hamlet-1_cues.json")));
    finishing = false;
    ASSERT_TRUE(test::waitUntil([&] {
        takes.scheduler.advance(CrewNoteTakeFiler::kHeldLook);
        return takes.told->of(TakeNoteFiling::Kind::keptInShow) == 1;
    })) << takes.told->filings.back().message.toStdString();
    EXPECT_TRUE(takes.told->filings.back().message.contains(QStringLiteral("no longer on this computer")))
        << takes.told->filings.back().message.toStdString();
    const Expected<CrewNoteTakeFiler::ShowNotes> kept =
        CrewNoteTakeFiler::readShowNotes(takes.filer->showNotesFile(take.start));
    ASSERT_TRUE(kept) << kept.error().message.toStdString();
    ASSERT_EQ(kept->notes.size(), 1);
    EXPECT_EQ(kept->notes.first().id, note.id);
    EXPECT_EQ(kept->notes.first().wallClock.toSecsSinceEpoch(), note.wallClock.toSecsSinceEpoch());
    ASSERT_TRUE(queueDone(folder));
    const std::optional<QList<NoteEvent>> other = notesInRecord(folder + QStringLiteral("/Hamlet-0_cues.json"));
    ASSERT_TRUE(other) << "the other take's record cannot be read";
    EXPECT_TRUE(other->isEmpty()) << "filed in another take";
}

// Two takes being finished: the first's finish does not end and every
// phone floods it with notes; the next take, stopped after it, still has
// room in the held notes, and once its own finish ends its note is read
// back in its own record, and none of the first's with it.
TEST(CrewNoteShowNotes, ATakeWhoseFinishDoesNotEndLeavesTheNextTakeRoomAmongTheHeldNotes)
{
    const QString own = test::makeTempDir(QStringLiteral("held-two-takes"));
    const QString takes = own + QStringLiteral("/Takes");
    ASSERT_TRUE(QDir().mkpath(takes));
    const QDateTime startA = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 900, Qt::UTC);
    const QDateTime startB = startA.addSecs(600);
    const auto recordOf = [&takes](const QString& name, const QDateTime& start) {
        SidecarData record;
        record.recordingDate = start;
        record.takeId = QUuid::createUuid();
        EXPECT_TRUE(writeSidecarFile(record, takes + QLatin1Char('/') + name + QStringLiteral("_cues.json")));
        return *TakeIdentity::of(record);
    };
    const TakeIdentity takeA = recordOf(QStringLiteral("Hamlet-1"), startA);
    const TakeIdentity takeB = recordOf(QStringLiteral("Hamlet-2"), startB);
    bool finishingB = true;
    ManualScheduler scheduler;
    CueManager cues(scheduler);
    CrewNoteTakeFiler::Hooks hooks;
    hooks.places = [&](const QDateTime& start) {
        return QStringList{takes + (start == startA ? QStringLiteral("/Hamlet-1.mov") : QStringLiteral("/Hamlet-2.mov"))};
    };
    hooks.finishing = [&](const QDateTime& start) { return start == startA || finishingB; };
    hooks.showFolder = [own] { return own + QStringLiteral("/Notes without a take"); };
    hooks.showName = [] { return QStringLiteral("Hamlet"); };
    hooks.heldFolder = [own] { return own + QStringLiteral("/Crew notes held"); };
    hooks.stillsEnabled = [] { return false; };
    hooks.scheduler = &scheduler;
    const auto filer = std::make_shared<CrewNoteTakeFiler>(&cues, hooks);
    const auto told = std::make_shared<Told>();
    const auto send = [&](const TakeIdentity& take, const NoteEvent& note, const QString& device,
                          const std::shared_ptr<Told>& to) {
        filer->file(take.text(), note, device, [to](const TakeNoteFiling& f) { to->filings.push_back(f); });
    };
    constexpr int kPhones = CrewNoteTakeFiler::kMostHeldNotes / CrewNoteTakeFiler::kMostHeldNotesPerDevice;
    for (int phone = 0; phone < kPhones; ++phone)
        for (int n = 0; n < CrewNoteTakeFiler::kMostHeldNotesPerDevice; ++n)
            send(takeA, crewNote(n, startA), QStringLiteral("phone %1").arg(phone), told);
    // Every note of the first take is answered: held on disk, or its
    // device's to keep.
    ASSERT_TRUE(test::waitUntil([&] { return int(told->filings.size()) == CrewNoteTakeFiler::kMostHeldNotes; }))
        << told->filings.size();

    NoteEvent noteB = crewNote(1, startB);
    noteB.text = QStringLiteral("Of the next take");
    const auto toldB = std::make_shared<Told>();
    send(takeB, noteB, QStringLiteral("phone %1").arg(kPhones - 1), toldB);
    ASSERT_TRUE(test::waitUntil([&] { return !toldB->filings.empty(); }));
    EXPECT_TRUE(toldB->filings.back().onDisk) << toldB->filings.back().message.toStdString();

    finishingB = false;
    while (toldB->of(TakeNoteFiling::Kind::filed) == 0 && scheduler.clock().now() < std::chrono::minutes(30)) {
        scheduler.advance(CrewNoteTakeFiler::kHeldLook);
        test::waitUntil([&] { return toldB->of(TakeNoteFiling::Kind::filed) == 1; }, std::chrono::milliseconds(100));
    }
    ASSERT_EQ(toldB->of(TakeNoteFiling::Kind::filed), 1) << toldB->filings.back().message.toStdString();
    const auto notesOf = [&takes](const QString& name) {
        const std::optional<QList<NoteEvent>> record =
            notesInRecord(takes + QLatin1Char('/') + name + QStringLiteral("_cues.json"));
        EXPECT_TRUE(record) << name.toStdString() << "'s record cannot be read";
        return record.value_or(QList<NoteEvent>{});
    };
    const QList<NoteEvent> inB = notesOf(QStringLiteral("Hamlet-2"));
    ASSERT_EQ(inB.size(), 1);
    EXPECT_EQ(inB.first().id, noteB.id);
    EXPECT_TRUE(notesOf(QStringLiteral("Hamlet-1")).isEmpty());
}

// Two folders that hang for good, each holding two finished takes, and the
// show's notes without a take: their notes, whose records do not answer,
// are held on disk within each folder's share and stay held past the bound
// (the show's notes do not answer either); the hung folders together do not
// take the whole room, and a note of a take in another folder, being
// finished then, is held on disk and filed in its own record once its
// finish ends, not refused as full.
TEST(CrewNoteShowNotes, NotesOfHungFoldersLeaveATakeElsewhereRoomAmongTheHeldNotes)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString own = test::makeTempDir(QStringLiteral("held-hung-folder"));
    const QStringList hung{test::fatDriveFolder() + QStringLiteral("/Takes"),
                           test::fatDriveFolder() + QStringLiteral("/Takes of act 2")};
    const QString elsewhere = own + QStringLiteral("/Takes");
    ASSERT_TRUE(QDir().mkpath(hung[0]) && QDir().mkpath(hung[1]) && QDir().mkpath(elsewhere));
    const QString showFolder = test::fatDriveFolder() + QStringLiteral("/Notes without a take");
    // Two takes in each hung folder, then the take elsewhere.
    constexpr std::size_t kHungTakes = 4;
    const QDateTime first = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
    std::vector<QDateTime> starts;
    for (std::size_t i = 0; i <= kHungTakes; ++i)
        starts.push_back(first.addSecs(qint64(i) * 600));
    const auto movieOf = [&](std::size_t i) {
        return (i < kHungTakes ? hung[qsizetype(i / 2)] : elsewhere) + QStringLiteral("/Hamlet-%1.mov").arg(i + 1);
    };
    std::vector<TakeIdentity> ids;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        SidecarData record;
        record.recordingDate = starts[i];
        record.takeId = QUuid::createUuid();
        QString recordFile = movieOf(i);
        recordFile.replace(QStringLiteral(".mov"), QStringLiteral("_cues.json"));
        ASSERT_TRUE(writeSidecarFile(record, recordFile));
        ids.push_back(*TakeIdentity::of(record));
    }
    bool finishingB = true;
    ManualScheduler scheduler;
    CueManager cues(scheduler);
    CrewNoteTakeFiler::Hooks hooks;
    hooks.places = [&](const QDateTime& start) {
        return QStringList{movieOf(std::size_t(std::find(starts.cbegin(), starts.cend(), start) - starts.cbegin()))};
    };
    hooks.finishing = [&](const QDateTime& start) { return start == starts[kHungTakes] && finishingB; };
    hooks.showFolder = [showFolder] { return showFolder; };
    hooks.showName = [] { return QStringLiteral("Hamlet"); };
    hooks.heldFolder = [own] { return own + QStringLiteral("/Crew notes held"); };
    hooks.stillsEnabled = [] { return false; };
    hooks.scheduler = &scheduler;
    const auto filer = std::make_shared<CrewNoteTakeFiler>(&cues, hooks);
    // What each take's notes were told.
    std::vector<std::shared_ptr<Told>> told;
    for (std::size_t i = 0; i < kHungTakes; ++i)
        told.push_back(std::make_shared<Told>());
    const auto send = [&](const TakeIdentity& take, const NoteEvent& note, const QString& device,
                          const std::shared_ptr<Told>& to) {
        filer->file(take.text(), note, device, [to](const TakeNoteFiling& f) { to->filings.push_back(f); });
    };
    // The folder answers again before the cue manager goes, whatever the
    // test found.
    struct ResumeFirst {
        test::FatDriveDaemon& daemon;
        ~ResumeFirst() { daemon.resume(); }
    } resumeFirst{daemon};

    daemon.stop();
    const std::chrono::nanoseconds came = scheduler.clock().now();
    // Two phones a take in the hung folders, each its whole share, one
    // phone after another. Their records do not answer within a look: each
    // is held, or its device's to keep; one that found no room for its
    // record's write is sent again, as its device does, after a look.
    constexpr int kShare = CrewNoteTakeFiler::kMostHeldNotesPerDevice;
    for (int phone = 0; phone < int(2 * kHungTakes); ++phone) {
        const std::size_t take = std::size_t(phone / 2);
        std::vector<NoteEvent> notes;
        for (int n = 0; n < kShare; ++n)
            notes.push_back(crewNote(n, starts[take]));
        auto last = std::make_shared<std::map<QUuid, TakeNoteFiling>>();
        const auto noRoomForItsWrite = [](const TakeNoteFiling& f) {
            return f.kind == TakeNoteFiling::Kind::held && f.message.contains(QStringLiteral("being written with"));
        };
        // Sent again until a look makes no more room (its folder's writes
        // still waiting for it, its notes held share full).
        for (std::size_t settled = 0;;) {
            int sent = 0;
            for (const NoteEvent& note : notes) {
                const auto was = last->find(note.id);
                if (was != last->end() && !noRoomForItsWrite(was->second))
                    continue;
                last->erase(note.id);
                ++sent;
                filer->file(ids[take].text(), note, QStringLiteral("phone %1").arg(phone),
                            [to = told[take], last, id = note.id](const TakeNoteFiling& f) {
                                if (!(f.kind == TakeNoteFiling::Kind::held && f.message.contains(QStringLiteral("being written with"))))
                                    to->filings.push_back(f);
                                (*last)[id] = f;
                            });
            }
            if (sent == 0)
                break;
            scheduler.advance(CrewNoteTakeFiler::kHeldLook);
            ASSERT_TRUE(test::waitUntil([&] { return last->size() == notes.size(); }))
                << "phone " << phone << ": " << last->size() << " of " << notes.size() << " answered";
            const std::size_t now = std::size_t(
                std::count_if(last->cbegin(), last->cend(), [&](const auto& one) { return !noRoomForItsWrite(one.second); }));
            if (now == settled)
                break;
            settled = now;
        }
    }
    const auto heldOnDisk = [&told](std::size_t take) {
        return int(std::count_if(told[take]->filings.cbegin(), told[take]->filings.cend(),
                                 [](const TakeNoteFiling& f) { return f.onDisk; }));
    };
    int heldInAll = 0;
    for (std::size_t folder = 0; folder < 2; ++folder) {
        const int inFolder = heldOnDisk(2 * folder) + heldOnDisk(2 * folder + 1);
        EXPECT_GT(inFolder, 0) << folder;
        EXPECT_LE(inFolder, CrewNoteTakeFiler::kMostHeldNotesPerShare) << folder;
        heldInAll += inFolder;
    }
    // The first folder to hang, alone then, was given its whole share.
    EXPECT_EQ(heldOnDisk(0) + heldOnDisk(1), CrewNoteTakeFiler::kMostHeldNotesPerShare);
    EXPECT_LT(heldInAll, CrewNoteTakeFiler::kMostHeldNotes);
    // Past the bound, each is asked of the show's notes, which hang too.
    const std::chrono::nanoseconds bound = CrewNoteTakeFiler::kHeldLongest + CrewNoteTakeFiler::kHeldLook;
    while (scheduler.clock().now() - came < bound) {
        scheduler.advance(CrewNoteTakeFiler::kHeldLook);
        test::processEvents();
    }
    for (const auto& t : told)
        EXPECT_EQ(t->of(TakeNoteFiling::Kind::keptInShow), 0);

    NoteEvent noteB = crewNote(1, starts[kHungTakes]);
    noteB.text = QStringLiteral("Of a take elsewhere");
    const auto toldB = std::make_shared<Told>();
    send(ids[kHungTakes], noteB, QStringLiteral("phone %1").arg(2 * kHungTakes), toldB);
    ASSERT_TRUE(test::waitUntil([&] { return !toldB->filings.empty(); }));
    EXPECT_TRUE(toldB->filings.back().onDisk) << toldB->filings.back().message.toStdString();

    finishingB = false;
    const std::chrono::nanoseconds until = scheduler.clock().now() + std::chrono::minutes(5);
    while (toldB->of(TakeNoteFiling::Kind::filed) == 0 && scheduler.clock().now() < until) {
        scheduler.advance(CrewNoteTakeFiler::kHeldLook);
        test::waitUntil([&] { return toldB->of(TakeNoteFiling::Kind::filed) == 1; }, std::chrono::milliseconds(100));
    }
    ASSERT_EQ(toldB->of(TakeNoteFiling::Kind::filed), 1) << toldB->filings.back().message.toStdString();
    const std::optional<QList<NoteEvent>> record = notesInRecord(elsewhere + QStringLiteral("/Hamlet-5_cues.json"));
    ASSERT_TRUE(record) << "the take's record cannot be read";
    const QList<NoteEvent> inB = *record;
    ASSERT_EQ(inB.size(), 1);
    EXPECT_EQ(inB.first().id, noteB.id);
}

// A note the last run held and read back after a kill: one whose take's
// record took it just before the kill (its held line not marked filed yet),
// read back past the bound, is in its take once and not among the show's
// notes too; one whose take is gone from this computer now is kept among
// the show's notes, not marked moved out of them.
TEST(CrewNoteShowNotes, ANoteTheLastRunHeldIsInOnePlaceOnceItsHeldFileGoes)
{
    struct Case {
        const char* name;
        bool inRecord;
        std::chrono::minutes ago;
    };
    for (const Case c : {Case{"in its record already, past the bound", true, std::chrono::minutes(11)},
                         Case{"its take gone", false, std::chrono::minutes(1)}}) {
        SCOPED_TRACE(c.name);
        FinishedTake takes{QString()};
        const QString folder = takes.own + QStringLiteral("/Takes");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString movie = folder + QStringLiteral("/Hamlet-1.mov");
        takes.hooks.places = [movie](const QDateTime&) { return QStringList{movie}; };
        const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
        const TakeIdentity take = c.inRecord ? writeTakeRecord(folder, start) : TakeIdentity{start, QUuid::createUuid()};
        const NoteEvent note = crewNote(1, start);
        if (c.inRecord) {
            const auto kept = std::make_shared<bool>(false);
            takes.cues.fileNoteInTake(movie, take, note, std::nullopt,
                                      [kept](const CueMetadataWriter::TakeNoteOutcome& outcome) {
                                          *kept = outcome.kind == CueMetadataWriter::TakeNoteOutcome::Kind::kept;
                                      });
            ASSERT_TRUE(test::waitUntil([&] { return *kept; }));
        }
        // Its held line, as the last run wrote it.
        const QString heldFolder = takes.own + QStringLiteral("/Crew notes held");
        ASSERT_TRUE(QDir().mkpath(heldFolder));
        QFile held(heldFolder + QStringLiteral("/held.jsonl"));
        ASSERT_TRUE(held.open(QIODevice::WriteOnly));
        const qint64 came = QDateTime::currentMSecsSinceEpoch() - std::chrono::milliseconds(c.ago).count();
        held.write(QJsonDocument(QJsonObject{{QStringLiteral("take"), take.text()},
                                             {QStringLiteral("came"), double(came)},
                                             {QStringLiteral("device"), QStringLiteral("a phone")},
                                             {QStringLiteral("note"), note.toJson()}})
                       .toJson(QJsonDocument::Compact)
                   + '\n');
        held.close();

        takes.relaunch();
        ASSERT_TRUE(test::waitUntil(
            [&] {
                takes.scheduler.advance(CrewNoteTakeFiler::kHeldLook);
                return QDir(heldFolder).entryList({QStringLiteral("*.jsonl")}, QDir::Files).isEmpty();
            },
            std::chrono::seconds(120)))
            << "the relaunch did not file the held note";
        const QString showFile = takes.filer->showNotesFile(take.start);
        ASSERT_TRUE(queueDone(QFileInfo(showFile).absolutePath()));
        ASSERT_TRUE(queueDone(folder));

        int inRecord = 0;
        if (const QString file = folder + QStringLiteral("/Hamlet-1_cues.json"); QFileInfo::exists(file)) {
            const std::optional<QList<NoteEvent>> record = notesInRecord(file);
            ASSERT_TRUE(record) << "the take's record cannot be read";
            inRecord = int(record->size());
        }
        int inShow = 0;
        if (QFileInfo::exists(showFile)) {
            const Expected<CrewNoteTakeFiler::ShowNotes> kept = CrewNoteTakeFiler::readShowNotes(showFile);
            ASSERT_TRUE(kept);
            inShow = int(kept->notes.size());
        }
        EXPECT_EQ(inRecord, c.inRecord ? 1 : 0);
        EXPECT_EQ(inShow, c.inRecord ? 0 : 1) << "in its take " << inRecord << " time(s)";
    }
}

}  // namespace CrewNoteShowNotesTest_cpp

