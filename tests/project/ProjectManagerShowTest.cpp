/*
 * Checks how show times, notes, act names and recorded takes are interpreted around a project.
 * Some tests call the free functions of ShowTimes, MeasureShowRunTimes and ProjectSuggestion
 * directly, and the rest drive a manager from the harness. Time-dependent tests inject a clock, so
 * results do not depend on when they run. Where the dirty flag matters, it is reset between steps
 * so that each check reflects just the call before it.
 */
#include "ProjectManagerTestHarness.h"

#include "project/MeasureShowRunTimes.h"
#include "project/ProjectSuggestion.h"
#include "project/ShowTimes.h"
#include "model/SidecarData.h"

#include <gtest/gtest.h>

namespace ProjectManagerShowTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Every time lands on one fixed local date, so comparisons between two results depend on the hour,
// minute and second alone.
QDateTime todayAt(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2024, 5, 1), QTime(hour, minute, second), Qt::LocalTime);
}

}  // namespace

TEST(ProjectManagerShowTimes, ParsesHoursAndMinutes)
{
    const QDateTime now = todayAt(12, 0);
    struct Case {
        const char* text;
        std::optional<QTime> time;
    };
    // The accepted forms are looser than they look: a doubled colon counts as one and a plus sign
    // passes, but a missing hour, a leading space or a seconds part is refused. Hours stop at 23
    // and minutes at 59.
    const Case cases[] = {
        {"7:5", QTime(7, 5)},   {"19:30", QTime(19, 30)}, {"19::30", QTime(19, 30)}, {"19:30:00", std::nullopt},
        {"24:00", std::nullopt}, {":30", std::nullopt},     {"7pm", std::nullopt},      {"19.30", std::nullopt},
        {"", std::nullopt},      {" 7:30", std::nullopt},   {"+7:05", QTime(7, 5)},     {"12:60", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = ShowTimes::parseShowTime(QString::fromLatin1(c.text), now);
        // Stopping here on a mismatch keeps the dereference of c.time below valid, since parsed
        // then has a value exactly when the expected time does.
        ASSERT_EQ(parsed.has_value(), c.time.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->time(), *c.time) << c.text;
            EXPECT_EQ(parsed->date(), now.date()) << c.text;
        }
    }
}

TEST(ProjectManagerShowTimes, NextCurtainOverrideAndAdvance)
{
    ProjectHarness h;
    QDateTime clock = todayAt(15, 0);
    h.manager->setClock([&] { return clock; });
    // The times are out of order and one cannot be parsed. The lookup must skip 7pm and pick by
    // time, not by position: at 15:00 the 14:30 show is past, which leaves 19:30.
    h.manager->setShowTimes({QStringLiteral("19:30"), QStringLiteral("14:30"), QStringLiteral("7pm")});
    EXPECT_EQ(h.manager->nextCurtainTime(), todayAt(19, 30));
    clock = todayAt(12, 0);
    EXPECT_EQ(h.manager->nextCurtainTime(), todayAt(14, 30));
    clock = todayAt(19, 30, 5);
    EXPECT_EQ(h.manager->nextCurtainTime(), std::nullopt);  // strictly later only, no roll-over

    clock = todayAt(15, 0);
    // An override wins even when it is already past, here 13:00 at 15:00. An hour of 24 or a
    // minute of 60 is ignored and leaves the earlier override standing.
    h.manager->setNextCurtainOverride(13, 0);
    EXPECT_EQ(h.manager->nextCurtainTime(), todayAt(13, 0));
    h.manager->setNextCurtainOverride(24, 0);
    h.manager->setNextCurtainOverride(10, 60);
    EXPECT_EQ(h.manager->nextCurtainTime(), todayAt(13, 0));
    // Neither the show times nor the override set above marks the project as changed.
    EXPECT_FALSE(h.manager->isDirty());

    h.manager->setNextCurtainOverride(std::optional<QDateTime>());
    clock = todayAt(12, 0);
    // At 12:00 the next curtain is 14:30, so advancing steps over it and stores 19:30 as the
    // override. A second advance finds nothing later and keeps 19:30 instead of clearing it or
    // rolling to the next day.
    h.manager->advanceToNextShowTime();
    EXPECT_EQ(h.manager->nextCurtainOverride(), todayAt(19, 30));
    h.manager->advanceToNextShowTime();
    EXPECT_EQ(h.manager->nextCurtainOverride(), todayAt(19, 30));

    h.manager->setShowTimes({});
    h.manager->setNextCurtainOverride(std::optional<QDateTime>());
    h.manager->advanceToNextShowTime();
    EXPECT_FALSE(h.manager->nextCurtainOverride().has_value());
}

TEST(ProjectManagerShowTimes, ATakeIsMeasuredAgainstTheCurtainOfTheShowItRecorded)
{
    const QStringList times{QStringLiteral("19:30"), QStringLiteral("14:00")};
    struct Case {
        const char* name;
        QDateTime showStart;
        std::optional<QDateTime> override_;
        std::optional<QDateTime> curtain;
    };
    // The curtain is the listed time nearest to the show's start, before or after it. At 16:45
    // both 14:00 and 19:30 are 165 minutes away, and the earlier one is chosen although it is
    // listed second.
    const Case cases[] = {
        {"matinee started late", todayAt(14, 7), std::nullopt, todayAt(14, 0)},
        {"evening show started early", todayAt(19, 28), std::nullopt, todayAt(19, 30)},
        {"last show of the day", todayAt(19, 41), std::nullopt, todayAt(19, 30)},
        {"halfway between, the earlier", todayAt(16, 45), std::nullopt, todayAt(14, 0)},
        {"an override that day counts", todayAt(19, 50), todayAt(19, 45), todayAt(19, 45)},
        {"an override of another day does not", todayAt(19, 50), todayAt(19, 45).addDays(-1), todayAt(19, 30)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShowTimes::curtainOf(times, c.override_, c.showStart), c.curtain) << c.name;
    EXPECT_EQ(ShowTimes::curtainOf({}, std::nullopt, todayAt(19, 0)), std::nullopt);

    // A 14:00 matinee sealed at 16:40, with a 19:30 show still to come: seven
    // minutes late, not five and a half hours early.
    ProjectHarness h;
    QDateTime clock = todayAt(16, 40);
    h.manager->setClock([&] { return clock; });
    h.manager->setShowTimes(times);
    // Ties the measurement to the event with cue number 1, whose video timestamp then gives the
    // show's start within the take.
    h.manager->setShowStartCue(1);
    CueEvent first;
    first.cueNumber = 1;
    first.videoTimestamp = 420;
    first.source = CueSource::eos;
    CueEvent last = first;
    last.cueNumber = 99;
    last.videoTimestamp = 8000;
    const auto matinee = MeasureShowRunTimes::forTake({first, last}, *h.manager, todayAt(14, 0));
    ASSERT_TRUE(matinee.has_value());
    EXPECT_EQ(matinee->lateStartSeconds, 420.0);
    // The evening show, the last of the day, is measured too.
    clock = todayAt(22, 30);
    // The take begins at 19:25 and cue 1 comes 420 seconds in, so the show starts at 19:32, two
    // minutes after the curtain. By 22:30 no curtain is left today, so a lookup based on the
    // current time would find nothing to measure against.
    const auto evening = MeasureShowRunTimes::forTake({first, last}, *h.manager, todayAt(19, 25));
    ASSERT_TRUE(evening.has_value());
    EXPECT_EQ(evening->lateStartSeconds, 120.0);
}

TEST(ProjectManagerShowBible, EntriesAndLookups)
{
    ProjectHarness h;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    h.manager->setClock([&] { return now; });
    ShowBibleEntry near;
    near.id = QUuid::createUuid();
    // The two cue numbers sit on either side of the matching tolerance around 12: a gap of 0.0005
    // matches and one of 0.002 does not. The entry without a cue number must not match either.
    near.cueNumber = 12.0005;
    ShowBibleEntry far = near;
    // The copy carries the id of near along, so it needs a fresh one; updates and removals find
    // entries by id.
    far.id = QUuid::createUuid();
    far.cueNumber = 12.002;
    ShowBibleEntry general = near;
    general.id = QUuid::createUuid();
    general.cueNumber.reset();
    h.manager->addShowBibleEntry(near);
    h.manager->addShowBibleEntry(far);
    h.manager->addShowBibleEntry(general);
    EXPECT_TRUE(h.manager->isDirty());
    const auto found = h.manager->showBibleEntries(12);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].id, near.id);

    h.manager->setIsDirty(false);
    ShowBibleEntry stranger = near;
    stranger.id = QUuid::createUuid();
    // Updating an unknown id neither adds the entry nor marks the project as changed.
    h.manager->updateShowBibleEntry(stranger);
    EXPECT_FALSE(h.manager->isDirty());
    near.title = QStringLiteral("Fog");
    h.manager->updateShowBibleEntry(near);
    EXPECT_EQ(h.manager->showBible()[0].title, QStringLiteral("Fog"));
    // The manager stamps the update time from its own clock, so the caller need not set it.
    EXPECT_EQ(h.manager->showBible()[0].updatedAt, now);
    EXPECT_TRUE(h.manager->isDirty());

    h.manager->setIsDirty(false);
    h.manager->removeShowBibleEntry(QUuid::createUuid());
    // Removal differs from update here: an unknown id removes nothing yet still marks the project
    // as changed.
    EXPECT_TRUE(h.manager->isDirty());
    h.manager->removeShowBibleEntry(far.id);
    EXPECT_EQ(h.manager->showBible().size(), 2);
}

TEST(ProjectManagerShowBible, ActLabels)
{
    ProjectHarness h;
    EXPECT_FALSE(h.manager->actLabel(1, 50).has_value());
    h.manager->setShowStartCue(1.0);
    // A start cue alone is not enough to name an act; with no intervals and no end cue there is no
    // label.
    EXPECT_FALSE(h.manager->actLabel(1, 50).has_value());
    ShowIntervalTiming first;
    first.startCue = 50;
    first.endCue = 52;
    ShowIntervalTiming second;
    second.startCue = 90;
    // Passed in reverse order on purpose of the check: acts are numbered by cue position, not by
    // list order. The bounds become 1 to 50, 52 to 90 and 90 to 120, the third starting at 90
    // because the second interval has no end cue.
    h.manager->setTimingIntervals({second, first});
    h.manager->setShowEndCue(120.0);
    const struct {
        double a, b;
        // Both ends must lie close to an act's bounds. A start of 52.8 still passes for 52, a gap
        // of 0.8, while 91.5 against 90 misses by 1.5 and gets no label.
        const char* label;
    } cases[] = {{0.5, 50.4, "Act 1"}, {52.8, 89.5, "Act 2"}, {90.5, 120, "Act 3"}, {91.5, 120, nullptr}, {55, 90, nullptr}};
    for (const auto& c : cases) {
        const auto label = h.manager->actLabel(c.a, c.b);
        if (c.label) {
            EXPECT_EQ(label, QString::fromLatin1(c.label)) << c.a << "-" << c.b;
        } else {
            EXPECT_FALSE(label.has_value()) << c.a << "-" << c.b;
        }
    }
    h.manager->setShowEndCue(std::nullopt);
    // Without a show end cue the last act has no closing bound, so it cannot be named.
    EXPECT_FALSE(h.manager->actLabel(90, 120).has_value());
}

TEST(ProjectManagerSuggestion, ForeignShowName)
{
    const struct {
        std::optional<QString> show;
        const char* file;
        const char* project;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral("Macbeth"), "x.mov", "New Project", std::nullopt},
        {QStringLiteral("HAMLET!"), "x.mov", "Hamlet", std::nullopt},
        {QStringLiteral("Macbeth "), "x.mov", "Hamlet", QStringLiteral("Macbeth")},
        {std::nullopt, "Hamlet-1A.mov", "Hamlet", std::nullopt},
        {std::nullopt, "Macbeth_Tech_01.mov", "Hamlet", QStringLiteral("Macbeth")},
        {std::nullopt, "Macbeth-1A.mov", "Hamlet", std::nullopt},
        {QStringLiteral("--"), "Othello_2.mov", "Hamlet", QStringLiteral("Othello")},
    };
    // A recorded show name takes precedence, compared without case or punctuation and returned
    // trimmed. With no name, or one such as two dashes that holds no letters, the file name is
    // used, but just the part before an underscore: Macbeth_Tech_01 yields Macbeth, while
    // Macbeth-1A yields nothing. A project called New Project gets no suggestion.
    for (const auto& c : cases) {
        EXPECT_EQ(ProjectSuggestion::foreignShowName(c.show, QString::fromLatin1(c.file), QString::fromLatin1(c.project)),
                  c.expected)
            << c.file;
    }
    // The key keeps letters and digits in lower case and drops spaces and the dash.
    EXPECT_EQ(ProjectSuggestion::showKey(QStringLiteral("Hamlet \u2013 Tech 2")), QStringLiteral("hamlettech2"));
}

TEST(ProjectManagerSuggestion, MatchTakesOnlyTheFirstProjectOfThatName)
{
    ProjectHarness h;
    const QUrl deleted = h.url(QStringLiteral("Old/Macbeth.qvshow"));
    const QUrl existing = h.url(QStringLiteral("New/Macbeth.qvshow"));
    ProjectHarness::writeFile(existing.toLocalFile(), "{}");
    // The first URL with the right name has no file on disk, and the search ends there instead of
    // going on to the second, which does exist.
    EXPECT_FALSE(ProjectSuggestion::match(QStringLiteral("Macbeth"), QStringLiteral("Hamlet"), {deleted, existing}));
    const auto match = ProjectSuggestion::match(QStringLiteral(" Macbeth "), QStringLiteral("Hamlet"), {existing});
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->url, existing);
    EXPECT_EQ(match->showName, QStringLiteral("Macbeth"));
    // The project already bears this name apart from case, so there is nothing to suggest.
    EXPECT_FALSE(ProjectSuggestion::match(QStringLiteral("Macbeth"), QStringLiteral("macbeth"), {existing}));
    EXPECT_FALSE(ProjectSuggestion::match(std::nullopt, QStringLiteral("Hamlet"), {existing}));
}

TEST(ProjectManagerShowBible, CueTimingHistoryReadsEarlierTakesOnly)
{
    ProjectHarness h;
    ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Hamlet.qvshow")), "{}");
    // The recordings below carry bare file names, which are relative to the folder holding this
    // project file.
    h.manager->setProjectURL(h.url(QStringLiteral("Shows/Hamlet.qvshow")));
    QList<ProjectRecording> list;
    for (int i = 12; i >= 1; --i) {  // most recent first
        const QString name = QStringLiteral("Take%1.mov").arg(i);
        ProjectHarness::writeFile(h.path(QStringLiteral("Shows/") + name), "movie");
        SidecarData data;
        data.showName = QStringLiteral("Hamlet");
        data.sessionType = QStringLiteral("Tech Rehearsal");
        data.sessionNumber = QString::number(i);
        data.recordingDate = QDateTime::fromSecsSinceEpoch(1'714'590'000 + i, Qt::UTC);
        // Take 3 alone carries its own start cue, to show that it replaces the default passed to
        // the history call.
        if (i == 3) data.showStartCue = 5;
        ProjectHarness::writeFile(h.path(QStringLiteral("Shows/Take%1_cues.json").arg(i)),
                                  data.encodedJSON().valueOr(QByteArray()));
        ProjectRecording rec;
        rec.relativePath = name;
        rec.filename = name;
        rec.hasLXCues = i != 9;  // never read
        list.append(rec);
    }
    h.manager->setRecordings(list);
    // The extra parentheses keep the comma in the template arguments from splitting the macro's
    // argument. Resolution must finish before the history is read.
    ASSERT_TRUE((waitForAnswer<QHash<QUuid, QUrl>>(
        [&](auto done) { h.manager->resolveRecordingURLs(std::move(done)); })));

    QList<std::optional<double>> starts;
    // Walking back from take 11, the callback sees each candidate's data with the start cue that
    // applies to it, and returning false leaves that take out. Takes 10, 8 and 6 down to 1 make
    // exactly eight, so skipped takes do not use up places.
    const auto history = h.manager->cueTimingHistory(
        QStringLiteral("Take11.mov"), 1.0, [&](const SidecarData& data, std::optional<double> start) {
            starts.append(start);
            return data.sessionNumber != QStringLiteral("7");  // no row for take 7
        });
    QStringList numbers;
    for (const SidecarData& data : history) {
        numbers.append(data.sessionNumber.value_or(QString()));
    }
    // Earlier than 11, skipping 9 (no lighting cues) and 7 (no row), at most 8, earliest first.
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                                    QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("8"), QStringLiteral("10")}));
    // The call passed 1.0, so a 5.0 here can only come from take 3's own data.
    EXPECT_TRUE(starts.contains(std::optional<double>(5.0)));

    // A take that is not listed starts at the top of the list.
    const auto fromTop = h.manager->cueTimingHistory(QStringLiteral("Unlisted.mov"), std::nullopt, {});
    // With no callback, take 7 counts again and take 9 is still skipped, so the eight run from 12
    // back to 4. The result is ordered earliest first, which puts 12 last.
    ASSERT_EQ(fromTop.size(), 8);
    EXPECT_EQ(fromTop.last().sessionNumber, QStringLiteral("12"));
}

}  // namespace ProjectManagerShowTest_cpp
