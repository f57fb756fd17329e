/*
 * Takes SidecarData through decode and encodedJSON and compares the results by equality, by key
 * set or by failure. fullSidecar supplies a record with every key set for the round trip, while
 * minimalJson is the smallest document that decode accepts and the base that many later tests
 * alter by a key or two. encodedObject parses written bytes back into an object so that a test can
 * look at the keys alone. The last two tests turn from JSON to the timecode and wall clock that a
 * record gives at a video time.
 */
#include "model/SidecarData.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace SidecarDataTest_cpp {

using namespace corvallet;

namespace {

// All instants fall on the day used in minimalJson, so utc(19, 30, 5) equals that document's
// recordingDate. Whole seconds are enough, since decode refuses a recordingDate with a fraction.
QDateTime utc(int h, int m, int s)
{
    return QDateTime(QDate(2025, 3, 14), QTime(h, m, s), Qt::UTC);
}

// Sets every key that can be written, because an unset optional is left out and would go unnoticed
// in the round trip. A new key needs a value here and an entry in kEveryKey. Ids are random on
// each call, so compare against the same returned object, not against a second call.
SidecarData fullSidecar()
{
    SidecarData d;
    d.showName = QStringLiteral("Hamlet");
    d.sessionType = QStringLiteral("Tech Rehearsal");
    d.sessionNumber = QStringLiteral("3");
    d.frameRate = 29.97;
    d.dropFrame = true;
    d.recordingDate = utc(19, 30, 5);
    d.recordingDateUnknown = true;
    d.sessionNote = QStringLiteral("Cue to cue");
    d.takeLabel = QStringLiteral("Act 1");
    d.audioTracks = QStringList{QStringLiteral("PGM"), QStringLiteral("LTC")};
    // The members are track, channel and row in that order, so the first route is track 0, channel
    // 1, row 2.
    d.audioChannelMap = QList<AudioChannelRoute>{{0, 1, 2}, {1, 0, 3}};
    // One segment carries a source detail and the other has nullopt, so that both the present and
    // the absent form pass through the round trip.
    d.timecodeSegments = QList<TimecodeSegment>{
        {QUuid::createUuid(), 10, 5, QStringLiteral("10:00:00;00"), QStringLiteral("10:00:05;00"),
         TimecodeSource::mtc, QStringLiteral("port 1")},
        {QUuid::createUuid(), 20, 5, QStringLiteral("11:00:00;00"), QStringLiteral("11:00:05;00"),
         TimecodeSource::ndi, std::nullopt}};
    d.waveformBins = QList<float>{0.1f, 0.2f, 0.75f};
    d.trackWaveformBins = QMap<QString, QList<float>>{{QStringLiteral("0"), {0.1f, 0.5f}},
                                                      {QStringLiteral("1"), {0.25f}}};
    d.trainerToken = QStringLiteral("token-1");

    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.cueNumber = 12.5;
    cue.cueLabel = QStringLiteral("Blackout");
    cue.pageNumber = 1;
    cue.ltcTimecode = QStringLiteral("10:00:00;00");
    cue.videoTimestamp = 30;
    cue.wallClockTime = utc(19, 30, 35);
    cue.source = CueSource::qlab;
    cue.ma3SequenceNumber = 5;
    cue.eosCueList = 1;
    cue.ma3SequenceName = QStringLiteral("Main");
    cue.uniqueID = QStringLiteral("u-1");
    cue.cueNumberText = QStringLiteral("12.5");
    cue.endVideoTimestamp = 31;
    cue.qlabInstanceID = QStringLiteral("Q-1");
    cue.qlabInstanceLabel = QStringLiteral("Main");
    d.cues = {cue};

    NoteEvent note;
    note.id = QUuid::createUuid();
    note.videoTimestamp = 31;
    note.ltcTimecode = QStringLiteral("10:00:01;02");
    note.lockedTime = QStringLiteral("10:00:01;00");
    note.text = QStringLiteral("Too dark");
    note.category = NoteCategory::lighting;
    note.extraCategories = {NoteCategory::sound, NoteCategory::specialEffects};
    note.wallClock = utc(19, 30, 36);
    note.timeSinceLastLXCue = 75.4;
    note.lastLXCueLabel = QStringLiteral("LX 12");
    note.author = QStringLiteral("Sam");
    note.authorRole = QStringLiteral("SM");
    note.isDone = true;
    note.completedBy = QStringLiteral("Alex");
    note.completedAt = utc(22, 0, 0);
    note.snapshotFilename = QStringLiteral("note-1.jpg");
    note.annotation = QList<AnnotationShape>{AnnotationShape::arrow({0.1, 0.2}, {0.3, 0.4}),
                                             AnnotationShape::freehand({}),
                                             AnnotationShape::ellipse({0.1, 0.2, 0.3, 0.4})};
    note.isMarker = true;
    note.anchorMode = MarkerAnchor::ltc;
    note.markerKind = MarkerKind::cuepoint;
    note.fadeSeconds = 2.5;
    note.callerLeadSeconds = 3;
    note.pronunciation = QStringLiteral("ell ex twelve");
    d.notes = QList<NoteEvent>{note};

    ShowEvent event;
    event.id = QUuid::createUuid();
    event.videoTimestamp = 32;
    event.ltcTimecode = QStringLiteral("10:00:02;00");
    event.wallClock = utc(19, 30, 37);
    event.source = QStringLiteral("Audio Console");
    event.title = QStringLiteral("Scene 4");
    event.detail = QStringLiteral("Scene 4 recalled");
    event.colour = QStringLiteral("green");
    event.rawAddress = QStringLiteral("/scene/recall");
    event.rawArgs = {QStringLiteral("4"), QStringLiteral("fade")};
    d.showEvents = QList<ShowEvent>{event};

    d.operatorName = QStringLiteral("Jo");
    d.showCode = QStringLiteral("ABC123");
    d.showStartCue = 1;
    d.timingIntervals = QList<ShowIntervalTiming>{{QUuid::createUuid(), 45, 50, 900, 1800, 2700, true}};
    d.showEndCue = 99;
    d.departmentLabels = QMap<QString, QString>{{QStringLiteral("lighting"), QStringLiteral("LX")}};
    d.departmentColors = QMap<QString, QString>{{QStringLiteral("lighting"), QStringLiteral("#ffcc00")}};
    d.departmentIcons = QMap<QString, QString>{{QStringLiteral("lighting"), QStringLiteral("lamp")}};
    // The bounds are timecode in seconds: 36000 is 10:00:00 and 39600 is 11:00:00.
    d.timecodeSections = QList<TimecodeSection>{
        {QUuid::createUuid(), QStringLiteral("Act 1"), 36000, 39600, QStringLiteral("#00ff00")}};
    // The second segment has an offset but no start, which must come back as nullopt and not as
    // some default date.
    d.clockSegments = QList<ClockSegment>{{0, utc(19, 30, 5)}, {100.5, std::nullopt}};
    return d;
}

// Kept in alphabetical order because QJsonObject::keys() returns its keys sorted and the lists are
// compared position by position. A key added out of order fails the tests even when it is written
// correctly.
const QStringList kEveryKey{
    "audioChannelMap", "audioTracks", "clockSegments", "cues", "departmentColors", "departmentIcons",
    "departmentLabels", "dropFrame", "frameRate", "notes", "operatorName", "recordingDate",
    "recordingDateUnknown", "sessionNote", "sessionNumber", "sessionType", "showCode", "showEndCue",
    "showEvents", "showName", "showStartCue", "takeLabel", "timecodeSections", "timecodeSegments",
    "timingIntervals", "trackWaveformBins", "trainerToken", "waveformBins"};

// A failed encode is recorded as a test failure and yields an empty object, so the caller carries
// on to its own key checks without dereferencing a missing value.
QJsonObject encodedObject(const SidecarData& data)
{
    const auto bytes = data.encodedJSON();
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().message.toStdString());
    return bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
}

// Holds just the four keys that decode requires. Even cues may be missing, and then reads as an
// empty list.
QByteArray minimalJson()
{
    return R"({"showName":"Hamlet","sessionType":"Show","frameRate":25,"recordingDate":"2025-03-14T19:30:05Z"})";
}

TEST(SidecarData, FullDocumentRoundTripsWithEveryKey)
{
    const SidecarData original = fullSidecar();
    const auto bytes = original.encodedJSON();
    // This has to be an ASSERT, since the lines below dereference bytes and must not run after a
    // failed encode.
    ASSERT_TRUE(bytes);
    // Pretty-printed with sorted keys, ISO dates, upper-case ids.
    EXPECT_TRUE(bytes->contains("\n    \"audioChannelMap\""));
    EXPECT_TRUE(bytes->contains("\"recordingDate\": \"2025-03-14T19:30:05Z\""));
    // QUuid::toString gives lower-case text, so the expected id is raised to upper case by hand
    // before the search.
    EXPECT_TRUE(bytes->contains(original.cues.first().id.toString(QUuid::WithoutBraces).toUpper().toUtf8()));
    // The float 0.1f widened to a double is about 0.10000000149, so requiring a comma or a line
    // end straight after 0.1 keeps such a longer number from matching.
    EXPECT_TRUE(bytes->contains("0.1,") || bytes->contains("0.1\n"));

    // Compares the complete key set in both directions: a key that is lost and a key that is new
    // to the writer both fail here.
    EXPECT_EQ(QJsonDocument::fromJson(*bytes).object().keys(), kEveryKey);
    const auto decoded = SidecarData::decode(*bytes);
    ASSERT_TRUE(decoded) << decoded.error().message.toStdString();
    EXPECT_EQ(*decoded, original);
    // Encoding the decoded record must give identical bytes, so loading and saving a file without
    // edits leaves its contents unchanged.
    EXPECT_EQ(*decoded->encodedJSON(), *bytes);
}

TEST(SidecarData, HandWrittenFixtureWithEveryKeyReads)
{
    // The directory macro is joined to the file name as adjacent string literals, so the build has
    // to define it as a quoted string.
    QFile file(QStringLiteral(CORVALLET_FIXTURES_DIR "/sidecar_every_key_cues.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // This input does not come from encodedJSON, so a mistake that the reader and the writer
    // share, such as a misspelt key, cannot cancel itself out as it could in a pure round trip.
    const auto decoded = SidecarData::decode(file.readAll());
    ASSERT_TRUE(decoded) << decoded.error().message.toStdString();
    const SidecarData& d = *decoded;
    EXPECT_EQ(d.showName, QStringLiteral("Hamlet"));
    EXPECT_TRUE(d.dropFrame);
    EXPECT_TRUE(d.recordingDateUnknown);
    // An absent note would be nullopt, which does not equal QString(), so this holds only if an
    // empty note is kept as a value.
    EXPECT_EQ(d.sessionNote, QString());
    EXPECT_EQ(d.cues.first().wallClockTime, utc(19, 30, 35));
    EXPECT_EQ(d.cues.first().source, CueSource::eos);
    EXPECT_EQ(d.notes->first().extraCategories, QList<NoteCategory>{NoteCategory::sound});
    EXPECT_EQ(d.notes->first().annotation->size(), 2);
    EXPECT_EQ(d.timecodeSegments->at(0).source, TimecodeSource::mtc);
    EXPECT_EQ(d.timecodeSegments->at(1).source, TimecodeSource::ndi);
    EXPECT_EQ(d.clockSegments->at(1).start, std::nullopt);
    EXPECT_EQ(d.trackWaveformBins->value(QStringLiteral("1")), QList<float>{0.25f});
    EXPECT_EQ(d.timingIntervals->first().detected, true);
    EXPECT_EQ(d.showEvents->first().rawArgs.size(), 2);
    EXPECT_EQ(encodedObject(d).keys(), kEveryKey);
    // Reads what was written from the fixture's record, so values that fullSidecar does not use,
    // such as CueSource::eos, take the full path too.
    const auto again = SidecarData::decode(*d.encodedJSON());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, d);
}

TEST(SidecarData, MinimalDocumentAndWhatIsLeftOut)
{
    const auto decoded = SidecarData::decode(minimalJson());
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->cues.isEmpty());
    EXPECT_FALSE(decoded->dropFrame);
    EXPECT_FALSE(decoded->recordingDateUnknown);
    // Optional fields stay unset when their key is missing, whereas the two flags above fall back
    // to false and are then not written at all.
    EXPECT_FALSE(decoded->notes);
    EXPECT_FALSE(decoded->sessionNumber);
    const QJsonObject again = encodedObject(*decoded);
    // The four required keys come back along with cues, which is written as an empty array even
    // though the input had none.
    EXPECT_EQ(again.keys(), (QStringList{"cues", "frameRate", "recordingDate", "sessionType", "showName"}));
    EXPECT_EQ(again.value(QStringLiteral("cues")), QJsonArray());

    // Empty values fall into two groups. An empty notes, takeLabel, trainerToken or
    // departmentLabels is dropped on writing, so empty and unset become the same after a save. An
    // empty sessionNote, operatorName, showCode or sessionNumber is written, so for these four the
    // difference survives.
    SidecarData empties = *decoded;
    empties.notes = QList<NoteEvent>{};
    empties.takeLabel = QString();
    empties.trainerToken = QString();
    empties.departmentLabels = QMap<QString, QString>{};
    empties.sessionNote = QString();
    empties.operatorName = QString();
    empties.showCode = QString();
    empties.sessionNumber = QString();
    const QJsonObject written = encodedObject(empties);
    EXPECT_EQ(written.keys(), (QStringList{"cues", "frameRate", "operatorName", "recordingDate", "sessionNote",
                                           "sessionNumber", "sessionType", "showCode", "showName"}));
    // The fallback "x" comes back if the value is missing or is not a string, so this tells a
    // written empty string from a null.
    EXPECT_EQ(written.value(QStringLiteral("sessionNote")).toString(QStringLiteral("x")), QString());
    // Empty lists read back as absent.
    const auto emptyList = SidecarData::decode(
        R"({"showName":"H","sessionType":"S","frameRate":25,"recordingDate":"2025-03-14T19:30:05Z","notes":[],"departmentLabels":{}})");
    ASSERT_TRUE(emptyList);
    EXPECT_FALSE(emptyList->notes);
    EXPECT_FALSE(emptyList->departmentLabels);
}

TEST(SidecarData, WrongKindsAndBadValuesFailTheWholeDocument)
{
    const QJsonObject base = QJsonDocument::fromJson(minimalJson()).object();
    // Each row replaces or adds one key. Kinds are not converted: "25" is no number and 1 is no
    // boolean. The recordingDate rows cover a fraction of a second, a day-first date, a time
    // without a zone and a bare number. A fault deep in a list fails the document just as one at
    // the top does, as with the 2 after "PGM", or a route without its row.
    const std::pair<const char*, QJsonValue> cases[] = {
        {"showName", 3},
        {"frameRate", QStringLiteral("25")},
        {"dropFrame", 1},
        {"recordingDate", QStringLiteral("2025-03-14T19:30:05.250Z")},
        {"recordingDate", QStringLiteral("14/03/2025")},
        {"recordingDate", QStringLiteral("2025-03-14T19:30:05")},
        {"recordingDate", 762000000},
        {"sessionNumber", 3},
        {"audioTracks", QJsonArray{"PGM", 2}},
        {"waveformBins", QJsonArray{0.1, "x"}},
        {"trackWaveformBins", QJsonArray{}},
        {"cues", QJsonObject{}},
        {"notes", QJsonObject{}},
        {"showEvents", QStringLiteral("events")},
        {"departmentLabels", QJsonObject{{"lighting", 3}}},
        {"audioChannelMap", QJsonArray{QJsonObject{{"track", 0}, {"channel", 1}}}},
        {"timecodeSections", QJsonArray{QJsonObject{{"name", "Act 1"}}}},
        {"clockSegments", QJsonArray{QJsonObject{{"start", "2025-03-14T19:30:05Z"}}}},
        {"showStartCue", QStringLiteral("1")},
    };
    for (const auto& [key, value] : cases) {
        QJsonObject json = base;
        json.insert(QString::fromLatin1(key), value);
        const auto result = SidecarData::decode(QJsonDocument(json).toJson());
        EXPECT_FALSE(result) << key;
        // EXPECT_FALSE lets the loop go on after a failure, so error() is read only when there is
        // an error. The message has to name the key, also when the fault lies in a nested element.
        if (!result) {
            EXPECT_TRUE(result.error().message.contains(QString::fromLatin1(key)))
                << result.error().message.toStdString();
        }
    }
    // Removes the required keys one at a time, so each is shown to be needed while the other three
    // are present.
    for (const char* key : {"showName", "sessionType", "frameRate", "recordingDate"}) {
        QJsonObject json = base;
        json.remove(QString::fromLatin1(key));
        EXPECT_FALSE(SidecarData::decode(QJsonDocument(json).toJson())) << key;
    }
    EXPECT_FALSE(SidecarData::decode("not json"));
    // Valid JSON is not enough: the top level has to be an object.
    EXPECT_FALSE(SidecarData::decode("[1,2]"));

    // An offset date is accepted and read as UTC.
    QJsonObject offset = base;
    // 21:30:05 at two hours ahead of UTC is the instant 19:30:05 UTC.
    offset.insert(QStringLiteral("recordingDate"), QStringLiteral("2025-03-14T21:30:05+02:00"));
    EXPECT_EQ(SidecarData::decode(QJsonDocument(offset).toJson())->recordingDate, utc(19, 30, 5));
}

TEST(SidecarData, NonFiniteNumbersCannotBeWritten)
{
    SidecarData data = *SidecarData::decode(minimalJson());
    // JSON has no notation for NaN or infinity, so encodedJSON has to report an error instead of
    // producing bytes that could not give the value back.
    data.frameRate = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(data.encodedJSON());
    // A valid rate is put back first, so that the second failure can come only from the infinite
    // bin.
    data.frameRate = 25;
    data.waveformBins = QList<float>{0.5f, std::numeric_limits<float>::infinity()};
    EXPECT_FALSE(data.encodedJSON());
}

// A take's record whose waveform holds numbers past a float's range opens
// with each of them at 0, said in the damage, and what is saved of it is
// read again as it is.
TEST(SidecarData, ALevelPastAFloatsRangeIsReadAsZeroAndSavedAgain)
{
    QFile file(QStringLiteral(CORVALLET_FIXTURES_DIR "/numbers/sidecar-waveformBins-1e300.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject tracks = QJsonDocument::fromJson(minimalJson()).object();
    // 1e39 fits a double but not a float, whose largest value is about 3.4e38. The JSON itself is
    // therefore sound and only the narrowing to float goes out of range, here once on each side of
    // zero.
    tracks.insert(QStringLiteral("trackWaveformBins"),
                  QJsonObject{{QStringLiteral("PGM"), QJsonArray{0.75, -1e39, 1e39}}});
    // The damaged text gives the key path and the zero-based index of one bad level. In the second
    // case PGM[2] is the 1e39 that follows 0.75 and -1e39.
    const struct {
        const char* what;
        QByteArray bytes;
        QList<float> levels;
        QString damaged;
    } cases[] = {
        {"waveformBins 1e300", file.readAll(), {0.5f, 0.0f, 0.25f}, QStringLiteral("waveformBins[1]: ")},
        {"a track's levels past either end", QJsonDocument(tracks).toJson(), {0.75f, 0.0f, 0.0f},
         QStringLiteral("trackWaveformBins.PGM[2]: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList damage;
        // Unlike a level of the wrong kind, one out of range does not fail the document. It
        // becomes 0 and is reported through the damage list. An infinity in its place would make
        // encodedJSON refuse the record later.
        const Expected<SidecarData> read = SidecarData::decode(c.bytes, QStringLiteral("Take.mp4"), &damage);
        ASSERT_TRUE(read) << read.error().message.toStdString();
        // The second case is built on minimalJson and has no waveformBins, so its levels are taken
        // from the per-track map.
        const QList<float> levels = read->waveformBins ? *read->waveformBins
                                                       : read->trackWaveformBins->value(QStringLiteral("PGM"));
        EXPECT_EQ(levels, c.levels);
        // Exactly one entry may name this level, so a report that is missing and one that is
        // repeated both fail.
        EXPECT_TRUE(damage.filter(c.damaged).size() == 1) << damage.join(QLatin1Char('\n')).toStdString();
        const Expected<QByteArray> saved = read->encodedJSON();
        ASSERT_TRUE(saved) << saved.error().message.toStdString();
        const Expected<SidecarData> again = SidecarData::decode(*saved);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *read);
    }
}

// A timing interval stored without an id reads with the same one every
// time, one its fields give (two of different fields differ); an interval's
// own id is kept.
TEST(SidecarData, AnIntervalWithoutAnIdReadsTheSameEveryTime)
{
    QJsonObject doc = QJsonDocument::fromJson(minimalJson()).object();
    const QString own = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    // The first and third intervals have the same cues and differ only in the stored id. This
    // separates an id made from the fields from one that is read.
    doc.insert(QStringLiteral("timingIntervals"),
               QJsonArray{QJsonObject{{QStringLiteral("startCue"), 10}, {QStringLiteral("endCue"), 20}},
                          QJsonObject{{QStringLiteral("startCue"), 30}, {QStringLiteral("endCue"), 40}},
                          QJsonObject{{QStringLiteral("id"), own}, {QStringLiteral("startCue"), 10},
                                      {QStringLiteral("endCue"), 20}}});
    const QByteArray bytes = QJsonDocument(doc).toJson();
    // Two separate reads of the same bytes: an id drawn at random would differ between them.
    const Expected<SidecarData> first = SidecarData::decode(bytes);
    const Expected<SidecarData> second = SidecarData::decode(bytes);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    const QList<ShowIntervalTiming>& intervals = *first->timingIntervals;
    ASSERT_EQ(intervals.size(), 3);
    EXPECT_FALSE(intervals[0].id.isNull());
    EXPECT_NE(intervals[0].id, intervals[1].id);
    EXPECT_EQ(intervals[2].id, QUuid::fromString(own));
    // Saved, the id it was given is its own from then on.
    const Expected<SidecarData> saved = SidecarData::decode(*first->encodedJSON());
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved->timingIntervals, intervals);
}

// A note stored without a wall clock reads with the take's stand-in at its
// video time, the same at every read, not with the moment of the reading.
TEST(SidecarData, ANoteWithoutAWallClockTakesTheTakesStandIn)
{
    QJsonObject doc = QJsonDocument::fromJson(minimalJson()).object();
    // The note has its other basic fields but no wallClock key, so the reader has to supply the
    // time itself.
    doc.insert(QStringLiteral("notes"),
               QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")},
                                      {QStringLiteral("videoTimestamp"), 90},
                                      {QStringLiteral("ltcTimecode"), QStringLiteral("10:01:30:00")},
                                      {QStringLiteral("text"), QStringLiteral("Late on the blackout")}}});
    const QByteArray bytes = QJsonDocument(doc).toJson();
    QStringList damage;
    const Expected<SidecarData> first = SidecarData::decode(bytes, QStringLiteral("Take.mp4"), &damage);
    ASSERT_TRUE(first) << first.error().message.toStdString();
    // value_or turns unset notes into an empty list, so the size check fails cleanly instead of
    // dereferencing an empty optional.
    ASSERT_EQ(first->notes.value_or(QList<NoteEvent>{}).size(), 1);
    EXPECT_EQ(first->notes->first().wallClock, first->recordingDate.addSecs(90));
    // A missing wall clock is reported in the same words as an unreadable one, and the document
    // still opens.
    EXPECT_EQ(damage.filter(QStringLiteral("notes[0]: unreadable wallClock")).size(), 1) << damage.join('\n').toStdString();
    // Reads again without the file name and the damage list, which shows that neither has a part
    // in the value chosen.
    const Expected<SidecarData> second = SidecarData::decode(bytes);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
}

TEST(SidecarData, TimecodeSegmentSourcesAndIdentity)
{
    TimecodeSegment ndi{QUuid::createUuid(), 0, 1, QStringLiteral("01:00:00:00"), QStringLiteral("01:00:01:00"),
                        TimecodeSource::ndi, std::nullopt};
    const QJsonObject json = ndi.toJson();
    // The source is stored as display text under sourceName, and readJson has to map that text
    // back to the enum value.
    EXPECT_EQ(json.value(QStringLiteral("sourceName")).toString(), QStringLiteral("NDI TC"));
    EXPECT_FALSE(json.contains(QStringLiteral("source")));
    JsonReader reader(json);
    EXPECT_EQ(TimecodeSegment::readJson(reader).source, TimecodeSource::ndi);

    // A segment is read more leniently than the top-level keys. Without sourceName and with a
    // source text that matches no known one, the source is unset; a sourceDetail of the wrong kind
    // is dropped; a missing id is replaced. None of this makes the reader fail.
    QJsonObject odd = json;
    odd.remove(QStringLiteral("sourceName"));
    odd.remove(QStringLiteral("id"));
    odd.insert(QStringLiteral("source"), QStringLiteral("Wall clock"));
    odd.insert(QStringLiteral("sourceDetail"), 3);
    JsonReader oddReader(odd);
    const TimecodeSegment first = TimecodeSegment::readJson(oddReader);
    EXPECT_TRUE(oddReader.ok());
    EXPECT_FALSE(first.source);
    EXPECT_FALSE(first.sourceDetail);
    JsonReader again(odd);
    // The replacement id is new at each read, so it cannot identify the segment across loads. A
    // timing interval without an id differs in this, as it gets a repeatable one.
    EXPECT_NE(TimecodeSegment::readJson(again).id, first.id);
}

TEST(SidecarData, TimecodeAtAVideoTime)
{
    SidecarData d = *SidecarData::decode(minimalJson());
    // The segment starts at video second 10 and lasts 5 s, so it maps 10 to 15 onto 01:00:00:00 to
    // 01:00:05:00.
    d.timecodeSegments = QList<TimecodeSegment>{{QUuid::createUuid(), 10, 5, QStringLiteral("01:00:00:00"),
                                                 QStringLiteral("01:00:05:00"), std::nullopt, std::nullopt}};
    // 12.5 lies 2.5 s into the segment, which is 62.5 frames at 25 fps. That rounds up to 63, or 2
    // s and 13 frames.
    EXPECT_EQ(d.timecodeText(12.5, 25, false), QStringLiteral("01:00:02:13"));
    // Half a millisecond past the end at 15 still counts as inside and gives the end timecode, so
    // a small rounding error in the video time does not lose it.
    EXPECT_EQ(d.timecodeText(15.0005, 25, false), QStringLiteral("01:00:05:00"));
    // Before the segment, and with no cues to fall back on, there is no timecode.
    EXPECT_EQ(d.timecodeText(9, 25, false), std::nullopt);
    EXPECT_EQ(d.segmentTimecodeText(12.5, 25, false), QStringLiteral("01:00:02:13"));
    EXPECT_EQ(d.segmentTimecodeText(20, 25, false), std::nullopt);

    // An end not later than the start counts forward at the frame rate.
    d.timecodeSegments->first().endLTC = QStringLiteral("00:59:00:00");
    // Video time 12 is 2 s after the segment's start, so 50 frames are added to 01:00:00:00 and
    // the earlier end is ignored.
    EXPECT_EQ(d.timecodeText(12, 25, false), QStringLiteral("01:00:02:00"));
    // An unreadable start gives none, without trying the cues.
    d.timecodeSegments->first().startLTC = QStringLiteral("garbage");
    EXPECT_EQ(d.timecodeText(12, 25, false), std::nullopt);

    SidecarData cues = *SidecarData::decode(minimalJson());
    CueEvent first;
    first.videoTimestamp = 30;
    first.ltcTimecode = QStringLiteral("10:00:00:00");
    CueEvent later = first;
    later.videoTimestamp = 60;
    later.ltcTimecode = QStringLiteral("--:--:--:--");
    cues.cues = {first, later};
    // With no cue at or before the time, the first cue is used backwards: it sits at 30 s, so
    // second 0 is 30 s earlier than 10:00:00:00.
    EXPECT_EQ(cues.timecodeText(0, 25, false), QStringLiteral("09:59:30:00"));
    // Gives none even though counting 230 s back from the cue would still land after midnight, at
    // 09:56:10:00.
    EXPECT_EQ(cues.timecodeText(-200, 25, false), std::nullopt);
    EXPECT_EQ(cues.timecodeText(40, 25, false), QStringLiteral("10:00:10:00"));
    // The last cue at or before the time has no timecode: no earlier cue is tried.
    EXPECT_EQ(cues.timecodeText(70, 25, false), std::nullopt);
    EXPECT_EQ(SidecarData{}.timecodeText(5, 25, false), std::nullopt);

    // Drop-frame counting at 29.97 across a minute boundary.
    first.ltcTimecode = QStringLiteral("00:00:59;28");
    first.videoTimestamp = 0;
    cues.cues = {first};
    // Two frames after 00:00:59;28. The first step gives 00:00:59;29, and the next goes straight
    // to 00:01:00;02, because drop-frame counting skips the numbers ;00 and ;01 at this minute.
    EXPECT_EQ(cues.timecodeText(2.0 / 29.97, 29.97, true), QStringLiteral("00:01:00;02"));
}

TEST(SidecarData, WallClockAtAVideoTime)
{
    SidecarData d = *SidecarData::decode(minimalJson());
    // Without clock segments the answer is recordingDate plus the video time, here 19:30:05 plus
    // 10 s.
    EXPECT_EQ(d.wallClockDate(10), utc(19, 30, 15));
    d.clockSegments = QList<ClockSegment>{{0, utc(20, 0, 0)}, {100, std::nullopt}};
    // A dated segment takes precedence over recordingDate, and time is counted from its own
    // offset: 20:00:00 plus 50 s.
    EXPECT_EQ(d.wallClockDate(50), utc(20, 0, 50));
    // The segment from 100 on has no start, so the clock is unknown there. Neither the earlier
    // segment nor recordingDate is used in its place.
    EXPECT_EQ(d.wallClockDate(150), std::nullopt);
    // The segments are cleared so that the lookup depends on recordingDate again, which the flag
    // then rules out.
    d.clockSegments.reset();
    d.recordingDateUnknown = true;
    EXPECT_EQ(d.wallClockDate(10), std::nullopt);
}

}  // namespace

}  // namespace SidecarDataTest_cpp
