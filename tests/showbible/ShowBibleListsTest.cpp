// The show bible's list rules and the editor's conversions, by tables.
#include "showbible/ShowBibleEntryEdit.h"
#include "showbible/ShowBibleLists.h"

#include "cloudnotes/NotesCloudNoteCodec.h"
#include "foundation/DateByteText.h"
#include "model/NoteCategory.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

namespace ShowBibleListsTest_cpp {

using namespace corvallet;

namespace {

// The id is new on each call, while `updatedAt` is the same for all entries and so can't influence
// an expected order.
ShowBibleEntry bibleEntry(const QString& title, std::optional<double> cue = std::nullopt, const QString& body = {})
{
    ShowBibleEntry e;
    e.id = QUuid::createUuid();
    e.title = title;
    e.body = body;
    e.cueNumber = cue;
    e.updatedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    return e;
}

QStringList titles(const QList<ShowBibleEntry>& entries)
{
    QStringList out;
    for (const ShowBibleEntry& e : entries)
        out.append(e.title);
    return out;
}

// A whole second in UTC, so offsets and group keys come out exact and don't depend on the
// machine's time zone.
const QDateTime kBibleBase = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

// `recording` is when the recording began and `wallClock` when the note was taken. The two are
// independent: the first decides a note's group, the second its place within the group.
OutstandingBibleNote carried(const QString& text, std::optional<QDateTime> recording, QDateTime wallClock,
                             const QString& label = {}, NoteCategory category = NoteCategory::general)
{
    OutstandingBibleNote item;
    item.note.id = QUuid::createUuid();
    item.note.text = text;
    item.note.category = category;
    item.note.wallClock = wallClock;
    item.recordingDate = recording;
    item.recordingLabel = label;
    return item;
}

}  // namespace

TEST(ShowBibleLists, StandingNotesSortByCueThenTitleByCodePoint)
{
    const QList<ShowBibleEntry> entries{bibleEntry("ten", 10), bibleEntry("apple"), bibleEntry("two", 2),
                                        bibleEntry("Zebra"), bibleEntry("one and a half", 1.5),
                                        bibleEntry(QString::fromUtf16(u"\U0001F600 smile")),
                                        bibleEntry(QString::fromUtf16(u"\uFF5E wave")), bibleEntry("also two", 2)};
    // Numbered entries come first: 1.5, 2, 2, 10. The two entries with cue 2 keep their input
    // order, although "also two" would sort before "two", so titles order only the entries without
    // a cue. There "Zebra" precedes "apple" because capitals have lower code points. U+FF5E
    // precedes U+1F600, whereas comparing UTF-16 units would reverse them, as the emoji starts
    // with the surrogate D83D.
    EXPECT_EQ(titles(ShowBibleLists::filteredEntries(entries, QString())),
              (QStringList{"one and a half", "two", "also two", "ten", "Zebra", "apple",
                           QString::fromUtf16(u"\uFF5E wave"), QString::fromUtf16(u"\U0001F600 smile")}));
}

TEST(ShowBibleLists, SearchFindsTitleBodyAndCueLabel)
{
    const QList<ShowBibleEntry> entries{bibleEntry("Haze", 12), bibleEntry("Door", std::nullopt, "Squeaks at the hinge"),
                                        bibleEntry("Gobo", 120.5)};
    struct Case {
        QString search;
        QStringList expected;
    };
    // The cue label is searched as text, "Q" plus the number, so "12" and "q12" match cue 12 and
    // also 120.5. A search of nothing but whitespace counts as no search and returns all entries
    // in sorted order, with the cueless "Door" last.
    for (const Case& c : {Case{"q12", {"Haze", "Gobo"}}, Case{"12", {"Haze", "Gobo"}}, Case{"Q12", {"Haze", "Gobo"}},
                          Case{"q120.5", {"Gobo"}}, Case{" \t\n ", {"Haze", "Gobo", "Door"}}, Case{"HINGE", {"Door"}},
                          Case{"zzz", {}}})
        EXPECT_EQ(titles(ShowBibleLists::filteredEntries(entries, c.search)), c.expected) << c.search.toStdString();
}

TEST(ShowBibleLists, GroupsByRecordingLatestFirstWithNotesByWallClock)
{
    const QDateTime yesterday = kBibleBase.addDays(-1);
    const QDateTime weekAgo = kBibleBase.addDays(-7);
    // Deliberately shuffled: the groups must come out as yesterday, a week ago, undated, and the
    // notes in each by the time they were taken.
    const QList<OutstandingBibleNote> notes{
        carried("19:40", yesterday, yesterday.addSecs(3600 + 40 * 60), "Preview 2"),
        carried("week", weekAgo, weekAgo.addSecs(10), QString()),
        carried("19:05", yesterday, yesterday.addSecs(3600 + 5 * 60), "Preview 2"),
        carried("undated later", std::nullopt, kBibleBase.addSecs(20), "Tech notes"),
        carried("19:20", yesterday, yesterday.addSecs(3600 + 20 * 60), "Preview 2"),
        carried("undated first", std::nullopt, kBibleBase, QString()),
    };
    const QList<OutstandingGroup> groups = ShowBibleLists::outstandingGroups(notes);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].label, "Preview 2");
    QStringList order;
    for (const OutstandingBibleNote& n : groups[0].notes)
        order.append(n.note.text);
    EXPECT_EQ(order, (QStringList{"19:05", "19:20", "19:40"}));
    EXPECT_EQ(groups[0].id(), QString::number(yesterday.toSecsSinceEpoch()));
    EXPECT_EQ(groups[1].label, "Recording");  // dated, earliest note unlabelled
    // Undated last, titled by its earliest note, which has no label.
    EXPECT_EQ(groups[2].id(), "none");
    EXPECT_EQ(groups[2].label, "Other recordings");
    EXPECT_EQ(groups[2].notes.first().note.text, "undated first");
}

// Keys are whole seconds since the epoch, rounded to the nearest. 500 ms gives 1 and -500 ms gives
// -1, while 400 ms on either side gives plain "0", with no minus sign.
TEST(ShowBibleLists, GroupKeysRoundHalvesAwayFromZero)
{
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    struct Case {
        qint64 ms;
        const char* key;
    };
    for (const Case& c : {Case{500, "1"}, Case{400, "0"}, Case{-500, "-1"}, Case{-400, "0"}, Case{1'499, "1"},
                          Case{1'750'000'000'500, "1750000001"}})
        EXPECT_EQ(OutstandingGroup::keyFor(epoch.addMSecs(c.ms)), QString::fromLatin1(c.key)) << c.ms;
    EXPECT_EQ(OutstandingGroup::keyFor(std::nullopt), "none");
    // A group dated 1.3 s and one at 1.7 s after a second fall apart; 0.6 and 1.4 share one.
    const QList<OutstandingBibleNote> split{carried("a", epoch.addMSecs(1300), epoch), carried("b", epoch.addMSecs(1700), epoch),
                                            carried("c", epoch.addMSecs(600), epoch), carried("d", epoch.addMSecs(1400), epoch)};
    // The four starts round to the keys 1, 2, 1 and 1, so a, c and d form one group and b the
    // other.
    EXPECT_EQ(ShowBibleLists::outstandingGroups(split).size(), 2);
}

TEST(ShowBibleLists, RecordingStartsBeyondSixtyFourBitsReadAsNoDate)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // 9.3e18 lies just above the largest signed 64-bit number, about 9.22e18. 1e16 would fit as
    // seconds, but in milliseconds it becomes 1e19 and doesn't. The note itself still decodes and
    // only loses its date, which puts it in the "none" group.
    for (double started : {1e300, -1e300, 9.3e18, 1e16}) {
        const auto decoded = NotesCloudNoteCodec::decodeOutstandingNote(
            QJsonObject{{"id", id}, {"text", "far"}, {"recordingStartedAt", started}});
        ASSERT_TRUE(decoded.has_value());
        EXPECT_FALSE(decoded->recordingDate.has_value()) << started;
        EXPECT_EQ(ShowBibleLists::outstandingGroups({*decoded}).first().id(), "none");
    }
    // The half second survives decoding, which is why the key rounds up to 1750000001. This object
    // has no text either, and it still decodes.
    const auto fine = NotesCloudNoteCodec::decodeOutstandingNote(
        QJsonObject{{"id", id}, {"recordingStartedAt", 1'750'000'000.5}});
    ASSERT_TRUE(fine && fine->recordingDate);
    EXPECT_EQ(OutstandingGroup::keyFor(fine->recordingDate), "1750000001");
}

TEST(ShowBibleLists, OutstandingSearchLooksAtTextLabelAndMainDepartment)
{
    // Department labels are shared state, so they are reset here to keep the search for "Lighting"
    // independent of labels set earlier.
    DepartmentTables::setLabels({});
    OutstandingBibleNote lx = carried("Too dark", kBibleBase, kBibleBase, "Preview", NoteCategory::lighting);
    OutstandingBibleNote word = carried("lighting desk crashed", kBibleBase, kBibleBase, "Preview", NoteCategory::sound);
    OutstandingBibleNote label = carried("Late", kBibleBase, kBibleBase, "Lighting session", NoteCategory::cast);
    OutstandingBibleNote other = carried("Props missing", kBibleBase, kBibleBase, "Preview", NoteCategory::props);
    // Lighting is only an extra category on this note. The search looks at the main one, props, so
    // the note must not be found.
    other.note.extraCategories = {NoteCategory::lighting};
    const QList<OutstandingBibleNote> all{lx, word, label, other};
    // Padding and case are ignored. The three hits come from different places: the main
    // department, the note's text and the recording's label. They keep their input order.
    const auto found = ShowBibleLists::filteredOutstanding(all, QStringLiteral("  Lighting "));
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0].note.id, lx.note.id);
    EXPECT_EQ(found[2].note.id, label.note.id);
    EXPECT_EQ(ShowBibleLists::filteredOutstanding(all, QString()).size(), 4);
}

TEST(ShowBibleLists, NotesMatchTheNearestRecordingWithinTwoSeconds)
{
    const QDateTime start = kBibleBase;
    // The last two candidates start at the same moment, so only their position in the list can
    // decide between them.
    const QList<BibleJump::Candidate> candidates{{start.addMSecs(1500), "/project/a.mov"},
                                                 {start.addSecs(100), "/project/b.mov"},
                                                 {start.addSecs(100), "/library/b.mov"}};
    const OutstandingBibleNote near = carried("near", start, start);
    const OutstandingBibleNote edge = carried("edge", start.addSecs(102), start);
    const OutstandingBibleNote far = carried("far", start.addMSecs(102'500), start);
    const OutstandingBibleNote both = carried("both", start.addSecs(100), start);
    const OutstandingBibleNote undated = carried("undated", std::nullopt, start);
    // Distances to the nearest start are 1.5 s for `near`, exactly 2 s for `edge`, which still
    // counts, and 2.5 s for `far`, which doesn't. A note without a match or without a recording
    // date has no entry in the result, so callers should test with `contains`.
    const auto files = ShowBibleLists::matchNoteFiles({near, edge, far, both, undated}, candidates);
    EXPECT_EQ(files.value(near.note.id), "/project/a.mov");
    EXPECT_EQ(files.value(edge.note.id), "/project/b.mov");
    EXPECT_FALSE(files.contains(far.note.id));
    EXPECT_EQ(files.value(both.note.id), "/project/b.mov");  // the project's entry comes first
    EXPECT_FALSE(files.contains(undated.note.id));
}

// A stored video time wins even when the clock times disagree: 12.5 is returned, not 500.
// Otherwise the result is the note's time minus the recording's start, 95 s here. A note taken 30
// s before the start gives 0 instead of a negative position, and so does one without a recording
// date.
TEST(ShowBibleLists, OpenSeeksToVideoTimeElseTimeSinceRecordingStart)
{
    OutstandingBibleNote timed = carried("t", kBibleBase, kBibleBase.addSecs(500));
    timed.note.videoTimestamp = 12.5;
    EXPECT_DOUBLE_EQ(ShowBibleLists::openSeekSeconds(timed), 12.5);
    EXPECT_DOUBLE_EQ(ShowBibleLists::openSeekSeconds(carried("t", kBibleBase, kBibleBase.addSecs(95))), 95);
    EXPECT_DOUBLE_EQ(ShowBibleLists::openSeekSeconds(carried("t", kBibleBase, kBibleBase.addSecs(-30))), 0);
    EXPECT_DOUBLE_EQ(ShowBibleLists::openSeekSeconds(carried("t", std::nullopt, kBibleBase)), 0);
}

// Candidates are tried in argument order, and the first usable one is returned with its outer
// whitespace removed. One that is absent, blank or contains an at sign is passed over. When none
// is left, the result is "Operator".
TEST(ShowBibleLists, CompletionAuthorSkipsBlankAndMailCandidates)
{
    using O = std::optional<QString>;
    EXPECT_EQ(ShowBibleLists::completionAuthor(O(), O(), O("Robin Hale")), "Robin Hale");
    EXPECT_EQ(ShowBibleLists::completionAuthor(O("sam@theatre.org"), O("Sam"), O("Robin Hale")), "Sam");
    EXPECT_EQ(ShowBibleLists::completionAuthor(O(" Stage Left "), O("Sam"), O()), "Stage Left");
    EXPECT_EQ(ShowBibleLists::completionAuthor(O("  "), O("a@b"), O("\t")), "Operator");
}

TEST(ShowBibleEntryEdit, CueTextAndParseAreLocaleFree)
{
    ShowBibleEntry e = bibleEntry("x", 12.5);
    EXPECT_EQ(ShowBibleEntryEdit::cueText(e), "12.5");
    e.cueNumber = 7;
    EXPECT_EQ(ShowBibleEntryEdit::cueText(e), "7");
    // Numbers are shown with six significant digits, so seven digits switch to exponent form.
    e.cueNumber = 1234567;
    EXPECT_EQ(ShowBibleEntryEdit::cueText(e), "1.23457e+06");
    e.cueNumber.reset();
    EXPECT_EQ(ShowBibleEntryEdit::cueText(e), "");

    struct Case {
        QString typed;
        std::optional<double> cue;
    };
    // Spaces and tabs around the number are accepted, a line break is not. The decimal separator
    // is a point whatever the locale, so "12,5" is refused. Hexadecimal, "nan", the infinities and
    // 1e400, which overflows a double, also give no cue, so a stored cue is a finite number.
    for (const Case& c : {Case{" 12.5\t", 12.5}, Case{"1e2", 100.0}, Case{"-3", -3.0}, Case{"12,5", std::nullopt},
                          Case{"12a", std::nullopt}, Case{"Q12", std::nullopt}, Case{"0x1A", std::nullopt},
                          Case{"nan", std::nullopt}, Case{"inf", std::nullopt}, Case{"-infinity", std::nullopt},
                          Case{"1e400", std::nullopt}, Case{"", std::nullopt}, Case{"\n12", std::nullopt}}) {
        // `e` has no cue at this point, so a cue in the result can only come from the typed text.
        // Unlike the cue, title and body are taken over without trimming.
        const ShowBibleEntry out = ShowBibleEntryEdit::edited(e, " Title ", "Body\n", c.typed);
        EXPECT_EQ(out.cueNumber, c.cue) << c.typed.toStdString();
        EXPECT_EQ(out.title, " Title ");  // as typed
        EXPECT_EQ(out.body, "Body\n");
        EXPECT_EQ(out.id, e.id);
    }
}

// The second argument is described as seen from the first. Where a one-unit distance has a name,
// the name is used: 25 hours ahead is "tomorrow", 8 days back "last week", 40 days back "last
// month". Larger distances are counted in whole units, so 15 days back is "2 weeks ago" and 732
// days ahead "in 2 years". Seconds have no such name, hence "1 second ago".
TEST(RelativeDateText, NamedPresentationWithFullUnits)
{
    struct Case {
        qint64 seconds;
        const char* text;
    };
    for (const Case& c : {Case{0, "now"}, Case{-5, "5 seconds ago"}, Case{-1, "1 second ago"}, Case{180, "in 3 minutes"},
                          Case{-7200, "2 hours ago"}, Case{-86400, "yesterday"}, Case{86400 + 3600, "tomorrow"},
                          Case{-3 * 86400, "3 days ago"}, Case{-8 * 86400, "last week"}, Case{-15 * 86400, "2 weeks ago"},
                          Case{-40 * 86400, "last month"}, Case{2 * 366 * 86400, "in 2 years"}})
        EXPECT_EQ(relativeNamedDateText(kBibleBase, kBibleBase.addSecs(c.seconds)), QString::fromLatin1(c.text)) << c.seconds;
}

}  // namespace ShowBibleListsTest_cpp
