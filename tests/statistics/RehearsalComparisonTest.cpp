// The rehearsal comparison's pieces by tables: show start, timing pairs, cue
// rows, notes and incidents.
#include "statistics/RehearsalComparison.h"

#include "StatisticsTestData.h"

#include "model/NoteCategory.h"

namespace corvallet {
namespace RehearsalComparisonTest_cpp {

namespace {

using namespace corvallet::test;

// The show start is set directly here, not worked out from the sidecar, so a test can choose the
// zero point of each side's times by itself.
RehearsalSide sideWith(QList<CueEvent> cues, double showStart = 0)
{
    RehearsalSide side;
    side.sidecar.cues = std::move(cues);
    side.showStartTS = showStart;
    return side;
}

// Without a text the cue is known by its printed number; with one, the text takes the number's
// place.
CueEvent cueOf(CueSource source, double number, double at, std::optional<QString> text = std::nullopt)
{
    CueEvent c = lxCue(number, at);
    c.source = source;
    c.cueNumberText = text;
    return c;
}

NoteEvent noteOf(NoteCategory category, const QString& text)
{
    NoteEvent n;
    n.id = QUuid::createUuid();
    n.category = category;
    n.text = text;
    return n;
}

// The events share one base time, and at moves an event by that many seconds, so only tests about
// order need to pass it.
ShowEvent eventOf(const QString& title, const QString& detail = {}, std::optional<QString> colour = std::nullopt,
                  qint64 at = 0)
{
    ShowEvent e;
    e.id = QUuid::createUuid();
    e.title = title;
    e.detail = detail;
    e.colour = colour;
    e.source = QStringLiteral("LTC");
    e.wallClock = QDateTime::fromSecsSinceEpoch(1'700'000'000 + at, Qt::UTC);
    return e;
}

TEST(RehearsalSide, ShowStartIsTheFirstCueWithinATenThousandth)
{
    // The second argument names the cue that starts the show. Cue 11 is passed over, and of the
    // two fires of cue 12 the earlier one, at 95, is taken.
    SidecarData data = sidecarWith({{11, 50}, {12, 95}, {12, 130}}, 12);
    EXPECT_EQ(RehearsalSide::showStartTimestamp(data), 95.0);
    data = sidecarWith({{12.00005, 70}}, 12);
    EXPECT_EQ(RehearsalSide::showStartTimestamp(data), 70.0);
    // 12.0002 is 0.0002 away from 12, more than the 0.0001 allowed, so no cue matches and the
    // start falls back to 0. The 12.00005 above is near enough.
    data = sidecarWith({{12.0002, 70}}, 12);
    EXPECT_EQ(RehearsalSide::showStartTimestamp(data), 0.0);
    // With no start cue named the start is 0 as well, even though there are cues.
    data = sidecarWith({{1, 70}});
    EXPECT_EQ(RehearsalSide::showStartTimestamp(data), 0.0);
}

TEST(TimingDiff, PairsSegmentsByLabelInAThenBOrder)
{
    using Seg = RehearsalRunTimes::Segment;
    RehearsalRunTimes a, b;
    // The last segment repeats the label "ACT 1" with 1 second, to show that a label is paired
    // once and by its first segment.
    a.segments = {Seg{"ACT 1", Seg::Kind::act, 3000}, Seg{"INTERVAL 1", Seg::Kind::interval, 900, 1200},
                  Seg{"ACT 2", Seg::Kind::act, 2400}, Seg{"ACT 1", Seg::Kind::act, 1}};
    a.total = 5400;
    b.segments = {Seg{"ACT 1", Seg::Kind::act, 3100}, Seg{"INTERVAL 1", Seg::Kind::interval, 1000},
                  Seg{"ACT 2", Seg::Kind::act, 2500}, Seg{"INTERVAL 2", Seg::Kind::interval, 600, 900},
                  Seg{"ACT 3", Seg::Kind::act, 1200}};
    b.curtainToCurtain = 9000;
    const TimingDiff diff = TimingDiff::make(a, b);
    // Three labels come from A in its order, then the two that only B has, in B's order.
    ASSERT_EQ(diff.segments.size(), 5);
    EXPECT_EQ(diff.segments[0].aSeconds, 3000);  // the first "ACT 1" of A only
    // The planned time is taken from whichever side has one: here only A does, and for "INTERVAL
    // 2" below only B.
    EXPECT_EQ(diff.segments[1].plannedSeconds, 1200);
    EXPECT_EQ(diff.segments[3].label, "INTERVAL 2");
    EXPECT_FALSE(diff.segments[3].aSeconds);
    EXPECT_EQ(diff.segments[3].kind, Seg::Kind::interval);
    EXPECT_EQ(diff.segments[3].plannedSeconds, 900);
    EXPECT_EQ(diff.runningA, 5400);
    // B has segments but no total, so its running time stays unset and is not summed from them.
    EXPECT_FALSE(diff.runningB);
    EXPECT_EQ(diff.ctcB, 9000);
    EXPECT_TRUE(TimingDiff::make(RehearsalRunTimes{}, RehearsalRunTimes{}).segments.isEmpty());
}

TEST(CueDiffRow, FiveSecondsInclusiveIsWithinTolerance)
{
    struct Case {
        double bAt;
        CueChange change;
    };
    // Against A's cue at 300 these are 2, 5, 5.001 and -5.1 seconds away: exactly 5 is still
    // within tolerance, and a cue that comes early is judged by the same limit.
    for (const Case& c : {Case{302, CueChange::inTolerance}, Case{305, CueChange::inTolerance},
                          Case{305.001, CueChange::moved}, Case{294.9, CueChange::moved}}) {
        const RehearsalSide a = sideWith({cueOf(CueSource::eos, 12, 100), cueOf(CueSource::eos, 12, 300)});
        const RehearsalSide b = sideWith({cueOf(CueSource::eos, 12, c.bAt)});
        const QList<CueDiffRow> rows = CueDiffRow::diff(a, b);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].aRel, 300);  // the last fire stands
        EXPECT_EQ(rows[0].change, c.change) << c.bAt;
        EXPECT_EQ(rows[0].number, "LX 12");
    }
}

TEST(CueDiffRow, KeysBySourceAndNumberTextSortedByReferenceTime)
{
    // A's show starts at 10, so its times count from there: "5.0" is at -10, cue 1 at -5, cue 7 at
    // 10, cue 5 at 30 and cue 101 at 50. A cue before the show start keeps its negative time.
    const RehearsalSide a = sideWith({cueOf(CueSource::eos, 5, 40), cueOf(CueSource::eos, 7, 20, QStringLiteral(" 7 ")),
                                      cueOf(CueSource::eos, 5, 0, QStringLiteral("5.0")),
                                      cueOf(CueSource::eos, 101.00001, 60), cueOf(CueSource::eos, 1, 5)},
                                     10);
    // B's show starts at 0. Cue 7 is at 14 against A's 10 and cue 101 at 52 against 50, both
    // within five seconds. Cue 5 has the same number but comes from another source, so it pairs
    // with nothing.
    const RehearsalSide b = sideWith({cueOf(CueSource::grandMA3, 5, 40), cueOf(CueSource::eos, 7, 14),
                                      cueOf(CueSource::eos, 101.00002, 52), cueOf(CueSource::eos, 9, 15)});
    const QList<CueDiffRow> rows = CueDiffRow::diff(a, b);
    QStringList seen;
    // Each row becomes source, change and time, such as "eos:2@-5". The time is A's where A has
    // the cue, otherwise B's, which is the time the rows are sorted by.
    for (const CueDiffRow& row : rows)
        seen.append(rawValue(row.source) + QLatin1Char(':') + QString::number(int(row.change)) + QLatin1Char('@')
                    + QString::number(row.aRel ? *row.aRel : *row.bRel));
    // Changes: 0 moved, 1 added, 2 dropped, 3 within tolerance. "5.0" and "5"
    // are two keys; " 7 " matches 7; 101.00001 and 101.00002 both print 101.
    EXPECT_EQ(seen, (QStringList{"eos:2@-10", "eos:2@-5", "eos:3@10", "eos:1@15", "eos:2@30", "grandMA3:1@40", "eos:3@50"}))
        << seen.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(rows.first().number, "LX 5.0");
    EXPECT_EQ(rows.last().number, "LX 101");
    RehearsalComparison comparison = RehearsalComparison::make(a, b);
    // Seven rows less the two within tolerance.
    EXPECT_EQ(comparison.changedCueCount(), 5);
}

TEST(NotesDiff, MatchesByDepartmentAndNormalisedText)
{
    // The labels are state shared by the whole process and decide the order of the departments, so
    // the test starts from the built-in ones.
    DepartmentTables::setLabels({});
    RehearsalSide a, b;
    // The first two notes differ only in case and white space, so they are one note after
    // normalising, and the wording of the first is the one shown. The note without text pairs with
    // B's note of blanks.
    a.sidecar.notes = QList<NoteEvent>{noteOf(NoteCategory::lighting, "Spot  LATE\non cue 5 "),
                                       noteOf(NoteCategory::lighting, "spot late on cue 5"),
                                       noteOf(NoteCategory::lighting, "Haze too thick"),
                                       noteOf(NoteCategory::lighting, QString()),
                                       noteOf(NoteCategory::cast, "zebra"), noteOf(NoteCategory::cast, "Apple")};
    b.sidecar.notes = QList<NoteEvent>{noteOf(NoteCategory::lighting, "spot late on cue 5"),
                                       noteOf(NoteCategory::sound, "Haze too thick"),
                                       noteOf(NoteCategory::lighting, "  \t"), noteOf(NoteCategory::cast, "zebra"),
                                       noteOf(NoteCategory::cast, "Apple")};
    const NotesDiff diff = NotesDiff::make(a, b);
    QStringList recurring;
    for (const DiffNote& n : diff.recurring)
        recurring.append(n.text);
    // Departments come in the order of their labels, Cast before Lighting, and the notes within
    // each by text, so the empty text leads the lighting notes.
    EXPECT_EQ(recurring, (QStringList{"Apple", "zebra", QString(), "Spot  LATE\non cue 5 "}));
    // "Haze too thick" is on both sides but under different departments: it counts as resolved for
    // lighting and as new for sound.
    ASSERT_EQ(diff.resolved.size(), 1);
    EXPECT_EQ(diff.resolved[0].category, NoteCategory::lighting);
    ASSERT_EQ(diff.fresh.size(), 1);
    EXPECT_EQ(diff.fresh[0].category, NoteCategory::sound);

    // The new label sorts before "Cast", so lighting now leads. This shows that the order follows
    // the label in use and not the category itself.
    DepartmentTables::setLabels({{"lighting", "AAA Lights"}});
    NotesDiff relabelled = NotesDiff::make(a, b);
    EXPECT_EQ(relabelled.recurring.first().category, NoteCategory::lighting);
    // Puts the shared labels back for later tests. Only checks that do not end the test stand
    // between the change and this line, so a failure there cannot skip it.
    DepartmentTables::setLabels({});
}

TEST(IncidentsDiff, ProbeWordsColourAndOrder)
{
    struct Case {
        ShowEvent event;
        bool incident;
        bool weak;
    };
    // A title counts when it contains a word such as lost, weak or dropped, even inside another
    // word, as in "Tweak". A word of recovery such as restored or returned cancels that. The
    // colour counts only as the bare word red, in any case: a hex value or a leading space does
    // not match.
    const Case cases[] = {{eventOf("LTC lost"), true, false},
                          {eventOf("LTC restored"), false, false},
                          {eventOf("Signal weak"), true, true},
                          {eventOf("Frames dropped"), true, false},
                          {eventOf("NDI dropout"), true, false},
                          {eventOf("Lost connection returned"), false, false},
                          {eventOf("Go", {}, QStringLiteral("Red")), true, false},
                          {eventOf("Go", {}, QStringLiteral("#FF0000")), false, false},
                          {eventOf("Go", {}, QStringLiteral(" red")), false, false},
                          {eventOf("Tweak applied"), true, true}};
    for (const Case& c : cases)
        EXPECT_EQ(IncidentsDiff::isIncident(c.event), c.incident) << c.event.title.toStdString();

    RehearsalSide a, b;
    // Listed out of time order on purpose: the event at 50 must come before the one at 100. Its
    // title is only white space, so it is an incident by its colour alone.
    a.sidecar.showEvents = QList<ShowEvent>{eventOf("LTC lost", {}, std::nullopt, 100), eventOf(" \t", "x", QStringLiteral("red"), 50)};
    b.sidecar.showEvents = QList<ShowEvent>{eventOf("Signal weak", {}, std::nullopt, 50), eventOf("fine", {}, std::nullopt, 10)};
    const IncidentsDiff diff = IncidentsDiff::make(a, b);
    // Four events went in, and "fine" is no incident, so it gives no row although it is the
    // earliest.
    ASSERT_EQ(diff.rows.size(), 3);
    EXPECT_EQ(diff.rows[0].title, "LTC");  // blank title: the source
    EXPECT_EQ(diff.rows[0].side, ComparisonSide::a);
    EXPECT_EQ(diff.rows[1].side, ComparisonSide::b);  // same time: A's first
    EXPECT_TRUE(diff.rows[1].isWeak);
    EXPECT_EQ(diff.countA, 2);
    EXPECT_EQ(diff.countB, 1);
}

}  // namespace

}  // namespace RehearsalComparisonTest_cpp
}  // namespace corvallet
