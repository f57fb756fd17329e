/*
 * Drives a CuepointCaller through simulated playback and checks what it says, when, and where the
 * sound goes. The fixture answers the caller's questions from its own fields, so a test sets
 * fields, ticks, and reads the results. Announcements are recorded during the tick that makes
 * them, while speech is rendered on a pool and reaches the play callbacks later. Checks on played
 * samples or the rendered cache therefore wait first, whereas checks on texts and clock values
 * need no waiting. The last test covers the static resampling and timecode helpers without the
 * fixture.
 */
#include "chat/CuepointCaller.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace CuepointCallerTest_cpp {

using namespace corvallet;
using Cuepoint = CuepointCaller::Cuepoint;

namespace {

struct CallerRig : ::testing::Test {
    CuepointCaller caller;
    bool enabled = true;
    double lead = 10;
    bool thirty = false;
    bool live = false;
    bool locked = true;
    QString ltc;
    // Empty means that there is no player clock. The recording slot below dereferences it, so it
    // must hold a value whenever a call is made, also in live mode.
    std::optional<double> clock = 0;
    QList<Cuepoint> cuepoints;
    bool intoMix = false;
    QList<std::pair<QString, std::vector<float>>> played;  // where, samples
    QList<std::pair<double, QString>> calls;                 // clock, text
    // The synthesizer captures its own copy of this pointer, so a render on a pool thread can
    // count without reaching into the fixture; the atomic keeps parallel renders from losing
    // counts.
    std::shared_ptr<std::atomic<int>> synthesised = std::make_shared<std::atomic<int>>(0);

    CallerRig()
    {
        CuepointCaller::Sources s;
        s.enabled = [this]() -> std::optional<bool> { return enabled; };
        s.leadSeconds = [this] { return lead; };
        s.thirty = [this] { return thirty; };
        s.isLive = [this] { return live; };
        s.playerClock = [this] { return clock; };
        s.ltcLocked = [this] { return locked; };
        s.currentLTC = [this] { return ltc; };
        s.cuepoints = [this] { return cuepoints; };
        // Timecode 01:00:00:00 is the start of the take: 01:00:50:00 reads as 3650 s and lands at
        // 50 s, while anything before one hour has no place in the video.
        s.videoTimeForTimecode = [](double seconds) -> std::optional<double> {
            return seconds >= 3600 ? std::optional<double>(seconds - 3600) : std::nullopt;
        };
        s.playsIntoMix = [this] { return intoMix; };
        s.appendToMix = [this](const std::vector<float>& samples) { played.append({QStringLiteral("mix"), samples}); };
        s.playOnCallerBus = [this](const std::vector<float>& samples) { played.append({QStringLiteral("bus"), samples}); };
        caller.setSources(s);
        // A stand-in voice: 100 samples per character at 24 kHz.
        caller.setSynthesizer([count = synthesised](const QString& text) -> std::optional<CuepointCaller::Speech> {
            ++*count;
            // Gives a successful rendering with zero samples, which is not the same as the empty
            // optional of a failed one.
            if (text.contains(QStringLiteral("silent")))
                return CuepointCaller::Speech{};
            return CuepointCaller::Speech{std::vector<float>(std::size_t(text.size()) * 100, 0.5f), 24000};
        });
        // The signal arrives inside tick() or callNow(), so the clock stored here is the one that
        // triggered the call.
        QObject::connect(&caller, &CuepointCaller::lastCallChanged, [this] { calls.append({*clock, caller.lastCall()}); });
    }

    static Cuepoint videoCuepoint(const QString& text, double at)
    {
        Cuepoint c;
        c.id = QUuid::createUuid();
        c.text = text;
        c.videoTimestamp = at;
        c.anchor = Cuepoint::Anchor::video;
        return c;
    }

    // Ticks every tenth of a second from `from` up to `to` (tenths, both included).
    void run(int fromTenths, int toTenths)
    {
        // Dividing whole tenths avoids the error that adding 0.1 repeatedly would build up: 1000
        // gives exactly 100.0, and the tests compare recorded clocks for equality.
        for (int t = fromTenths; t <= toTenths; ++t) {
            clock = t / 10.0;
            caller.tick();
        }
    }

    QStringList texts() const
    {
        QStringList out;
        for (const auto& [at, text] : calls)
            out << text;
        return out;
    }
};

TEST_F(CallerRig, ThirtyStandbyAndGoComeAtTheFirstTickOfTheirWindows)
{
    thirty = true;
    cuepoints = {videoCuepoint(QStringLiteral("Storm"), 100)};
    // Starts at 60.0, ahead of every window. For a cuepoint at 100 the calls fall due at 100 - 30
    // = 70, 100 - 10 = 90 and 100.
    run(600, 1030);
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0], std::make_pair(70.0, QStringLiteral("Storm in thirty")));
    EXPECT_EQ(calls[1], std::make_pair(90.0, QStringLiteral("Standby for Storm")));
    EXPECT_EQ(calls[2], std::make_pair(100.0, QStringLiteral("Storm, go")));
    EXPECT_EQ(caller.nextName(), QString());
    // Every text was rendered ahead, and once.
    // Each call is heard once: 24 kHz speech at 48 kHz, on the Caller row's bus.
    ASSERT_TRUE(test::waitUntil([&] { return caller.isRendered(QStringLiteral("Storm, go")) && played.size() == 3; }));
    // Delivers whatever is still queued, so a call played twice would show up in the count below.
    test::processEvents();
    EXPECT_EQ(played.size(), 3);
    std::multiset<std::size_t> sizes;
    for (const auto& [where, samples] : played) {
        EXPECT_EQ(where, QStringLiteral("bus"));
        sizes.insert(samples.size());
    }
    // Compares lengths without demanding an order of playback. "Storm, go" has 9 characters, so
    // 900 samples at 24 kHz, which become 1800 at 48 kHz.
    EXPECT_EQ(sizes, (std::multiset<std::size_t>{std::size_t(QStringLiteral("Storm in thirty").size()) * 200,
                                                 std::size_t(QStringLiteral("Standby for Storm").size()) * 200,
                                                 std::size_t(QStringLiteral("Storm, go").size()) * 200}));
}

// A cuepoint's name is cut to the phrase cap before it is rendered, and the
// calls of a cuepoint that has passed leave the rendered cache.
TEST_F(CallerRig, LongNamesAreCutBeforeSynthesisAndPassedCallsLeaveTheCache)
{
    // Must be longer than kMaxSpokenLength; otherwise the cut name would equal the full one and
    // the check that the full text was not rendered would contradict the wait before it.
    const QString longName(300, QLatin1Char('x'));
    const QString spoken = longName.left(CuepointCaller::kMaxSpokenLength);
    cuepoints = {videoCuepoint(longName, 20), videoCuepoint(QStringLiteral("Storm"), 60)};
    // Ends at 21.0, after the first cuepoint's go at 20. The second one's standby is not due until
    // 50, so its texts can only be in the cache through rendering ahead.
    run(50, 210);
    // Each text is rendered on the pool: wait for every one asked for.
    ASSERT_TRUE(test::waitUntil([&] {
        return caller.isRendered(spoken + QStringLiteral(", go")) && caller.isRendered(QStringLiteral("Storm, go"))
            && caller.isRendered(QStringLiteral("Standby for Storm"));
    }));
    EXPECT_EQ(calls.last().second, spoken + QStringLiteral(", go"));
    EXPECT_FALSE(caller.isRendered(longName + QStringLiteral(", go")));
    // Past the first cuepoint: its calls go, the coming one's stay.
    run(230, 232);
    EXPECT_FALSE(caller.isRendered(spoken + QStringLiteral(", go")));
    EXPECT_FALSE(caller.isRendered(QStringLiteral("Standby for ") + spoken));
    EXPECT_TRUE(caller.isRendered(QStringLiteral("Storm, go")));
}

TEST_F(CallerRig, NothingIsSaidWhileTheCallerIsOffOrWithoutAClock)
{
    cuepoints = {videoCuepoint(QStringLiteral("A"), 30)};
    run(0, 5);
    EXPECT_EQ(caller.nextName(), QStringLiteral("A"));
    enabled = false;
    // Passes the standby at 20.0 and the go at 30.0, so silence here comes from the switch and not
    // from a lack of due calls.
    run(0, 350);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(caller.nextName(), QString());
    enabled = true;
    clock.reset();  // nothing loaded
    caller.tick();
    EXPECT_EQ(caller.nextName(), QString());
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(CallerRig, ACuepointWithoutANameIsCalledCuepoint)
{
    Cuepoint blank = videoCuepoint(QString(), 20);
    // With both the text and the pronunciation empty, the spoken name falls back to "cuepoint".
    blank.pronunciation = QString();
    Cuepoint spoken = videoCuepoint(QStringLiteral("LX 4"), 40);
    spoken.pronunciation = QStringLiteral("Lights four");
    // Overrides the rig's lead of 10 s for this cuepoint: its standby comes at 40 - 5 = 35.0. The
    // pronunciation also takes the place of the text in its calls.
    spoken.callerLeadSeconds = 5;
    cuepoints = {blank, spoken};
    // Stops at 9.6, just before the first standby at 10.0, while the blank cuepoint is still the
    // next one.
    run(95, 96);
    EXPECT_EQ(caller.nextName(), QStringLiteral("cuepoint"));
    run(97, 400);
    EXPECT_EQ(texts(), (QStringList{"Standby for cuepoint", "cuepoint, go", "Standby for Lights four", "Lights four, go"}));
    EXPECT_EQ(calls[2].first, 35.0);
}

TEST_F(CallerRig, ABackwardJumpOfMoreThanTwoSecondsLetsCallsComeAgain)
{
    cuepoints = {videoCuepoint(QStringLiteral("Q"), 100)};
    struct Case {
        int backTo;  // tenths
        int goCalls;
    };
    // From 101.0 back by 1.9 s or by 2.1 s, then on past the cuepoint.
    for (const Case& c : {Case{991, 1}, Case{989, 2}}) {
        calls.clear();
        caller.setMuted(false);
        run(950, 1010);
        clock = c.backTo / 10.0;
        caller.tick();
        run(c.backTo + 1, 1010);
        EXPECT_EQ(texts().count(QStringLiteral("Q, go")), c.goCalls) << c.backTo;
        // Reset the caller's memory for the next case with a long jump back.
        clock = 0;
        caller.tick();
    }
}

TEST_F(CallerRig, AJumpOverTheGoWindowSkipsTheGo)
{
    cuepoints = {videoCuepoint(QStringLiteral("Q"), 100)};
    run(880, 995);
    // The clock leaps from 99.5 to 1.6 s past the cuepoint. A go that late is dropped, not spoken
    // after the fact.
    clock = 101.6;
    caller.tick();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Standby for Q")});
}

TEST_F(CallerRig, CallNowSpeaksWhileMutedAndCountsEveryCallAsMade)
{
    thirty = true;
    cuepoints = {videoCuepoint(QStringLiteral("Q"), 100)};
    caller.setMuted(true);
    run(600, 650);
    EXPECT_TRUE(calls.isEmpty());
    // At 65.0 none of the three calls is due yet. Calling now marks the thirty, the standby and
    // the go as made, so the unmuted run through 70, 90 and 100 adds nothing.
    caller.callNow();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Q, go")});
    caller.setMuted(false);
    run(651, 1020);
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Q, go")});
}

TEST_F(CallerRig, LiveCallsFollowTheLockedTimecodeAndIgnoreUnsetCuepoints)
{
    live = true;
    Cuepoint onTimecode = videoCuepoint(QStringLiteral("Live"), 0);
    onTimecode.anchor = Cuepoint::Anchor::ltc;
    onTimecode.ltcTimecode = QStringLiteral("01:00:20:00");
    Cuepoint unset = onTimecode;
    unset.id = QUuid::createUuid();
    unset.text = QStringLiteral("Unset");
    unset.ltcTimecode = QStringLiteral("--:--:--:--");
    // Its video time of 3610 s equals the timecode 01:00:10:00 used below, so comparing video
    // positions with live timecode would wrongly announce it.
    Cuepoint onVideo = videoCuepoint(QStringLiteral("Video"), 3610);
    // The cuepoint that should be called stands last, so taking the first entry of the list would
    // give the wrong name.
    cuepoints = {unset, onVideo, onTimecode};
    ltc = QStringLiteral("01:00:05:00");
    caller.tick();
    EXPECT_EQ(caller.nextName(), QStringLiteral("Live"));
    ltc = QStringLiteral("01:00:09:12");  // 10.52 s before: not yet
    caller.tick();
    EXPECT_TRUE(calls.isEmpty());
    ltc = QStringLiteral("01:00:10:00");
    caller.tick();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Standby for Live")});
    // A weak signal suspends the calls and keeps the next name.
    locked = false;
    ltc = QStringLiteral("01:00:20:00");
    caller.tick();
    EXPECT_EQ(calls.size(), 1);
    EXPECT_EQ(caller.nextName(), QStringLiteral("Live"));
}

TEST_F(CallerRig, CuepointsOnTimecodeArePlacedInTheTakeAndPlaybackGoesIntoTheMix)
{
    // The video time of 999 must be ignored: the position comes from the timecode, 3650 - 3600 =
    // 50 s.
    Cuepoint onTimecode = videoCuepoint(QStringLiteral("TC"), 999);
    onTimecode.anchor.reset();  // absent counts as timecode
    onTimecode.ltcTimecode = QStringLiteral("01:00:50:00");
    Cuepoint unreadable = onTimecode;
    unreadable.id = QUuid::createUuid();
    unreadable.ltcTimecode = QStringLiteral("nonsense");
    cuepoints = {unreadable, onTimecode};
    intoMix = true;
    // The first tick, at 49.5, is 9.5 s after the standby was due at 40, too late for it, so only
    // the go is spoken.
    run(495, 505);
    EXPECT_EQ(texts(), QStringList{QStringLiteral("TC, go")});
    ASSERT_TRUE(test::waitUntil([&] { return played.size() == 1; }));
    EXPECT_EQ(played[0].first, QStringLiteral("mix"));

    // A rendering without samples plays nothing.
    caller.say(QStringLiteral("silent"), true);
    ASSERT_TRUE(test::waitUntil([&] { return caller.isRendered(QStringLiteral("silent")); }));
    // Being rendered does not prove that playback was considered, so pending events run before the
    // count is checked.
    test::processEvents();
    EXPECT_EQ(played.size(), 1);
}

TEST(CuepointCallerMath, ResamplingAndTimecodeReading)
{
    EXPECT_TRUE(CuepointCaller::resample({}, 22050, 48000).empty());
    // A source rate of zero cannot give a ratio, so the samples come back unchanged.
    EXPECT_EQ(CuepointCaller::resample({1, 2}, 0, 48000), (std::vector<float>{1, 2}));
    EXPECT_EQ(CuepointCaller::resample({1, 2}, 48000, 48000), (std::vector<float>{1, 2}));
    // Each output step moves half a source sample, with linear interpolation between neighbours.
    // The last position, 3.5, has no right neighbour and repeats the final sample.
    EXPECT_EQ(CuepointCaller::resample({0, 1, 2, 3}, 24000, 48000), (std::vector<float>{0, 0.5, 1, 1.5, 2, 2.5, 3, 3}));
    // Halving the rate reads positions 0 and 2; the samples between are skipped, not averaged.
    EXPECT_EQ(CuepointCaller::resample({0, 1, 2, 3}, 48000, 24000), (std::vector<float>{0, 2}));
    // Twelve frames at 25 per second add 0.48 s to 3610. The frame field may be absent, as the
    // next check shows.
    EXPECT_EQ(CuepointCaller::timecodeSecondsWithFrames(QStringLiteral("01:00:10:12"), 25), 3610.48);
    EXPECT_EQ(CuepointCaller::timecodeSecondsWithFrames(QStringLiteral("00:00:10"), 25), 10.0);
    EXPECT_FALSE(CuepointCaller::timecodeSecondsWithFrames(QStringLiteral("--:--:--:--"), 25));
}

}  // namespace

}  // namespace CuepointCallerTest_cpp
