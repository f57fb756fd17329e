// A damaged note or cue in a take's stored cue record costs only itself:
// through the real sidecar writer and reader, the cue metadata appended to a
// real movie, and the cue manager that loads them.

#include "CueTestSupport.h"

#include "cues/CueLog.h"
#include "cues/CueMetadataReader.h"
#include "cues/LiveTakeNotes.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <gtest/gtest.h>

namespace DamagedNoteRecordsTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// takeRecord() starts at this second; cueAt() and noteWith() use it too.
const QDateTime kTakeStart = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

NoteEvent damagedNoteAt(const QString& text, double time)
{
    NoteEvent note = noteWith(text);
    note.videoTimestamp = time;
    note.wallClock = kTakeStart.addSecs(qint64(time));
    return note;
}

// Three cues and two notes, each dated at the take's start plus its time.
SidecarData damagedNotesTake()
{
    SidecarData take = takeRecord();
    for (int i = 0; i < 3; ++i) {
        CueEvent cue = cueAt(10.0 * (i + 1), CueSource::eos, i + 1, 1);
        cue.wallClockTime = kTakeStart.addSecs(10 * (i + 1));
        take.cues.append(cue);
    }
    take.notes = QList<NoteEvent>{damagedNoteAt(QStringLiteral("Spot late"), 12),
                                  damagedNoteAt(QStringLiteral("Door sticks"), 27)};
    return take;
}

const NoteEvent* noteWithId(const QList<NoteEvent>& notes, const QUuid& id)
{
    for (const NoteEvent& note : notes) {
        if (note.id == id)
            return &note;
    }
    return nullptr;
}

struct DamagedTakeCase {
    const char* name;
    void (*damage)(SidecarData&);
};

const DamagedTakeCase damagedTakeCases[] = {
    {"noteWithEmptyWallClock", [](SidecarData& t) { (*t.notes)[0].wallClock = QDateTime(); }},
    {"cueWithBadDate", [](SidecarData& t) { t.cues[1].wallClockTime = QDateTime(); }},
    {"oneGoodOneBadNote",
     [](SidecarData& t) {
         (*t.notes)[1].wallClock = QDateTime();
         (*t.notes)[1].completedAt = QDateTime();
     }},
};

// Everything of the take reads back; a record written without a usable date
// carries the take's start plus its take time.
void expectWholeTake(const SidecarData& read, const SidecarData& written, const char* where)
{
    SCOPED_TRACE(where);
    ASSERT_EQ(read.cues.size(), written.cues.size());
    for (qsizetype i = 0; i < written.cues.size(); ++i) {
        CueEvent expected = written.cues[i];
        expected.wallClockTime = kTakeStart.addSecs(10 * (i + 1));
        EXPECT_EQ(read.cues[i], expected) << i;
    }
    ASSERT_TRUE(read.notes);
    ASSERT_EQ(read.notes->size(), written.notes->size());
    for (const NoteEvent& note : *written.notes) {
        const NoteEvent* back = noteWithId(*read.notes, note.id);
        ASSERT_NE(back, nullptr) << note.text.toStdString();
        NoteEvent expected = note;
        expected.wallClock = kTakeStart.addMSecs(qint64(note.videoTimestamp * 1000));
        expected.completedAt.reset();
        EXPECT_EQ(*back, expected);
    }
    EXPECT_EQ(read.showName, written.showName);
    EXPECT_EQ(read.recordingDate, written.recordingDate);
}

class DamagedNoteRecords : public ::testing::TestWithParam<DamagedTakeCase> {
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        manager = std::make_unique<CueManager>(scheduler);
        manager->setCueBackupStore(CueBackupStore(makeTempDir()));
    }

    ManualScheduler scheduler;
    QString folder;
    std::unique_ptr<CueManager> manager;
};

TEST_P(DamagedNoteRecords, AreWrittenSoThatEveryReaderReadsTheWholeTake)
{
    SidecarData take = damagedNotesTake();
    GetParam().damage(take);

    // The sidecar of a movie that carries none inside, by the manager's save.
    const QString mov = makeMovie(folder, QStringLiteral("Act1.mov"));
    ASSERT_FALSE(mov.isEmpty());
    ASSERT_TRUE(persistAndWait(*manager, take, mov));
    const QString sidecar = folder + QStringLiteral("/Act1_cues.json");
    const auto fromSidecar = CueMetadataReader::readSidecarFile(sidecar);
    ASSERT_TRUE(fromSidecar) << readAll(sidecar).toStdString();
    expectWholeTake(*fromSidecar, take, "sidecar");
    CueManager sidecarReader(scheduler);
    EXPECT_EQ(sidecarReader.loadMetadata(mov).size(), 3);
    EXPECT_EQ(sidecarReader.notes().size(), 2);

    // The cue metadata appended to a real MP4.
    const QString mp4 = makeMovie(folder, QStringLiteral("Act1.mp4"));
    ASSERT_FALSE(mp4.isEmpty());
    ASSERT_TRUE(manager->appendedStore().append(take, mp4));
    const auto fromMovie = CueMetadataReader::recordOf(mp4, EmbeddedCueMetadataStore());
    ASSERT_TRUE(fromMovie);
    expectWholeTake(*fromMovie, take, "appended");
    CueManager movieReader(scheduler);
    EXPECT_EQ(movieReader.loadMetadata(mp4).size(), 3);
    EXPECT_EQ(movieReader.notes().size(), 2);
    EXPECT_EQ(CueMetadataReader::storedCues(mp4).size(), 3);

    // Nothing was repaired on reading: the writer left nothing to repair.
    EXPECT_TRUE(loggedLines(cuelog::kMetadataCategory, QStringLiteral("Cue record of")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedNoteRecords, ::testing::ValuesIn(damagedTakeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Records as an older writer left them: the empty wall clock it wrote for a
// note without one, an empty cue date, and a note missing its text.
QByteArray damagedStoredTake(const SidecarData& good)
{
    QJsonObject document = good.toJson();
    QJsonArray notes = document.value(QStringLiteral("notes")).toArray();
    QJsonObject emptyClock = notes.at(0).toObject();
    emptyClock.insert(QStringLiteral("wallClock"), QStringLiteral(""));
    notes[0] = emptyClock;
    QJsonObject noText = notes.at(1).toObject();
    noText.remove(QStringLiteral("text"));
    notes.append(noText);
    document.insert(QStringLiteral("notes"), notes);
    QJsonArray cues = document.value(QStringLiteral("cues")).toArray();
    QJsonObject emptyDate = cues.at(2).toObject();
    emptyDate.insert(QStringLiteral("wallClockTime"), QStringLiteral(""));
    cues[2] = emptyDate;
    document.insert(QStringLiteral("cues"), cues);
    return QJsonDocument(document).toJson();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST_F(DamagedNoteRecords, AStoredDamagedNoteCostsOnlyItselfAndIsLoggedWithTheTake)
{
    const SidecarData good = damagedNotesTake();
    const QByteArray stored = damagedStoredTake(good);

    const QString mov = makeMovie(folder, QStringLiteral("Dress.mov"));
    ASSERT_FALSE(mov.isEmpty());
    const QString sidecar = folder + QStringLiteral("/Dress_cues.json");
    writeFile(sidecar, stored);
    const QString mp4 = makeMovie(folder, QStringLiteral("Dress2.mp4"));
    ASSERT_FALSE(mp4.isEmpty());
    {
        QFile movie(mp4);
        ASSERT_TRUE(movie.open(QIODevice::Append));
        const QByteArray box = QByteArray::fromHex("00000000") + "uuid" + AppendedCueMetadata::extendedType() + stored;
        QByteArray sized = box;
        qToBigEndian<quint32>(quint32(box.size()), sized.data());
        movie.write(sized);
    }

    for (const QString& movie : {mov, mp4}) {
        SCOPED_TRACE(movie.toStdString());
        CueManager reader(scheduler);
        const QList<CueEvent> cues = reader.loadMetadata(movie);
        ASSERT_EQ(cues.size(), 3);
        EXPECT_EQ(reader.cues().size(), 3);
        // The cue with the empty date keeps the take's clock at its time.
        for (const CueEvent& cue : reader.cues())
            EXPECT_EQ(cue.wallClockTime, kTakeStart.addMSecs(qint64(cue.videoTimestamp * 1000)));
        // Both notes with text are kept, the empty clock given the same way;
        // the note without text is left out.
        ASSERT_EQ(reader.notes().size(), 2);
        const NoteEvent* repaired = noteWithId(reader.notes(), (*good.notes)[0].id);
        ASSERT_NE(repaired, nullptr);
        EXPECT_EQ(*repaired, (*good.notes)[0]);
        const NoteEvent* untouched = noteWithId(reader.notes(), (*good.notes)[1].id);
        ASSERT_NE(untouched, nullptr);
        EXPECT_EQ(*untouched, (*good.notes)[1]);
    }
    const QString takeName = QStringLiteral("Dress_cues.json");
    EXPECT_FALSE(loggedLines(cuelog::kMetadataCategory, QStringLiteral("Cue record of ") + takeName + QStringLiteral(": notes[0]")).isEmpty());
    EXPECT_FALSE(loggedLines(cuelog::kMetadataCategory, QStringLiteral("Cue record of ") + takeName + QStringLiteral(": notes[2]")).isEmpty());
    EXPECT_FALSE(loggedLines(cuelog::kMetadataCategory, QStringLiteral("Cue record of ") + takeName + QStringLiteral(": cues[2]")).isEmpty());
    EXPECT_FALSE(loggedLines(cuelog::kMetadataCategory, QStringLiteral("Cue record of Dress2.mp4: notes[2]")).isEmpty());

    // The next save replaces the sidecar with a whole record, and the damaged
    // one is kept beside for what only it still holds.
    CueManager saver(scheduler);
    saver.loadMetadata(mov);
    ASSERT_TRUE(saveAndWait(saver, mov));
    const QStringList kept = QDir(folder).entryList({QStringLiteral("Dress_cues.json.damaged-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readAll(folder + QStringLiteral("/") + kept.first()), stored);
    QStringList damage;
    const auto saved = SidecarData::decode(readAll(sidecar), {}, &damage);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(damage.isEmpty()) << damage.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(saved->cues.size(), 3);
    EXPECT_EQ(saved->notes.value_or(QList<NoteEvent>()).size(), 2);
}

// Notes made without a wall clock are dated when they are made.
TEST_F(DamagedNoteRecords, NotesMadeWithoutAWallClockAreDatedWhenMade)
{
    const QDateTime now = kTakeStart.addSecs(600);
    manager->setClock([now] { return now; });

    NoteEvent crew = noteWith(QStringLiteral("From the crew page"));
    crew.wallClock = QDateTime();
    manager->addNote(crew);
    const NoteEvent* added = noteWithId(manager->liveNotes(), crew.id);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->wallClock, now);

    const QUuid remote = manager->addRemoteNote(QStringLiteral("From OSC"), QStringLiteral("01:00:00:00"), {},
                                                NoteCategory::general, {}, 4, QDateTime(), std::nullopt,
                                                std::nullopt, true, false);
    const NoteEvent* remoteNote = noteWithId(manager->liveNotes(), remote);
    ASSERT_NE(remoteNote, nullptr);
    EXPECT_EQ(remoteNote->wallClock, now);

    NoteEvent link = LiveTakeNotes::makeNote(QStringLiteral("Talk on Intercom"), NoteCategory::general,
                                             QStringLiteral("Talk marker"), LiveTakeNotes::Stamp{}, {});
    EXPECT_TRUE(link.wallClock.isValid());
    link.wallClock = QDateTime();
    LiveTakeNotes::addToLiveTake(*manager, link);
    const NoteEvent* linked = noteWithId(manager->liveNotes(), link.id);
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->wallClock, now);
}

}  // namespace

}  // namespace DamagedNoteRecordsTest_cpp
