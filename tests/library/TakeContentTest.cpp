/*
 * Checks where the cue document of a take is looked up and which content flags are derived from
 * it. The lookup tests put sidecar files into a temporary folder and pass in fake readers for
 * documents stored inside a movie, so they can record which source was asked and in what order.
 * The flag tests build documents in memory from a list of cue sources. Position is the exception,
 * as that flag depends on a file beside the movie.
 */
#include "library/OtherFileMeta.h"
#include "library/TakeContentSummary.h"
#include "library/TakeCueDocument.h"

#include "support/TestSupport.h"

#include "model/SidecarData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace TakeContentTest_cpp {

using namespace corvallet;

namespace {

// One cue is added per source, all with the same number and time, so that results can differ only
// through the sources. An empty list gives a document without cues.
SidecarData documentWith(const QList<CueSource>& sources, QString show = QStringLiteral("Show"))
{
    SidecarData data;
    data.showName = std::move(show);
    data.sessionType = QStringLiteral("Rehearsal");
    data.recordingDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    for (CueSource source : sources) {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.cueNumber = 1;
        cue.source = source;
        cue.wallClockTime = data.recordingDate;
        data.cues.append(cue);
    }
    return data;
}

// ASSERT_TRUE returns from the enclosing function, so it needs a void helper, and it leaves only
// this helper, not the calling test. QFile closes on return, so the bytes are written out before
// the code under test reads them.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A function with a return value cannot use ASSERT_TRUE, so a failed encoding is recorded and an
// empty array is returned.
QByteArray encoded(const SidecarData& data)
{
    auto bytes = data.encodedJSON();
    EXPECT_TRUE(bytes);
    return bytes ? *bytes : QByteArray();
}

}  // namespace

TEST(TakeCueDocument, CorruptSidecarFallsThroughToTheNextPlace)
{
    const QDir dir(test::makeTempDir(QStringLiteral("cuedoc")));
    const QString movie = dir.filePath(QStringLiteral("Take 1.mov"));
    writeFile(movie, "not a movie");
    // The name ending in _cues.json is tried before the plain .json name. Text that does not parse
    // counts as no document there, and the search goes on.
    writeFile(dir.filePath(QStringLiteral("Take 1_cues.json")), "{ broken");
    writeFile(dir.filePath(QStringLiteral("Take 1.json")), encoded(documentWith({CueSource::qlab}, "From stem")));

    int inFileReads = 0;
    TakeCueDocument::InFileReaders readers;
    readers.appendedLatest = [&](const QString&) {
        ++inFileReads;
        return std::optional<SidecarData>(documentWith({}, "Appended"));
    };
    // Both readers share one counter, so zero at the end means that neither was called.
    readers.embeddedItem = readers.appendedLatest;
    const auto document = TakeCueDocument::load(movie, readers);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->showName, QStringLiteral("From stem"));
    EXPECT_EQ(inFileReads, 0);
}

// The decision rests on the file extension, regardless of case: none of these paths is created on
// disk, and b.MP4 is still passed to the readers.
TEST(TakeCueDocument, OnlyMP4FilesAreOpenedForTheDocumentInside)
{
    const QDir dir(test::makeTempDir(QStringLiteral("cuedoc")));
    QStringList asked;
    TakeCueDocument::InFileReaders readers;
    readers.appendedLatest = [&](const QString& path) {
        asked.append(QStringLiteral("appended ") + QFileInfo(path).fileName());
        // An empty optional means nothing was found, which is what lets the lookup move on to the
        // embedded item.
        return std::optional<SidecarData>();
    };
    readers.embeddedItem = [&](const QString& path) {
        asked.append(QStringLiteral("embedded ") + QFileInfo(path).fileName());
        return std::optional<SidecarData>(documentWith({CueSource::eos}, "Embedded"));
    };
    // A mov without a sidecar has no document, whatever it carries inside.
    EXPECT_EQ(TakeCueDocument::load(dir.filePath(QStringLiteral("a.mov")), readers), std::nullopt);
    EXPECT_TRUE(asked.isEmpty());

    const auto upper = TakeCueDocument::load(dir.filePath(QStringLiteral("b.MP4")), readers);
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->showName, QStringLiteral("Embedded"));
    EXPECT_EQ(asked, (QStringList{"appended b.MP4", "embedded b.MP4"}));

    // An appended document is the answer; the box tool is not started.
    asked.clear();
    readers.appendedLatest = [&](const QString&) {
        asked.append(QStringLiteral("appended"));
        return std::optional<SidecarData>(documentWith({}, "Appended"));
    };
    EXPECT_EQ(TakeCueDocument::load(dir.filePath(QStringLiteral("c.m4v")), readers)->showName,
              QStringLiteral("Appended"));
    // The embedded reader from above is still in place and would have added its own line, so a
    // single line proves it was not called.
    EXPECT_EQ(asked, QStringList{"appended"});
    // The appended reader would return a document for any path, so the empty result shows that m4a
    // is turned away by its extension.
    EXPECT_EQ(TakeCueDocument::load(dir.filePath(QStringLiteral("d.m4a")), readers), std::nullopt);
}

TEST(TakeContentSummary, FlagsFollowCueSourcesTimecodeAndPositionFile)
{
    const QDir dir(test::makeTempDir(QStringLiteral("summary")));
    // The extra dot matters: only the last extension is removed, so the position file belongs to
    // "Show 1.2" and not to "Show 1".
    const QString movie = dir.filePath(QStringLiteral("Show 1.2.mov"));

    const TakeContentSummary qlabOnly = TakeContentSummary::of(documentWith({CueSource::qlab, CueSource::qlab}), movie);
    // The eight values are matched by position, so adding or moving a flag in the struct means
    // going through every such list.
    EXPECT_EQ(qlabOnly, (TakeContentSummary{true, false, true, false, false, false, false, false}));

    // A cue whose source is unknown is counted as an LX cue.
    const TakeContentSummary unknownOnly = TakeContentSummary::of(documentWith({CueSource::unknown}), movie);
    EXPECT_TRUE(unknownOnly.hasLXCues);
    EXPECT_TRUE(unknownOnly.hasCues);

    const TakeContentSummary servers = TakeContentSummary::of(
        documentWith({CueSource::millumin, CueSource::pixera, CueSource::disguise, CueSource::mediaServer,
                      CueSource::audioConsole, CueSource::psn}),
        movie);
    // Six sources raise only four flags. The psn cue leaves the last one false, because position
    // is taken from the file alone.
    EXPECT_EQ(servers, (TakeContentSummary{true, false, false, true, true, true, false, false}));

    SidecarData timecode = documentWith({});
    // A list that is present but empty does not count as timecode; the flag needs at least one
    // segment.
    timecode.timecodeSegments = QList<TimecodeSegment>{};
    EXPECT_FALSE(TakeContentSummary::of(timecode, movie).hasTimecode);
    TimecodeSegment segment;
    segment.duration = 10;
    segment.startLTC = QStringLiteral("10:00:00:00");
    timecode.timecodeSegments->append(segment);
    EXPECT_TRUE(TakeContentSummary::of(timecode, movie).hasTimecode);

    EXPECT_FALSE(TakeContentSummary::of(std::nullopt, movie).hasPosition);
    writeFile(dir.filePath(QStringLiteral("Show 1.2_psn.bin")), "psn");
    // The position flag works without a document, so a take with no cue data can still report it.
    EXPECT_EQ(TakeContentSummary::of(std::nullopt, movie), (TakeContentSummary{false, false, false, false, false, false, false, true}));
    EXPECT_TRUE(TakeContentSummary::of(documentWith({}), movie).hasPosition);
}

TEST(OtherFileMeta, FlagsFromDocumentAndStrictJson)
{
    SidecarData data = documentWith({CueSource::grandMA2, CueSource::qlab});
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = QStringLiteral("Late");
    data.notes = QList<NoteEvent>{note};
    const OtherFileMeta meta = OtherFileMeta::fromDocument(data);
    EXPECT_EQ(meta, (OtherFileMeta{true, true, true, true, false, false, false, false}));
    // Having no document is no error here and gives the same value as a default-constructed
    // object.
    EXPECT_EQ(OtherFileMeta::fromDocument(std::nullopt), OtherFileMeta{});

    EXPECT_EQ(OtherFileMeta::fromJson(meta.toJson()), meta);
    QJsonObject missing = meta.toJson();
    missing.remove(QStringLiteral("hasTimecode"));
    // Reading is strict: one missing key rejects the object, and no default is filled in.
    EXPECT_EQ(OtherFileMeta::fromJson(missing), std::nullopt);
    QJsonObject wrongKind = meta.toJson();
    // The number 1 is not taken as true, so a flag must be a JSON boolean.
    wrongKind.insert(QStringLiteral("hasCues"), 1);
    EXPECT_EQ(OtherFileMeta::fromJson(wrongKind), std::nullopt);
}

}  // namespace TakeContentTest_cpp
