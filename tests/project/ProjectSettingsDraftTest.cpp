/*
 * Checks the draft behind the project settings sheet: load turns application and project state
 * into editable texts, and save parses those texts and writes them back. The tests cover the
 * number parsing by itself, then loading, then saving, then a round trip of both under two
 * locales. The last test follows a session choice made while a take is running. Console settings
 * and the current time come from hooks that the local harness installs, so results do not depend
 * on a real console or on the day of the run.
 */
#include "ProjectManagerTestHarness.h"

#include "foundation/NumberText.h"
#include "model/SessionFilename.h"
#include "model/SessionRecord.h"
#include "project/PlimProjectCodec.h"
#include "project/ProjectSettingsDraft.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>

namespace ProjectSettingsDraftTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// The day is fixed, so times built here differ in hour and minute only and compare predictably
// with the harness clock.
QDateTime at(int hour, int minute)
{
    return QDateTime(QDate(2024, 5, 1), QTime(hour, minute), Qt::LocalTime);
}

// A project manager whose console output defaults live in a plain value, as
// the OSC manager keeps them behind the hooks the wiring installs.
struct DraftHarness : ProjectHarness {
    ConsoleOutputSettings console;
    int consoleWrites = 0;

    DraftHarness()
    {
        // Noon is "now" for the manager. The tests place session records at 11:00 and look numbers
        // up at 13:00, all on the same day.
        manager->setClock([] { return at(12, 0); });
        // Both hooks work on the member above, so a test can preset the console settings and read
        // back what a save wrote.
        manager->consoleOutput.read = [this] { return console; };
        manager->consoleOutput.write = [this](const ConsoleOutputSettings& s) {
            console = s;
            ++consoleWrites;
        };
    }
    ProjectSettingsDraft::Places places() { return {*appState, *manager}; }
    // Each call reads the current state into a new draft, as reopening the sheet would; earlier
    // drafts keep their old texts.
    ProjectSettingsDraft loaded()
    {
        ProjectSettingsDraft draft;
        draft.load(places());
        return draft;
    }
};

// One table of typed numbers through every reading the save uses: cue
// numbers, durations, console numbers and next-take numbers.
TEST(ProjectSettingsDraftNumbers, TypedNumbersReadTheSameWayEverywhere)
{
    struct Case {
        const char* text;
        std::optional<double> cue;       // trimmed of blanks, finite decimal
        std::optional<int> console;      // as typed, within int
        std::optional<qint64> next;      // trimmed of blanks, 64-bit integer
    };
    // The rows sit on the edges where the readings part. "12 " is fine for cues and take numbers,
    // which trim, but not for a console number. 2147483648 is one above the int range, so it fails
    // as a console number and still fits 64 bits; 9223372036854775808 is one above that range too
    // and survives only as a cue. "1e400" exceeds a double and is refused rather than read as
    // infinity.
    const Case cases[] = {
        {"12 ", 12.0, std::nullopt, 12},
        {"+7", 7.0, 7, 7},
        {"1.5", 1.5, std::nullopt, std::nullopt},
        {"1e3", 1000.0, std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt, std::nullopt},
        {"9223372036854775808", 9223372036854775808.0, std::nullopt, std::nullopt},
        {"9223372036854775807", 9223372036854775807.0, std::nullopt, 9223372036854775807LL},
        {"2147483648", 2147483648.0, std::nullopt, 2147483648LL},
        {"\xef\xbc\x91\xef\xbc\x92", std::nullopt, std::nullopt, std::nullopt},  // full-width 12
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt, std::nullopt},
        {"-3", -3.0, -3, -3},
        {"1 2", std::nullopt, std::nullopt, std::nullopt},
        {"1e400", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The texts are UTF-8 bytes, which matters for the full-width digits: they must arrive as
        // digits of another script to show that they are refused.
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(ProjectSettingsDraft::cueFromText(text), c.cue) << c.text;
        EXPECT_EQ(ProjectSettingsDraft::consoleNumberFromText(text), c.console) << c.text;
        EXPECT_EQ(parseInteger(ProjectSettingsDraft::trimBlanks(text)), c.next) << c.text;
        // Start and end are valid cues, so the interval itself always parses and the duration text
        // is the one thing that varies.
        ProjectSettingsDraft::IntervalCueRow row{QUuid::createUuid(), QStringLiteral("1"), QStringLiteral("2"), text};
        const auto interval = ProjectSettingsDraft::parseInterval(row);
        ASSERT_TRUE(interval) << c.text;
        // Durations are typed in minutes and kept in seconds: "1.5" gives 90. An unreadable
        // duration leaves the field without a value but does not reject the interval.
        EXPECT_EQ(interval->durationSeconds, c.cue ? std::optional<double>(*c.cue * 60) : std::nullopt) << c.text;
    }
}

TEST(ProjectSettingsDraftNumbers, CueAndDurationTexts)
{
    // Whole numbers are written without a decimal part, so that a cue loaded and saved again looks
    // as it was typed.
    EXPECT_EQ(ProjectSettingsDraft::cueText(12), QStringLiteral("12"));
    EXPECT_EQ(ProjectSettingsDraft::cueText(12.5), QStringLiteral("12.5"));
    EXPECT_EQ(ProjectSettingsDraft::cueText(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(ProjectSettingsDraft::cueText(-4), QStringLiteral("-4"));
    EXPECT_EQ(ProjectSettingsDraft::cueText(1e20), QStringLiteral("1e+20"));
    EXPECT_EQ(ProjectSettingsDraft::durationText(900), QStringLiteral("15"));
    // Seconds go back to minutes: 750 / 60 = 12.5.
    EXPECT_EQ(ProjectSettingsDraft::durationText(750), QStringLiteral("12.5"));
    EXPECT_EQ(ProjectSettingsDraft::durationText(600), QStringLiteral("10"));
}

TEST(ProjectSettingsDraftLoad, ReadsTheOpenShowIntoTexts)
{
    DraftHarness h;
    h.appState->setShowName(QStringLiteral("Hamlet"));
    h.appState->setSessionType(SessionType::dressRehearsal);
    // With detection on, the stored number 9 must not appear in the sheet, so its text is expected
    // empty. The Eos list below has detection off and shows its 4.
    h.console.ma3UseDetectedSequence = true;
    h.console.ma3SequenceNumber = 9;
    h.console.eosUseDetectedCueList = false;
    h.console.eosDefaultCueList = 4;
    h.manager->setShowEndCue(12.5);
    // No end cue is set, which has to load as an empty text and not as 0.
    ShowIntervalTiming interval;
    interval.startCue = 40;
    interval.durationSeconds = 600;
    h.manager->setTimingIntervals({interval});
    // "25:00" is not a time of day and is dropped on load; the other two come out sorted, so 14:00
    // is first.
    h.manager->setShowTimes({QStringLiteral("19:30"), QStringLiteral("25:00"), QStringLiteral("14:00")});
    h.manager->setQuickNotes({{QStringLiteral("sound"), {QStringLiteral("Level"), QStringLiteral("Late")}}});
    h.manager->setSessionReportRecipients({QStringLiteral("a@x.org"), QStringLiteral("b@x.org")});
    // The record is saved an hour before the harness clock. The sheet then offers the same number
    // 7, while a session type without a record, such as the technical one, offers 1.
    SessionRecord::saveLast(QStringLiteral("Hamlet"), SessionType::show, 7, h.defaults, at(11, 0));

    const ProjectSettingsDraft draft = h.loaded();
    EXPECT_EQ(draft.showName, QStringLiteral("Hamlet"));
    EXPECT_EQ(draft.sessionType, SessionType::dressRehearsal);
    EXPECT_TRUE(draft.ma3UseDetected);
    EXPECT_EQ(draft.ma3Seq, QString());
    EXPECT_FALSE(draft.eosUseDetected);
    EXPECT_EQ(draft.eosCueList, QStringLiteral("4"));
    EXPECT_EQ(draft.showStartText, QString());
    EXPECT_EQ(draft.showEndText, QStringLiteral("12.5"));
    EXPECT_TRUE(draft.hasIntervals);
    // The size is asserted, not just expected, because the lines after it index into the list.
    ASSERT_EQ(draft.intervalRows.size(), 1);
    EXPECT_EQ(draft.intervalRows[0].startText, QStringLiteral("40"));
    EXPECT_EQ(draft.intervalRows[0].endText, QString());
    EXPECT_EQ(draft.intervalRows[0].durationText, QStringLiteral("10"));
    ASSERT_EQ(draft.showTimes.size(), 2);
    EXPECT_EQ(draft.showTimes[0].date.time(), QTime(14, 0));
    EXPECT_EQ(draft.showTimes[1].date.time(), QTime(19, 30));
    EXPECT_EQ(draft.quickNotesEdit.value(QStringLiteral("sound")), QStringLiteral("Level, Late"));
    EXPECT_EQ(draft.recipientsText, QStringLiteral("a@x.org\nb@x.org"));
    EXPECT_EQ(draft.nextTechNumber, QStringLiteral("1"));
    EXPECT_EQ(draft.nextShowNumber, QStringLiteral("7"));
}

TEST(ProjectSettingsDraftSave, AppliesTheReadRules)
{
    DraftHarness h;
    h.appState->setShowName(QStringLiteral("Hamlet"));
    // These values are in place so that the save can be seen to keep, replace or clear them: the
    // sequence 9 is kept, the cue list 4 replaced and the start cue 3 cleared.
    h.console.ma3SequenceNumber = 9;
    h.console.eosUseDetectedCueList = false;
    h.console.eosDefaultCueList = 4;
    h.manager->setShowStartCue(3);
    h.manager->setIgnoredCueLists(QStringLiteral("1, 2"));
    h.manager->setDepartmentLabels({{QStringLiteral("props"), QStringLiteral("Props dept")}});
    // The setup itself may mark the project, so the flag is lowered to make the final check speak
    // for the save alone.
    h.manager->setIsDirty(false);

    ProjectSettingsDraft draft = h.loaded();
    // A name of blanks counts as no name, and the show stays "Hamlet".
    draft.showName = QStringLiteral("   ");
    draft.ma3UseDetected = false;
    draft.ma3Seq = QStringLiteral(" 5");     // not an integer as typed: keeps 9
    draft.eosCueList = QStringLiteral("12");
    // For a cue an empty text means "none" and clears the stored 3, unlike the console number
    // above, where unreadable text keeps the old value.
    draft.showStartText = QString();
    draft.showEndText = QStringLiteral(" 120 ");
    draft.hasIntervals = true;
    // The first row has no end cue and is dropped. The second is kept without a duration, because
    // "abc" is no number. The third stores 12.5 minutes as 750 seconds. Two intervals remain, in
    // the order of their rows.
    draft.intervalRows = {
        {QUuid::createUuid(), QStringLiteral("12"), QString(), QStringLiteral("5")},
        {QUuid::createUuid(), QStringLiteral("12"), QStringLiteral("15"), QStringLiteral("abc")},
        {QUuid::createUuid(), QStringLiteral("20"), QStringLiteral("21.5"), QStringLiteral("12.5")},
    };
    // The repeated 19:30 is merged and the rest sorted, leaving 14:00 and 19:30.
    draft.showTimes = {{QUuid::createUuid(), at(19, 30)}, {QUuid::createUuid(), at(14, 0)},
                       {QUuid::createUuid(), at(19, 30)}};
    // Commas and line breaks both separate addresses, and blanks around each one are trimmed.
    // "nobody" and the empty line are left out, so three recipients remain.
    draft.recipientsText = QStringLiteral("a@x.org, b@x.org\nnobody\n\n  c@x.org  ");
    // Blank parts between commas are skipped, giving "Level" and "Late". Props has nothing left
    // after that, so the department gets no entry at all instead of an empty list.
    draft.quickNotesEdit = {{QStringLiteral("sound"), QStringLiteral("Level, , ,Late,")},
                            {QStringLiteral("props"), QStringLiteral(" , ,")}};
    // A blank label removes the one stored for props; the label for cast is trimmed to "Actors".
    draft.deptLabelsEdit = {{QStringLiteral("props"), QStringLiteral("   ")},
                            {QStringLiteral("cast"), QStringLiteral(" Actors\n")}};
    // Just the outer blanks go; the one after the comma inside the list stays.
    draft.ignoredCueLists = QStringLiteral("  1, 2\n");
    // The three texts take three paths: "12 " is trimmed and used, "abc" cannot be read, and "-3"
    // can be read but is no usable take number.
    draft.nextTechNumber = QStringLiteral("12 ");
    draft.nextDressNumber = QStringLiteral("abc");
    draft.nextShowNumber = QStringLiteral("-3");
    draft.save(h.places());

    EXPECT_EQ(h.appState->showName(), QStringLiteral("Hamlet"));
    EXPECT_FALSE(h.console.ma3UseDetectedSequence);
    EXPECT_EQ(h.console.ma3SequenceNumber, 9);
    EXPECT_EQ(h.console.eosDefaultCueList, 12);
    EXPECT_EQ(h.manager->showStartCue(), std::nullopt);
    EXPECT_EQ(h.manager->showEndCue(), 120.0);
    ASSERT_EQ(h.manager->timingIntervals().size(), 2);
    EXPECT_EQ(h.manager->timingIntervals()[0].endCue, 15.0);
    EXPECT_EQ(h.manager->timingIntervals()[0].durationSeconds, std::nullopt);
    EXPECT_EQ(h.manager->timingIntervals()[1].durationSeconds, 750.0);
    EXPECT_EQ(h.manager->showTimes(), (QStringList{QStringLiteral("14:00"), QStringLiteral("19:30")}));
    EXPECT_EQ(h.manager->sessionReportRecipients(),
              (QStringList{QStringLiteral("a@x.org"), QStringLiteral("b@x.org"), QStringLiteral("c@x.org")}));
    EXPECT_EQ(h.manager->quickNotes(),
              (QMap<QString, QStringList>{{QStringLiteral("sound"), {QStringLiteral("Level"), QStringLiteral("Late")}}}));
    EXPECT_EQ(h.manager->departmentLabels(),
              (QMap<QString, QString>{{QStringLiteral("cast"), QStringLiteral("Actors")}}));
    EXPECT_EQ(h.manager->ignoredCueLists(), QStringLiteral("1, 2"));
    EXPECT_TRUE(h.manager->isDirty());

    // The numbering records are written under the kept name.
    const QString name = QStringLiteral("Hamlet");
    EXPECT_EQ(SessionFilename::next(name, SessionType::techRehearsal, h.defaults, at(13, 0)).baseNumber, 12);
    EXPECT_EQ(SessionFilename::next(name, SessionType::dressRehearsal, h.defaults, at(13, 0)).baseNumber, 1);
    // No record exists for the dress rehearsal, so the unreadable text wrote nothing; the 1 above
    // is the plain starting number.
    EXPECT_FALSE(SessionRecord::load(SessionType::dressRehearsal, h.defaults));
    // The negative number does not reach the numbering, which begins at 1.
    EXPECT_EQ(SessionFilename::next(name, SessionType::show, h.defaults, at(13, 0)).baseNumber, 1);

    // Intervals switched off empty the project's list.
    draft.hasIntervals = false;
    // The rows are still in the draft, so it is the switch alone that empties the list.
    draft.save(h.places());
    EXPECT_TRUE(h.manager->timingIntervals().isEmpty());
}

// Loading and saving without an edit leaves the document as it was, but for
// being marked changed, in the C locale and in a locale with a decimal comma.
TEST(ProjectSettingsDraftSave, LoadThenSaveKeepsTheDocumentUnderEveryLocale)
{
    for (const char* localeName : {"C", "de_DE"}) {
        DraftHarness h;
        const QLocale previous;
        // Qt's default locale and the C library's LC_NUMERIC are separate settings, and number
        // conversion may go through either, so both are changed.
        QLocale::setDefault(QLocale(QString::fromLatin1(localeName)));
        // Copied into a string because a later setlocale call may overwrite the buffer the
        // returned pointer refers to.
        const std::string cPrevious = std::setlocale(LC_NUMERIC, nullptr);
        std::setlocale(LC_NUMERIC, localeName == std::string("C") ? "C" : "de_DE.UTF-8");

        h.appState->setShowName(QStringLiteral("Hamlet"));
        // Fractions such as 1.5 and 40.25 are what a decimal comma would break: written as "1,5",
        // the text would no longer read back as the same cue.
        h.manager->setShowStartCue(1.5);
        h.manager->setShowEndCue(120);
        ShowIntervalTiming interval;
        interval.startCue = 40.25;
        interval.endCue = 41;
        interval.durationSeconds = 750;
        h.manager->setTimingIntervals({interval});
        h.manager->setShowTimes({QStringLiteral("14:00"), QStringLiteral("19:30")});
        h.manager->setDepartmentColors({{QStringLiteral("sound"), QStringLiteral("#12ab34")}});
        h.manager->setQuickNotes({{QStringLiteral("sound"), {QStringLiteral("Level"), QStringLiteral("Late")}}});
        h.manager->setSessionReportRecipients({QStringLiteral("a@x.org")});
        h.manager->setIgnoredCueLists(QStringLiteral("5-61"));
        h.manager->setIsDirty(false);
        // Taken after the setup and before the draft is loaded, so any difference found later
        // comes from the load and save.
        const PlimProject before = h.manager->buildProject(*h.appState);

        h.loaded().save(h.places());

        PlimProject after = h.manager->buildProject(*h.appState);
        // Interval ids are fresh on every save, as the sheet's rows are.
        ASSERT_EQ(after.timingIntervals.size(), 1) << localeName;
        // With the id carried over, the encoded documents can be compared whole, which also covers
        // fields that this test never names.
        after.timingIntervals[0].id = before.timingIntervals[0].id;
        EXPECT_EQ(PlimProjectCodec::encode(after).value(), PlimProjectCodec::encode(before).value()) << localeName;
        EXPECT_TRUE(h.manager->isDirty());

        // Both settings belong to the whole process and are put back before the next pass and
        // before other tests run.
        std::setlocale(LC_NUMERIC, cPrevious.c_str());
        QLocale::setDefault(previous);
    }
}

}  // namespace

}  // namespace ProjectSettingsDraftTest_cpp

namespace ProjectSettingsDraftTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

// "Default Session" saved while a take records (or is being finished): the
// running take keeps the session it was named under, in everything that
// reads it (its overlay, its record, its reports), and the choice is the
// next take's; the sheet shows the choice meanwhile. Between takes it holds
// at once.
TEST(ProjectSettingsDraftSession, ASessionChosenDuringATakeIsTheNextTakesOnly)
{
    DraftHarness h;
    AppState& state = *h.appState;
    state.setSessionType(SessionType::techRehearsal);
    state.setRecording(true);

    ProjectSettingsDraft draft = h.loaded();
    ASSERT_EQ(draft.sessionType, SessionType::techRehearsal);
    draft.sessionType = SessionType::show;
    draft.save(h.places());
    // Lets queued work run first, so the check would also catch a session change that was merely
    // delayed.
    processEvents();
    EXPECT_EQ(state.sessionType(), SessionType::techRehearsal);
    // The running session and the sheet differ here on purpose: a new draft shows the waiting
    // choice, not the session in use.
    EXPECT_EQ(h.loaded().sessionType, SessionType::show);

    // Stopped: the take is finished (its record and reports written) under
    // its own session still.
    state.setIsFinalizingRecording(true);
    state.setRecording(false);
    processEvents();
    EXPECT_EQ(state.sessionType(), SessionType::techRehearsal);
    // With both flags down, the take is over and the waiting choice takes hold.
    state.setIsFinalizingRecording(false);
    processEvents();
    EXPECT_EQ(state.sessionType(), SessionType::show);

    // Between takes: at once.
    ProjectSettingsDraft between = h.loaded();
    between.sessionType = SessionType::dressRehearsal;
    between.save(h.places());
    // No events are processed before this check, so the change has to happen within the save
    // itself.
    EXPECT_EQ(state.sessionType(), SessionType::dressRehearsal);

    // A choice taken back during the take leaves nothing waiting.
    state.setRecording(true);
    ProjectSettingsDraft changed = h.loaded();
    changed.sessionType = SessionType::show;
    changed.save(h.places());
    // This draft loads the waiting "show". Setting it back to the session in use must cancel the
    // wait, not merely leave it unchanged.
    ProjectSettingsDraft back = h.loaded();
    back.sessionType = SessionType::dressRehearsal;
    back.save(h.places());
    // If the first choice were still waiting, ending the take would now switch the session to
    // show.
    state.setRecording(false);
    processEvents();
    EXPECT_EQ(state.sessionType(), SessionType::dressRehearsal);
}

}  // namespace ProjectSettingsDraftTest_cpp
