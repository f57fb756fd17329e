/*
 * Checks that one bad record does not cost the rest of a take, on writing as well as on reading. A
 * complete take is built by helpers, one spot in it is broken, and what reads back is compared
 * with the original. On the writing side an unusable date is replaced by one worked out from the
 * take; on the reading side a record is either given such a date or left out, and the damage list
 * names it. A broken field of the take itself still fails the whole document.
 */
#include "model/SidecarData.h"
#include "model/SidecarJson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace SidecarDamagedRecordsTest_cpp {

using namespace corvallet;

namespace {

QDateTime takeStart()
{
    return QDateTime(QDate(2025, 3, 14), QTime(19, 30, 0), Qt::UTC);
}

CueEvent damagedRecordsCue(double number, double time)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.cueNumber = number;
    cue.cueLabel = QStringLiteral("Cue %1").arg(number);
    cue.pageNumber = 1;
    cue.ltcTimecode = QStringLiteral("01:00:00:00");
    cue.videoTimestamp = time;
    cue.wallClockTime = takeStart().addSecs(qint64(time));
    cue.source = CueSource::eos;
    return cue;
}

NoteEvent damagedRecordsNote(const QString& text, double time)
{
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = text;
    note.videoTimestamp = time;
    note.ltcTimecode = QStringLiteral("01:00:10:00");
    note.lockedTime = note.ltcTimecode;
    note.wallClock = takeStart().addSecs(qint64(time));
    return note;
}

// Two cues, two notes and one show event: the counts in the damaged-document table start from
// these.
SidecarData damagedRecordsTake()
{
    SidecarData take;
    take.showName = QStringLiteral("Hamlet");
    take.sessionType = QStringLiteral("Show");
    take.recordingDate = takeStart();
    take.cues = {damagedRecordsCue(1, 10), damagedRecordsCue(2, 20)};
    take.notes = QList<NoteEvent>{damagedRecordsNote(QStringLiteral("Spot late"), 15),
                                  damagedRecordsNote(QStringLiteral("Sound cue early"), 25)};
    ShowEvent event;
    event.id = QUuid::createUuid();
    event.videoTimestamp = 5;
    event.source = QStringLiteral("Recording");
    event.title = QStringLiteral("Started");
    event.wallClock = takeStart().addSecs(5);
    take.showEvents = QList<ShowEvent>{event};
    return take;
}

// What the writer is given: a good take with one record's date broken.
struct UnusableDateCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*damage)(SidecarData&);
    // The date the broken record reads back with.
    QDateTime (*readBack)(const SidecarData&);
    QDateTime expected;
};

const UnusableDateCase unusableDateCases[] = {
    {"noteWithoutWallClock", [](SidecarData& t) { (*t.notes)[1].wallClock = QDateTime(); },
     [](const SidecarData& t) { return (*t.notes)[1].wallClock; }, takeStart().addSecs(25)},
    {"noteInYear10000", [](SidecarData& t) { (*t.notes)[1].wallClock = QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC); },
     [](const SidecarData& t) { return (*t.notes)[1].wallClock; }, takeStart().addSecs(25)},
    {"cueWithoutDate", [](SidecarData& t) { t.cues[0].wallClockTime = QDateTime(); },
     [](const SidecarData& t) { return t.cues[0].wallClockTime; }, takeStart().addSecs(10)},
    {"showEventWithoutDate", [](SidecarData& t) { (*t.showEvents)[0].wallClock = QDateTime(); },
     [](const SidecarData& t) { return (*t.showEvents)[0].wallClock; }, takeStart().addSecs(5)},
    {"noteByClockSegment",
     [](SidecarData& t) {
         t.clockSegments = QList<ClockSegment>{{0, takeStart()}, {20, takeStart().addSecs(3600)}};
         (*t.notes)[1].wallClock = QDateTime();
     },
     [](const SidecarData& t) { return (*t.notes)[1].wallClock; }, takeStart().addSecs(3605)},
    {"recordingDateAndNote",
     [](SidecarData& t) {
         t.recordingDate = QDateTime();
         (*t.notes)[1].wallClock = QDateTime();
     },
     // The start is inferred from the first dated cue (19:30:10 at 10 s).
     [](const SidecarData& t) { return (*t.notes)[1].wallClock; }, takeStart().addSecs(25)},
};

class SidecarUnusableDates : public ::testing::TestWithParam<UnusableDateCase> {};

TEST_P(SidecarUnusableDates, AreWrittenAsAStandInAndNothingElseChanges)
{
    const UnusableDateCase& c = GetParam();
    const SidecarData good = damagedRecordsTake();
    SidecarData damaged = good;
    c.damage(damaged);

    const auto bytes = damaged.encodedJSON();
    ASSERT_TRUE(bytes);
    QStringList damage;
    const auto read = SidecarData::decode(*bytes, QStringLiteral("Take.mp4"), &damage);
    ASSERT_TRUE(read) << read.error().message.toStdString();
    EXPECT_TRUE(damage.isEmpty()) << damage.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(c.readBack(*read), c.expected);

    // Every other record and field is as written.
    SidecarData expected = damaged;
    SidecarData compared = *read;
    c.damage(expected);
    c.damage(compared);
    // With no recording date the start is inferred and flagged as unknown. The flag is set by
    // reading, so it is put back before comparing with the take that was written.
    if (!damaged.recordingDate.isValid()) {
        EXPECT_TRUE(read->recordingDateUnknown);
        EXPECT_EQ(read->recordingDate, takeStart());
        compared.recordingDateUnknown = false;
    }
    EXPECT_EQ(compared, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SidecarUnusableDates, ::testing::ValuesIn(unusableDateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// toJson on a single record is given no take from which to work out a date, so the key is left
// out.
TEST(SidecarUnusableDates, ARecordAloneLeavesOutAnUnusableDateRatherThanWritingEmptyText)
{
    NoteEvent note = damagedRecordsNote(QStringLiteral("Spot late"), 15);
    note.wallClock = QDateTime();
    note.completedAt = QDateTime();
    const QJsonObject json = note.toJson();
    EXPECT_FALSE(json.contains(QStringLiteral("wallClock")));
    EXPECT_FALSE(json.contains(QStringLiteral("completedAt")));
    CueEvent cue = damagedRecordsCue(1, 10);
    cue.wallClockTime = QDateTime();
    EXPECT_FALSE(cue.toJson().contains(QStringLiteral("wallClockTime")));
    EXPECT_EQ(sidecarDateText(QDateTime()), std::nullopt);
    EXPECT_EQ(sidecarDateText(takeStart()), QStringLiteral("2025-03-14T19:30:00Z"));
}

// Stored documents with damaged records, as older writers and peers left them.
struct DamagedDocumentCase {
    const char* name;
    // The key of the array in the document that holds the damaged record.
    const char* list;
    int index;
    QJsonValue replacement;  // undefined: the key is removed
    const char* key;         // empty: the whole element is replaced
    // The three counts say how many records survive, out of 2 cues, 2 notes and 1 event.
    int cuesRead;
    int notesRead;
    int eventsRead;
    bool redated;  // kept with a stand-in date rather than left out
};

// A wall clock that is empty, garbled, of the wrong type, missing or has fractional seconds costs
// only the date. A missing text, number or title, an unknown department, or an element that is no
// usable object costs the record, as when the notes go from 2 to 1. An unreadable completion date
// is simply dropped and the note keeps its own wall clock.
const DamagedDocumentCase damagedDocumentCases[] = {
    {"noteWithEmptyWallClock", "notes", 0, QStringLiteral(""), "wallClock", 2, 2, 1, true},
    {"noteWithGarbledWallClock", "notes", 1, QStringLiteral("14/03/2025"), "wallClock", 2, 2, 1, true},
    {"noteWithNumberWallClock", "notes", 1, 762000000, "wallClock", 2, 2, 1, true},
    {"noteWithEmptyCompletion", "notes", 0, QStringLiteral(""), "completedAt", 2, 2, 1, false},
    {"noteWithoutText", "notes", 0, QJsonValue(QJsonValue::Undefined), "text", 2, 1, 1, false},
    {"noteThatIsNotAnObject", "notes", 1, QStringLiteral("note"), "", 2, 1, 1, false},
    {"noteWithUnknownDepartment", "notes", 0, QStringLiteral("catering"), "category", 2, 1, 1, false},
    {"cueWithEmptyDate", "cues", 1, QStringLiteral(""), "wallClockTime", 2, 2, 1, true},
    {"cueWithoutDate", "cues", 0, QJsonValue(QJsonValue::Undefined), "wallClockTime", 2, 2, 1, true},
    {"cueWithFractionalDate", "cues", 0, QStringLiteral("2025-03-14T19:30:10.5Z"), "wallClockTime", 2, 2, 1, true},
    {"cueWithoutNumber", "cues", 0, QJsonValue(QJsonValue::Undefined), "cueNumber", 1, 2, 1, false},
    {"emptyCue", "cues", 1, QJsonObject{}, "", 1, 2, 1, false},
    {"showEventWithEmptyDate", "showEvents", 0, QStringLiteral(""), "wallClock", 2, 2, 1, true},
    {"showEventWithoutTitle", "showEvents", 0, QJsonValue(QJsonValue::Undefined), "title", 2, 2, 0, false},
};

class SidecarDamagedRecords : public ::testing::TestWithParam<DamagedDocumentCase> {};

TEST_P(SidecarDamagedRecords, CostOnlyThemselves)
{
    const DamagedDocumentCase& c = GetParam();
    const SidecarData good = damagedRecordsTake();
    QJsonObject document = good.toJson();
    // Qt's JSON getters return copies, so the changed element goes back into the list and the list
    // back into the document; otherwise the damage would be lost.
    QJsonArray list = document.value(QLatin1String(c.list)).toArray();
    if (*c.key == 0) {
        list[c.index] = c.replacement;
    } else {
        QJsonObject element = list.at(c.index).toObject();
        if (c.replacement.isUndefined())
            element.remove(QLatin1String(c.key));
        else
            element.insert(QLatin1String(c.key), c.replacement);
        list[c.index] = element;
    }
    document.insert(QLatin1String(c.list), list);

    QStringList damage;
    const auto read = SidecarData::decode(QJsonDocument(document).toJson(), QStringLiteral("Take.mp4"), &damage);
    ASSERT_TRUE(read) << read.error().message.toStdString();
    // One broken record gives exactly one message, which starts with its place, such as notes[1].
    ASSERT_EQ(damage.size(), 1);
    EXPECT_TRUE(damage.first().startsWith(QStringLiteral("%1[%2]").arg(QLatin1String(c.list)).arg(c.index)))
        << damage.first().toStdString();
    EXPECT_EQ(read->cues.size(), c.cuesRead);
    EXPECT_EQ(read->notes.value_or(QList<NoteEvent>()).size(), c.notesRead);
    EXPECT_EQ(read->showEvents.value_or(QList<ShowEvent>()).size(), c.eventsRead);

    // Every record that was not damaged reads back as written; a redated one
    // carries the take's wall clock at its video time.
    const auto same = [&](const auto& written, const auto& readList, const char* name, auto dateOf) {
        // A second index is needed because a record left out has no counterpart: if note 0 is
        // dropped, written note 1 is compared with read note 0.
        qsizetype r = 0;
        for (qsizetype w = 0; w < written.size(); ++w) {
            const bool hit = QLatin1String(name) == QLatin1String(c.list) && w == c.index;
            // A note whose completion date was unreadable is kept without it,
            // as it was written here.
            const bool kept = c.redated || QLatin1String(c.key) == QLatin1String("completedAt");
            if (hit && !kept)
                continue;
            // A failure here leaves only the lambda, not the test, but it does prevent reading
            // past the end of the list.
            ASSERT_LT(r, readList.size());
            auto expected = written[w];
            // dateOf returns a reference, so this changes the expected copy. For the cue at 10 s
            // it gives 19:30:10.
            if (hit && c.redated)
                dateOf(expected) = takeStart().addMSecs(qint64(expected.videoTimestamp * 1000));
            EXPECT_EQ(readList[r], expected) << name << " " << w;
            ++r;
        }
    };
    // The date member is named differently in cues than in notes and events, hence the accessor;
    // without the explicit reference type it would return a copy.
    same(good.cues, read->cues, "cues", [](CueEvent& e) -> QDateTime& { return e.wallClockTime; });
    same(*good.notes, read->notes.value_or(QList<NoteEvent>()), "notes",
         [](NoteEvent& e) -> QDateTime& { return e.wallClock; });
    same(*good.showEvents, read->showEvents.value_or(QList<ShowEvent>()), "showEvents",
         [](ShowEvent& e) -> QDateTime& { return e.wallClock; });
    EXPECT_EQ(read->showName, good.showName);
    EXPECT_EQ(read->recordingDate, good.recordingDate);
}

INSTANTIATE_TEST_SUITE_P(Cases, SidecarDamagedRecords, ::testing::ValuesIn(damagedDocumentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SidecarDamagedRecords, ADamagedListOrTakeFieldStillFailsTheDocument)
{
    QJsonObject document = damagedRecordsTake().toJson();
    document.insert(QStringLiteral("recordingDate"), QStringLiteral(""));
    // The old entry shows that decode empties the list it is given even when it fails, so callers
    // never see messages from an earlier read.
    QStringList damage{QStringLiteral("stale")};
    EXPECT_FALSE(SidecarData::decode(QJsonDocument(document).toJson(), {}, &damage));
    EXPECT_TRUE(damage.isEmpty());
}

}  // namespace

}  // namespace SidecarDamagedRecordsTest_cpp
