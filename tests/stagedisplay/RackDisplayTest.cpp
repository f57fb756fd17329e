// The rack front panel: finding it among the displays, the stored takeover
// switch, the log lines of arrivals and departures, and the RandR mode
// switch (the query parsed from xrandr's own output; the switch run against
// a stand-in `xrandr` script that records its arguments).
#include "stagedisplay/RackDisplayDetector.h"
#include "stagedisplay/RackPanelMode.h"

#include "FakeDisplayScreens.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

namespace RackDisplayTest_cpp {

using namespace corvallet;
using test::FakeDisplayScreens;

namespace {

// Log lines with exactly this message (the list fills on the main thread).
int rackLogCount(const QString& text)
{
    AppLogManager::shared().flush();
    test::processEvents(5);
    // The shared manager may already hold the same line from an earlier test in this process, so a
    // caller that needs an exact number takes the count before and after its own step.
    int count = 0;
    for (const AppLogEntry& entry : AppLogManager::shared().entries())
        count += entry.message == text ? 1 : 0;
    return count;
}

// Each case hands findRackScreen a list made for it, so one rule at a time decides: the name among
// the other screens, the name on the main display, the pixel size, and the display number that a
// size match needs.
TEST(RackDisplayDetector, FindsThePanelByNameThenBySize)
{
    using S = FakeDisplayScreens;
    const auto main = S::make(1, QStringLiteral("Built-in Retina Display"), {0, 0, 1512, 982}, true);
    // A second screen named WISECOCO in any case: the first pass.
    EXPECT_EQ(RackDisplayDetector::findRackScreen({main, S::make(2, QStringLiteral("WiseCoco 7.9"), {0, 0, 800, 250})})
                  ->displayID,
              2u);
    // "1280x400" followed by something other than " cvt": found by its size.
    const auto oddName = S::make(3, QStringLiteral("Panel 1280x400-cvt"), {0, 0, 1280, 400});
    EXPECT_EQ(RackDisplayDetector::findRackScreen({main, oddName})->displayID, 3u);
    // Only pixelSize changes. Name and number stay the same, so the empty result shows that the
    // match above rested on the size and not on the digits in the name.
    auto oddNameWrongSize = oddName;
    oddNameWrongSize.pixelSize = QSize(1920, 1080);
    EXPECT_FALSE(RackDisplayDetector::findRackScreen({main, oddNameWrongSize}).has_value());
    // The name pass covers the main display too, after the others.
    const auto mainPanel = S::make(4, QStringLiteral("1280X400 CVT"), {0, 0, 1920, 1080}, true);
    // At 1920 by 1080 neither screen can match by size, so screen 4 is found by its name alone,
    // and in capitals.
    EXPECT_EQ(RackDisplayDetector::findRackScreen({mainPanel, S::make(5, QStringLiteral("TV"), {0, 0, 1920, 1080})})
                  ->displayID,
              4u);
    // Only one display, of 1280 by 400: the panel.
    EXPECT_EQ(RackDisplayDetector::findRackScreen({S::make(6, QStringLiteral("DSI"), {0, 0, 1280, 400}, true)})->displayID,
              6u);
    // Without a display number no size match.
    EXPECT_FALSE(RackDisplayDetector::findRackScreen({main, S::make(std::nullopt, QStringLiteral("x"), {0, 0, 1280, 400})})
                     .has_value());

    // The label uses the multiplication sign U+00D7, not the letter x. The log lines below carry
    // the same sign, and a search with a plain x would count none of them.
    EXPECT_EQ(RackDisplayDetector::screenLabel(S::make(6, QStringLiteral("DSI"), {0, 0, 1280, 400})),
              QStringLiteral("DSI [1280\u00D7400]"));
    // The size is known here too, yet without a display number the label shows a question mark in
    // its place.
    EXPECT_EQ(RackDisplayDetector::screenLabel(S::make(std::nullopt, QStringLiteral("DSI"), {0, 0, 1280, 400})),
              QStringLiteral("DSI [?]"));
}

TEST(RackDisplayDetector, TakeoverIsOnByDefaultStoredAndTransitionsAreLoggedOnce)
{
    const QString path = test::makeTempDir(QStringLiteral("rack")) + QStringLiteral("/defaults.json");
    UserDefaults defaults(path);
    // Text is stored where a Boolean belongs, before the detector exists, to show that an unusable
    // value counts as on.
    defaults.set(QString::fromLatin1(StageDisplaySettingsKeys::rackAutoTakeover), QStringLiteral("yes"));
    FakeDisplayScreens screens;
    screens.list = {FakeDisplayScreens::make(1, QStringLiteral("Built-in"), {0, 0, 1920, 1080}, true)};
    RackDisplayDetector detector(defaults, screens);
    // Not a Boolean: on.
    EXPECT_TRUE(detector.autoTakeover());
    EXPECT_FALSE(detector.isConnected());

    int changes = 0;
    QObject::connect(&detector, &RackDisplayDetector::changed, [&] { ++changes; });
    const int detectedBefore = rackLogCount(QStringLiteral("Front panel display detected: WISECOCO [1280\u00D7400], taking it over"));
    screens.list.append(FakeDisplayScreens::make(9, QStringLiteral("WISECOCO"), {1920, 0, 1280, 400}));
    screens.announce();
    // The second announcement brings the same list. It must add neither a signal nor a log line,
    // so changes stays at 1 and the count grows by one.
    screens.announce();
    EXPECT_TRUE(detector.isConnected());
    EXPECT_EQ(detector.rackScreen()->displayID, 9u);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(rackLogCount(QStringLiteral("Front panel display detected: WISECOCO [1280\u00D7400], taking it over")),
              detectedBefore + 1);

    detector.setAutoTakeover(false);
    EXPECT_EQ(defaults.boolValue(QString::fromLatin1(StageDisplaySettingsKeys::rackAutoTakeover)), false);
    // A second detector on the same defaults has only the stored value to go by, so this shows the
    // switch outlives the object that set it.
    EXPECT_FALSE(RackDisplayDetector(defaults, screens).autoTakeover());

    const int goneBefore = rackLogCount(QStringLiteral("Front panel display disconnected"));
    // The panel was appended last, so this takes it away and leaves the main display. Takeover is
    // off by now, and the departure is logged all the same.
    screens.list.removeLast();
    screens.announce();
    screens.announce();
    EXPECT_FALSE(detector.isConnected());
    EXPECT_EQ(rackLogCount(QStringLiteral("Front panel display disconnected")), goneBefore + 1);
}

// In xrandr's output a star marks the current rate and a plus the preferred one. The three outputs
// differ on purpose: eDP-1 has modes but no 1280x400, HDMI-1 has several, DP-1 has none. A test
// below replaces parts of this text, so its spacing matters.
const QByteArray kXrandrQuery = R"(Screen 0: minimum 320 x 200, current 3200 x 1080, maximum 16384 x 16384
eDP-1 connected primary 1920x1080+0+0 (normal left inverted right x axis y axis) 344mm x 194mm
   1920x1080     60.02*+  48.00
   1280x720      60.00
HDMI-1 connected 1280x800+1920+0 (normal left inverted right x axis y axis) 200mm x 60mm
   1280x800      60.00*+
   1280x400      59.94    60.00    50.00
   1280x400i     75.00
   1024x768      60.00
DP-1 disconnected (normal left inverted right x axis y axis)
)";

TEST(RackPanelMode, ParsesAnOutputsModesAndPicksTheFastest1280x400)
{
    const auto modes = RackPanelMode::parseModes(kXrandrQuery, QStringLiteral("HDMI-1"));
    ASSERT_TRUE(modes.has_value());
    // There is one entry per rate, not per line: one for 1280x800, three for 1280x400, one for
    // 1280x400i and one for 1024x768 make 6.
    ASSERT_EQ(modes->size(), 6);
    EXPECT_TRUE(modes->at(0).current);
    EXPECT_EQ(modes->at(0).width, 1280);
    EXPECT_EQ(modes->at(0).height, 800);
    const auto chosen = RackPanelMode::panelMode(*modes);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_DOUBLE_EQ(chosen->refreshRate, 75.0);  // the interlaced one is 1280x400 too

    // An output that is not in the text gives no value, while DP-1, listed without modes, gives an
    // empty list.
    EXPECT_FALSE(RackPanelMode::parseModes(kXrandrQuery, QStringLiteral("HDMI-2")).has_value());
    ASSERT_TRUE(RackPanelMode::parseModes(kXrandrQuery, QStringLiteral("DP-1")).has_value());
    EXPECT_TRUE(RackPanelMode::parseModes(kXrandrQuery, QStringLiteral("DP-1"))->isEmpty());
    EXPECT_FALSE(RackPanelMode::panelMode(*RackPanelMode::parseModes(kXrandrQuery, QStringLiteral("eDP-1"))).has_value());
}

// While it lives, RackPanelMode runs this object's script instead of the real program. Each object
// needs a folder of its own, or the calls of one would show up in the lines of another.
struct FakeXrandr {
    QString folder = test::makeTempDir(QStringLiteral("xrandr"));
    QString calls = folder + QStringLiteral("/calls.txt");
    // Read before the constructor body puts the script's path in the same place; otherwise the
    // destructor would have nothing to restore.
    QString saved = RackPanelMode::program();

    FakeXrandr(const QByteArray& query, int switchExit)
    {
        QFile queryFile(folder + QStringLiteral("/query.txt"));
        EXPECT_TRUE(queryFile.open(QIODevice::WriteOnly));
        queryFile.write(query);
        const QString script = folder + QStringLiteral("/xrandr");
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Each run adds its arguments as one line to the calls file. A --query run prints the
        // stored text and exits with 0; any other run exits with switchExit.
        file.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\nif [ \"$1\" = --query ]; then cat '%2'; exit 0; fi\nexit %3\n")
                       .arg(calls, folder + QStringLiteral("/query.txt"))
                       .arg(switchExit)
                       .toUtf8());
        // Closed before it is run, since Linux refuses to execute a file that is still open for
        // writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        RackPanelMode::program() = script;
    }
    // Two of these in one test nest: the second saves the first one's script, and destruction in
    // reverse order leads back to the original program.
    ~FakeXrandr() { RackPanelMode::program() = saved; }
    QStringList lines() const
    {
        QFile file(calls);
        // The script creates the file on its first run, so no file means no calls.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Turns the callback into a return value by waiting for it. If no answer comes, the wait fails
    // the test and the result is empty, which equals neither true nor false.
    std::optional<bool> ensure(const QString& connector) const
    {
        std::optional<bool> answer;
        QObject context;
        RackPanelMode::ensurePanelMode(connector, &context, [&](bool ok) { answer = ok; });
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        return answer;
    }
};

TEST(RackPanelModePeer, SwitchesToTheFastestPanelModeAndLogsIt)
{
    FakeXrandr xrandr(kXrandrQuery, 0);
    EXPECT_EQ(xrandr.ensure(QStringLiteral("HDMI-1")), true);
    EXPECT_EQ(xrandr.lines(), (QStringList{QStringLiteral("--query"),
                                           QStringLiteral("--output HDMI-1 --mode 1280x400 --rate 75.00")}));
    EXPECT_GE(rackLogCount(QStringLiteral("Front panel switched to 1280\u00D7400 @75Hz")), 1);
}

TEST(RackPanelModePeer, AlreadyInThePanelModeOrWithoutOneNothingIsSwitched)
{
    QByteArray current = kXrandrQuery;
    // Moves the star from 1280x800 to the 60.00 rate of 1280x400. The answer is then true with
    // only the query run: a panel already at 1280x400 is left at 60 Hz although 75 is on offer.
    // Were the spacing not to match, replace would change nothing and report nothing.
    current.replace("1280x800      60.00*+", "1280x800      60.00 +").replace("59.94    60.00", "59.94    60.00*");
    FakeXrandr already(current, 0);
    EXPECT_EQ(already.ensure(QStringLiteral("HDMI-1")), true);
    EXPECT_EQ(already.lines(), QStringList{QStringLiteral("--query")});

    FakeXrandr none(kXrandrQuery, 0);
    const int before = rackLogCount(QStringLiteral("Front panel does not offer 1280\u00D7400, leaving its mode alone"));
    EXPECT_EQ(none.ensure(QStringLiteral("eDP-1")), false);
    EXPECT_EQ(none.lines(), QStringList{QStringLiteral("--query")});
    EXPECT_EQ(rackLogCount(QStringLiteral("Front panel does not offer 1280\u00D7400, leaving its mode alone")), before + 1);
}

TEST(RackPanelModePeer, ARefusedSwitchOrAnUnreadableListKeepsTheModeAndSaysSo)
{
    // The query still succeeds; only the switch ends with 3, the number that the log line repeats
    // in brackets.
    FakeXrandr refused(kXrandrQuery, 3);
    EXPECT_EQ(refused.ensure(QStringLiteral("HDMI-1")), false);
    EXPECT_GE(rackLogCount(QStringLiteral("Front panel kept its current mode; the display server declined 1280\u00D7400 (3)")), 1);

    // The query itself works here, but VGA-9 is not in it. That is reported as modes that could
    // not be read, not as a panel without 1280x400.
    FakeXrandr unreadable(kXrandrQuery, 0);
    const int before = rackLogCount(QStringLiteral("Could not read display modes for the front panel"));
    EXPECT_EQ(unreadable.ensure(QStringLiteral("VGA-9")), false);
    EXPECT_EQ(rackLogCount(QStringLiteral("Could not read display modes for the front panel")), before + 1);
}

}  // namespace

}  // namespace RackDisplayTest_cpp
