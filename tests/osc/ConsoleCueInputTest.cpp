/*
 * Feeds console cue messages to OSCManager, to the text parsers and to ConsoleCueReader itself,
 * and checks the cues, detected state, log lines and audit entries that come out. In the fixture,
 * send() calls the manager's handler and the cueReceived signal appends to cues, so a test
 * compares that list in order of arrival. Detection, learned sequence names and recent Eos fires
 * carry over from message to message, so the order of the sends matters. The Eos repeat window
 * runs on a manual clock that the tests advance. The reader tests at the end work without a
 * manager.
 */
#include "osc/ConsoleCueReader.h"
#include "osc/ConsoleCueText.h"
#include "osc/OSCManager.h"
#include "log/OutputAuditLog.h"

#include "OSCTestSupport.h"
#include "foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

namespace ConsoleCueInputTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using A = OSCArgument;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

A text(const char* t)
{
    return A::string(s(t));
}

// The base supplies the scheduler and the audit log that the tests use by name. Because m belongs
// to the derived struct, the manager is destroyed before the parts it was made from.
struct CueInputFixture : ::testing::Test, test::OSCManagerParts {
    std::unique_ptr<OSCManager> m;
    QList<LXCue> cues;
    int unreadable = 0;

    void SetUp() override
    {
        m = makeManager();
        // Connected without a context object, so the lambda runs directly in the emitting thread:
        // when send() returns, cues already holds what the message gave and no test has to wait
        // for it.
        QObject::connect(m.get(), &OSCManager::cueReceived, [this](const LXCue& cue) { cues.append(cue); });
        QObject::connect(m.get(), &OSCManager::cueNumberUnreadable, [this] { ++unreadable; });
    }

    // Goes straight to the handler, with no socket and no encoding in between.
    void send(const char* address, const QList<OSCArgument>& arguments = {}) { m->handleConsoleCueMessage(s(address), arguments); }

    // Builds an expected cue. The page defaults to 1, which is what a message that names no page
    // must give.
    static LXCue cue(double number, const char* label, std::optional<qint64> sequence = {}, std::optional<QString> name = {},
                     qint64 page = 1)
    {
        LXCue c;
        c.page = page;
        c.cueNumber = number;
        c.label = s(label);
        c.ma3SequenceNumber = sequence;
        c.ma3SequenceName = name;
        return c;
    }
};

TEST_F(CueInputFixture, GrandMA3AddressForms)
{
    send("/corvallet/ma3/cue", {A::int32(5), text("Main"), text("Intro")});
    // What follows the sequence is joined into the label: the float is written with three decimals
    // and the nil argument adds nothing, hence "Intro 1.500".
    send("/corvallet/ma3/cue", {A::int32(5), A::int32(3), text("Intro"), A::float32(1.5f), A::none()});
    // A sequence text that reads as a number counts as both, number 3 and name "3". With no
    // further argument the label is empty.
    send("/corvallet/ma3/cue", {A::int32(5), text("3")});
    // Cue 0 is refused on this address, so the five messages give four cues.
    send("/corvallet/ma3/cue", {A::int32(0), text("Main")});
    // The address matches in upper case too. The number text is trimmed, and in the label the
    // outer blanks go and the line break becomes one space.
    send("/CORVALLET/MA3/CURRENT_CUE", {text(" 2.5 "), text("Main"), text("  Line\none  ")});
    ASSERT_EQ(cues.size(), 4);
    EXPECT_EQ(cues[0], cue(5, "Intro", std::nullopt, s("Main")));
    EXPECT_EQ(cues[1], cue(5, "Intro 1.500", 3));
    EXPECT_EQ(cues[2], cue(5, "", 3, s("3")));
    // "Main" has no number of its own: none is known for that name.
    EXPECT_EQ(cues[3], cue(2.5, "Line one", std::nullopt, s("Main")));
    EXPECT_EQ(m->detectedConsole(), ConsoleType::ma3);
    // Names are listed once, in the order first seen, although "Main" came with two cues.
    EXPECT_EQ(m->seenSequences(), (QStringList{s("Main"), s("3")}));
    EXPECT_TRUE(m->lastLXCueTime());
    EXPECT_EQ(m->lxTrackNames().value(s("ma3:3")), s("3"));
}

TEST_F(CueInputFixture, GoWordLinesLearnSequencesByName)
{
    test::LogCapture log(s("cue.ma3"));
    // The only line here with both a number and a name: it teaches the reader that Main is
    // sequence 7. The later lines give just the name and must still come out as 7, so this one has
    // to be first.
    send("/gma3/seq", {text("Go+"), A::int32(7), text("Main ; 1 - A")});
    // The name is looked up without regard to case, but the cue keeps the spelling it came with.
    send("/gma3/seq", {text("Go+"), text("MAIN"), text("MAIN ; 2 - B")});
    send("/gma3/seq", {text("Go+"), text("Main"), text("Main ; 5 - Intro")});
    // A text without a number is kept whole as the label of cue 0. "Opening" and "Closing" are
    // each one run of letters and so have the same shape, which is why the second brings neither a
    // warning nor a signal.
    send("/gma3/seq", {text("goto"), text("Main"), text("Opening")});
    send("/gma3/seq", {text("goto"), text("Main"), text("Closing")});
    // The number in brackets becomes the cue number, yet the label keeps the whole text.
    send("/gma3/seq", {text("GoBack"), text("Main"), text("[12] Blackout")});
    ASSERT_EQ(cues.size(), 6);
    EXPECT_EQ(cues[0], cue(1, "A", 7, s("Main")));
    EXPECT_EQ(cues[1], cue(2, "B", 7, s("MAIN")));
    EXPECT_EQ(cues[2], cue(5, "Intro", 7, s("Main")));
    EXPECT_EQ(cues[3], cue(0, "Opening", 7, s("Main")));
    EXPECT_EQ(cues[5], cue(12, "[12] Blackout", 7, s("Main")));
    // One warning per text shape; the handler only the first time.
    ASSERT_TRUE(log.waitForLine(s("WARN no cue number in \"Opening\", kept as cue 0")));
    EXPECT_EQ(log.lines().filter(s("no cue number")).size(), 1);
    EXPECT_EQ(unreadable, 1);
    EXPECT_TRUE(log.lines().contains(s("INFO raw /gma3/seq  [0] Go+  [1] 7  [2] Main ; 1 - A  \u2192 sequence 7, name Main")));
}

TEST_F(CueInputFixture, FiltersComeAfterDetection)
{
    // The setting takes ranges: "3-4" covers sequence 4. The cue is dropped, but 4 is still noted
    // as detected.
    m->setIgnoredLists(s("3-4"));
    send("/corvallet/ma3/cue", {A::int32(9), A::int32(4), text("Dropped")});
    EXPECT_TRUE(cues.isEmpty());
    EXPECT_EQ(m->detectedMA3SequenceNumber(), 4);

    m->setActiveSequence(s("Main"));
    send("/corvallet/ma3/cue", {A::int32(1), text("Other")});
    // Sequence 1 lies outside the ignored range, which is still set, so the active name alone
    // drops this cue. "main" below passes because the comparison ignores case.
    send("/gma3", {text("Go+"), A::int32(1), text("Other ; 3 - X")});
    EXPECT_TRUE(cues.isEmpty());
    EXPECT_EQ(m->detectedMA3SequenceName(), s("Other"));
    send("/gma3", {text("Go+"), A::int32(1), text("main ; 3 - X")});
    EXPECT_EQ(cues.size(), 1);
}

TEST_F(CueInputFixture, PageAndCueForms)
{
    send("/anything", {text("Page 2 Cue 3.5 Intro")});
    // The "/2" after the number is left out of both cue number and label, and the page stays 1.
    send("/anything", {text("Cue 4/2 Go")});
    // Cue 0 is refused in the text form, and "Page" with a capital is no page in the address form
    // below. That leaves four cues from six messages.
    send("/anything", {text("Cue 0 Nothing")});
    send("/xyz/page/2/cue/7", {text("Intro")});
    send("/xyz/Page/2/cue/8", {text("Capital")});
    send("/xyz/page/-3/cue/-1");
    ASSERT_EQ(cues.size(), 4);
    EXPECT_EQ(cues[0], cue(3.5, "Intro", {}, {}, 2));
    EXPECT_EQ(cues[1], cue(4, "Go"));
    EXPECT_EQ(cues[2], cue(7, "Intro", {}, {}, 2));
    // No above-0 rule in the address form; the page is raised to 1.
    EXPECT_EQ(cues[3], cue(-1, ""));
}

TEST_F(CueInputFixture, EosFireAndActiveCueAreReportedOnce)
{
    // A duration alone reports no cue. It is kept for cue 5 of list 1 until the fire arrives,
    // which then carries 2.5 along with its own label.
    send("/eos/out/active/cue/1/5/duration", {A::float32(2.5f)});
    send("/eos/out/event/cue/1/5/fire", {text("Opening")});
    // The echo of the fire just reported, so it must not become a second cue.
    send("/eos/out/active/cue/1/5");
    ASSERT_EQ(cues.size(), 1);
    EXPECT_EQ(cues[0].cueNumber, 5);
    EXPECT_EQ(cues[0].eosCueList, 1);
    EXPECT_EQ(cues[0].label, s("Opening"));
    EXPECT_EQ(cues[0].cueDuration, 2.5);
    EXPECT_FALSE(cues[0].ma3SequenceName);

    // Within the second even after a reset text; later it counts again.
    send("/eos/out/active/cue/text", {text(" 0.0 100%")});
    send("/eos/out/active/cue/1/5");
    EXPECT_EQ(cues.size(), 1);
    // Moves past the one-second window, so the same address now counts as a new go.
    scheduler.manualClock().advance(1500ms);
    send("/eos/out/active/cue/1/5");
    EXPECT_EQ(cues.size(), 2);

    // The text form holds list and number, label, duration and progress: 1/6, "Opening Look", 3.0
    // and 100%.
    send("/eos/out/active/cue/text", {text("1/6 Opening Look 3.0 100%")});
    ASSERT_EQ(cues.size(), 3);
    EXPECT_EQ(cues[2].label, s("Opening Look"));
    EXPECT_EQ(cues[2].cueDuration, 3.0);
    send("/eos/out/active/cue/text", {text("5 100%")});
    EXPECT_EQ(cues.size(), 3);

    // Without a list: filed under the effective list (the detected one).
    send("/eos/out/active/cue/text", {text("7 Blackout")});
    ASSERT_EQ(cues.size(), 4);
    EXPECT_EQ(cues[3].eosCueList, 1);
    EXPECT_EQ(m->detectedConsole(), ConsoleType::eos);

    // An ignored list changes nothing, not even the detected list.
    m->setIgnoredLists(s("9"));
    send("/eos/out/event/cue/9/1/fire");
    send("/eos/out/active/cue/9/2");
    EXPECT_EQ(cues.size(), 4);
    EXPECT_EQ(m->detectedEosCueList(), 1);
}

// A large show fires more cues than what waits per cue keeps: the cues
// fired last keep their fire time and label (those that waited longest
// go), so the echo of a cue fired moments ago is still no second cue, and
// its label is still known when it is reported later.
TEST_F(CueInputFixture, EosCuesFiredLastKeepWhatWaitsForThemPastTheLimit)
{
    // The clock stands still during the loop, so every fire is still recent when the echoes
    // arrive. Only the limit on what is kept could make the reader forget one.
    constexpr int kFired = 1500;
    for (int n = 1; n <= kFired; ++n)
        m->handleConsoleCueMessage(QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(n),
                                   {A::string(QStringLiteral("Scene %1").arg(n))});
    ASSERT_EQ(cues.size(), kFired);
    // The echo furthest back is cue 1000, so at least the last 501 fires have to be remembered.
    for (const int echoed : {kFired, kFired - 1, kFired - 500}) {
        m->handleConsoleCueMessage(QStringLiteral("/eos/out/active/cue/1/%1").arg(echoed), {});
        EXPECT_EQ(cues.size(), kFired) << "cue " << echoed << " reported again";
    }
    scheduler.manualClock().advance(1500ms);
    // The window is over, so cue 1000 is reported again. This message has no arguments: the label
    // can only come from what was kept at the fire.
    send("/eos/out/active/cue/1/1000");
    ASSERT_EQ(cues.size(), kFired + 1);
    EXPECT_EQ(cues.back().label, s("Scene 1000"));
}

TEST_F(CueInputFixture, EosCueListNamesAreAskedOnceBehindTheGate)
{
    test::LogCapture log(s("cue"));
    bool gateOpen = false;
    // Captured by reference, so changing gateOpen takes effect at the next question.
    m->setCanSendConsoleCommands([&] { return gateOpen; });
    send("/eos/out/event/cue/2/1/fire");
    EXPECT_TRUE(audit.entries().isEmpty());  // console output is off

    m->setConsoleOutEnabled(true);
    m->setConsoleOutHost(s("127.0.0.1"));
    m->setConsoleOutPort(9);
    send("/eos/out/event/cue/2/2/fire");
    EXPECT_TRUE(audit.entries().isEmpty());  // the gate refused
    gateOpen = true;
    // The earlier refusals did not use up the one query for list 2. It goes out with the first
    // fire the open gate lets through, and the next fire does not ask again.
    send("/eos/out/event/cue/2/3/fire");
    send("/eos/out/event/cue/2/4/fire");
    ASSERT_EQ(audit.entries().size(), 1);
    EXPECT_EQ(audit.entries()[0].detail, s("Eos query: name of cue list 2 \u2192 127.0.0.1:9"));
    EXPECT_TRUE(audit.entries()[0].sent);

    // A blank name is not stored, so the list stays unnamed until a real one arrives, whose
    // trailing blank is cut.
    send("/eos/out/get/cuelist/2/list/0/1", {text("1"), text(" ")});
    EXPECT_FALSE(m->lxTrackNames().contains(s("eos:2")));
    send("/eos/out/get/cuelist/2/list/0/1", {text("1"), text("Main Cues ")});
    EXPECT_EQ(m->lxTrackNames().value(s("eos:2")), s("Main Cues"));
    ASSERT_TRUE(log.waitForLine(s("INFO Eos cue list 2 is named \u201CMain Cues\u201D.")));
    // All four fires were reported: a closed gate holds back the query, never the cue.
    EXPECT_EQ(cues.size(), 4);
}

TEST_F(CueInputFixture, WrongArgumentKindsOnOurAddressesAreSaidOnce)
{
    test::LogCapture log(s("cue.ma3"));
    send("/corvallet/ma3/cue", {A::blob("abc"), text("Main")});
    // Same argument kinds as the message before, so it adds no line although blob size and name
    // differ. The single integer after it is another combination and gets its own.
    send("/corvallet/ma3/cue", {A::blob("abcdef"), text("Other")});
    send("/corvallet/ma3/cue", {A::int32(3)});
    EXPECT_TRUE(cues.isEmpty());
    ASSERT_TRUE(log.waitForCount(2));
    // Gives an unwanted third line time to arrive before the exact comparison.
    test::processEvents(10);
    EXPECT_EQ(log.lines(), (QStringList{s("WARN ignored /corvallet/ma3/cue  [0] <blob 3>  [1] Main: needs a cue number above 0 and a sequence"),
                                        s("WARN ignored /corvallet/ma3/cue  [0] 3: needs a cue number above 0 and a sequence")}));
}

TEST_F(CueInputFixture, HostileTextsStayOneBoundedLine)
{
    const QString hostile = s("Intro\r\n/eos/newcmd Go\x01\x7f ") + QString(3000, QLatin1Char('x'));
    // An infinite number is refused, while the finite 1e300 below is lowered to 1e9, so only the
    // second message gives a cue. Its 3000 trailing letters make sure the label has to be cut at
    // 512.
    send("/corvallet/ma3/cue", {A::float32(std::numeric_limits<float>::infinity()), text("Main")});
    send("/corvallet/ma3/cue", {text("1e300"), text("Main"), A::string(hostile)});
    ASSERT_EQ(cues.size(), 1);
    EXPECT_EQ(cues[0].cueNumber, 1e9);
    EXPECT_FALSE(cues[0].label.contains(QLatin1Char('\n')));
    EXPECT_FALSE(cues[0].label.contains(QLatin1Char('\x01')));
    EXPECT_EQ(cues[0].label.size(), 512);
    // Wildcards and odd numbers in Eos addresses are no cue.
    send("/eos/out/event/cue/*/5/fire");
    send("/eos/out/event/cue/1/nan/fire");
    send("/eos/out/event/cue/1/inf/fire");
    send("/eos/out/active/cue/1/{5,6}");
    EXPECT_EQ(cues.size(), 1);
}

TEST(ConsoleCueText, Parsers)
{
    using namespace ConsoleCueText;
    // A whole number keeps one decimal in the key, so 5 is filed as "5.0".
    EXPECT_EQ(eosCueKey(1, 5), s("1/5.0"));
    EXPECT_EQ(eosCueKey(2, 12.5), s("2/12.5"));
    // Three sources are tried in turn: the last part of a dotted address (5), then an argument
    // that reads as a number once trimmed (7), then the number passed last (9). "/1..2" with its
    // empty part is no such address.
    EXPECT_EQ(resolveMA3SequenceNumber(s("/13.12.1.5"), s("7"), 9), 5);
    EXPECT_EQ(resolveMA3SequenceNumber(s("/gma3/seq"), s(" 7 "), 9), 7);
    EXPECT_EQ(resolveMA3SequenceNumber(s("/1..2"), s("x"), 9), 9);
    // Each run of letters becomes "a" and each run of digits "9", so texts that differ only in
    // wording or number share one shape.
    EXPECT_EQ(textShape(s("Opening 12b")), s("a 9a"));
    EXPECT_TRUE(isMA3GoWord(s(" GO+ ")));
    EXPECT_FALSE(isMA3GoWord(s("go")));
    // The prefix ends at the semicolon, the decimal comma reads as a point, and the bracketed part
    // and the dash stay out of the label.
    const auto withComma = parseMA3LabelLine(s("Seq 2;3,5 [x] \u2013 Fade"));
    ASSERT_TRUE(withComma);
    EXPECT_EQ(withComma->prefix, s("Seq 2"));
    EXPECT_EQ(withComma->cue.cueNumber, 3.5);
    EXPECT_EQ(withComma->cue.label, s("Fade"));
    EXPECT_FALSE(parseMA3LabelLine(s("   ")));
    // One sign at most, no blanks, and the value must fit an int: 2147483648 is one above the
    // largest.
    EXPECT_EQ(readInt(u"+12"), 12);
    EXPECT_FALSE(readInt(u"+-1"));
    EXPECT_FALSE(readInt(u" 1"));
    EXPECT_FALSE(readInt(u"2147483648"));
    // The last number before the percentage is the duration. The 2 in front of it stays part of
    // the label "Look 2".
    const auto eos = parseEosActiveCueText(s("3/1.5 Look 2 5.0 40%"));
    ASSERT_TRUE(eos);
    EXPECT_EQ(eos->list, 3);
    EXPECT_EQ(eos->label, s("Look 2"));
    EXPECT_EQ(eos->duration, 5.0);
    EXPECT_FALSE(parseEosActiveCueText(s(" 1/2 x")));
}

// What the reader has detected (the console, the Eos list, the grandMA3
// sequence) is read without its lock: the cue input's real-time reader asks
// for it with every cue and the main thread too, and neither waits while
// the other reads a message. Each message below asks from another thread
// while the reader holds its lock (in its list hook), and is answered with
// what the messages before it told.
TEST(ConsoleCueReader, WhatItDetectedIsReadWhileAMessageIsRead)
{
    using Detected = std::tuple<std::optional<ConsoleType>, std::optional<int>, std::optional<int>>;
    struct Step {
        const char* address;
        QList<OSCArgument> arguments;
        // The expected answer while this message is being read: console, Eos list, grandMA3
        // sequence.
        Detected before;
    };
    // In the last step the sequence is already 7 when the hook is asked while the console still
    // reads eos, so the number is stored before the hook runs and the console after it.
    const Step steps[] = {
        {"/eos/out/event/cue/2/5/fire", {}, {std::nullopt, std::nullopt, std::nullopt}},
        {"/eos/out/event/cue/2/6/fire", {}, {ConsoleType::eos, 2, std::nullopt}},
        {"/gma3/seq", {text("Go+"), A::int32(7), text("Main ; 1 - A")}, {ConsoleType::eos, 2, 7}},
    };
    ManualScheduler scheduler;
    std::unique_ptr<ConsoleCueReader> reader;
    std::vector<std::thread> askers;
    // An asker held by the lock ends once the message is read; each is
    // joined however the test ends.
    struct Joined {
        std::vector<std::thread>& threads;
        // joined is declared after reader and askers and therefore destroyed before them, so the
        // threads end while the reader they call still exists.
        ~Joined()
        {
            for (std::thread& thread : threads)
                thread.join();
        }
    } joined{askers};
    std::vector<std::optional<Detected>> answers;
    ConsoleCueReader::Hooks hooks;
    hooks.isListIgnored = [&](std::optional<int>) {
        // Shared with the asker, because the hook may give up and return while that thread has yet
        // to set its answer.
        auto promise = std::make_shared<std::promise<Detected>>();
        std::future<Detected> answer = promise->get_future();
        askers.emplace_back([&reader, promise] {
            promise->set_value({reader->detectedConsole(), reader->detectedEosCueList(),
                                reader->detectedMA3SequenceNumber()});
        });
        // An asker held by the lock would answer only once the message is
        // read: too late, said below.
        answers.push_back(answer.wait_for(10s) == std::future_status::ready ? std::optional(answer.get())
                                                                              : std::nullopt);
        // Not ignored, so the message goes on and gives its cue.
        return false;
    };
    reader = std::make_unique<ConsoleCueReader>(scheduler, LogRateLimiter::Limit{20, 10s}, std::move(hooks));
    ConsoleCueReader::Collected collected;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.address);
        const std::size_t asked = answers.size();
        // Joined before the checks, which lets the test look at answers and collected without a
        // lock.
        std::thread([&] { reader->readCollected(s(step.address), step.arguments, collected); }).join();
        ASSERT_EQ(answers.size(), asked + 1) << "the list hook was not asked";
        ASSERT_TRUE(answers.back()) << "the getters waited for the lock of the message being read";
        EXPECT_EQ(*answers.back(), step.before);
        // One cue after every step, although the same object is passed each time: a read replaces
        // the cues of the one before.
        EXPECT_EQ(collected.cues.size(), 1u);
    }
    EXPECT_EQ(reader->detectedConsole(), ConsoleType::ma3);
    // The switch to grandMA3 leaves the Eos list as it was.
    EXPECT_EQ(reader->detectedEosCueList(), 2);
    EXPECT_EQ(reader->detectedMA3SequenceNumber(), 7);
}

// A stranger's cue (read while a desk is known) keeps the list or sequence
// its own message names: what the desk said of its list is left as the desk
// said it, and is no list of the stranger's cue.
TEST(ConsoleCueReader, AStrangersCueKeepsTheListItNames)
{
    struct Case {
        const char* name;
        const char* desk;
        QList<OSCArgument> deskArguments;
        const char* stranger;
        QList<OSCArgument> strangerArguments;
        // Each case expects either a list or a sequence, and the final checks use that to pick
        // which detected value to compare.
        std::optional<qint64> eosCueList;
        std::optional<qint64> ma3Sequence;
        std::optional<QString> ma3SequenceName;
    };
    const Case cases[] = {
        {"an Eos fire", "/eos/out/event/cue/1/1/fire", {text("Scene 1")}, "/eos/out/event/cue/7/3200006/fire",
         {text("stranger")}, 7, std::nullopt, std::nullopt},
        {"an Eos active cue", "/eos/out/event/cue/1/1/fire", {}, "/eos/out/active/cue/7/12", {}, 7, std::nullopt,
         std::nullopt},
        {"an Eos active text", "/eos/out/event/cue/1/1/fire", {}, "/eos/out/active/cue/text",
         {text("7/12 Stranger 3.0 100%")}, 7, std::nullopt, std::nullopt},
        {"a grandMA3 cue with its sequence", "/corvallet/ma3/cue", {A::int32(1), A::int32(2), text("Desk")},
         "/corvallet/ma3/cue", {A::int32(5), A::int32(9), text("Stranger")}, std::nullopt, 9, std::nullopt},
        {"a grandMA3 go line", "/gma3/seq", {text("Go+"), A::int32(2), text("Main ; 1 - A")}, "/gma3/seq",
         {text("Go+"), A::int32(9), text("Other ; 4 - B")}, std::nullopt, 9, s("Other")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualScheduler scheduler;
        ConsoleCueReader reader(scheduler, LogRateLimiter::Limit{20, 10s}, {});
        ConsoleCueReader::Collected collected;
        reader.readCollected(s(c.desk), c.deskArguments, collected);
        ASSERT_EQ(collected.cues.size(), 1u);
        // The last argument marks the message as not from the desk.
        reader.readCollected(s(c.stranger), c.strangerArguments, collected, false);
        ASSERT_EQ(collected.cues.size(), 1u);
        const LXCue& cue = collected.cues.front();
        EXPECT_EQ(cue.eosCueList, c.eosCueList);
        EXPECT_EQ(cue.ma3SequenceNumber, c.ma3Sequence);
        EXPECT_EQ(cue.ma3SequenceName, c.ma3SequenceName);
        // What the desk said stays.
        EXPECT_EQ(reader.detectedEosCueList(), c.eosCueList ? std::optional(1) : std::nullopt);
        EXPECT_EQ(reader.detectedMA3SequenceNumber(), c.ma3Sequence ? std::optional(2) : std::nullopt);
    }
}

}  // namespace

}  // namespace ConsoleCueInputTest_cpp
