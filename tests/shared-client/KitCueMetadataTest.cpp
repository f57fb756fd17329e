// The crew module's cue metadata: tolerant decoding, the box walk over
// hand-built damaged boxes, the bounded fallback scan, and a real movie.
#include "QtPrinters.h"

#include "cues/IsoBoxFixture.h"
#include "foundation/ChildProcess.h"
#include "support/TestSupport.h"

#include "shared-client/AnnotationShapeDTO.h"
#include "shared-client/CueMetadataReader.h"
#include "shared-client/RecordingMetadata.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace KitCueMetadataTest_cpp {

using namespace CorvalletKit;
using namespace corvallet::test::iso;
using namespace std::chrono_literals;

namespace {

RecordingMetadata decoded(const char* json)
{
    // Text that does not parse gives an empty object here, so a typo in a test's JSON looks like
    // "{}" and does not raise an error.
    return RecordingMetadata::decode(QJsonDocument::fromJson(QByteArray(json)).object());
}

// The cue number has a fraction on purpose: it decodes to the whole number 12, which the movie
// test at the end checks.
const QByteArray kJSON = R"({"showName":"Les Mis","cues":[{"cueNumber":12.5,"videoTimestamp":3}]})";

// Puts a failure's description in place of the name, so a comparison that fails prints the reason,
// and no wrong variant alternative is accessed.
QString showOf(const CueMetadataReader::Result& result)
{
    if (const auto* m = std::get_if<RecordingMetadata>(&result))
        return m->showName;
    return QStringLiteral("<error: ") + std::get<CueMetadataError>(result).description() + QLatin1Char('>');
}

// Tells "nothing found" apart from the unreadable kind, which a plain check for an error would let
// through.
bool isNoMetadata(const CueMetadataReader::Result& result)
{
    const auto* e = std::get_if<CueMetadataError>(&result);
    return e && e->kind == CueMetadataError::Kind::noMetadata;
}

QByteArray ftyp()
{
    return box("ftyp", QByteArray("isom") + be(0, 4) + QByteArray("isom"));
}

// A meta box whose item lies at a file offset: the JSON follows in an mdat
// placed right after the meta box.
QByteArray withFileOffsetItem(const QByteArray& json, int version, bool wide, std::uint64_t lengthDelta = 0)
{
    const QByteArray head = ftyp();
    // Two passes: the meta box's size does not depend on the offsets it holds.
    QByteArray m = meta({hdlr("QDLX"), iinf({infe(2, 7, "mime", "tindamar-cues.json", "application/json")}),
                         iloc(version, {Item{7, 0, 0, {{0, 0}}}}, 0, wide)});
    // The item starts after the ftyp, the meta box and the 8-byte mdat header. This holds because
    // the first pass built a meta box of the same size with zeros in the offset and length fields.
    const std::uint64_t offset = std::uint64_t(head.size() + m.size() + 8);
    m = meta({hdlr("QDLX"), iinf({infe(2, 7, "mime", "tindamar-cues.json", "application/json")}),
              iloc(version, {Item{7, 0, 0, {{offset, std::uint64_t(json.size()) + lengthDelta}}}}, 0, wide)});
    // The mdat comes last, so its content ends at the end of the file and a lengthDelta of 1 makes
    // the extent reach exactly one byte too far.
    return head + m + box("mdat", json);
}

}  // namespace

TEST(KitRecordingMetadata, DecodesTolerantly)
{
    const RecordingMetadata empty = decoded("{}");
    EXPECT_TRUE(empty.showName.isEmpty());
    EXPECT_FALSE(empty.frameRate || empty.sessionNumber || empty.recordingDate || empty.operatorName || empty.showCode);
    EXPECT_TRUE(empty.cues.isEmpty() && empty.notes.isEmpty() && empty.departmentLabels.isEmpty());

    // Null means absent, but text that is no number gives a value of 0, so a caller that only
    // checks for presence will still get 0 for "abc".
    EXPECT_FALSE(decoded(R"({"frameRate":null})").frameRate.has_value());
    EXPECT_EQ(decoded(R"({"frameRate":"25"})").frameRate, 25.0);
    EXPECT_EQ(decoded(R"({"frameRate":"abc"})").frameRate, 0.0);
    EXPECT_EQ(decoded(R"({"showName":42})").showName, QStringLiteral("42"));
    EXPECT_EQ(decoded(R"({"showName":[1]})").showName, QString());
    // Bad bins become 0 and are not dropped, which keeps every later bin at its position in time.
    EXPECT_EQ(decoded(R"({"waveformBins":[0.5,"abc",null]})").waveformBins, (QList<double>{0.5, 0, 0}));
    // Label values are not converted the way showName is: the number 3 is dropped, where a
    // showName of 42 becomes "42".
    EXPECT_EQ(decoded(R"({"departmentLabels":{"lighting":"LX","sound":3}})").departmentLabels,
              (QHash<QString, QString>{{QStringLiteral("lighting"), QStringLiteral("LX")}}));

    // The bare 5 is skipped and the other four are sorted by time into 2, 2, 4, 9. "7" as text is
    // read as 7, but " 7" with its space gives 0. The number's text is trimmed, blank text counts
    // as none, and a number in its place is ignored.
    const RecordingMetadata cues = decoded(R"({"cues":[5,{"cueNumber":12.75,"videoTimestamp":9},
        {"cueNumber":"7","cueNumberText":" 12.75\n","videoTimestamp":2},{"cueNumber":" 7","cueNumberText":"  ","videoTimestamp":2},
        {"cueNumber":3,"cueNumberText":4,"videoTimestamp":4}]})");
    ASSERT_EQ(cues.cues.size(), 4);
    EXPECT_EQ(cues.cues[0].cueNumber, 7);
    EXPECT_EQ(cues.cues[0].cueNumberText, QStringLiteral("12.75"));
    EXPECT_EQ(cues.cues[1].cueNumber, 0);  // stable: stored order kept at equal times
    EXPECT_FALSE(cues.cues[1].cueNumberText.has_value());
    // The id joins the number and the time, and a whole second keeps its ".0", so 4 becomes
    // "3-4.0".
    EXPECT_EQ(cues.cues[2].id(), QStringLiteral("3-4.0"));
    EXPECT_FALSE(cues.cues[2].cueNumberText.has_value());
    // The fraction is cut off, not rounded: 12.75 gives 12. Without cueNumberText the display
    // number loses it as well.
    EXPECT_EQ(cues.cues[3].cueNumber, 12);
    EXPECT_EQ(cues.cues[3].displayNumber(), QStringLiteral("12"));
    // A single object where the array belongs gives no cues; it is not treated as a list of one.
    EXPECT_TRUE(decoded(R"({"cues":{"cueNumber":1}})").cues.isEmpty());

    RecordingCue cue;
    cue.cueNumber = 12;
    cue.videoTimestamp = 95.25;
    EXPECT_EQ(cue.id(), QStringLiteral("12-95.25"));

    // Sorting puts the note at second 1 first and keeps b before c at second 5. The text "true"
    // does not count as done, unlike the real boolean. Extra categories are converted in place, so
    // null leaves an empty entry.
    const RecordingMetadata notes = decoded(R"({"notes":[{"videoTimestamp":5,"text":"b","category":null,
        "extraCategories":["sound",3,null],"isDone":"true"},{"videoTimestamp":5,"text":"c","author":"Ann"},
        {"videoTimestamp":1,"id":"n1","isDone":true}],
        "timecodeSegments":[{"start":4,"duration":2},"seg"]})");
    ASSERT_EQ(notes.notes.size(), 3);
    EXPECT_EQ(notes.notes[0].id(), QStringLiteral("n1"));
    EXPECT_TRUE(notes.notes[0].isDone);
    EXPECT_EQ(notes.notes[1].text, QStringLiteral("b"));
    EXPECT_EQ(notes.notes[1].category, QStringLiteral("general"));
    EXPECT_EQ(notes.notes[1].extraCategories, (QStringList{"sound", "3", ""}));
    EXPECT_FALSE(notes.notes[1].isDone);
    // With no id stored, one is built from time, author and text, so editing any of these gives
    // the note a different id.
    EXPECT_EQ(notes.notes[2].id(), QStringLiteral("5.0-Ann-c"));
    ASSERT_EQ(notes.timecodeSegments.size(), 1);
    // The key "start" is not the one the reader uses for this field, so it stays at 0 although the
    // duration is read.
    EXPECT_EQ(notes.timecodeSegments[0].start, 0.0);
    EXPECT_EQ(notes.timecodeSegments[0].duration, 2.0);

    RecordingNote longNote;
    longNote.text = QString(40, QLatin1Char('x'));
    longNote.author = QStringLiteral("A");
    // Only the first 32 characters of the text go into a built id, so two long notes with the same
    // time, author and opening share one.
    EXPECT_EQ(longNote.id(), QStringLiteral("0.0-A-") + QString(32, QLatin1Char('x')));
}

TEST(KitRecordingMetadata, AnnotationsInBothForms)
{
    // Shapes come either tagged with "type" or as a single key wrapping "_0". Four of the eight
    // survive: a line without its second point, a wrapped freehand whose content is no list, an
    // unknown kind and a bare string are dropped one by one, while a tagged freehand without
    // points stays as an empty drawing.
    const RecordingMetadata m = decoded(R"({"notes":[{"annotation":[
        {"type":"line","a":{"x":0.1,"y":0.2}},
        {"type":"freehand"},
        {"type":"arrow","a":{"x":0.1,"y":0.2},"b":{"x":0.3,"y":0.4}},
        {"rect":{"_0":{"x":1,"y":2,"w":3,"h":4}}},
        {"freehand":{"_0":[{"x":0.5,"y":0.5}]}},
        {"freehand":{"_0":5}},
        {"star":{"_0":{}}},
        "text"]}]})");
    ASSERT_EQ(m.notes.size(), 1);
    using S = AnnotationShapeDTO;
    const QList<S> expected = {S(S::Freehand{}), S(S::Arrow{{0.1, 0.2}, {0.3, 0.4}}), S(S::Rect{{1, 2, 3, 4}}),
                               S(S::Freehand{{{0.5, 0.5}}})};
    EXPECT_EQ(m.notes[0].annotation, expected);
}

TEST(KitAnnotationShapes, TaggedJsonRoundTripAndFailures)
{
    using S = AnnotationShapeDTO;
    // The values outside 0 to 1 and the negative width are deliberate: they must come back
    // unchanged, neither clamped nor normalised.
    const QList<S> shapes = {S(S::Freehand{{{0.1, 0.2}, {1.5, -0.5}}}), S(S::Line{{0, 0}, {1, 1}}),
                             S(S::Arrow{{0, 0}, {1, 1}}), S(S::Ellipse{{0.1, 0.1, -0.2, 0.3}}),
                             S(S::Rect{{0.1, 0.1, 0.2, 0.3}})};
    for (const S& shape : shapes) {
        const auto json = shape.toJson();
        ASSERT_TRUE(json.hasValue());
        const auto back = S::fromJson(*json);
        ASSERT_TRUE(back.hasValue());
        EXPECT_EQ(*back, shape);
    }
    // Line and arrow hold the same two points, so equality has to take the kind into account.
    EXPECT_NE(S(S::Line{{0, 0}, {1, 1}}), S(S::Arrow{{0, 0}, {1, 1}}));

    const auto parse = [](const char* json) { return S::fromJson(QJsonDocument::fromJson(QByteArray(json)).object()); };
    // Freehand tolerates missing or damaged points, unlike the other kinds. One point without its
    // y empties the whole list rather than leaving a partial stroke.
    for (const char* freehand : {R"({"type":"freehand"})", R"({"type":"freehand","points":null})",
                                 R"({"type":"freehand","points":3})", R"({"type":"freehand","points":[{"x":1}]})"}) {
        const auto shape = parse(freehand);
        ASSERT_TRUE(shape.hasValue()) << freehand;
        EXPECT_EQ(*shape, S(S::Freehand{}));
        // An empty drawing is written with an explicit empty array, so the key is present for
        // whoever reads it.
        EXPECT_EQ(shape->toJson()->value(QStringLiteral("points")), QJsonValue(QJsonArray()));
    }
    // Kinds are case-sensitive, so "Line" is unknown even though both its points are fine.
    const auto unknown = parse(R"({"type":"Line","a":{"x":0,"y":0},"b":{"x":0,"y":0}})");
    ASSERT_FALSE(unknown.hasValue());
    EXPECT_TRUE(unknown.error().message.contains(QStringLiteral("unknown shape")));
    EXPECT_FALSE(parse(R"({"type":"arrow","a":{"x":0,"y":0}})").hasValue());
    EXPECT_FALSE(parse(R"({"type":"rect","rect":{"x":0,"y":0,"width":1}})").hasValue());

    // JSON has no way to write NaN, so a shape holding one must fail to convert and not be stored
    // as something else.
    const S broken(S::Line{{std::numeric_limits<double>::quiet_NaN(), 0}, {1, 1}});
    EXPECT_FALSE(broken.toJson().hasValue());
    const auto maps = S::jsonObjects({shapes[1], broken, shapes[4]});
    // jsonObjects leaves out the shape that fails and keeps the others in order, so one bad shape
    // does not cost the whole annotation.
    ASSERT_EQ(maps.size(), 2);
    EXPECT_EQ(maps[0].value(QStringLiteral("type")).toString(), QStringLiteral("line"));
    EXPECT_EQ(maps[1].value(QStringLiteral("type")).toString(), QStringLiteral("rect"));
    EXPECT_TRUE(S::jsonObjects({}).isEmpty());
}

TEST(KitCueBoxes, ItemFoundThroughTheBoxes)
{
    // In idat, version 1, construction method 1.
    EXPECT_EQ(showOf(CueMetadataReader::readData(ftyp() + cueMetaInIdat(kJSON))), QStringLiteral("Les Mis"));
    // At a file offset with 4-byte and 8-byte fields alike; version 0 and 2.
    EXPECT_EQ(std::get<QJsonObject>(CueMetadataReader::itemJSON(withFileOffsetItem(kJSON, 0, false)))
                  .value(QStringLiteral("showName")),
              QJsonValue(QStringLiteral("Les Mis")));
    // Version 2 with wide fields changes the width of several iloc fields at once, so a reader
    // with any one of them wrong lands on a different offset.
    EXPECT_EQ(std::get<QJsonObject>(CueMetadataReader::itemJSON(withFileOffsetItem(kJSON, 2, true)))
                  .value(QStringLiteral("showName")),
              QJsonValue(QStringLiteral("Les Mis")));

    // The QDLX meta box wins over an earlier one of another handler; without
    // one, the first meta box is read.
    const QByteArray other = R"({"showName":"Other"})";
    // This box holds a complete, readable item of its own. It can therefore lose only because of
    // its handler, not because reading it failed.
    const QByteArray foreign = meta({hdlr("mdir"), iinf({infe(2, 1, "mime", "x.json", "application/json")}),
                                     iloc(1, {Item{1, 1, 0, {{0, std::uint64_t(other.size())}}}}), box("idat", other)});
    EXPECT_EQ(showOf(CueMetadataReader::readData(ftyp() + foreign + cueMetaInIdat(kJSON))), QStringLiteral("Les Mis"));
    EXPECT_EQ(showOf(CueMetadataReader::readData(ftyp() + foreign)), QStringLiteral("Other"));

    // Two extents joined in order.
    const QByteArray a = kJSON.left(10), b = kJSON.mid(10);
    // The first part is 10 bytes, {"showName, and offsets count from the start of the idat
    // content. Listing offset 10 ahead of offset 0 makes the joined text begin in the middle of
    // the object.
    const QByteArray split = meta({hdlr("QDLX"), iloc(1, {Item{1, 1, 0, {{std::uint64_t(a.size()), std::uint64_t(b.size())}, {0, std::uint64_t(a.size())}}}}),
                                   box("idat", a + b)});
    // Listed second part first, the join follows the extents and the text no longer parses.
    EXPECT_TRUE(std::holds_alternative<CueMetadataError>(CueMetadataReader::itemJSON(ftyp() + split)));
    const QByteArray ordered = meta({hdlr("QDLX"), iloc(1, {Item{1, 1, 0, {{0, std::uint64_t(a.size())}, {std::uint64_t(a.size()), std::uint64_t(b.size())}}}}),
                                     box("idat", a + b)});
    // These boxes carry no iinf, so the item is found through the iloc alone. Reading must not
    // depend on the item's name or type being listed.
    EXPECT_TRUE(std::holds_alternative<QJsonObject>(CueMetadataReader::itemJSON(ftyp() + ordered)));
}

TEST(KitCueBoxes, BrokenBoxesFallBackToTheScan)
{
    // Each file breaks the way to the item through the boxes but keeps the JSON bytes whole and in
    // one piece, so itemJSON must fail while readData still succeeds.
    struct Case {
        const char* name;
        QByteArray file;
        const char* itemFailure;  // the extraction's reason; "" for noMetadata
    };
    // Construction method 1 places the item inside an idat, and this meta box has none. The JSON
    // sits in a free box, where no extent points.
    const QByteArray noIdat = ftyp() + meta({hdlr("QDLX"), iloc(1, {Item{1, 1, 0, {{0, std::uint64_t(kJSON.size())}}}})})
                              + box("free", kJSON);
    QByteArray fiveByteField = ftyp() + meta({hdlr("QDLX"), iloc(0, {Item{1, 0, 0, {{0, 4}}}})}) + box("free", kJSON);
    // The iloc's content follows the meta box's header and flags, the hdlr and the iloc's header.
    const qsizetype ilocContent = ftyp().size() + 12 + hdlr("QDLX").size() + 8;
    // Skipping the 4 bytes of version and flags reaches the byte whose two halves give the sizes
    // of the offset and length fields. 0x55 sets both to 5, a width the format does not define,
    // and the reader must refuse it before it takes any offset from the entry.
    fiveByteField[ilocContent + 4] = char(0x55);
    // The last three sizes probe the arithmetic. A size of 2^63 does not fit a signed 64-bit
    // number, 15 is less than the 16-byte header it stands in, and 7 is less than the plain 8-byte
    // one. Trusting such a size would move the walk backwards or outside the data.
    const QList<Case> cases = {
        {"extent one byte past the end", withFileOffsetItem(kJSON, 1, false, 1), "item extent outside the file"},
        {"idat missing", noIdat, "idat referenced but not found"},
        {"five-byte offset field", fiveByteField, "unsupported field size 5"},
        {"meta only inside moov", ftyp() + box("moov", cueMetaInIdat(kJSON)), ""},
        {"truncated meta box", ftyp() + box("free", kJSON) + cueMetaInIdat(kJSON).left(40), ""},
        {"size 1 with a 64-bit size past the end",
         ftyp() + be(1, 4) + QByteArray("meta") + be(std::uint64_t(1) << 63, 8) + kJSON, ""},
        {"size 1 with a 64-bit size below 16", ftyp() + be(1, 4) + QByteArray("meta") + be(15, 8) + kJSON, ""},
        {"size below the header", ftyp() + be(7, 4) + QByteArray("meta") + kJSON, ""},
    };
    for (const Case& c : cases) {
        const auto item = CueMetadataReader::itemJSON(c.file);
        // This stops the test before std::get below, which would throw if the item had been read
        // after all.
        ASSERT_TRUE(std::holds_alternative<CueMetadataError>(item)) << c.name;
        const CueMetadataError error = std::get<CueMetadataError>(item);
        if (*c.itemFailure)
            EXPECT_EQ(error, CueMetadataError::unreadable(QString::fromLatin1(c.itemFailure))) << c.name;
        else
            EXPECT_EQ(error.kind, CueMetadataError::Kind::noMetadata) << c.name;
        // The JSON text is still in the file, so the scan finds it.
        EXPECT_EQ(showOf(CueMetadataReader::readData(c.file)), QStringLiteral("Les Mis")) << c.name;
    }
}

TEST(KitCueBoxes, BoxWalkEdges)
{
    // Size 0 runs to the end; a 64-bit size is read after the type.
    const QByteArray toEnd = ftyp() + be(0, 4) + QByteArray("mdat") + QByteArray(20, 'x');
    // The mdat declares size 0, so its end has to come from the length of the data; its content
    // still starts after the usual 8-byte header.
    const auto boxes = CueMetadataReader::parseBoxes(toEnd, 0, toEnd.size());
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1].end, toEnd.size());
    EXPECT_EQ(boxes[1].contentStart, boxes[1].start + 8);

    // The free box behind the large one shows that the walk resumes at the right byte.
    const QByteArray large = ftyp() + largeBox("mdat", QByteArray(5, 'x')) + box("free", {});
    const auto largeBoxes = CueMetadataReader::parseBoxes(large, 0, large.size());
    ASSERT_EQ(largeBoxes.size(), 3);
    EXPECT_EQ(largeBoxes[1].contentStart, largeBoxes[1].start + 16);
    // The 64-bit size counts the header as well: 16 bytes of header and 5 of content make 21.
    EXPECT_EQ(largeBoxes[1].end - largeBoxes[1].start, 21);

    // A size-0 box leaving fewer than 8 bytes, and fewer than 8 bytes at all.
    EXPECT_EQ(CueMetadataReader::parseBoxes(QByteArray(7, '\0'), 0, 7).size(), 0);
    EXPECT_TRUE(CueMetadataReader::parseBoxes(QByteArray(), 0, 0).isEmpty());

    // Thousands of empty boxes: the walk stops after 4,097.
    QByteArray many;
    for (int i = 0; i < 5000; ++i)
        many += box("free", {});
    EXPECT_EQ(CueMetadataReader::parseBoxes(many, 0, many.size()).size(), 4097);

    // A file with no metadata, or with no bytes at all, is reported as having none; neither counts
    // as unreadable.
    EXPECT_TRUE(isNoMetadata(CueMetadataReader::readData(ftyp())));
    EXPECT_TRUE(isNoMetadata(CueMetadataReader::readData(QByteArray())));
}

TEST(KitCueScan, FindsTheEnclosingObject)
{
    // Braces inside a string must not be counted and an escaped quote must not end the string.
    // Otherwise the } after the quoted word would close the object early and leave text that does
    // not parse.
    const QByteArray tricky = R"({"showName":"A {brace} and \"quote\" }","cues":[]})";
    EXPECT_EQ(showOf(CueMetadataReader::readData(QByteArray(100, '\x01') + tricky + QByteArray(50, '\x02'))),
              QStringLiteral("A {brace} and \"quote\" }"));

    // An inner object first: the scan widens to the enclosing object.
    const QByteArray nested = R"({"a":{"b":1},"notes":[],"showName":"N"})";
    // The three stray braces never close, so candidates starting there fail and the scan has to
    // move on to the next one. The inner {"b":1} does close, but before any marker.
    EXPECT_EQ(showOf(CueMetadataReader::readData(QByteArray("{{{") + nested)), QStringLiteral("N"));

    // "frameRate" marks but does not make an object ours.
    EXPECT_TRUE(isNoMetadata(CueMetadataReader::readData(QByteArray(R"(xx{"frameRate":25}yy)"))));

    // The first marker more than 4,000,000 bytes after the brace.
    QByteArray far = "{\"pad\":\"" + QByteArray(4'000'001, 'a') + "\",\"showName\":\"F\"}";
    // The object is valid JSON and differs from the next one only in the length of its padding, so
    // the distance limit alone decides. It bounds how far back from a marker a brace may lie.
    EXPECT_TRUE(isNoMetadata(CueMetadataReader::readData(far)));
    QByteArray near = "{\"pad\":\"" + QByteArray(3'000'000, 'a') + "\",\"showName\":\"F\"}";
    EXPECT_EQ(showOf(CueMetadataReader::readData(near)), QStringLiteral("F"));

    // The earliest stored copy wins.
    EXPECT_EQ(showOf(CueMetadataReader::readData(QByteArray(R"({"showName":"1"} {"showName":"2"})"))),
              QStringLiteral("1"));

    // A cancelled token finds nothing.
    corvallet::CancelToken token;
    // Cancelled before the scan begins; the text passed in would otherwise be a plain match.
    token.cancel();
    EXPECT_FALSE(CueMetadataReader::scanForJSON(QByteArray(R"({"showName":"x"})"), token).has_value());
}

TEST(KitCueScan, BraceFloodStaysBounded)
{
    // Four megabytes of unmatched braces before the marker: every candidate
    // brace is tried, but each stops at the end of its allowance instead of
    // rescanning to the end of the data, so the work stays linear.
    const QByteArray flood = QByteArray(3'900'000, '{') + R"("showName":"X")" + QByteArray(8 * 1024 * 1024, ' ');
    // The marker lies within 4,000,000 bytes of even the first brace, so none of the 3.9 million
    // is ruled out by distance. The 8 MiB of spaces behind the marker is the tail that an
    // unbounded attempt would cross again for each brace.
    EXPECT_TRUE(isNoMetadata(CueMetadataReader::readData(flood)));
}

TEST(KitCueDecode, DecodeJSONAndFiles)
{
    // An array parses but is not an object, and it is reported in the same way as text that does
    // not parse.
    EXPECT_TRUE(isNoMetadata(CueMetadataReader::decodeJSON("[1]")));
    EXPECT_TRUE(isNoMetadata(CueMetadataReader::decodeJSON("")));
    EXPECT_TRUE(isNoMetadata(CueMetadataReader::decodeJSON("{")));
    // An object without any known key is accepted here, unlike in the scan, which needs a marker
    // to tell our JSON from other bytes in a file.
    EXPECT_EQ(showOf(CueMetadataReader::decodeJSON("{}")), QString());

    const auto missing = CueMetadataReader::readFile(QStringLiteral("/nonexistent/take.mp4"));
    ASSERT_TRUE(std::holds_alternative<CueMetadataError>(missing));
    const CueMetadataError error = std::get<CueMetadataError>(missing);
    // A file that cannot be opened must stay distinct from a movie without cues, because the user
    // is told something different.
    EXPECT_EQ(error.kind, CueMetadataError::Kind::unreadable);
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("Couldn't read this recording: ")));

    // The writer's own sidecar, every key it knows, decodes with its values.
    QFile fixture(QStringLiteral(CORVALLET_SOURCE_DIR "/tests/fixtures/sidecar_every_key_cues.json"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const auto sidecar = CueMetadataReader::decodeJSON(fixture.readAll());
    ASSERT_TRUE(std::holds_alternative<RecordingMetadata>(sidecar));
    const RecordingMetadata& m = std::get<RecordingMetadata>(sidecar);
    ASSERT_EQ(m.cues.size(), 1);
    // The display number comes from the stored text and keeps the fraction, while cueNumber below
    // is the whole part. Code that shows numbers to people needs the former.
    EXPECT_EQ(m.cues[0].displayNumber(), QStringLiteral("12.5"));
    EXPECT_EQ(m.cues[0].cueNumber, 12);
    // Exact comparison works because the JSON text and this literal are the same decimal and parse
    // to the same double.
    EXPECT_EQ(m.frameRate, 29.97);
    EXPECT_EQ(m.departmentLabels.value(QStringLiteral("lighting")), QStringLiteral("LX"));
    ASSERT_FALSE(m.notes.isEmpty());
    using S = AnnotationShapeDTO;
    EXPECT_EQ(m.notes[0].annotation, (QList<S>{S(S::Arrow{{0.1, 0.2}, {0.3, 0.4}}), S(S::Freehand{})}));
}

TEST(KitCueRealMovie, ReadsTheItemFromAMovieMadeByFFmpeg)
{
    // Checked before the folder and the movie are made, since nothing after this point can run
    // without the program.
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        CORVALLET_MISSING() << "ffmpeg is not installed";
    const QString folder = corvallet::test::makeTempDir(QStringLiteral("kit-cue-movie"));
    const QString path = folder + QStringLiteral("/take.mp4");
    corvallet::ChildProcessRequest request;
    request.program = QStringLiteral("ffmpeg");
    // The picture is generated by ffmpeg's own test source, so no input file is needed. One second
    // at 32x32 keeps the run short, and limiting the log to errors keeps the failure message below
    // readable.
    request.arguments = {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                         QStringLiteral("testsrc=size=32x32:rate=25"), QStringLiteral("-t"), QStringLiteral("1"),
                         QStringLiteral("-c:v"), QStringLiteral("mpeg4"), path};
    // Bounds the run, so an ffmpeg that hangs fails this test without stalling the whole suite.
    request.timeLimit = 120s;
    const auto made = corvallet::ChildProcess::run(request);
    ASSERT_TRUE(made.succeeded()) << made.standardError.toStdString();

    // Without metadata: nothing found (the movie's own bytes hold no marker).
    EXPECT_TRUE(isNoMetadata(CueMetadataReader::readFile(path)));

    QFile file(path);
    // Appending adds a new top-level box after the existing ones. The movie's own boxes stay where
    // they are, so the offsets stored inside them still hold.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(cueMetaInIdat(kJSON));
    // Closing writes out the buffered bytes. If the file stayed open, readFile could open the path
    // and miss the box just added.
    file.close();
    const auto result = CueMetadataReader::readFile(path);
    EXPECT_EQ(showOf(result), QStringLiteral("Les Mis"));
    ASSERT_TRUE(std::holds_alternative<RecordingMetadata>(result));
    // value(0) gives a default cue when the list is empty, so a missing cue shows up as a failed
    // comparison and not as a read outside the list. The stored 12.5 arrives as 12.
    EXPECT_EQ(std::get<RecordingMetadata>(result).cues.value(0).cueNumber, 12);
}

}  // namespace KitCueMetadataTest_cpp
