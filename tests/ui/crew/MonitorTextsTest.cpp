/*
 * Checks the functions in corvallet::monitor that turn host state, chat messages and notes into
 * the words, clocks, colours and lists of the crew monitor. The tests need no widget, host or
 * event loop: they fill values by hand, pass them in and compare what comes back. Functions that
 * depend on the time take it as an argument, so the tests use made-up seconds and never wait. Most
 * checks are tables whose rows include the missing and the malformed value, and a failing row is
 * named by the text streamed after the check. No state is shared between tests.
 */
#include "ui/crew/MonitorTexts.h"

#include <gtest/gtest.h>

namespace MonitorTextsTest_cpp {

namespace {

using namespace corvallet;
using CorvalletKit::ServerState;

TEST(MonitorTexts, CuesClocksAndLatencyReadAsTheCrewExpects)
{
    // The number and label are what a cue text must split into, the cue text being the only input.
    struct Case {
        QString cue, number, label;
    };
    // An em dash, an en dash and a hyphen, each with a space on both sides, split a cue alike.
    // Without a separator the whole text is the number and the label is empty. An empty cue still
    // gives an em dash as its number, so there is something to show, but no label.
    for (const Case& c : {Case{QStringLiteral("12 \u2014 Blackout"), QStringLiteral("12"), QStringLiteral("Blackout")},
                          Case{QStringLiteral("12 \u2013 Blackout"), QStringLiteral("12"), QStringLiteral("Blackout")},
                          Case{QStringLiteral("12 - Blackout"), QStringLiteral("12"), QStringLiteral("Blackout")},
                          Case{QStringLiteral("12"), QStringLiteral("12"), QString()},
                          Case{QString(), QStringLiteral("\u2014"), QString()}}) {
        EXPECT_EQ(monitor::cueNumber(c.cue), c.number) << c.cue.toStdString();
        EXPECT_EQ(monitor::cueLabel(c.cue), c.label) << c.cue.toStdString();
    }
    // The unit changes between these two values: 0.94 s still reads in milliseconds, while 0.95 s
    // already reads in seconds and is rounded up to 1.0.
    EXPECT_EQ(monitor::latencyText(0.94), QStringLiteral("940 ms"));
    EXPECT_EQ(monitor::latencyText(0.95), QStringLiteral("1.0 s"));
    // 75 * 60 is 4500 seconds, shown as 75 minutes: this clock does not roll over into hours.
    EXPECT_EQ(monitor::sinceCueText(1000, 1000 + 75 * 60), QStringLiteral("+75:00"));
    // Here now lies 100 seconds before the cue, and the text stops at zero instead of going
    // negative.
    EXPECT_EQ(monitor::sinceCueText(1000, 900), QStringLiteral("+0:00"));
    // 7384 is 2 * 3600 + 3 * 60 + 4, hence 2:03:04.
    EXPECT_EQ(monitor::clockText(7384), QStringLiteral("2:03:04"));
    // Part seconds are cut off, not rounded: 59.9 must not read 1:00.
    EXPECT_EQ(monitor::clockText(59.9), QStringLiteral("0:59"));
}

TEST(MonitorTexts, ThePhaseClockCountsEachPhaseAndRedsAnOverrunInterval)
{
    // Times are absolute seconds, so 0 in a row's started or curtain column stands for a time that
    // was not given.
    const double start = 1'700'000'000;
    struct Case {
        QString phase;
        double started, planned, curtain, frozen, now;
        QString text;
        bool overrun;
    };
    // An interval with a planned length counts down: 900 planned less 300 gone leaves 600, or
    // 10:00, and 905 gone gives -0:05, the one row that is an overrun. Without a planned length it
    // counts up behind an arrow and cannot overrun. Preshow counts down to the curtain time and
    // turns to "due" once that has passed. An act counts up, and a finished show reads its frozen
    // seconds, whatever now is. A missing start or curtain time, or a phase not known, gives a
    // dash.
    const QList<Case> cases{
        {QStringLiteral("interval"), start, 900, 0, 0, start + 300, QStringLiteral("10:00"), false},
        {QStringLiteral("interval"), start, 900, 0, 0, start + 905, QStringLiteral("-0:05"), true},
        {QStringLiteral("interval"), start, 0, 0, 0, start + 300, QStringLiteral("\u2191 5:00"), false},
        {QStringLiteral("interval"), 0, 900, 0, 0, start, QStringLiteral("\u2014"), false},
        {QStringLiteral("preshow"), 0, 0, start, 0, start + 1, QStringLiteral("Top of show due"), false},
        {QStringLiteral("preshow"), 0, 0, 0, 0, start, QStringLiteral("\u2014"), false},
        {QStringLiteral("preshow"), 0, 0, start + 65, 0, start, QStringLiteral("Top of show in 1:05"), false},
        {QStringLiteral("act"), start, 0, 0, 0, start + 3600, QStringLiteral("1:00:00"), false},
        {QStringLiteral("finished"), 0, 0, 0, 7384, start, QStringLiteral("Ran 2:03:04"), false},
        {QStringLiteral("finished"), 0, 0, 0, 0, start, QStringLiteral("Finished"), false},
        {QStringLiteral("rehearsal"), start, 0, 0, 0, start, QStringLiteral("\u2014"), false},
    };
    for (const Case& c : cases) {
        ServerState state;
        state.showStatePhase = c.phase;
        state.showStateStartedAt = c.started;
        state.showStatePlannedDuration = c.planned;
        state.showStateCurtainAt = c.curtain;
        state.showStateFrozenSeconds = c.frozen;
        // Text and overrun flag come from two functions given the same state and time; both are
        // checked so that they cannot drift apart.
        EXPECT_EQ(monitor::phaseClock(state, c.now), c.text) << c.phase.toStdString() << " " << c.text.toStdString();
        EXPECT_EQ(monitor::intervalOverrun(state, c.now), c.overrun) << c.text.toStdString();
    }
}

TEST(MonitorTexts, TheSessionBadgeAndHostColours)
{
    struct Case {
        bool recording;
        QString session, next, label, badge;
    };
    // While not recording, the next show number is added to the session name, except where the
    // name already ends in a number: "Show 7" does not become "Show 7 12". While recording, the
    // name stands alone. With no name, the badge falls back to "Next: 12" before a take and to the
    // show number label during one.
    for (const Case& c : {Case{false, QStringLiteral("Dress"), QStringLiteral("12"), QString(), QStringLiteral("Dress 12")},
                          Case{true, QStringLiteral("Dress"), QStringLiteral("12"), QString(), QStringLiteral("Dress")},
                          Case{false, QString(), QStringLiteral("12"), QString(), QStringLiteral("Next: 12")},
                          Case{false, QStringLiteral("Show 7"), QStringLiteral("12"), QString(), QStringLiteral("Show 7")},
                          Case{true, QString(), QString(), QStringLiteral("Show 3"), QStringLiteral("Show 3")}}) {
        ServerState state;
        state.isRecording = c.recording;
        state.sessionName = c.session;
        state.nextShowNumber = c.next;
        state.showNumberLabel = c.label;
        EXPECT_EQ(monitor::sessionBadge(state), c.badge) << c.badge.toStdString();
    }
    // White space around the colour is dropped, the leading # is optional and the digits may be of
    // either case.
    EXPECT_EQ(monitor::hostColor(QStringLiteral(" #22AA44\t")), std::optional<QColor>(QColor(0x22, 0xAA, 0x44)));
    EXPECT_EQ(monitor::hostColor(QStringLiteral("22aa44")), std::optional<QColor>(QColor(0x22, 0xAA, 0x44)));
    // Too few digits, a colour name, an empty text, a second # and a digit outside hex each give
    // no colour at all, not a default one.
    for (const QString& bad : {QStringLiteral("22AA4"), QStringLiteral("red"), QString(), QStringLiteral("##22AA44"),
                               QStringLiteral("22AA4G")})
        EXPECT_FALSE(monitor::hostColor(bad).has_value()) << bad.toStdString();
}

TEST(MonitorTexts, MentionsSuggestPeopleOnceAndDepartmentsNeverMe)
{
    ServerState state;
    // Ann Lee is present twice and must be suggested once. The user appears as "bob" here and as
    // "Bob" among the message authors; both have to be left out though the name passed in is
    // "BOB".
    state.presence = {{QStringLiteral("Ann Lee")}, {QStringLiteral("bob")}, {QStringLiteral("Ann Lee")}};
    state.deptColors = {{QStringLiteral("sound"), QStringLiteral("#00ff00")}, {QStringLiteral("lighting"), QStringLiteral("#ff0000")}};
    CorvalletKit::ChatMessage earlier;
    earlier.authorName = QStringLiteral("Cleo");
    CorvalletKit::ChatMessage mine;
    mine.authorName = QStringLiteral("Bob");
    const QList<CorvalletKit::ChatMessage> messages{earlier, mine};

    // An empty query and no query differ: a bare @ gives an empty text, which matches everyone,
    // while nullopt means that no mention is being typed. A space after the @ ends the mention.
    EXPECT_EQ(monitor::mentionQuery(QStringLiteral("hi @")), std::optional<QString>(QString()));
    EXPECT_EQ(monitor::mentionQuery(QStringLiteral("hi @an")), std::optional<QString>(QStringLiteral("an")));
    EXPECT_FALSE(monitor::mentionQuery(QStringLiteral("hi @ann lee")).has_value());
    EXPECT_FALSE(monitor::mentionQuery(QStringLiteral("hi")).has_value());

    // People present come first, then authors known only from the chat, then departments in
    // alphabetical order, marked with #.
    EXPECT_EQ(monitor::mentionSuggestions(QString(), state, messages, QStringLiteral("BOB")),
              (QStringList{QStringLiteral("Ann Lee"), QStringLiteral("Cleo"), QStringLiteral("#lighting"), QStringLiteral("#sound")}));
    // The query is matched against the department's name without its #.
    EXPECT_EQ(monitor::mentionSuggestions(QStringLiteral("li"), state, messages, QStringLiteral("bob")),
              QStringList{QStringLiteral("#lighting")});
    // The typed part after the @ is replaced by the first name only, followed by a space. A
    // department loses its #, and a text without an @ comes back unchanged.
    EXPECT_EQ(monitor::applyMention(QStringLiteral("hey @an"), QStringLiteral("Ann Lee")), QStringLiteral("hey @Ann "));
    EXPECT_EQ(monitor::applyMention(QStringLiteral("hey @li"), QStringLiteral("#lighting")), QStringLiteral("hey @lighting "));
    EXPECT_EQ(monitor::applyMention(QStringLiteral("no at"), QStringLiteral("Ann")), QStringLiteral("no at"));
}

TEST(MonitorTexts, NotesFilterByMainOrExtraDepartmentAndTheComposerFallsBackToGeneral)
{
    CorvalletKit::RemoteNote a;
    a.id = QStringLiteral("a");
    a.department = QStringLiteral("sound");
    CorvalletKit::RemoteNote b;
    b.id = QStringLiteral("b");
    b.department = QStringLiteral("lighting");
    b.departments = {QStringLiteral("sound")};
    CorvalletKit::RemoteNote c;
    c.id = QStringLiteral("c");
    c.department = QStringLiteral("props");
    // Note a is in the list twice, to show what each function does with a repeat.
    const QList<CorvalletKit::RemoteNote> notes{a, b, c, a};
    // Each department is listed once, in the order of first appearance.
    EXPECT_EQ(monitor::notesDepartments(notes),
              (QStringList{QStringLiteral("sound"), QStringLiteral("lighting"), QStringLiteral("props")}));
    QStringList ids;
    for (const auto& note : monitor::filteredNotes(notes, QStringLiteral("sound")))
        ids.append(note.id);
    // Note b is filed under lighting and passes through its extra department. The filter keeps the
    // order and does not remove the repeated a.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}));
    ServerState state;
    EXPECT_EQ(monitor::composerDepartments(state), QStringList{QStringLiteral("general")});
    // The choices come from the names in deptColors, sorted; an empty colour does not drop a
    // department.
    state.deptColors = {{QStringLiteral("sound"), QString()}, {QStringLiteral("lighting"), QString()}};
    EXPECT_EQ(monitor::composerDepartments(state), (QStringList{QStringLiteral("lighting"), QStringLiteral("sound")}));
    // Without a given title, underscores become spaces and each word gets a capital; a title in
    // the map wins over that.
    EXPECT_EQ(monitor::departmentTitle(QStringLiteral("stage_management"), {}), QStringLiteral("Stage Management"));
    EXPECT_EQ(monitor::departmentTitle(QStringLiteral("sound"), {{QStringLiteral("sound"), QStringLiteral("Audio")}}),
              QStringLiteral("Audio"));
}

}  // namespace

}  // namespace MonitorTextsTest_cpp
