/*
 * Checks how a recording library document is turned into JSON text and read back, and how run
 * numbers are labelled and recomputed. Most cases start from one valid entry, which a test either
 * stores whole or edits at the JSON level before decoding. Encoding and decoding both return a
 * result that may hold an error, so tests look at its truth value before they rely on the content.
 * The last two tests leave JSON aside and work on entries in memory. No test reads or writes a
 * file on disk.
 */
#include "library/RecordingLibrary.h"
#include "library/RecordingLibraryManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace RecordingLibraryTest_cpp {

using namespace corvallet;

namespace {

// The zone is fixed to UTC so that the written text does not depend on the machine:
// libraryDocDate(19, 30) has to come out as 2025-03-01T19:30:00Z.
QDateTime libraryDocDate(int hour, int minute = 0)
{
    return QDateTime(QDate(2025, 3, 1), QTime(hour, minute), QTimeZone::utc());
}

// The flags hasPosition, hasMillumin, hasPixera and hasDisguise stay unset here. Tests that count
// keys or expect absent flags depend on that, so setting one of them here would change their
// results.
LibraryRecording libraryDocEntry()
{
    LibraryRecording r;
    r.id = QUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    r.bookmarkData = QByteArray("CVBK1{}");
    r.lastKnownPath = QStringLiteral("/shows/Hamlet Tech 1.mov");
    r.filename = QStringLiteral("Hamlet Tech 1.mov");
    r.showName = QStringLiteral("Hamlet");
    r.sessionType = SessionType::techRehearsal;
    r.runNumber = 1;
    r.recordingDate = libraryDocDate(19, 30);
    r.duration = 90.5;
    r.hasCues = true;
    r.hasLXCues = true;
    r.size = 123456789012;
    r.dateAdded = libraryDocDate(22);
    return r;
}

// A valid one-entry document as text, with `edit` applied to the entry.
QByteArray libraryDocWith(const std::function<void(QJsonObject&)>& edit)
{
    // Going through the real encoder gives an entry that decodes as it stands, so a later failure
    // comes from the edit alone.
    RecordingLibrary document;
    document.recordings = {libraryDocEntry()};
    QJsonObject root = QJsonDocument::fromJson(*document.encoded()).object();
    QJsonArray recordings = root.value(u"recordings").toArray();
    QJsonObject entry = recordings.at(0).toObject();
    edit(entry);
    // Qt's JSON values are copies, not references into the document. The edited entry must
    // therefore be put back into the array, and the array back into the root, or the edit would be
    // lost.
    recordings[0] = entry;
    root.insert(u"recordings", recordings);
    return QJsonDocument(root).toJson();
}

}  // namespace

TEST(RecordingLibraryTest, RoundTripKeepsEveryFieldAndWritesKeysSorted)
{
    RecordingLibrary document;
    LibraryRecording full = libraryDocEntry();
    // Both true and false are used for the optional flags, because a stored false must come back
    // as false and not as absent.
    full.hasPosition = true;
    full.hasMillumin = false;
    full.hasPixera = true;
    full.hasDisguise = false;
    full.note = QStringLiteral("Act 2 ran long");
    LibraryRecording sparse = libraryDocEntry();
    sparse.id = QUuid::createUuid();
    // With these five optionals cleared, the sparse entry shows that absence survives the round
    // trip, while its required fields keep the values of the helper.
    sparse.showName.reset();
    sparse.sessionType.reset();
    sparse.runNumber.reset();
    sparse.recordingDate.reset();
    sparse.duration.reset();
    document.recordings = {full, sparse};
    WatchedFolder scanned;
    scanned.bookmarkData = QByteArray("folder");
    scanned.displayPath = QStringLiteral("/shows");
    scanned.lastScanned = libraryDocDate(23);
    // This folder has no scan time and no bookmark data, so it covers the case of a folder that
    // was added but not yet scanned.
    WatchedFolder never;
    never.displayPath = QStringLiteral("/other");
    document.watchedFolders = {scanned, never};
    document.migrated = true;

    const auto bytes = document.encoded();
    ASSERT_TRUE(bytes);
    const auto back = RecordingLibrary::decode(*bytes);
    ASSERT_TRUE(back) << back.error().message.toStdString();
    EXPECT_EQ(back->recordings, document.recordings);
    ASSERT_EQ(back->watchedFolders.size(), 2);
    EXPECT_EQ(back->watchedFolders[0].lastScanned, libraryDocDate(23));
    EXPECT_FALSE(back->watchedFolders[1].lastScanned.has_value());
    EXPECT_TRUE(back->migrated);

    const QString text = QString::fromUtf8(*bytes);
    // The first occurrence of each of these keys lies in the first entry, so comparing their
    // positions compares the key order inside one object.
    EXPECT_LT(text.indexOf(u"\"bookmarkData\""), text.indexOf(u"\"dateAdded\""));
    EXPECT_LT(text.indexOf(u"\"dateAdded\""), text.indexOf(u"\"duration\""));
    EXPECT_LT(text.indexOf(u"\"duration\""), text.indexOf(u"\"filename\""));
    // The id is written in upper case without braces, although the helper builds it from
    // lower-case text in braces.
    EXPECT_TRUE(text.contains(u"\"id\": \"0F8FAD5B-D9CB-469F-A165-70867728950E\""));
    EXPECT_TRUE(text.contains(u"\"recordingDate\": \"2025-03-01T19:30:00Z\""));
    EXPECT_TRUE(text.contains(u"\"sessionType\": \"Tech Rehearsal\""));
    // The number is larger than 32 bits can hold, and it must appear as plain digits, without an
    // exponent or a fraction.
    EXPECT_TRUE(text.contains(u"\"size\": 123456789012"));
    // Optional keys of the sparse entry and of the unscanned folder stay out.
    EXPECT_EQ(text.count(u"\"showName\""), 1);
    EXPECT_EQ(text.count(u"\"lastScanned\""), 1);
    // Only the full entry sets this flag, so one occurrence proves that the sparse entry left the
    // key out.
    EXPECT_EQ(text.count(u"\"hasPosition\""), 1);
    EXPECT_FALSE(text.contains(u"null"));
}

TEST(RecordingLibraryTest, EmptyLibraryIsFourKeysInSortedOrder)
{
    const auto bytes = RecordingLibrary().encoded();
    ASSERT_TRUE(bytes);
    const QJsonObject root = QJsonDocument::fromJson(*bytes).object();
    EXPECT_EQ(root.keys(), (QStringList{"migrated", "recordings", "schemaVersion", "watchedFolders"}));
    EXPECT_EQ(root.value(u"schemaVersion").toInt(), 1);
    // The default of true makes a missing or non-boolean value fail here; only a real false
    // passes.
    EXPECT_FALSE(root.value(u"migrated").toBool(true));
    // QJsonObject returns its keys sorted whatever order the text had, so the order has to be
    // checked on the raw text.
    const QString text = QString::fromUtf8(*bytes);
    EXPECT_LT(text.indexOf(u"migrated"), text.indexOf(u"recordings"));
    EXPECT_LT(text.indexOf(u"schemaVersion"), text.indexOf(u"watchedFolders"));
}

// Version 7 is accepted on reading, yet encoding writes version 1 again. Loading and saving a
// newer document therefore drops what this schema does not know, here the key "future".
TEST(RecordingLibraryTest, AnySchemaVersionLoadsAndUnknownKeysAreDropped)
{
    const QByteArray bytes = R"({"recordings": [], "watchedFolders": [], "schemaVersion": 7, "migrated": true,
                                 "future": {"x": 1}})";
    const auto document = RecordingLibrary::decode(bytes);
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->migrated);
    const QString written = QString::fromUtf8(*document->encoded());
    EXPECT_TRUE(written.contains(u"\"schemaVersion\": 1"));
    EXPECT_FALSE(written.contains(u"future"));
}

TEST(RecordingLibraryTest, OptionalFlagsMissingOrNullReadAsAbsent)
{
    const auto document = RecordingLibrary::decode(libraryDocWith([](QJsonObject& entry) {
        // Null and a missing key mean the same for an optional field. hasMillumin covers the
        // missing case without an edit, since the helper never sets it.
        entry.insert(u"hasPosition", QJsonValue::Null);
        entry.remove(u"showName");
        // Lower case without braces is also accepted and gives the same id as the upper-case form
        // the encoder writes.
        entry.insert(u"id", QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    }));
    ASSERT_TRUE(document) << document.error().message.toStdString();
    const LibraryRecording& entry = document->recordings.at(0);
    EXPECT_FALSE(entry.hasPosition.has_value());
    EXPECT_FALSE(entry.hasMillumin.has_value());
    EXPECT_FALSE(entry.showName.has_value());
    EXPECT_EQ(entry.id, libraryDocEntry().id);
    const QString written = QString::fromUtf8(*document->encoded());
    EXPECT_FALSE(written.contains(u"hasPosition"));
    EXPECT_FALSE(written.contains(u"showName"));
}

// One row pairs a test name with a single change that makes a valid entry unacceptable.
struct LibraryDocRejection {
    const char* name;
    std::function<void(QJsonObject&)> edit;
};

class RecordingLibraryRejectionTest : public testing::TestWithParam<LibraryDocRejection> {};

// One bad field rejects the whole document; the entry is not skipped and the field is not replaced
// by a default.
TEST_P(RecordingLibraryRejectionTest, WholeDocumentFails)
{
    EXPECT_FALSE(RecordingLibrary::decode(libraryDocWith(GetParam().edit)));
}

// Each row damages one field, so a pass points to the rule for that field. Optional fields are
// strict about kind as well: hasPixera may be missing or null, but the text "yes" is an error.
// Dates need a zone and whole seconds, so 22:00:00.5Z fails just as 22:00:00 without a zone does.
// The row name becomes part of the test name and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, RecordingLibraryRejectionTest,
    testing::Values(
        LibraryDocRejection{"sessionTypeInLowerCase", [](QJsonObject& e) { e.insert(u"sessionType", "tech rehearsal"); }},
        LibraryDocRejection{"sessionTypeEmpty", [](QJsonObject& e) { e.insert(u"sessionType", ""); }},
        LibraryDocRejection{"fractionalDate", [](QJsonObject& e) { e.insert(u"dateAdded", "2025-03-01T22:00:00.5Z"); }},
        LibraryDocRejection{"dateWithoutZone", [](QJsonObject& e) { e.insert(u"recordingDate", "2025-03-01T22:00:00"); }},
        LibraryDocRejection{"sizeMissing", [](QJsonObject& e) { e.remove(u"size"); }},
        LibraryDocRejection{"sizeFractional", [](QJsonObject& e) { e.insert(u"size", 1.5); }},
        LibraryDocRejection{"dateAddedMissing", [](QJsonObject& e) { e.remove(u"dateAdded"); }},
        LibraryDocRejection{"filenameNull", [](QJsonObject& e) { e.insert(u"filename", QJsonValue::Null); }},
        LibraryDocRejection{"hasCuesAsText", [](QJsonObject& e) { e.insert(u"hasCues", "true"); }},
        LibraryDocRejection{"optionalFlagAsText", [](QJsonObject& e) { e.insert(u"hasPixera", "yes"); }},
        LibraryDocRejection{"malformedUuid", [](QJsonObject& e) { e.insert(u"id", "not-a-uuid"); }},
        LibraryDocRejection{"malformedBase64", [](QJsonObject& e) { e.insert(u"bookmarkData", "%%%"); }},
        LibraryDocRejection{"durationAsText", [](QJsonObject& e) { e.insert(u"duration", "90.5"); }}),
    [](const testing::TestParamInfo<LibraryDocRejection>& info) { return std::string(info.param.name); });

TEST(RecordingLibraryTest, TopLevelKeysAreRequired)
{
    for (const char* key : {"recordings", "watchedFolders", "schemaVersion", "migrated"}) {
        // The root is rebuilt on each pass so that exactly one key is missing, not all those
        // removed so far.
        QJsonObject root{{"recordings", QJsonArray()}, {"watchedFolders", QJsonArray()}, {"schemaVersion", 1},
                         {"migrated", false}};
        root.remove(QString::fromLatin1(key));
        EXPECT_FALSE(RecordingLibrary::decode(QJsonDocument(root).toJson())) << key;
    }
    // Valid JSON with an array at the top is refused in the same way as text that does not parse.
    EXPECT_FALSE(RecordingLibrary::decode("[]"));
    EXPECT_FALSE(RecordingLibrary::decode("{not json"));
}

// JSON has no notation for NaN or infinity, so encoding reports a failure for the whole document
// instead of writing a substitute.
TEST(RecordingLibraryTest, NonFiniteDurationCannotBeWritten)
{
    RecordingLibrary document;
    LibraryRecording entry = libraryDocEntry();
    entry.duration = std::numeric_limits<double>::quiet_NaN();
    document.recordings = {entry};
    EXPECT_FALSE(document.encoded());
    document.recordings[0].duration = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(document.encoded());
}

TEST(RecordingLibraryTest, RunLabels)
{
    struct Row {
        std::optional<SessionType> type;
        std::optional<qint64> run;
        QString label;
    };
    // Without a run number the label is a dash, whatever the session type. Zero counts as a
    // number, so a dress rehearsal with run 0 gives D0, and a number without a type stands alone,
    // as in 7.
    const Row rows[] = {
        {SessionType::show, std::nullopt, QString(QChar(0x2014))},
        {std::nullopt, std::nullopt, QString(QChar(0x2014))},
        {SessionType::dressRehearsal, 0, "D0"},
        {SessionType::techRehearsal, 3, "T3"},
        {SessionType::offVenueRehearsal, 12, "OV12"},
        {SessionType::show, 1, "S1"},
        {std::nullopt, 7, "7"},
    };
    for (const Row& row : rows) {
        LibraryRecording entry;
        entry.sessionType = row.type;
        entry.runNumber = row.run;
        EXPECT_EQ(entry.runLabel(), row.label);
    }
}

TEST(RecordingLibraryTest, RunNumbersFollowRecordingDatesWithinShowAndSessionType)
{
    auto take = [](std::optional<QString> show, std::optional<SessionType> type, std::optional<int> hour) {
        LibraryRecording r;
        r.showName = show;
        r.sessionType = type;
        if (hour)
            r.recordingDate = libraryDocDate(*hour);
        // The starting value 99 occurs in no expected result, so an entry that was passed over
        // would show up.
        r.runNumber = 99;
        return r;
    };
    const auto tech = SessionType::techRehearsal;
    // Dates run against list order on purpose. Within Hamlet tech the order is undated, 14:00,
    // 20:00, so the first three entries get 3, 2 and 1.
    QList<LibraryRecording> takes = {
        take("Hamlet", tech, 20),                // 3
        take("Hamlet", tech, 14),                // 2
        take("Hamlet", tech, std::nullopt),      // 1: undated first
        take("Hamlet", SessionType::show, 20),   // 1: its own group
        take(QString(), tech, 10),               // 1: an empty name is a name
        take(std::nullopt, tech, 9),             // 1
        take(std::nullopt, tech, 9),             // 2: equal dates keep library order
        take("Hamlet", std::nullopt, 8),         // 1
    };
    // Numbers are written into the entries in place and the list keeps its order, which is why
    // results can be compared by index.
    RecordingLibraryManager::recomputeRunNumbers(takes);
    const QList<qint64> expected = {3, 2, 1, 1, 1, 1, 2, 1};
    for (int i = 0; i < takes.size(); ++i)
        EXPECT_EQ(takes[i].runNumber, expected[i]) << i;

    // A take dated before all others of its group moves them one up.
    takes.append(take("Hamlet", tech, 1));
    RecordingLibraryManager::recomputeRunNumbers(takes);
    EXPECT_EQ(takes[0].runNumber, 4);
    EXPECT_EQ(takes[1].runNumber, 3);
    // The undated take still comes first and keeps 1. The new 01:00 take gets 2, which pushes
    // 14:00 to 3 and 20:00 to 4.
    EXPECT_EQ(takes[2].runNumber, 1);
    EXPECT_EQ(takes[8].runNumber, 2);
}

}  // namespace RecordingLibraryTest_cpp
