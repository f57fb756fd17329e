#include "CueTestSupport.h"

#include "cues/AppendedCueMetadata.h"
#include "cues/CueJournal.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "cues/InterruptedTakeRecovery.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/SidecarCandidateURLs.h"
#include "mp4/FragmentedMovieTail.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/VideoFrame.h"
#include "recording/TakeMarks.h"
#include "support/FatDrive.h"
#include "support/LogCapture.h"
#include "support/TakeTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QProcessEnvironment>
#include <QCoreApplication>
#include <QStandardPaths>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/syscall.h>
#include <linux/capability.h>

namespace InterruptedTakeRecoveryTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

struct TopBox {
    QByteArray type;
    qint64 start = 0;
    qint64 end = 0;
};

// The top-level boxes of a file, read here independently of the code tested.
QList<TopBox> topBoxes(const QByteArray& bytes)
{
    QList<TopBox> boxes;
    qint64 p = 0;
    while (p + 8 <= bytes.size()) {
        qint64 size = qFromBigEndian<quint32>(bytes.constData() + p);
        if (size == 1)
            size = qint64(qFromBigEndian<quint64>(bytes.constData() + p + 8));
        if (size < 8)
            break;
        boxes.append(TopBox{bytes.mid(p + 4, 4), p, p + size});
        p += size;
    }
    return boxes;
}

// A take as the writer leaves one: fragmented MP4 written in place, several
// fragments of picture.
QString makeFragmentedTake(const QString& folder, const QString& name)
{
    const QString path = folder + QLatin1Char('/') + name;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3",
                  "-c:v", "libx264", "-bf", "0", "-g", "12", "-pix_fmt", "yuv420p", "-movflags",
                  "frag_keyframe+empty_moov+default_base_moof", "-f", "mp4", "-y", path});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg " << test::toolFailure(ffmpeg);
        return {};
    }
    return path;
}

// What the ffmpeg tool says while decoding every frame; empty when clean.
QString decodeErrors(const QString& path, int* frames = nullptr)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                              "stream=nb_read_frames", "-of", "csv=p=0", path});
    ffprobe.waitForFinished(60000);
    if (frames)
        *frames = QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().toInt();
    return QString::fromUtf8(ffprobe.readAllStandardError()).trimmed();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The takes recovered from every mark, by path.
QStringList recoverMarkedTakes(UserDefaults& defaults, const InterruptedTakeRecovery::Environment& environment)
{
    QStringList takes;
    for (const InterruptedTakeRecovery::Outcome& outcome :
         InterruptedTakeRecovery::recoverInterruptedTakes(defaults, environment))
        takes.append(outcome.take);
    return takes;
}

SidecarData recoveredCues(int count)
{
    SidecarData meta = takeRecord();
    for (int i = 0; i < count; ++i)
        meta.cues.append(cueAt(1.0 + i, CueSource::eos, i + 1, 1));
    return meta;
}

class InterruptedTake : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = makeTempDir(QStringLiteral("interrupted"));
        defaults = std::make_unique<UserDefaults>(folder + QStringLiteral("/defaults.json"));
        environment.telemetry = [this](const QString& kind, const QString& category, const QString& message) {
            telemetry.append(kind + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
        };
    }

    QString takeWithRecovery(const QString& name, const QByteArray& recoveryBytes)
    {
        const QString take = folder + QLatin1Char('/') + name;
        writeBytes(take, QByteArray(4096, 'x'));
        writeBytes(EmbeddedCueMetadataStore::recoveryURL(take), recoveryBytes);
        TakeMarks::mark(*defaults, take);
        return take;
    }

    // `take`, marked, with a recovery record of a cue within its last
    // picture (ending at `end`, `frame` long) and one just after it: the
    // relaunch reads the picture's end in the take's time and marks only the
    // second cue past it.
    void expectACueEitherSideOfTheLastPicturesEnd(const QString& take, double end, double frame)
    {
        SidecarData meta = takeRecord();
        meta.cues.append(cueAt(end - frame / 2, CueSource::eos, 1, 1));
        meta.cues.append(cueAt(end + frame / 4, CueSource::eos, 2, 1));
        writeBytes(EmbeddedCueMetadataStore::recoveryURL(take), *meta.encodedJSON());
        TakeMarks::mark(*defaults, take);
        const QList<InterruptedTakeRecovery::Outcome> outcomes =
            InterruptedTakeRecovery::recoverInterruptedTakes(*defaults, environment);
        ASSERT_EQ(outcomes.size(), 1);
        ASSERT_TRUE(outcomes.first().pictureSeconds);
        EXPECT_NEAR(*outcomes.first().pictureSeconds, end, 0.001) << "the picture's end in the take's time";
        const auto restored = SidecarData::decode(readAll(sidecarCandidateURLs(take).first()));
        ASSERT_TRUE(restored);
        ASSERT_EQ(restored->cues.size(), 2);
        EXPECT_FALSE(restored->cues[0].pastMovieEnd) << "a cue within the last picture";
        EXPECT_TRUE(restored->cues[1].pastMovieEnd) << "a cue after the last picture";
    }

    QString folder;
    std::unique_ptr<UserDefaults> defaults;
    InterruptedTakeRecovery::Environment environment;
    QStringList telemetry;
};

TEST_F(InterruptedTake, NothingToRecoverWithoutAMarkerOrWithoutAFile)
{
    LogCapture log(QStringLiteral("recording"));
    EXPECT_TRUE(recoverMarkedTakes(*defaults, environment).isEmpty());

    struct Case {
        const char* what;
        std::optional<QByteArray> content;  // none: no file at the path
    };
    for (const Case& c : {Case{"missing", std::nullopt}, Case{"empty", QByteArray()}}) {
        SCOPED_TRACE(c.what);
        const QString take = folder + QStringLiteral("/Gone.mp4");
        QFile::remove(take);
        if (c.content)
            writeBytes(take, *c.content);
        TakeMarks::mark(*defaults, take);
        EXPECT_TRUE(recoverMarkedTakes(*defaults, environment).isEmpty());
        EXPECT_TRUE(TakeMarks::marks(*defaults).isEmpty());
        // The removal reached the file, not only memory.
        UserDefaults reread(folder + QStringLiteral("/defaults.json"));
        EXPECT_TRUE(TakeMarks::marks(reread).isEmpty());
    }
    log.settle();
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(telemetry.isEmpty());
}

TEST_F(InterruptedTake, RestoresTheSidecarAndAppendsTheCuesExceptToQuickTimeTakes)
{
    struct Case {
        const char* name;
        bool appended;
    };
    for (const Case& c : {Case{"Act1.mp4", true}, Case{"Act2.MOV", false}}) {
        SCOPED_TRACE(c.name);
        LogCapture log(QStringLiteral("recording"));
        const SidecarData cues = recoveredCues(3);
        const QString take = takeWithRecovery(QString::fromLatin1(c.name), *cues.encodedJSON());
        const QString restored = sidecarCandidateURLs(take).first();
        writeBytes(restored, "stale");  // an older sidecar is replaced

        const QStringList recovered = recoverMarkedTakes(*defaults, environment);
        EXPECT_EQ(recovered, QStringList{take});
        EXPECT_EQ(QFileInfo(restored).fileName(), QFileInfo(take).completeBaseName() + QStringLiteral("_cues.json"));
        const Expected<SidecarData> written = SidecarData::decode(readAll(restored));
        ASSERT_TRUE(written);
        EXPECT_EQ(written->cues.size(), 3);
        EXPECT_FALSE(QFile::exists(EmbeddedCueMetadataStore::recoveryURL(take)));
        const auto versions = AppendedCueMetadata().readVersions(take);
        ASSERT_TRUE(versions);
        EXPECT_EQ(versions->size(), c.appended ? 1 : 0);
        if (!c.appended) {
            EXPECT_EQ(QFileInfo(take).size(), 4096);
        }
        EXPECT_TRUE(log.waitForLine(QStringLiteral("INFO Auto-recovered interrupted recording %1, sidecar restored "
                                                   "from recovery.")
                                        .arg(QString::fromLatin1(c.name) + QStringLiteral(" in ") + folder)));
    }
}

TEST_F(InterruptedTake, AnUnreadableRecoveryFileLeavesAVideoOnlyTake)
{
    LogCapture log(QStringLiteral("recording"));
    const QString take = takeWithRecovery(QStringLiteral("Act1.mp4"), "{ not json");
    ASSERT_EQ(recoverMarkedTakes(*defaults, environment).size(), 1);
    EXPECT_TRUE(QFile::exists(EmbeddedCueMetadataStore::recoveryURL(take)));
    EXPECT_FALSE(QFile::exists(sidecarCandidateURLs(take).first()));
    EXPECT_EQ(QFileInfo(take).size(), 4096);
    EXPECT_TRUE(log.waitForLine(
        QStringLiteral("INFO Auto-recovered interrupted recording Act1.mp4 in %1, no recovery sidecar found (video "
                       "only).")
            .arg(folder)));
}

TEST_F(InterruptedTake, AFailedSidecarWriteIsReportedAndTheTakeStillListed)
{
    LogCapture log(QStringLiteral("recording"));
    const QString take = takeWithRecovery(QStringLiteral("Act1.mp4"), *recoveredCues(2).encodedJSON());
    AtomicWriteFailureInjection refuse(sidecarCandidateURLs(take).first());
    ASSERT_EQ(recoverMarkedTakes(*defaults, environment).size(), 1);
    EXPECT_TRUE(QFile::exists(EmbeddedCueMetadataStore::recoveryURL(take)));
    EXPECT_EQ(QFileInfo(take).size(), 4096);  // nothing appended
    ASSERT_TRUE(log.waitForCount(1));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("ERROR Auto-recover: sidecar write failed: ")));
    ASSERT_EQ(telemetry.size(), 1);
    EXPECT_EQ(telemetry.first(), QStringLiteral("error recording ") + log.lines().first().mid(6));
}

// Writes `cues` and `notes` into the journal beside `take`'s recovery file,
// as the live take's journal does, each answered as written.
void journalRecords(const QString& take, const QList<CueEvent>& cues, const QList<NoteEvent>& notes)
{
    ManualScheduler scheduler;
    CueJournal journal(scheduler);
    journal.open(CueJournal::pathFor(EmbeddedCueMetadataStore::recoveryURL(take)), takeRecord());
    int answered = 0;
    int failed = 0;
    const auto written = [&](const Expected<void>& result) {
        ++answered;
        failed += result ? 0 : 1;
    };
    for (const CueEvent& cue : cues)
        journal.appendCue(cue, written);
    for (const NoteEvent& note : notes)
        journal.appendNote(note, written);
    ASSERT_TRUE(waitUntil([&] { return answered == int(cues.size() + notes.size()); }, std::chrono::seconds(30)));
    ASSERT_EQ(failed, 0);
    journal.close();
}

// A take killed before its movie got a byte (the file missing, or made and
// still empty): its cues and notes come back from its recovery file and its
// journal into its record, saved where the movie's record goes; nothing is
// made in the movie's place, and the person is told the picture is missing
// and where the cues are.
TEST_F(InterruptedTake, ATakeWithoutAMovieHasItsCuesAndNotesBackFromItsJournal)
{
    struct Case {
        const char* what;
        std::optional<QByteArray> movie;  // none: no file at the path
        bool recoveryFile;
    };
    for (const Case& c : {Case{"missing, journal only", std::nullopt, false},
                          Case{"missing, recovery file and journal", std::nullopt, true},
                          Case{"empty, journal only", QByteArray(), false},
                          Case{"empty, recovery file and journal", QByteArray(), true}}) {
        SCOPED_TRACE(c.what);
        LogCapture log(QString::fromLatin1(InterruptedTakeRecovery::kLogCategory));
        const QString take = makeTempDir(QStringLiteral("no-movie")) + QStringLiteral("/Hamlet_Show_2A.mp4");
        if (c.movie)
            writeBytes(take, *c.movie);
        QList<CueEvent> journaled;
        SidecarData saved = recoveredCues(c.recoveryFile ? 2 : 0);
        if (c.recoveryFile)
            writeBytes(EmbeddedCueMetadataStore::recoveryURL(take), *saved.encodedJSON());
        for (int i = 0; i < 3; ++i)
            journaled.append(cueAt(5.0 + i, CueSource::eos, 10 + i, 1));
        ASSERT_NO_FATAL_FAILURE(journalRecords(take, journaled, {noteWith(QStringLiteral("Lights late"), 6)}));
        TakeMarks::mark(*defaults, take);

        const QList<InterruptedTakeRecovery::Outcome> outcomes =
            InterruptedTakeRecovery::recoverInterruptedTakes(*defaults, environment);
        ASSERT_EQ(outcomes.size(), 1);
        const InterruptedTakeRecovery::Outcome& outcome = outcomes.first();
        EXPECT_EQ(outcome.take, take);
        EXPECT_TRUE(outcome.movieMissing);
        EXPECT_FALSE(outcome.pictureSeconds);
        EXPECT_FALSE(outcome.inMovie);
        const QString record = sidecarCandidateURLs(take).first();
        EXPECT_EQ(outcome.sidecar, record);
        EXPECT_EQ(outcome.cues, saved.cues.size() + 3);
        EXPECT_EQ(outcome.notes, 1);
        EXPECT_EQ(outcome.fromJournal, 4);

        const Expected<SidecarData> restored = SidecarData::decode(readAll(record));
        ASSERT_TRUE(restored) << restored.error().message.toStdString();
        QList<QUuid> expected = cueIds(saved.cues);
        expected += cueIds(journaled);
        EXPECT_EQ(cueIds(restored->cues), expected);
        ASSERT_EQ(restored->notes.value_or(QList<NoteEvent>{}).size(), 1);
        EXPECT_EQ(restored->notes->first().text, QStringLiteral("Lights late"));
        for (const CueEvent& cue : restored->cues)
            EXPECT_FALSE(cue.pastMovieEnd) << cue.cueNumber;
        // The movie's place is as it was, and the take's work files are gone.
        EXPECT_EQ(QFileInfo::exists(take), c.movie.has_value());
        if (c.movie) {
            EXPECT_EQ(QFileInfo(take).size(), 0);
        }
        EXPECT_FALSE(QFileInfo::exists(InterruptedTakeRecovery::tornTailPath(take)));
        EXPECT_FALSE(QFileInfo::exists(EmbeddedCueMetadataStore::recoveryURL(take)));
        EXPECT_FALSE(QFileInfo::exists(CueJournal::pathFor(EmbeddedCueMetadataStore::recoveryURL(take))));

        const QString text = outcome.text();
        EXPECT_TRUE(text.contains(QStringLiteral("Hamlet_Show_2A.mp4 in %1 was recovered without picture: its "
                                                 "movie is missing")
                                      .arg(QFileInfo(take).path())))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("%1 cues and 1 notes").arg(saved.cues.size() + 3)))
            << text.toStdString();
        EXPECT_TRUE(text.contains(record)) << text.toStdString();
        EXPECT_TRUE(log.waitForLine(QStringLiteral("WARN Auto-recovered interrupted recording Hamlet_Show_2A.mp4 "
                                                   "in %1 without its movie, which is missing or empty: %2 cue(s) and "
                                                   "1 note(s) restored in Hamlet_Show_2A_cues.json.")
                                        .arg(QFileInfo(take).path())
                                        .arg(saved.cues.size() + 3)))
            << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(TakeMarks::marks(*defaults).isEmpty());
    }
}

// A journal whose first line a short write cut: its three cues, each
// answered as written, are in the recovered take, and the journal, which
// could not be read whole, is kept beside it.
TEST_F(InterruptedTake, AJournalNotReadWholeGivesItsCuesAndIsKept)
{
    LogCapture log(QString::fromLatin1(InterruptedTakeRecovery::kLogCategory));
    const SidecarData saved = recoveredCues(2);
    const QString take = takeWithRecovery(QStringLiteral("Act1.mp4"), *saved.encodedJSON());
    const QString journal = CueJournal::pathFor(EmbeddedCueMetadataStore::recoveryURL(take));
    const QByteArray repro =
        readAll(QStringLiteral(CORVALLET_SOURCE_DIR "/tests/fixtures/cue-journal/header-cut-then-3-cues.jsonl"));
    ASSERT_FALSE(repro.isEmpty());
    writeBytes(journal, repro);

    const QList<InterruptedTakeRecovery::Outcome> outcomes =
        InterruptedTakeRecovery::recoverInterruptedTakes(*defaults, environment);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes.first().fromJournal, 3);
    const Expected<SidecarData> restored = SidecarData::decode(readAll(sidecarCandidateURLs(take).first()));
    ASSERT_TRUE(restored);
    QStringList labels;
    for (const CueEvent& cue : restored->cues)
        labels.append(cue.cueLabel);
    EXPECT_EQ(labels.mid(saved.cues.size()), (QStringList{"LX 1", "LX 2", "LX 3"}));
    EXPECT_EQ(restored->cues.size(), saved.cues.size() + 3);
    EXPECT_EQ(readAll(journal), repro);
    EXPECT_FALSE(QFile::exists(EmbeddedCueMetadataStore::recoveryURL(take)));
    EXPECT_TRUE(log.waitForLine(QStringLiteral("WARN Auto-recover: kept the journal %1 of Act1.mp4 in %2: part of it "
                                               "could not be read")
                                    .arg(QFileInfo(journal).fileName(), folder)))
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

// A recovery file whose waveform holds a number past a float's range is the
// take's record still: its cues are restored beside the movie and in it.
TEST_F(InterruptedTake, ARecoveryFileWithALevelPastAFloatsRangeIsRecovered)
{
    const QByteArray repro = readAll(QStringLiteral(CORVALLET_FIXTURES_DIR "/numbers/sidecar-waveformBins-1e300.json"));
    ASSERT_FALSE(repro.isEmpty());
    const QString take = takeWithRecovery(QStringLiteral("Act1.mp4"), repro);
    ASSERT_EQ(recoverMarkedTakes(*defaults, environment), QStringList{take});
    const Expected<SidecarData> restored = SidecarData::decode(readAll(sidecarCandidateURLs(take).first()));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->cues.size(), 3);
    EXPECT_EQ(restored->waveformBins, (QList<float>{0.5f, 0.0f, 0.25f}));
    const auto versions = AppendedCueMetadata().readVersions(take);
    ASSERT_TRUE(versions);
    ASSERT_EQ(versions->size(), 1);
    EXPECT_EQ(versions->first().metadata.cues.size(), 3);
    EXPECT_FALSE(QFile::exists(EmbeddedCueMetadataStore::recoveryURL(take)));
}

// Every mark is recovered, in the order of the marks, each from its own
// files; a mark with nothing left of its take is passed over; none is
// offered again.
// The take's drive stops answering as the launch recovers it: its daemon
// has gone, and every look at its folder fails (ENOTCONN) as at a share
// whose server went. A look that fails is no missing file: the take is not
// taken for one whose movie and records are gone, nothing of it is removed,
// the outcome names each file that could not be read and says it is
// recovered again, and the take keeps its mark.
TEST_F(InterruptedTake, AFileThatCannotBeLookedAtIsNeverTakenForAMissingOne)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    const QString drive = fatDriveFolder();
    const QString take = drive + QStringLiteral("/Lear_Show_3.mp4");
    writeBytes(take, QByteArray(4096, 'x'));
    const QString recovery = EmbeddedCueMetadataStore::recoveryURL(take);
    writeBytes(recovery, *recoveredCues(2).encodedJSON());
    const QString journal = CueJournal::pathFor(recovery);
    writeBytes(journal, QByteArray("{\"journal\":1}\n"));
    TakeMarks::mark(*defaults, take);
    ASSERT_TRUE(defaults->synchronize());

    const pid_t daemon = pid_t(qEnvironmentVariableIntValue(kFatDaemonVariable));
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(daemon, SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] {
        struct stat info {};
        return ::stat(QFile::encodeName(take).constData(), &info) != 0 && errno == ENOTCONN;
    }));

    // The journal alone, as the recovery replays it.
    const CueJournal::Replay replayed = CueJournal::replay(std::nullopt, journal, QStringLiteral("Lear_Show_3.mp4"));
    EXPECT_FALSE(replayed.fullyRead);
    EXPECT_TRUE(replayed.unreadable.contains(journal)) << replayed.unreadable.toStdString();

    const QList<InterruptedTakeRecovery::Outcome> outcomes =
        InterruptedTakeRecovery::recoverInterruptedTakes(*defaults, environment);
    ASSERT_EQ(outcomes.size(), 1);
    const InterruptedTakeRecovery::Outcome& outcome = outcomes.first();
    EXPECT_FALSE(outcome.movieMissing);
    EXPECT_TRUE(outcome.readAgain());
    const QString said = outcome.unreadable.join(QLatin1Char('\n'));
    for (const QString& file : {take, recovery, journal})
        EXPECT_TRUE(said.contains(file)) << file.toStdString() << " in " << said.toStdString();
    EXPECT_TRUE(outcome.text().contains(QStringLiteral("it is recovered again at the next launch")))
        << outcome.text().toStdString();
    EXPECT_EQ(TakeMarks::markedTakes(UserDefaults(defaults->filePath())), QStringList{take});
}

// Something that is not a movie where a take's movie should be: a folder,
// a FIFO (which is never opened, so nothing waits for a writer), a link
// that leads to itself. None is a missing movie the person can be told was
// lost: what is there is said, nothing of the take's files is removed, its
// cues are kept beside it, and the take keeps its mark for the next launch.
struct NotAMovie {
    const char* what;
    std::function<bool(const QString& take)> make;
    const char* said;  // what the outcome says is there; empty: the system's error
};

class NotAMovieInPlace : public InterruptedTake, public ::testing::WithParamInterface<NotAMovie> {};

TEST_P(NotAMovieInPlace, KeepsTheMarkAndSaysWhatIsThere)
{
    const QString take = folder + QStringLiteral("/Lear_Show_4.mp4");
    ASSERT_TRUE(GetParam().make(take)) << GetParam().what << ": " << std::strerror(errno);
    const QString recovery = EmbeddedCueMetadataStore::recoveryURL(take);
    const QByteArray recorded = *recoveredCues(3).encodedJSON();
    writeBytes(recovery, recorded);
    TakeMarks::mark(*defaults, take);
    ASSERT_TRUE(defaults->synchronize());

    const QList<InterruptedTakeRecovery::Outcome> outcomes =
        InterruptedTakeRecovery::recoverInterruptedTakes(*defaults, environment);
    ASSERT_EQ(outcomes.size(), 1);
    const InterruptedTakeRecovery::Outcome& outcome = outcomes.first();
    EXPECT_FALSE(outcome.movieMissing);
    EXPECT_TRUE(outcome.readAgain());
    const QString text = outcome.text();
    EXPECT_TRUE(text.contains(take)) << text.toStdString();
    if (*GetParam().said) {
        EXPECT_TRUE(text.contains(QString::fromLatin1(GetParam().said))) << text.toStdString();
    }
    EXPECT_TRUE(text.contains(QStringLiteral("it is recovered again at the next launch"))) << text.toStdString();
    EXPECT_FALSE(telemetry.join(QLatin1Char('\n')).contains(QStringLiteral("without its movie")));

    // The mark stays, no recovery counted as left unended; the recovery
    // file is as it was; the cues read are beside the take.
    const QList<TakeMarks::Mark> marks = TakeMarks::marks(UserDefaults(defaults->filePath()));
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks.first().take, take);
    EXPECT_EQ(marks.first().recoveriesBegun, 0);
    QFile kept(recovery);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), recorded);
    EXPECT_EQ(outcome.cues, 3);
    EXPECT_FALSE(outcome.sidecar.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outcome.sidecar)) << outcome.sidecar.toStdString();
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(take).constData(), &info), 0) << "what was in the movie's place is left";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotAMovieInPlace,
    ::testing::Values(
        NotAMovie{"a folder", [](const QString& take) { return QDir().mkdir(take); }, "is a folder where its movie should be"},
        NotAMovie{"a FIFO", [](const QString& take) { return ::mkfifo(QFile::encodeName(take).constData(), 0600) == 0; },
                  "is a FIFO where its movie should be"},
        NotAMovie{"a link to itself", [](const QString& take) { return QFile::link(take, take); }, ""}),
    [](const ::testing::TestParamInfo<NotAMovie>& info) {
        QString name = QString::fromLatin1(info.param.what);
        name.remove(QLatin1Char(' '));
        return name.toStdString();
    });

// Runs `work` on a thread of its own that has given up overriding file
// permissions (as root: CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH leave the
// thread's effective set; capabilities are each thread's own), so a file the
// person may not read is refused as it is to the person. False when the
// thread could not give them up.
bool runWithoutOverridingPermissions(const std::function<void()>& work)
{
    bool dropped = false;
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &header, data) != 0)
            return;
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            data[cap / 32].effective &= ~(1u << (cap % 32));
        if (::syscall(SYS_capset, &header, data) != 0)
            return;
        dropped = true;
        work();
    }).join();
    return dropped;
}

// A file of the take the person may not read (EACCES): the movie, the
// recovery file. Neither is read whole, so the take keeps its mark, the file
// is named with why, and nothing of it is removed.
TEST_F(InterruptedTake, AFileThePersonMayNotReadKeepsTheMark)
{
    const QString made = makeFragmentedTake(folder, QStringLiteral("made.mp4"));
    ASSERT_FALSE(made.isEmpty());
    for (const bool movieRefused : {true, false}) {
        SCOPED_TRACE(movieRefused ? "the movie" : "the recovery file");
        const QString here = makeTempDir(QStringLiteral("refused"));
        const QString take = here + QStringLiteral("/Lear_Show_5.mp4");
        writeBytes(take, readAll(made));
        const QString recovery = EmbeddedCueMetadataStore::recoveryURL(take);
        writeBytes(recovery, *recoveredCues(2).encodedJSON());
        const QString refused = movieRefused ? take : recovery;
        ASSERT_TRUE(QFile::setPermissions(refused, QFileDevice::Permissions()));
        const auto back = qScopeGuard([&] { QFile::setPermissions(refused, QFileDevice::ReadOwner | QFileDevice::WriteOwner); });
        UserDefaults settings(here + QStringLiteral("/defaults.json"));
        TakeMarks::mark(settings, take);
        ASSERT_TRUE(settings.synchronize());

        QList<InterruptedTakeRecovery::Outcome> outcomes;
        ASSERT_TRUE(runWithoutOverridingPermissions(
            [&] { outcomes = InterruptedTakeRecovery::recoverInterruptedTakes(settings, environment); }));
        ASSERT_EQ(outcomes.size(), 1);
        const InterruptedTakeRecovery::Outcome& outcome = outcomes.first();
        EXPECT_TRUE(outcome.readAgain()) << outcome.text().toStdString();
        EXPECT_FALSE(outcome.movieMissing);
        const QString said = outcome.unreadable.join(QLatin1Char('\n'));
        EXPECT_TRUE(said.contains(refused) && said.contains(QStringLiteral("ermission denied"))) << said.toStdString();
        EXPECT_EQ(TakeMarks::markedTakes(UserDefaults(settings.filePath())), QStringList{take});
        EXPECT_TRUE(QFileInfo::exists(recovery));
        EXPECT_EQ(QFileInfo(take).size(), QFileInfo(made).size()) << "the movie is left as it was";
    }
}

// The take's movie is a file its drive answers an error for at every read,
// reached by a link from the take's folder, where its recovery file and its
// journal read whole. No drive of the suite fails a read inside a file
// (fusefat with direct_io fails only the read at a file's end, which the walk
// of a movie's boxes never makes); the kernel's own such file stands in: the
// speed of the loopback interface, a regular file of 4096 bytes whose every
// read fails (EINVAL). The read error met as the movie's boxes are walked for
// its torn tail and its saves is said as a read error of the movie, not as a
// save that could not be appended; the record read is saved beside the take,
// and the take keeps its mark, its recovery file and its journal for the next
// launch.
TEST_F(InterruptedTake, AReadErrorInTheMoviesBoxesKeepsTheMarkAndIsSaidAsOne)
{
    const QString failing = QStringLiteral("/sys/class/net/lo/speed");
    {
        QFile probe(failing);
        ASSERT_TRUE(probe.open(QIODevice::ReadOnly)) << "no file whose reads fail: " << failing.toStdString();
        ASSERT_GT(probe.size(), 0);
        char byte = 0;
        ASSERT_LT(probe.read(&byte, 1), 0) << failing.toStdString() << " reads: no read error to meet";
    }
    const QString take = folder + QStringLiteral("/Lear_Show_6.mp4");
    ASSERT_TRUE(QFile::link(failing, take));
    const QString recovery = EmbeddedCueMetadataStore::recoveryURL(take);
    writeBytes(recovery, *recoveredCues(2).encodedJSON());
    const QString journal = CueJournal::pathFor(recovery);
    journalRecords(take, {cueAt(2.5, CueSource::eos, 3, 1)}, {});
    ASSERT_TRUE(QFileInfo::exists(journal));
    TakeMarks::mark(*defaults, take);
    ASSERT_TRUE(defaults->synchronize());
    QStringList logged;
    environment.log = [&](const QString& level, const QString&, const QString& message) {
        logged.append(level + QLatin1Char(' ') + message);
    };

    const QList<InterruptedTakeRecovery::Outcome> outcomes =
        InterruptedTakeRecovery::recoverInterruptedTakes(*defaults, environment);
    ASSERT_EQ(outcomes.size(), 1);
    const InterruptedTakeRecovery::Outcome& outcome = outcomes.first();
    const QString all = logged.join(QLatin1Char('\n')) + QLatin1Char('\n') + telemetry.join(QLatin1Char('\n'));
    EXPECT_FALSE(all.contains(QStringLiteral("could not append"))) << all.toStdString();
    EXPECT_TRUE(outcome.readAgain()) << outcome.text().toStdString() << "\n" << all.toStdString();
    const QString said = outcome.unreadable.join(QLatin1Char('\n'));
    EXPECT_TRUE(said.contains(take) && said.contains(QStringLiteral("could not be read")))
        << said.toStdString();
    EXPECT_TRUE(outcome.text().contains(QStringLiteral("it is recovered again at the next launch")))
        << outcome.text().toStdString();
    EXPECT_EQ(TakeMarks::markedTakes(UserDefaults(defaults->filePath())), QStringList{take});
    EXPECT_TRUE(QFileInfo::exists(recovery));
    EXPECT_TRUE(QFileInfo::exists(journal));
    // The record read is beside the take, the journal's cue with it.
    QFile beside(sidecarCandidateURLs(take).first());
    ASSERT_TRUE(beside.open(QIODevice::ReadOnly));
    const Expected<SidecarData> record = SidecarData::decode(beside.readAll());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->cues.size(), 3);
}

constexpr const char* kKilledRecoveryDefaults = "CORVALLET_KILLED_RECOVERY_DEFAULTS";

// The child of the case below: a launch that recovers the takes its
// settings file marks, killed by its tracer at one point of that recovery.
TEST(InterruptedTakeKilledChild, DISABLED_RecoversTheMarkedTakes)
{
    const QString file = qEnvironmentVariable(kKilledRecoveryDefaults);
    ASSERT_FALSE(file.isEmpty());
    UserDefaults defaults(file);
    InterruptedTakeRecovery::Environment environment;
    environment.log = [](const QString&, const QString&, const QString&) {};
    environment.telemetry = [](const QString&, const QString&, const QString&) {};
    InterruptedTakeRecovery::recoverInterruptedTakes(defaults, environment);
}

// A launch is killed (SIGKILL, at the entry of the system call) at each
// point of a take's recovery where it changes a file: each removal, each
// rename (the record's rewrite, the settings'), each flush to the disk (a
// record's, the cue box's), each cut, the first to the last. After every
// one of those kills the take is still marked, and the next launch recovers
// it whole: every cue and note of its recovery file and its journal in its
// record beside it and in the movie, read back, and its mark gone.
TEST_F(InterruptedTake, AKillAtAnyPointOfARecoveryLeavesTheTakeWholeForTheNext)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    ASSERT_FALSE(strace.isEmpty()) << "strace is needed to kill the recovery at each of its system calls";
    const QString made = makeFragmentedTake(folder, QStringLiteral("made.mp4"));
    ASSERT_FALSE(made.isEmpty());
    QByteArray killedTake = readAll(made);
    {
        // Killed inside its last fragment's picture.
        const QList<TopBox> boxes = topBoxes(killedTake);
        ASSERT_GE(boxes.size(), 2);
        const TopBox last = boxes.last();
        killedTake = killedTake.left(last.start + (last.end - last.start) / 2);
    }
    const SidecarData saved = recoveredCues(2);
    QList<CueEvent> journaled;
    for (int i = 0; i < 3; ++i)
        journaled.append(cueAt(5.0 + i, CueSource::eos, 10 + i, 1));
    QList<QUuid> expected = cueIds(saved.cues);
    expected += cueIds(journaled);

    int kills = 0;
    for (const char* call : {"unlink", "unlinkat", "rename", "renameat", "renameat2", "fsync", "fdatasync",
                             "ftruncate", "truncate"}) {
        for (int nth = 1;; ++nth) {
            const QString where = QStringLiteral("%1 #%2").arg(QString::fromLatin1(call)).arg(nth);
            SCOPED_TRACE(where.toStdString());
            ASSERT_LT(nth, 200) << "the recovery never ended";
            const QString here = makeTempDir(QStringLiteral("killed-recovery"));
            const QString take = here + QStringLiteral("/Lear_Show_9.mp4");
            writeBytes(take, killedTake);
            writeBytes(EmbeddedCueMetadataStore::recoveryURL(take), *saved.encodedJSON());
            ASSERT_NO_FATAL_FAILURE(journalRecords(take, journaled, {noteWith(QStringLiteral("Lights late"), 6)}));
            const QString settings = here + QStringLiteral("/defaults.json");
            {
                UserDefaults marked(settings);
                TakeMarks::mark(marked, take);
                ASSERT_TRUE(marked.synchronize());
            }

            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kKilledRecoveryDefaults), settings);
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(strace, {QStringLiteral("-qq"), QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                 QStringLiteral("-e"), QStringLiteral("trace=%1").arg(QString::fromLatin1(call)),
                                 QStringLiteral("-e"),
                                 QStringLiteral("inject=%1:signal=KILL:when=%2").arg(QString::fromLatin1(call)).arg(nth),
                                 QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_also_run_disabled_tests"),
                                 QStringLiteral("--gtest_filter=InterruptedTakeKilledChild.*")});
            ASSERT_TRUE(child.waitForStarted(30000));
            ASSERT_TRUE(child.waitForFinished(120000)) << "the recovery did not end";
            const QString output = QString::fromUtf8(child.readAll());
            // The tracer ends as its child did: killed by the signal it sent.
            if (child.exitStatus() == QProcess::NormalExit) {
                ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
                break;
            }
            ++kills;
            // The next launch: a take still marked is recovered; one whose
            // mark had gone before the kill was whole by then.
            UserDefaults next(settings);
            const bool marked = TakeMarks::isMarked(next, take);
            const QList<InterruptedTakeRecovery::Outcome> outcomes =
                InterruptedTakeRecovery::recoverInterruptedTakes(next, environment);
            ASSERT_EQ(outcomes.size(), marked ? 1 : 0);
            if (marked) {
                const InterruptedTakeRecovery::Outcome& outcome = outcomes.first();
                EXPECT_FALSE(outcome.readAgain()) << outcome.text().toStdString();
                EXPECT_TRUE(outcome.inMovie) << outcome.text().toStdString();
            }
            const Expected<SidecarData> beside = SidecarData::decode(readAll(sidecarCandidateURLs(take).first()));
            ASSERT_TRUE(beside) << beside.error().message.toStdString();
            EXPECT_EQ(cueIds(beside->cues), expected);
            EXPECT_EQ(beside->notes.value_or(QList<NoteEvent>{}).size(), 1);
            const auto inMovie = AppendedCueMetadata().latestVersion(take);
            ASSERT_TRUE(inMovie && *inMovie);
            EXPECT_EQ(cueIds((*inMovie)->cues), expected);
            EXPECT_EQ((*inMovie)->notes.value_or(QList<NoteEvent>{}).size(), 1);
            EXPECT_FALSE(TakeMarks::isMarked(UserDefaults(settings), take));
        }
    }
    EXPECT_GT(kills, 5) << "the recovery was killed at too few points to tell";
}

TEST_F(InterruptedTake, EveryMarkedTakeIsRecoveredInOrder)
{
    const QString first = takeWithRecovery(QStringLiteral("Act1.mp4"), *recoveredCues(1).encodedJSON());
    const QString gone = folder + QStringLiteral("/Act2.mp4");
    TakeMarks::mark(*defaults, gone);
    const QString third = folder + QStringLiteral("/Act3.mp4");
    ASSERT_NO_FATAL_FAILURE(journalRecords(third, {cueAt(1.0), cueAt(2.0, CueSource::eos, 2)}, {}));
    TakeMarks::mark(*defaults, third);
    const QString fourth = takeWithRecovery(QStringLiteral("Act4.mp4"), *recoveredCues(3).encodedJSON());
    ASSERT_EQ(TakeMarks::markedTakes(*defaults), (QStringList{first, gone, third, fourth}));

    const QList<InterruptedTakeRecovery::Outcome> outcomes =
        InterruptedTakeRecovery::recoverInterruptedTakes(*defaults, environment);
    ASSERT_EQ(outcomes.size(), 3);
    EXPECT_EQ(outcomes[0].take, first);
    EXPECT_EQ(outcomes[1].take, third);
    EXPECT_EQ(outcomes[2].take, fourth);
    EXPECT_FALSE(outcomes[0].movieMissing);
    EXPECT_TRUE(outcomes[1].movieMissing);
    EXPECT_FALSE(outcomes[2].movieMissing);
    const QList<int> counts{1, 2, 3};
    for (int i = 0; i < 3; ++i) {
        const Expected<SidecarData> record = SidecarData::decode(readAll(sidecarCandidateURLs(outcomes[i].take).first()));
        ASSERT_TRUE(record) << i;
        EXPECT_EQ(record->cues.size(), counts[i]) << i;
    }
    EXPECT_TRUE(TakeMarks::marks(UserDefaults(folder + QStringLiteral("/defaults.json"))).isEmpty());
    EXPECT_TRUE(InterruptedTakeRecovery::recoverInterruptedTakes(*defaults, environment).isEmpty());
}

// A take killed while the writer was putting out a fragment: the file ends
// at an arbitrary byte. After recovery the movie decodes without a fault, the
// cue box is read, and no byte was lost.
struct TornCase {
    const char* what;
    // Where the file ends, from the last fragment's moof start and mdat start
    // of the complete take.
    std::function<qint64(const TopBox& moof, const TopBox& mdat)> cutAt;
    bool torn;
};

class KilledTake : public InterruptedTake, public ::testing::WithParamInterface<TornCase> {};

TEST_P(KilledTake, TheTornTailGoesAsideBeforeTheCueBox)
{
    const TornCase& c = GetParam();
    const QString take = makeFragmentedTake(folder, QStringLiteral("Killed.mp4"));
    ASSERT_FALSE(take.isEmpty());
    const QByteArray whole = readAll(take);
    const QList<TopBox> boxes = topBoxes(whole);
    ASSERT_GE(boxes.size(), 6);
    // A killed writer leaves no trailer: the take ends with its last fragment.
    qsizetype last = boxes.size() - 1;
    while (last > 0 && boxes[last].type != "mdat")
        --last;
    ASSERT_GT(last, 0);
    const TopBox mdat = boxes[last];
    const TopBox moof = boxes[last - 1];
    ASSERT_EQ(mdat.type, "mdat");
    ASSERT_EQ(moof.type, "moof");
    const qint64 cut = c.cutAt(moof, mdat);
    const QByteArray killed = whole.left(cut);
    writeBytes(take, killed);
    int framesBefore = 0;
    decodeErrors(take, &framesBefore);

    writeBytes(EmbeddedCueMetadataStore::recoveryURL(take), *recoveredCues(4).encodedJSON());
    TakeMarks::mark(*defaults, take);
    ASSERT_EQ(recoverMarkedTakes(*defaults, environment).size(), 1);

    const QByteArray after = readAll(take);
    const qint64 kept = c.torn ? moof.start : cut;
    ASSERT_GE(after.size(), kept);
    EXPECT_EQ(after.left(kept), killed.left(kept));
    const QString aside = InterruptedTakeRecovery::tornTailPath(take);
    EXPECT_EQ(QFileInfo(aside).fileName(), QStringLiteral(".Killed.mp4.torn-tail"));
    if (c.torn) {
        EXPECT_EQ(readAll(aside), killed.mid(moof.start));
    } else {
        EXPECT_FALSE(QFile::exists(aside));
    }
    // The cue box follows the complete part directly.
    const QList<TopBox> afterBoxes = topBoxes(after);
    ASSERT_FALSE(afterBoxes.isEmpty());
    EXPECT_EQ(afterBoxes.last().type, "uuid");
    EXPECT_EQ(afterBoxes.last().start, kept);
    EXPECT_EQ(afterBoxes.last().end, after.size());
    const auto versions = AppendedCueMetadata().readVersions(take);
    ASSERT_TRUE(versions);
    ASSERT_EQ(versions->size(), 1);
    EXPECT_EQ(versions->first().offset, std::uint64_t(kept));
    EXPECT_EQ(versions->first().cueCount, 4);

    int frames = 0;
    EXPECT_EQ(decodeErrors(take, &frames), QString());
    EXPECT_GT(frames, 0);
    EXPECT_LE(frames, 75);
    EXPECT_TRUE(telemetry.isEmpty()) << telemetry.join('\n').toStdString();
}

// A killed take whose recovery file is gone loses its torn tail all the
// same, so the saves made to it later follow its last complete fragment.
TEST_F(InterruptedTake, AVideoOnlyTakeHasItsTornTailMovedAside)
{
    for (const char* name : {"Alone.mp4", "Alone.mov"}) {
        SCOPED_TRACE(name);
        const QString take = makeFragmentedTake(folder, QString::fromLatin1(name));
        ASSERT_FALSE(take.isEmpty());
        const QByteArray whole = readAll(take);
        const QList<TopBox> boxes = topBoxes(whole);
        qsizetype last = boxes.size() - 1;
        while (last > 0 && boxes[last].type != "mdat")
            --last;
        ASSERT_GT(last, 0);
        const TopBox moof = boxes[last - 1];
        const TopBox mdat = boxes[last];
        const QByteArray killed = whole.left(mdat.start + (mdat.end - mdat.start) / 2);
        writeBytes(take, killed);
        TakeMarks::mark(*defaults, take);
        ASSERT_EQ(recoverMarkedTakes(*defaults, environment).size(), 1);

        const QString aside = InterruptedTakeRecovery::tornTailPath(take);
        if (QString::fromLatin1(name).endsWith(QStringLiteral(".mov"))) {
            // A QuickTime take is never modified.
            EXPECT_EQ(readAll(take), killed);
            EXPECT_FALSE(QFile::exists(aside));
            continue;
        }
        EXPECT_EQ(readAll(take), killed.left(moof.start));
        EXPECT_EQ(readAll(aside), killed.mid(moof.start));
        ASSERT_TRUE(AppendedCueMetadata().append(recoveredCues(2), take));
        const auto versions = AppendedCueMetadata().readVersions(take);
        ASSERT_TRUE(versions);
        ASSERT_EQ(versions->size(), 1);
        EXPECT_EQ(versions->first().offset, std::uint64_t(moof.start));
        EXPECT_EQ(decodeErrors(take), QString());
        EXPECT_TRUE(telemetry.isEmpty()) << telemetry.join('\n').toStdString();
    }
}

// A take killed during its first cue save, whose size field was still 0 (so
// the save, not the movie, seemed to run to the end of the file): recovery
// moves the damaged save aside and appends the recovered cues behind the
// movie, where they are read back and the movie still plays.
TEST_F(InterruptedTake, ADamagedSaveOfSizeZeroIsNotTakenForTheMoviesLastBox)
{
    const QString take = makeFragmentedTake(folder, QStringLiteral("Zero.mp4"));
    ASSERT_FALSE(take.isEmpty());
    const QByteArray movie = readAll(take);
    QByteArray damaged(4, '\0');
    damaged += "uuid" + AppendedCueMetadata::extendedType() + QByteArray(R"({"cues":[{"cueNum)");
    writeBytes(take, movie + damaged);
    writeBytes(EmbeddedCueMetadataStore::recoveryURL(take), *recoveredCues(3).encodedJSON());
    TakeMarks::mark(*defaults, take);
    ASSERT_EQ(recoverMarkedTakes(*defaults, environment).size(), 1);
    EXPECT_TRUE(telemetry.isEmpty()) << telemetry.join('\n').toStdString();
    EXPECT_EQ(readAll(take).left(movie.size()), movie);
    EXPECT_EQ(readAll(InterruptedTakeRecovery::tornTailPath(take)), damaged);
    const auto versions = AppendedCueMetadata().readVersions(take);
    ASSERT_TRUE(versions);
    ASSERT_EQ(versions->size(), 1);
    EXPECT_EQ(versions->first().offset, std::uint64_t(movie.size()));
    EXPECT_EQ(versions->first().metadata.cues.size(), 3);
    EXPECT_EQ(decodeErrors(take), QString());
}

// The recovered cues are called in the movie only when the movie, read back
// after the append, gives them: a second handle, opened on the movie before
// the append, that writes the old length back (as a FAT drive's handle with
// its own copy of the directory entry does) cuts the save although the
// append said it succeeded, and a movie whose earlier save holds more cues is
// read as that save. The person is told the cues are not in the movie and
// why, and the record beside it holds them.
TEST_F(InterruptedTake, TheCuesAreSaidToBeInTheMovieOnlyWhenTheMovieReadBackHoldsThem)
{
    struct Case {
        const char* name;
        bool cutBack;      // a second handle writes the old length back after the append
        int earlierCues;   // a save the movie holds before the recovery; 0: none
        const char* told;  // how the notice ends
    };
    for (const Case& c : {Case{"Sticks.mp4", false, 0, " and in the movie."},
                          Case{"CutBack.mp4", true, 0, "; not in the movie (the save did not read back whole)."},
                          Case{"Earlier.mp4", false, 5,
                               "; not in the movie (an earlier save of 5 cues in it is the one read)."}}) {
        SCOPED_TRACE(c.name);
        telemetry.clear();
        const QString take = makeFragmentedTake(folder, QString::fromLatin1(c.name));
        ASSERT_FALSE(take.isEmpty());
        if (c.earlierCues > 0) {
            ASSERT_TRUE(AppendedCueMetadata().append(recoveredCues(c.earlierCues), take));
        }
        const qint64 before = QFileInfo(take).size();
        const SidecarData cues = recoveredCues(3);
        writeBytes(EmbeddedCueMetadataStore::recoveryURL(take), *cues.encodedJSON());
        QFile held(take);
        ASSERT_TRUE(held.open(QIODevice::ReadWrite));
        InterruptedTakeRecovery::Environment faulty = environment;
        if (c.cutBack) {
            faulty.afterAppend = [&](const QString& movie) {
                ASSERT_EQ(movie, take);
                ASSERT_GT(QFileInfo(take).size(), before);
                ASSERT_TRUE(held.resize(before));
            };
        }
        const std::optional<InterruptedTakeRecovery::Outcome> outcome =
            InterruptedTakeRecovery::recoverTakeTelling(take, faulty);
        ASSERT_TRUE(outcome);
        const QString text = outcome->text();
        const QString sidecar = sidecarCandidateURLs(take).first();
        EXPECT_TRUE(text.endsWith(QStringLiteral(" 3 cues and 0 notes are saved beside it in ") + sidecar
                                  + QString::fromLatin1(c.told)))
            << text.toStdString();
        const bool inMovie = !c.cutBack && c.earlierCues == 0;
        EXPECT_EQ(outcome->inMovie, inMovie);
        // What the person gets: the record beside the movie holds every cue,
        // and the movie's own cues are the recovered ones only when said so.
        const Expected<SidecarData> beside = SidecarData::decode(readAll(sidecar));
        ASSERT_TRUE(beside);
        ASSERT_EQ(beside->cues.size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(beside->cues.at(i).id, cues.cues.at(i).id);
        const Expected<std::optional<SidecarData>> read = AppendedCueMetadata().latestVersion(take);
        ASSERT_TRUE(read);
        if (inMovie) {
            ASSERT_TRUE(*read);
            ASSERT_EQ((*read)->cues.size(), 3);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ((*read)->cues.at(i).id, cues.cues.at(i).id);
            EXPECT_TRUE(telemetry.isEmpty()) << telemetry.join('\n').toStdString();
        } else {
            EXPECT_EQ(*read ? (*read)->cues.size() : 0, c.earlierCues);
            ASSERT_EQ(telemetry.size(), 1) << telemetry.join('\n').toStdString();
            EXPECT_TRUE(telemetry.first().startsWith(QStringLiteral("warning recording Auto-recover: ")))
                << telemetry.first().toStdString();
        }
        EXPECT_EQ(decodeErrors(take), QString());
    }
}

// Cues recorded after the last picture that reached the disk: every one is
// kept at its own time, those past the movie's end are marked so in the
// restored sidecar (and the cue box), and the log says how many.
TEST_F(InterruptedTake, CuesPastTheRecoveredMoviesEndAreKeptAndMarked)
{
    for (const char* name : {"Late.mp4", "Late.mov"}) {
        SCOPED_TRACE(name);
        LogCapture log(QString::fromLatin1(InterruptedTakeRecovery::kLogCategory));
        const QString take = makeFragmentedTake(folder, QString::fromLatin1(name));
        ASSERT_FALSE(take.isEmpty());
        SidecarData meta = takeRecord();
        const double times[] = {1.0, 2.5, 4.0, 9.0};
        for (int i = 0; i < 4; ++i)
            meta.cues.append(cueAt(times[i], CueSource::eos, i + 1, 1));
        writeBytes(EmbeddedCueMetadataStore::recoveryURL(take), *meta.encodedJSON());
        TakeMarks::mark(*defaults, take);
        ASSERT_EQ(recoverMarkedTakes(*defaults, environment).size(), 1);

        const auto restored = SidecarData::decode(readAll(sidecarCandidateURLs(take).first()));
        ASSERT_TRUE(restored);
        ASSERT_EQ(restored->cues.size(), 4);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(times[i]);
            EXPECT_EQ(restored->cues[i].videoTimestamp, times[i]);
            EXPECT_EQ(restored->cues[i].pastMovieEnd, times[i] > 3.0);
            // Placed on the 3 s movie, at most at its end.
            EXPECT_NEAR(restored->cues[i].timeInMovie(3.0), std::min(times[i], 3.0), 1e-9);
        }
        if (QString::fromLatin1(name).endsWith(QLatin1String(".mp4"))) {
            const auto boxed = AppendedCueMetadata().latestVersion(take);
            ASSERT_TRUE(boxed);
            ASSERT_TRUE(boxed->has_value());
            EXPECT_EQ((*boxed)->cues, restored->cues);
        }
        ASSERT_TRUE(log.waitForLine(QStringLiteral("WARN Auto-recover: 2 of 4 cues of ") + QString::fromLatin1(name)
                                    + QStringLiteral(" in ") + folder + QStringLiteral(" lie past the movie's end at 3.00 s; kept and marked as past the end")))
            << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(telemetry.isEmpty()) << telemetry.join('\n').toStdString();
    }
}

// A take this system's writer wrote (H.264 with AAC: its picture starts a
// frame into the file, room left for the sound encoder's priming, while the
// take's times count from that first picture), killed after its first
// fragments: a cue recorded after its last picture in take time is past the
// movie's end, one recorded within that picture is not.
TEST_F(InterruptedTake, ATakesPastTheEndCheckIsInTheTakesOwnTime)
{
    const QString take = folder + QStringLiteral("/Primed.mp4");
    constexpr int kPictures = 75;
    constexpr int kFps = 25;
    {
        auto created = MovieWriter::create(take, MovieFileType::mpeg4);
        ASSERT_TRUE(created);
        MovieWriter& writer = **created;
        writer.setMovieFragmentInterval(0.5);
        MovieWriter::VideoSettings video;
        video.codec = MovieWriter::VideoSettings::Codec::h264;
        video.width = 160;
        video.height = 120;
        video.averageBitRate = 500'000;
        video.timeScale = 600;
        video.keyFrameInterval = 0.5;
        const auto picture = writer.addVideoInput(video);
        ASSERT_TRUE(picture);
        MovieWriter::AudioSettings sound;
        sound.format = MovieWriter::AudioSettings::Format::aac;
        const auto track = writer.addAudioInput(sound);
        ASSERT_TRUE(track);
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(MediaTime{0, 600});
        for (int f = 0; f < kPictures; ++f) {
            VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 160, 120);
            for (int y = 0; y < 120; ++y)
                std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), (f * 3) & 0xff, 160 * 4);
            ASSERT_TRUE(waitUntil([&] { return writer.isReadyForMoreMediaData(*picture); }, std::chrono::seconds(60)));
            ASSERT_TRUE(writer.appendVideo(*picture, frame, MediaTime{f * 600 / kFps, 600}));
            AudioBuffer block(AudioBuffer::Layout::planar, 2, 48000 / kFps, 48000,
                              MediaTime{std::int64_t(f) * 48000 / kFps, 48000});
            ASSERT_TRUE(waitUntil([&] { return writer.isReadyForMoreMediaData(*track); }, std::chrono::seconds(60)));
            ASSERT_TRUE(writer.appendAudio(*track, block));
        }
        ASSERT_TRUE(writer.markAsFinished(*picture));
        ASSERT_TRUE(writer.markAsFinished(*track));
        const Expected<void> finished = writer.finishWriting();
        ASSERT_TRUE(finished) << finished.error().message.toStdString();
    }
    // What a kill leaves: the header, the fragments written whole, and the
    // start of the next one.
    const QByteArray whole = readAll(take);
    const QList<TopBox> boxes = topBoxes(whole);
    qint64 cut = 0;
    int fragments = 0;
    for (const TopBox& box : boxes) {
        if (box.type == "mdat" && ++fragments == 3)
            cut = box.end;
    }
    ASSERT_GT(cut, 0) << "fewer than three fragments";
    writeBytes(take, whole.left(cut + 20));
    const std::vector<double> kept = takePictureTimes(take);
    ASSERT_FALSE(kept.empty());
    const double frame = 1.0 / kFps;
    // The first picture's place in the file is the take's time 0.
    const double end = kept.back() - kept.front() + frame;
    std::printf("[ figures  ] the first picture lies %.3f s into the file; %zu pictures kept, ending at %.3f s of "
                "the take\n",
                kept.front(), kept.size(), end);
    ASSERT_GT(kept.front(), 0.0) << "the writer left no room before the picture";
    ASSERT_NO_FATAL_FAILURE(expectACueEitherSideOfTheLastPicturesEnd(take, end, frame));
}

// Another program's movie with reordered pictures (B-frames): without an
// edit list its picture is decoded from the file's time 0 and shown from two
// frames later, so its last picture ends that much after its track's
// duration; with one, it ends where its duration does. A cue within its last
// picture is not past its end, one just after it is, whichever the movie is.
TEST_F(InterruptedTake, AReorderedMovieWithoutAnEditListEndsAtItsLastPicturesEnd)
{
    struct Shape {
        const char* name;
        QStringList options;
    };
    const Shape shapes[] = {
        {"NoEditList.mp4", {"-use_editlist", "0"}},
        {"NoEditListFragmented.mp4", {"-use_editlist", "0", "-movflags", "frag_keyframe+empty_moov+default_base_moof"}},
        {"EditList.mp4", {}},
        {"NoEditListPyramid.mp4", {"-bf", "3", "-x264-params", "b-pyramid=normal", "-use_editlist", "0"}},
        {"HevcOpenGopNoEditList.mp4",
         {"-c:v", "libx265", "-x265-params", "open-gop=1:bframes=3:keyint=12:log-level=error", "-use_editlist", "0"}},
        {"HevcOpenGopEditList.mp4", {"-c:v", "libx265", "-x265-params", "open-gop=1:bframes=3:keyint=12:log-level=error"}},
    };
    constexpr int kFps = 25;
    const double frame = 1.0 / kFps;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const QString take = folder + QLatin1Char('/') + QString::fromLatin1(shape.name);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     QStringList{"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                 "testsrc=size=160x120:rate=25:duration=3", "-c:v", "libx264", "-bf", "2", "-g", "12",
                                 "-pix_fmt", "yuv420p"}
                         + shape.options + QStringList{"-f", "mp4", "-y", take});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << "ffmpeg " << test::toolFailure(ffmpeg);
        // Where its last picture ends, as a player shows it (no sound: the
        // movie's time is the file's).
        const std::vector<double> shown = takePictureTimes(take);
        ASSERT_EQ(shown.size(), std::size_t(3 * kFps));
        const double end = shown.back() + frame;
        ASSERT_GT(shown.front() + frame / 2, 0.0);
        const std::optional<MovieTrack> picture = MovieReader::pictureTrack(take);
        ASSERT_TRUE(picture && picture->end.isValid());
        std::printf("[ figures  ] %s: first picture shown at %.3f s, last ends at %.3f s, track's end read %.3f s\n",
                    shape.name, shown.front(), end, picture->end.seconds());
        EXPECT_NEAR(picture->end.seconds(), end, 0.001);

        ASSERT_NO_FATAL_FAILURE(expectACueEitherSideOfTheLastPicturesEnd(take, end, frame));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, KilledTake,
    ::testing::Values(
        TornCase{"complete", [](const TopBox&, const TopBox& mdat) { return mdat.end; }, false},
        TornCase{"inside the media data", [](const TopBox&, const TopBox& mdat) { return mdat.start + (mdat.end - mdat.start) / 2; }, true},
        TornCase{"inside the media data header", [](const TopBox&, const TopBox& mdat) { return mdat.start + 5; }, true},
        TornCase{"after the fragment header", [](const TopBox& moof, const TopBox&) { return moof.end; }, true},
        TornCase{"inside the fragment header", [](const TopBox& moof, const TopBox&) { return moof.start + 37; }, true},
        TornCase{"three bytes of a header", [](const TopBox& moof, const TopBox&) { return moof.start + 3; }, true}),
    [](const ::testing::TestParamInfo<TornCase>& info) {
        QString name = QString::fromLatin1(info.param.what);
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        return name.toStdString();
    });

// A take whose last box declares no size (it runs to the end of the file):
// recovery gives that box the size it holds before the cues are appended,
// so they follow it instead of landing inside it; where its size field
// cannot carry that size (past 4 GiB) the movie keeps its bytes and the cues
// stay in the sidecar.
TEST(FragmentedMovieTail, ABoxWithoutSizeIsClosedBeforeAnAppendOrRefusesIt)
{
    const QString folder = makeTempDir(QStringLiteral("openended"));
    QByteArray bytes;
    const auto box = [](const char* type, quint32 size, int payload) {
        QByteArray b(4, '\0');
        qToBigEndian(size, b.data());
        return b + QByteArray(type, 4) + QByteArray(payload, 'p');
    };
    bytes += box("ftyp", 16, 8);
    bytes += box("mdat", 0, 100);
    for (const qint64 length : {qint64(bytes.size()), qint64(0x1'0000'1000LL)}) {
        SCOPED_TRACE(length);
        const QString movie = folder + QStringLiteral("/Open%1.mp4").arg(length);
        writeBytes(movie, bytes);
        // Past 4 GiB: sparse, the rest of the mdat reads as zeros.
        ASSERT_TRUE(QFile(movie).resize(length));
        const auto scanned = FragmentedMovieTail::scan(movie);
        ASSERT_TRUE(scanned);
        EXPECT_TRUE(scanned->openEnded);
        EXPECT_EQ(scanned->completeLength, length);

        UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
        writeBytes(EmbeddedCueMetadataStore::recoveryURL(movie), *recoveredCues(1).encodedJSON());
        TakeMarks::mark(defaults, movie);
        QStringList telemetry;
        InterruptedTakeRecovery::Environment environment;
        environment.telemetry = [&](const QString& kind, const QString&, const QString& message) {
            telemetry.append(kind + QLatin1Char(' ') + message);
        };
        ASSERT_EQ(recoverMarkedTakes(defaults, environment).size(), 1);
        EXPECT_TRUE(QFile::exists(sidecarCandidateURLs(movie).first()));
        const auto versions = AppendedCueMetadata().readVersions(movie);
        ASSERT_TRUE(versions);
        if (length == bytes.size()) {
            EXPECT_TRUE(telemetry.isEmpty()) << telemetry.join(QLatin1Char('\n')).toStdString();
            QByteArray closed = bytes;
            qToBigEndian<quint32>(108, closed.data() + 16);
            EXPECT_EQ(readAll(movie).left(bytes.size()), closed);
            ASSERT_EQ(versions->size(), 1);
            EXPECT_EQ(versions->first().offset, std::uint64_t(bytes.size()));
            EXPECT_EQ(versions->first().metadata.cues.size(), 1);
            const auto after = FragmentedMovieTail::scan(movie);
            ASSERT_TRUE(after);
            EXPECT_FALSE(after->openEnded);
            EXPECT_EQ(after->tornBytes(), 0);
        } else {
            EXPECT_EQ(QFileInfo(movie).size(), length);
            EXPECT_TRUE(versions->isEmpty());
            ASSERT_EQ(telemetry.size(), 1);
            EXPECT_EQ(telemetry.first(),
                      QStringLiteral("warning Auto-recover: could not append recovered cues to %1: its last box runs to "
                                     "the end of the file")
                          .arg(QFileInfo(movie).fileName() + QStringLiteral(" in ") + QFileInfo(movie).path()));
        }
        QFile::remove(movie);
    }
}

}  // namespace

namespace {

// A writer process killed with SIGKILL in the middle of a take, as a crash
// or a power cut leaves it; the take writer's own muxer settings.
TEST_F(InterruptedTake, ATakeWhoseWriterWasKilledIsRecoveredPlayable)
{
    const QString take = folder + QStringLiteral("/Killed.mp4");
    QProcess writer;
    writer.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                  "-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-movflags",
                  "frag_keyframe+empty_moov+default_base_moof", "-frag_duration", "500000", "-flush_packets", "1",
                  "-f", "mp4", "-y", take});
    ASSERT_TRUE(writer.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(take).size() > 20'000; }, std::chrono::seconds(30)));
    writer.kill();  // SIGKILL
    ASSERT_TRUE(writer.waitForFinished(10000));

    writeBytes(EmbeddedCueMetadataStore::recoveryURL(take), *recoveredCues(2).encodedJSON());
    TakeMarks::mark(*defaults, take);
    ASSERT_EQ(recoverMarkedTakes(*defaults, environment).size(), 1);

    const auto versions = AppendedCueMetadata().readVersions(take);
    ASSERT_TRUE(versions);
    ASSERT_EQ(versions->size(), 1);
    EXPECT_EQ(versions->first().cueCount, 2);
    const QList<TopBox> boxes = topBoxes(readAll(take));
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.last().type, "uuid");
    EXPECT_EQ(boxes.last().end, QFileInfo(take).size());
    int frames = 0;
    EXPECT_EQ(decodeErrors(take, &frames), QString());
    EXPECT_GT(frames, 0);
    EXPECT_TRUE(telemetry.isEmpty()) << telemetry.join('\n').toStdString();
}

// A take whose movie cannot be read as its record is written again (its
// drive fails the read as it comes back): the cues past where its picture
// ends keep their marks, from the picture end its caller read (a late
// finish's file) or, told none, from the record beside it.
TEST_F(InterruptedTake, AMovieThatCannotBeReadKeepsItsCuesPastTheEndMarked)
{
    const QString failing = QStringLiteral("/sys/class/net/lo/speed");
    {
        QFile probe(failing);
        ASSERT_TRUE(probe.open(QIODevice::ReadOnly)) << "no file whose reads fail: " << failing.toStdString();
        char byte = 0;
        ASSERT_LT(probe.read(&byte, 1), 0) << failing.toStdString() << " reads: no read error to meet";
    }
    const double times[] = {1.0, 2.5, 4.0, 9.0};
    struct Case {
        const char* what;
        std::optional<double> pictureEnd;  // told by the caller
        double besideMarksFrom;            // the record beside the take marks the cues after it
        double expectedEnd;
    };
    const Case cases[] = {
        {"told where its picture ends", 3.0, 100.0, 3.0},
        {"told nothing, the record beside it marked", std::nullopt, 3.0, 3.0},
        {"told where its picture ends, the record beside it marked otherwise", 2.0, 3.0, 2.0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString take = folder + QStringLiteral("/Unread_%1.mp4").arg(++n);
        ASSERT_TRUE(QFile::link(failing, take));
        SidecarData meta = takeRecord();
        for (int i = 0; i < 4; ++i)
            meta.cues.append(cueAt(times[i], CueSource::eos, i + 1, 1));
        writeBytes(EmbeddedCueMetadataStore::recoveryURL(take), *meta.encodedJSON());
        for (CueEvent& cue : meta.cues)
            cue.pastMovieEnd = cue.videoTimestamp > c.besideMarksFrom;
        writeBytes(sidecarCandidateURLs(take).first(), *meta.encodedJSON());
        InterruptedTakeRecovery::Environment told = environment;
        told.pictureEnd = c.pictureEnd;

        const std::optional<InterruptedTakeRecovery::Outcome> outcome =
            InterruptedTakeRecovery::recoverTakeTelling(take, told);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->readAgain()) << outcome->text().toStdString();
        const auto restored = SidecarData::decode(readAll(sidecarCandidateURLs(take).first()));
        ASSERT_TRUE(restored);
        ASSERT_EQ(restored->cues.size(), 4);
        for (const CueEvent& cue : restored->cues)
            EXPECT_EQ(cue.pastMovieEnd, cue.videoTimestamp > c.expectedEnd) << "cue at " << cue.videoTimestamp;
    }
}

}  // namespace

}  // namespace InterruptedTakeRecoveryTest_cpp
