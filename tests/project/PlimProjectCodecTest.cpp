/*
 * Checks how PlimProjectCodec turns a PlimProject into JSON bytes and back. Sample documents come
 * from test::fullProject(), from a fixture on disk or from inline JSON, and pass through
 * encodedObject() and decodeJson(), which report a codec failure as a test failure. Tests that
 * expect a failure call the codec directly and look at hasValue(). Between them the tests pin down
 * which input is corrected, which falls back to a default and which makes the whole read fail. No
 * state is shared, so the tests can run in any order.
 */
#include "PlimProjectTestData.h"

#include "foundation/Json.h"
#include "project/PlimProjectCodec.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace PlimProjectCodecTest_cpp {

using namespace corvallet;

namespace {

using test::decodeJson;
using test::encodedObject;

// CORVALLET_FIXTURES_DIR has to be a string literal, because it is joined to the file name at
// compile time. A file that can't be opened records a failure but does not stop the test; the
// caller then gets an empty array and must check for it.
QByteArray fixtureBytes()
{
    QFile file(QStringLiteral(CORVALLET_FIXTURES_DIR "/project/every-key.qvshow"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

}  // namespace

TEST(PlimProjectCodec, EveryKeySurvivesARoundTrip)
{
    // Comparing the two encodings can't reveal a field that the writer leaves out both times,
    // since both objects would lack it equally. The member checks further down compare the decoded
    // document with the source to cover that.
    const PlimProject project = test::fullProject();
    const QJsonObject first = encodedObject(project);
    const PlimProject decoded = decodeJson(QJsonDocument(first).toJson(QJsonDocument::Compact));
    EXPECT_EQ(encodedObject(decoded), first);

    EXPECT_EQ(decoded.showName, QStringLiteral("Hamlet"));
    // value(0) gives a default-made recording when the list is empty, so a lost recording shows up
    // as a mismatch rather than an out-of-range access.
    EXPECT_EQ(decoded.recordings.value(0).recordingDate, test::utc(2024, 5, 1, 19, 30));
    EXPECT_EQ(decoded.safeZones, project.safeZones);
    EXPECT_EQ(decoded.psnBindings, project.psnBindings);
    EXPECT_EQ(decoded.stageObjects, project.stageObjects);
    EXPECT_EQ(decoded.showBible, project.showBible);
    EXPECT_EQ(decoded.audioTracks, project.audioTracks);
    EXPECT_EQ(decoded.outputBuses, project.outputBuses);
    EXPECT_EQ(decoded.recordings.value(0), project.recordings.value(0));
    // The compact writer: one line, no indentation.
    EXPECT_FALSE(PlimProjectCodec::encode(project).valueOr(QByteArray()).contains('\n'));
}

TEST(PlimProjectCodec, FixtureWithEveryKeyDecodesAndReencodesEveryKey)
{
    const QByteArray bytes = fixtureBytes();
    const QJsonObject original = QJsonDocument::fromJson(bytes).object();
    // Stops here if the fixture is missing or unreadable: with no keys, the loop at the end would
    // run zero times and compare nothing.
    ASSERT_FALSE(original.isEmpty());
    const PlimProject decoded = decodeJson(bytes);
    EXPECT_EQ(decoded.showName, QStringLiteral("Hamlet"));
    EXPECT_EQ(decoded.sessionType, QStringLiteral("Dress Rehearsal"));
    EXPECT_EQ(decoded.callerLeadSeconds, 8.0);
    EXPECT_EQ(decoded.timingIntervals.size(), 1);
    EXPECT_EQ(decoded.libraryCustomOrder.value_or(QList<QUuid>()).size(), 1);

    const QJsonObject reencoded = encodedObject(decoded);
    // keys() comes back sorted, so the order of keys in the fixture doesn't matter. This check
    // catches keys that were added or dropped; the loop then compares the values one by one and
    // names the key that differs.
    EXPECT_EQ(reencoded.keys(), original.keys());
    for (const QString& key : original.keys()) {
        EXPECT_EQ(reencoded.value(key), original.value(key)) << key.toStdString();
    }
}

// Leaving out a key is not an error. The result still differs from PlimProject() in one place: a
// missing matrix reads as four rows, while a newly made document holds five.
TEST(PlimProjectCodec, EmptyObjectReadsAsTheDefaultDocument)
{
    const PlimProject p = decodeJson("{}");
    EXPECT_EQ(p.formatVersion, 1);
    EXPECT_EQ(p.showName, QStringLiteral("New Show"));
    EXPECT_EQ(p.sessionType, QStringLiteral("Tech Rehearsal"));
    ASSERT_EQ(p.audioTracks.size(), 3);
    EXPECT_EQ(p.audioTracks[0].name, QStringLiteral("PGM Audio"));
    ASSERT_EQ(p.outputBuses.size(), 2);
    // One row per source and one column per output bus. The two default buses give two columns,
    // and only the first two rows are routed, row 0 to bus 0 and row 1 to bus 1.
    EXPECT_EQ(p.outputMatrix, (QList<QList<bool>>{{true, false}, {false, true}, {false, false}, {false, false}}));
    EXPECT_TRUE(p.recordings.isEmpty());
    EXPECT_EQ(p.callerLeadSeconds, 10.0);
    EXPECT_TRUE(p.showStateAutoAdvance);
    EXPECT_TRUE(p.ma3UseDetectedSeq);
    EXPECT_TRUE(p.eosUseDetectedCueList);
    EXPECT_TRUE(p.liveNotesCloudSnapshots);
    EXPECT_EQ(p.reportModeRaw, QStringLiteral("auto"));
    EXPECT_EQ(p.autoSendTriggerRaw, QStringLiteral("every"));
    EXPECT_TRUE(p.stageMessagesToMobile);
}

// A higher version number is neither refused nor lowered to 1; the known keys are read as usual.
TEST(PlimProjectCodec, NewerFormatVersionDecodesNormally)
{
    EXPECT_EQ(decodeJson(R"({"formatVersion":2,"showName":"X"})").formatVersion, 2);
}

TEST(PlimProjectCodec, UnknownEnumerationTextsReadAsDefaults)
{
    // A text outside the known choices is replaced by the default and the read succeeds. A value
    // of the wrong JSON type is treated differently and fails the document, as
    // WrongTypesFailTheWholeDocument shows.
    const PlimProject p = decodeJson(R"({"sessionType":"Matinee","reportModeRaw":"weekly","autoSendTriggerRaw":""})");
    EXPECT_EQ(p.sessionType, QStringLiteral("Tech Rehearsal"));
    EXPECT_EQ(p.reportModeRaw, QStringLiteral("auto"));
    EXPECT_EQ(p.autoSendTriggerRaw, QStringLiteral("every"));
}

TEST(PlimProjectCodec, NormalisesAudioValuesOnReading)
{
    // Numbers out of range are pulled to the nearest limit instead of failing the read. Limits
    // differ by field: a bus channel of -5 becomes -1, while the programme channel -3 becomes 0,
    // and 4000 or 5000 becomes 1023. A delay of 2500 becomes 2000 and -3 becomes 0. A right
    // channel of -2 is dropped, leaving no value.
    const PlimProject p = decodeJson(R"({
        "outputBuses":[
          {"id":"22222222-2222-2222-2222-222222222222","name":"A","deviceUID":"","channelIndex":-5,"volume":1,"rightChannelIndex":-2,"delayMs":2500},
          {"id":"22222222-2222-2222-2222-222222222223","name":"B","deviceUID":"","channelIndex":4000,"volume":1,"rightChannelIndex":4000,"delayMs":-3}],
        "outputMatrix":[[true],[false],[true],[false],[true],[false],[true]],
        "pgmChannelIndex":-3,"ltcChannelIndex":5000,
        "monitorSettings":{"volume":3.5,"outputChannel":-4}})");
    ASSERT_EQ(p.outputBuses.size(), 2);
    EXPECT_EQ(p.outputBuses[0].channelIndex, -1);
    EXPECT_FALSE(p.outputBuses[0].rightChannelIndex.has_value());
    EXPECT_EQ(p.outputBuses[0].delayMs, 2000.0);
    EXPECT_EQ(p.outputBuses[1].channelIndex, 1023);
    // An optional without a value never equals 1023, so this comparison also proves that the right
    // channel is present.
    EXPECT_EQ(p.outputBuses[1].rightChannelIndex, 1023);
    EXPECT_EQ(p.outputBuses[1].delayMs, 0.0);
    // Seven rows are cut to five. A shorter matrix is not padded: the two-row one below keeps two
    // rows.
    EXPECT_EQ(p.outputMatrix.size(), 5);
    EXPECT_EQ(p.pgmChannelIndex, 0);
    EXPECT_EQ(p.ltcChannelIndex, 1023);
    ASSERT_TRUE(p.monitorSettings.has_value());
    EXPECT_EQ(p.monitorSettings->volume, 2.0);
    EXPECT_EQ(p.monitorSettings->outputChannel, 0);

    EXPECT_EQ(decodeJson(R"({"outputMatrix":[[true],[false]]})").outputMatrix.size(), 2);
    EXPECT_EQ(decodeJson(R"({"audioTracks":[{"name":"Vocals","channelIndex":-1}]})").audioTracks.value(0).channelIndex,
              0);
}

TEST(PlimProjectCodec, OlderSingleIntervalForm)
{
    // The older form holds one interval in two top-level keys. A start of 45 without an end still
    // makes an interval, whose end cue stays unset.
    const PlimProject single = decodeJson(R"({"intervalStartCue":45})");
    ASSERT_EQ(single.timingIntervals.size(), 1);
    EXPECT_EQ(single.timingIntervals[0].startCue, 45.0);
    EXPECT_FALSE(single.timingIntervals[0].endCue.has_value());

    // When both forms are present the list wins: the result is one interval starting at 80, not
    // 45, and nothing is merged.
    const PlimProject listed = decodeJson(
        R"({"intervalStartCue":45,"intervalEndCue":46,"timingIntervals":[{"id":"55555555-5555-5555-5555-555555555555","startCue":80}]})");
    ASSERT_EQ(listed.timingIntervals.size(), 1);
    EXPECT_EQ(listed.timingIntervals[0].startCue, 80.0);

    PlimProject writer;
    ShowIntervalTiming interval;
    interval.id = QUuid::createUuid();
    interval.startCue = 45;
    interval.endCue = 46;
    writer.timingIntervals = {interval};
    // A document with a single interval is written in both forms, the list and the older pair of
    // keys, here 45 and 46.
    const QJsonObject written = encodedObject(writer);
    EXPECT_TRUE(written.contains(QStringLiteral("timingIntervals")));
    EXPECT_EQ(written.value(QStringLiteral("intervalStartCue")).toDouble(), 45.0);
    EXPECT_EQ(written.value(QStringLiteral("intervalEndCue")).toDouble(), 46.0);
}

TEST(PlimProjectCodec, WrongTypesFailTheWholeDocument)
{
    // One bad value anywhere, even deep in a list, fails the whole read; no partly filled document
    // is returned. Besides wrong types there are entries lacking keys they need, such as a stage
    // object with only a name, a fraction where a whole number belongs, and text cut off midway.
    const QList<QByteArray> damaged = {
        "not json",
        "[1,2,3]",
        R"({"showName":42})",
        R"({"recordings":[{"hasCues":"yes"}]})",
        R"({"safeZones":[{"id":"99999999-9999-9999-9999-999999999999","name":"Trap"}]})",
        R"({"stageObjects":[{"name":"Riser"}]})",
        R"({"psnBindings":[{"psnTrackerID":1}]})",
        R"({"callerLeadSeconds":"ten"})",
        R"({"pgmChannelIndex":1.5})",
        R"({"overlayLayoutLibrary":{"version":15}})",
        "{\"showName\":\"Hamlet\",\"recordings\":[{\"id\":\"33333333-3333-3333-3333-33",  // truncated
    };
    for (const QByteArray& bytes : damaged) {
        // Calls decode() directly because decodeJson() would itself report the expected failure as
        // a test failure.
        EXPECT_FALSE(PlimProjectCodec::decode(bytes).hasValue()) << bytes.constData();
    }
}

TEST(PlimProjectCodec, WritingANonFiniteNumberFails)
{
    // JSON has no form for infinity or NaN, so encode() returns an error instead of writing
    // something that would not read back as the same number.
    PlimProject p;
    p.showStartCue = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(PlimProjectCodec::encode(p).hasValue());
    // Clears the first bad value, so that the second failure can only come from callerLeadSeconds.
    p.showStartCue.reset();
    p.callerLeadSeconds = std::nan("");
    EXPECT_FALSE(PlimProjectCodec::encode(p).hasValue());
}

TEST(PlimProjectCodec, DefaultsAreLeftOutAndReadBack)
{
    PlimProject p;
    QJsonObject written = encodedObject(p);
    for (const char* key : {"callerLeadSeconds", "callerEnabled", "filesInSubfolders", "stageDisplayUsesCustomLogo",
                            "reportCompanyName", "libraryCustomOrder", "liveNotesCloudPassword", "videoFolderBookmark"}) {
        EXPECT_FALSE(written.contains(QLatin1String(key))) << key;
    }
    p.callerLeadSeconds = 8;
    // An empty list is left out just as an unset one is, so the file can't tell the two apart.
    p.libraryCustomOrder = QList<QUuid>();
    p.liveNotesCloudPassword = QString();
    p.videoFolderBookmark = QByteArrayLiteral("orphan");  // never written without the path
    written = encodedObject(p);
    EXPECT_EQ(written.value(QStringLiteral("callerLeadSeconds")).toDouble(), 8.0);
    EXPECT_FALSE(written.contains(QStringLiteral("libraryCustomOrder")));
    EXPECT_FALSE(written.contains(QStringLiteral("liveNotesCloudPassword")));
    EXPECT_FALSE(written.contains(QStringLiteral("videoFolderBookmark")));

    // The reader takes the bookmark and the path independently.
    const PlimProject read = decodeJson(R"({"videoFolderBookmark":"Ym9vaw=="})");
    // The bytes are stored as Base64 text. Reading accepts a bookmark without a path, but saving
    // such a document drops it, as the check above shows.
    EXPECT_EQ(read.videoFolderBookmark, QByteArrayLiteral("book"));
    EXPECT_FALSE(read.videoFolderPath.has_value());
}

TEST(PlimProjectCodec, RecordingDefaults)
{
    const PlimProject p = decodeJson(R"({"recordings":[{"filename":"a.mov"},{"filename":"b.mov"}]})");
    ASSERT_EQ(p.recordings.size(), 2);
    // A recording without a date gets the same fixed early date as a default-made one, not the
    // time of reading.
    EXPECT_EQ(p.recordings[0].date, ProjectRecording().date);
    EXPECT_LT(p.recordings[0].date.date().year(), 2);
    EXPECT_FALSE(p.recordings[0].id.isNull());
    // Entries without an id each get their own. Because it is new on every read, an id noted from
    // one read finds nothing in the next unless the document was saved in between.
    EXPECT_NE(p.recordings[0].id, p.recordings[1].id);
    const PlimProject again = decodeJson(R"({"recordings":[{"filename":"a.mov"}]})");
    EXPECT_NE(again.recordings[0].id, p.recordings[0].id);  // a fresh id on every read
}

}  // namespace PlimProjectCodecTest_cpp
