// The embedded cue item with damaged records, through the project's MP4Box
// and a real movie: what this computer writes reads back whole, and an item an
// older writer left with an empty note wall clock and an empty cue date costs
// only the damaged fields.

#include "Mp4BoxTestSupport.h"

#include "cues/EmbeddedCueMetadataStore.h"
#include "mp4/QDLXBoxReader.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <thread>

namespace corvallet::test {
namespace EmbeddedDamagedRecordsTest_cpp {

namespace {

const QDateTime kEmbeddedTakeStart = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

class EmbeddedToolVariable {
public:
    explicit EmbeddedToolVariable(const QString& tool) { qputenv("TINDAMAR_MP4BOX_PATH", tool.toUtf8()); }
    ~EmbeddedToolVariable() { qunsetenv("TINDAMAR_MP4BOX_PATH"); }
};

SidecarData embeddedDamagedTake()
{
    SidecarData take;
    take.showName = QStringLiteral("Hamlet");
    take.sessionType = QStringLiteral("Show");
    take.recordingDate = kEmbeddedTakeStart;
    for (int i = 1; i <= 3; ++i) {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.cueNumber = i;
        cue.cueLabel = QStringLiteral("Cue %1").arg(i);
        cue.pageNumber = 1;
        cue.ltcTimecode = QStringLiteral("01:00:00:00");
        cue.videoTimestamp = 2.0 * i;
        cue.wallClockTime = kEmbeddedTakeStart.addSecs(2 * i);
        cue.source = CueSource::eos;
        take.cues.append(cue);
    }
    QList<NoteEvent> notes;
    for (int i = 0; i < 2; ++i) {
        NoteEvent note;
        note.id = QUuid::createUuid();
        note.text = i == 0 ? QStringLiteral("Spot late") : QStringLiteral("Door sticks");
        note.videoTimestamp = 3 + i;
        note.wallClock = kEmbeddedTakeStart.addSecs(3 + i);
        notes.append(note);
    }
    take.notes = notes;
    return take;
}

// Reads the item on the main thread and on a worker, as loading does.
// The movies are long enough (8 s) to be taken for ones that can hold an item.
std::pair<Expected<SidecarData>, Expected<SidecarData>> readBothWays(const QString& movie)
{
    const EmbeddedCueMetadataStore store;
    Expected<SidecarData> native = store.read(movie);
    std::optional<Expected<SidecarData>> tool;
    std::thread([&] { tool.emplace(store.read(movie)); }).join();
    return {std::move(native), std::move(*tool)};
}

TEST(EmbeddedDamagedRecords, ANoteAndACueWithoutDatesAreEmbeddedSoTheWholeTakeReadsBack)
{
    EmbeddedToolVariable tool(mp4BoxToolPath());
    const QString dir = makeTempDir(QStringLiteral("damaged"));
    const QString movie = makeMovie(dir, QStringLiteral("Take.mp4"), 8, {});
    SidecarData take = embeddedDamagedTake();
    (*take.notes)[0].wallClock = QDateTime();
    take.cues[1].wallClockTime = QDateTime();
    const Expected<void> written = EmbeddedCueMetadataStore().write(take, movie);
    ASSERT_TRUE(written) << written.error().message.toStdString();

    SidecarData expected = take;
    (*expected.notes)[0].wallClock = kEmbeddedTakeStart.addSecs(3);
    expected.cues[1].wallClockTime = kEmbeddedTakeStart.addSecs(4);
    auto [native, fromTool] = readBothWays(movie);
    ASSERT_TRUE(native) << native.error().message.toStdString();
    ASSERT_TRUE(fromTool) << fromTool.error().message.toStdString();
    EXPECT_EQ(*native, expected);
    EXPECT_EQ(*fromTool, expected);
}

TEST(EmbeddedDamagedRecords, AnItemWithDamagedDatesFromAnOlderWriterKeepsEveryCueAndNote)
{
    const QString dir = makeTempDir(QStringLiteral("damaged"));
    const QString movie = makeMovie(dir, QStringLiteral("Take.mp4"), 8, {});
    const SidecarData good = embeddedDamagedTake();
    QJsonObject document = good.toJson();
    QJsonArray notes = document.value(QStringLiteral("notes")).toArray();
    QJsonObject note = notes.at(1).toObject();
    note.insert(QStringLiteral("wallClock"), QStringLiteral(""));
    notes[1] = note;
    document.insert(QStringLiteral("notes"), notes);
    QJsonArray cues = document.value(QStringLiteral("cues")).toArray();
    QJsonObject cue = cues.at(0).toObject();
    cue.insert(QStringLiteral("wallClockTime"), QStringLiteral(""));
    cues[0] = cue;
    document.insert(QStringLiteral("cues"), cues);

    const QString work = makeTempDir(QStringLiteral("item"));
    const QString item = QDir(work).filePath(QString::fromLatin1(QDLXBoxReader::cueItemName));
    writeBytes(item, QJsonDocument(document).toJson());
    const QString rewritten = QDir(dir).filePath(QStringLiteral("Rewritten.mp4"));
    const ChildProcessResult added = runTool(
        {QStringLiteral("-p=0"), QStringLiteral("-set-meta"), QString::fromLatin1(QDLXBoxReader::handlerType),
         QStringLiteral("-add-item"),
         item + QStringLiteral(":name=") + QString::fromLatin1(QDLXBoxReader::cueItemName)
             + QStringLiteral(":mime=application/json"),
         QStringLiteral("-out"), rewritten, movie});
    ASSERT_TRUE(added.succeeded()) << added.summary().toStdString() << added.standardError.toStdString();

    EmbeddedToolVariable tool(mp4BoxToolPath());
    auto [native, fromTool] = readBothWays(rewritten);
    ASSERT_TRUE(native) << native.error().message.toStdString();
    ASSERT_TRUE(fromTool) << fromTool.error().message.toStdString();
    // Only the two empty dates differ: each is the take's clock at its time,
    // which is what the good record held.
    EXPECT_EQ(*native, good);
    EXPECT_EQ(*fromTool, good);
}

}  // namespace

}  // namespace EmbeddedDamagedRecordsTest_cpp
}  // namespace corvallet::test
