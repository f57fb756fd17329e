/*
 * Checks how AppState reads its settings from the stored defaults at start-up and writes them back
 * when they change. The two directions follow different rules: start-up replaces or clamps values
 * it cannot use, while setters store what they are given. Tests therefore put raw values into
 * defaults() first and then call makeState or relaunch, since a state that is already running does
 * not show them. relaunch starts a new state on the same defaults, and state() returns the current
 * one.
 */
#include "AppStateTestSupport.h"

#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace AppStateSettingsTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

class AppStateSettingsTest : public AppStateFixture {};

}  // namespace

TEST_F(AppStateSettingsTest, FirstLaunchDefaultsWriteNothing)
{
    AppState& s = makeState();
    EXPECT_EQ(s.showName(), QString("New Project"));
    EXPECT_EQ(s.videoSourceMode(), VideoSourceMode::camera);
    // The gate holds a copy of the source mode, which has to agree with the setting from the start
    // and not only after a change.
    EXPECT_EQ(s.videoSourceGate().mode(), VideoSourceMode::camera);
    EXPECT_EQ(s.videoQuality(), VideoQuality::medium);
    EXPECT_EQ(s.customBitrateMbps(), 25);
    EXPECT_EQ(s.videoCodec(), VideoCodec::h264);
    EXPECT_EQ(s.videoZoom(), 1.0);
    EXPECT_EQ(s.videoZoomCenterX(), 0.5);
    EXPECT_EQ(s.videoZoomCenterY(), 0.5);
    EXPECT_EQ(s.imageBrightness(), 0.0);
    EXPECT_EQ(s.imageContrast(), 1.0);
    EXPECT_EQ(s.imageSaturation(), 1.0);
    EXPECT_TRUE(s.timeWarpEnabled());
    EXPECT_EQ(s.timeWarpRingMinutes(), 240);
    EXPECT_EQ(s.timeWarpLayout(), TimeWarpLayout::full);
    EXPECT_EQ(s.timeWarpSideFraction(), 0.5);
    EXPECT_EQ(s.timeWarpCornerFraction(), 0.3);
    EXPECT_EQ(s.lowPowerSetting(), LowPowerSetting::automatic);
    EXPECT_FALSE(s.monitorOnly());
    EXPECT_FALSE(s.cueSnapshotsEnabled());
    EXPECT_EQ(s.cueSnapshotDelay(), 2.0);
    EXPECT_TRUE(s.eosCueSnapshotAfterTransition());
    EXPECT_TRUE(s.noteSnapshotsEnabled());
    EXPECT_FALSE(s.autoExportReports());
    EXPECT_FALSE(s.autoEmailSessionReport());
    EXPECT_TRUE(s.sessionReportIncludeEveryLXCue());
    EXPECT_TRUE(s.sessionReportIncludeSnapshots());
    EXPECT_TRUE(s.sessionReportIncludeNotes());
    EXPECT_TRUE(s.sessionReportIncludeCueList());
    EXPECT_FALSE(s.sessionReportIncludeEvents());
    EXPECT_FALSE(s.sessionReportIncludePositionEvents());
    EXPECT_EQ(s.timecodeSource(), TimecodeSource::ltcAudio);
    EXPECT_EQ(s.sessionType(), SessionType::techRehearsal);
    // Reading a missing key must not write its default back. Otherwise the first launch would fix
    // today's defaults in place, and an untouched setting could no longer be told from a chosen
    // one.
    EXPECT_TRUE(defaults().persistentDomain().isEmpty());
}

TEST_F(AppStateSettingsTest, StoredValuesAndTheirStartUpRules)
{
    // QVariant keeps the kind of each value, which lets a row store text where a number is
    // expected.
    struct Stored {
        const char* key;
        QVariant value;
    };
    const Stored stored[] = {
        {"corvallet.showName", QString("")},
        {"corvallet.videoSourceMode", QString("NDI")},
        {"corvallet.videoQuality", QString("Very High")},
        {"corvallet.customBitrateMbps", qint64(-5)},
        {"corvallet.videoCodec", QString("ProRes LT")},
        {"corvallet.videoZoom", 0.5},
        {"corvallet.videoZoomCenterX", QString("left")},
        {"corvallet.image.contrast", 1.25},
        {"corvallet.timeWarpEnabled", QString("yes")},
        {"corvallet.timeWarpRingHours", qint64(3)},
        {"corvallet.timeWarpLayout", QString("corner")},
        {"corvallet.timeWarpSideFraction", 0.2},
        {"corvallet.timeWarpCornerFraction", 0.7},
        {"corvallet.lowPowerSetting", QString("off")},
        {"corvallet.monitorOnly", true},
        {"corvallet.cueSnapshotDelay", 0.0},
        {"corvallet.noteSnapshotsEnabled", false},
        {"corvallet.sessionReport.includeCueTimes", false},
        {"corvallet.sessionReport.includeEvents", true},
    };
    // The values must be in place before makeState, because the state reads them while it starts.
    for (const Stored& s : stored)
        defaults().set(QString::fromLatin1(s.key), s.value);

    AppState& s = makeState();
    EXPECT_EQ(s.showName(), QString(""));
    EXPECT_EQ(s.videoSourceMode(), VideoSourceMode::ndi);
    EXPECT_EQ(s.videoSourceGate().mode(), VideoSourceMode::ndi);
    EXPECT_EQ(s.videoQuality(), VideoQuality::veryHigh);
    // A bitrate of -5 is not clamped to a nearest limit but replaced by the default of 25. The
    // zoom of 0.5 and the snapshot delay of 0 likewise give way to 1.0 and 2.0.
    EXPECT_EQ(s.customBitrateMbps(), 25);
    EXPECT_EQ(s.videoCodec(), VideoCodec::proResLT);
    EXPECT_EQ(s.videoZoom(), 1.0);
    EXPECT_EQ(s.videoZoomCenterX(), 0.5);  // wrong kind counts as absent
    EXPECT_EQ(s.imageContrast(), 1.25);
    EXPECT_TRUE(s.timeWarpEnabled());
    // With no minutes stored, the hours key is used instead: 3 hours become 180 minutes.
    EXPECT_EQ(s.timeWarpRingMinutes(), 180);
    EXPECT_EQ(s.timeWarpLayout(), TimeWarpLayout::corner);
    // Fractions are clamped, not reset: 0.2 is raised to the lower limit of 0.35, and the corner's
    // 0.7 is cut to its upper limit of 0.6.
    EXPECT_EQ(s.timeWarpSideFraction(), 0.35);
    EXPECT_EQ(s.timeWarpCornerFraction(), 0.6);
    EXPECT_EQ(s.lowPowerSetting(), LowPowerSetting::off);
    EXPECT_FALSE(s.isLowPowerInEffect());
    EXPECT_TRUE(s.monitorOnly());
    EXPECT_EQ(s.cueSnapshotDelay(), 2.0);
    EXPECT_FALSE(s.noteSnapshotsEnabled());
    // This setting is stored under the key includeCueTimes, which does not match the property's
    // name. Renaming the key would lose the stored choice.
    EXPECT_FALSE(s.sessionReportIncludeEveryLXCue());
    EXPECT_TRUE(s.sessionReportIncludeEvents());
}

// Automatic turns low power on for the small machine unless it has a hardware encoder; on and off
// override what the machine offers.
TEST_F(AppStateSettingsTest, AutomaticLowPowerFollowsThisMachine)
{
    // The LL suffix makes this a 64-bit product, and the multiples below need that: 4 GiB is
    // 4,294,967,296, too large for a 32-bit int.
    constexpr std::int64_t GiB = 1024LL * 1024 * 1024;
    AppState& s = makeState();
    // Until the device probe answers, the state knows this machine's cores and memory.
    EXPECT_GT(s.machineCapability().logicalCores, 0);
    EXPECT_GT(s.machineCapability().memoryBytes, 0);
    // An unset value means that the probe has not answered yet, which is different from an answer
    // that names no encoder.
    EXPECT_FALSE(s.machineCapability().hardwareEncoder.has_value());

    struct Case {
        const char* machine;
        int cores;
        std::int64_t memory;
        QString encoder;
        LowPowerSetting setting;
        bool inEffect;
    };
    const Case cases[] = {
        {"small, automatic", 2, 4 * GiB, QString(), LowPowerSetting::automatic, true},
        {"small with an encoder, automatic", 2, 4 * GiB, QStringLiteral("NVIDIA on nvidia0"), LowPowerSetting::automatic, false},
        {"large, automatic", 8, 16 * GiB, QString(), LowPowerSetting::automatic, false},
        {"small, off", 2, 4 * GiB, QString(), LowPowerSetting::off, false},
        {"large, on", 8, 16 * GiB, QString(), LowPowerSetting::on, true},
    };
    for (const Case& c : cases) {
        MachineCapability machine;
        machine.logicalCores = c.cores;
        machine.memoryBytes = c.memory;
        // This assignment sets the optional even for a row without an encoder, so each case stands
        // for a probe that has answered.
        machine.hardwareEncoder = c.encoder;
        s.setLowPowerSetting(c.setting);
        // A new spy for each row, so the count covers only the two calls below and not the changes
        // of earlier rows.
        QSignalSpy changed(&s, &AppState::machineCapabilityChanged);
        s.setMachineCapability(machine);
        s.setMachineCapability(machine);
        EXPECT_LE(changed.count(), 1) << c.machine << ": the same machine again changes nothing";
        EXPECT_EQ(s.machineCapability(), machine) << c.machine;
        EXPECT_EQ(s.isLowPowerInEffect(), c.inEffect) << c.machine;
    }
    QSignalSpy changed(&s, &AppState::machineCapabilityChanged);
    // The checks above only set an upper limit on the signals. Adding one core to the current
    // machine makes a certain difference, which must be notified exactly once.
    MachineCapability other = s.machineCapability();
    other.logicalCores += 1;
    s.setMachineCapability(other);
    EXPECT_EQ(changed.count(), 1);
}

// Stored names are compared with case. Text that differs only in case, such as "prores lt", counts
// as unknown and gives the default, here H.264.
TEST_F(AppStateSettingsTest, EnumerationsMatchExactly)
{
    struct Case {
        const char* codec;
        VideoCodec expected;
    };
    // Every codec the user can pick comes back as picked (H.265 included).
    for (const Case& c : {Case{"H.265 / HEVC", VideoCodec::hevc}, Case{"H.264", VideoCodec::h264},
                          Case{"ProRes LT", VideoCodec::proResLT}, Case{"prores lt", VideoCodec::h264}}) {
        defaults().set("corvallet.videoCodec", QString(c.codec));
        // A relaunch is needed for each row because the codec is read from the defaults only at
        // start-up.
        EXPECT_EQ(relaunch().videoCodec(), c.expected) << c.codec;
    }
    defaults().set("corvallet.videoSourceMode", QString("ndi"));
    defaults().set("corvallet.videoQuality", QString("high"));
    defaults().set("corvallet.lowPowerSetting", QString("ON"));
    AppState& s = relaunch();
    EXPECT_EQ(s.videoSourceMode(), VideoSourceMode::camera);
    EXPECT_EQ(s.videoQuality(), VideoQuality::medium);
    EXPECT_EQ(s.lowPowerSetting(), LowPowerSetting::automatic);
}

TEST_F(AppStateSettingsTest, RingMinutesAndFractions)
{
    struct Ring {
        std::optional<qint64> minutes;
        std::optional<qint64> hours;
        int expected;
    };
    // Positive minutes win over hours, so 90 minutes with 5 hours gives 90. Zero or negative
    // minutes do not count, and with no usable hours either the result is 240.
    for (const Ring& r : {Ring{std::nullopt, 3, 180}, Ring{0, 0, 240}, Ring{90, 5, 90}, Ring{-10, std::nullopt, 240}}) {
        // Both keys are cleared first, since a row leaves out the keys it has no value for. The 5
        // hours of the third row would otherwise still be there for the fourth, which expects the
        // default.
        defaults().removeObject("corvallet.timeWarpRingMinutes");
        defaults().removeObject("corvallet.timeWarpRingHours");
        if (r.minutes) defaults().set("corvallet.timeWarpRingMinutes", *r.minutes);
        if (r.hours) defaults().set("corvallet.timeWarpRingHours", *r.hours);
        EXPECT_EQ(relaunch().timeWarpRingMinutes(), r.expected);
    }
    defaults().set("corvallet.timeWarpSideFraction", 0.9);
    defaults().set("corvallet.timeWarpCornerFraction", 0.1);
    // The other ends of the two ranges: side runs from 0.35 to 0.8 and corner from 0.25 to 0.6, so
    // 0.9 becomes 0.8 and 0.1 becomes 0.25.
    EXPECT_EQ(relaunch().timeWarpSideFraction(), 0.8);
    EXPECT_EQ(state().timeWarpCornerFraction(), 0.25);
    defaults().set("corvallet.timeWarpSideFraction", 0.42);
    defaults().set("corvallet.timeWarpCornerFraction", std::numeric_limits<double>::infinity());
    EXPECT_EQ(relaunch().timeWarpSideFraction(), 0.42);
    // Infinity is not clamped to the upper limit of 0.6 but treated as unusable, which gives the
    // default of 0.3.
    EXPECT_EQ(state().timeWarpCornerFraction(), 0.3);
    defaults().set("corvallet.videoZoom", 3.0);
    EXPECT_EQ(relaunch().videoZoom(), 3.0);

    // Stored unclamped at run time; clamped at the next launch.
    state().setTimeWarpSideFraction(0.95);
    EXPECT_EQ(state().timeWarpSideFraction(), 0.95);
    EXPECT_EQ(defaults().doubleValue("corvallet.timeWarpSideFraction"), 0.95);
    EXPECT_EQ(relaunch().timeWarpSideFraction(), 0.8);
}

// Setters write and notify without comparing, so a value equal to the default still ends up in the
// store. The later checks read the raw keys and texts that a next launch depends on.
TEST_F(AppStateSettingsTest, EveryAssignmentIsStoredAndNotified)
{
    AppState& s = makeState();
    QSignalSpy spy(&s, &AppState::monitorOnlyChanged);
    s.setMonitorOnly(false);  // unchanged value: still written and notified
    EXPECT_EQ(defaults().boolValue("corvallet.monitorOnly"), false);
    EXPECT_EQ(spy.count(), 1);

    s.setShowName("Hamlet");
    s.setVideoSourceMode(VideoSourceMode::ndi);
    s.setVideoQuality(VideoQuality::veryHigh);
    // Zero is stored as given. Only the next launch turns it down, which is why the relaunched
    // state below reports 25.
    s.setCustomBitrateMbps(0);
    s.setVideoCodec(VideoCodec::hevc);
    s.setTimeWarpLayout(TimeWarpLayout::side);
    s.setTimeWarpRingMinutes(30);
    s.setLowPowerSetting(LowPowerSetting::on);
    s.setSessionReportIncludeEveryLXCue(false);
    s.setImageBrightness(0.25);
    EXPECT_EQ(s.videoSourceGate().mode(), VideoSourceMode::ndi);
    EXPECT_EQ(defaults().stringValue("corvallet.showName"), QString("Hamlet"));
    EXPECT_EQ(defaults().stringValue("corvallet.videoSourceMode"), QString("NDI"));
    EXPECT_EQ(defaults().stringValue("corvallet.videoQuality"), QString("Very High"));
    EXPECT_EQ(defaults().integerValue("corvallet.customBitrateMbps"), 0);
    EXPECT_EQ(defaults().stringValue("corvallet.videoCodec"), QString("H.265 / HEVC"));
    EXPECT_EQ(defaults().stringValue("corvallet.timeWarpLayout"), QString("side"));
    EXPECT_EQ(defaults().integerValue("corvallet.timeWarpRingMinutes"), 30);
    // Only the minutes key is written. The hours key is read as a fallback but never brought into
    // being by this setter.
    EXPECT_FALSE(defaults().contains("corvallet.timeWarpRingHours"));
    EXPECT_EQ(defaults().stringValue("corvallet.lowPowerSetting"), QString("on"));
    EXPECT_EQ(defaults().boolValue("corvallet.sessionReport.includeCueTimes"), false);
    EXPECT_EQ(defaults().doubleValue("corvallet.image.brightness"), 0.25);

    // The old state ends here, so the reference s must not be used below this point.
    AppState& again = relaunch();
    EXPECT_EQ(again.showName(), QString("Hamlet"));
    EXPECT_EQ(again.videoSourceGate().mode(), VideoSourceMode::ndi);
    EXPECT_EQ(again.videoCodec(), VideoCodec::hevc);
    EXPECT_EQ(again.customBitrateMbps(), 25);
    EXPECT_EQ(again.timeWarpRingLabel(), QString("30 minutes"));
}

TEST_F(AppStateSettingsTest, DataRateEstimate)
{
    AppState& s = makeState();
    struct Case {
        VideoCodec codec;
        VideoQuality quality;
        int bitrate;
        int width;
        int height;
        double expected;
    };
    // A custom rate of 100 megabits is 12,500,000 bytes a second, and the estimate adds 384,000 to
    // it at both frame sizes. High quality depends on the size: going from 1920x1080 to 3840x2160
    // adds 3,125,000. The two ProRes LT rows agree although quality, custom rate and size all
    // differ.
    const Case cases[] = {
        {VideoCodec::h264, VideoQuality::high, 25, 1920, 1080, 3'509'000},
        {VideoCodec::h264, VideoQuality::high, 25, 3840, 2160, 6'634'000},
        {VideoCodec::h264, VideoQuality::low, 25, 3840, 1080, 2'259'000},
        {VideoCodec::h264, VideoQuality::veryHigh, 25, 1920, 2160, 11'634'000},
        {VideoCodec::hevc, VideoQuality::medium, 25, 1280, 720, 1'884'000},
        {VideoCodec::h264, VideoQuality::custom, 100, 640, 480, 12'884'000},
        {VideoCodec::h264, VideoQuality::custom, 100, 7680, 4320, 12'884'000},
        {VideoCodec::proResLT, VideoQuality::low, 25, 1920, 1080, 9'759'000},
        {VideoCodec::proResLT, VideoQuality::custom, 100, 3840, 2160, 9'759'000},
    };
    for (const Case& c : cases) {
        s.setVideoCodec(c.codec);
        s.setVideoQuality(c.quality);
        s.setCustomBitrateMbps(c.bitrate);
        // The doubles are compared exactly, which works because the expected rates are whole
        // numbers that a double holds without rounding.
        EXPECT_EQ(s.estimatedRecordingBytesPerSecond(c.width, c.height), c.expected) << c.width << "x" << c.height;
    }
}

TEST_F(AppStateSettingsTest, PropertiesAreReachableByName)
{
    AppState& s = makeState();
    // setProperty returns true only for a property the class declares; a misspelt name would
    // create a dynamic property and return false. The stored value then shows that the call went
    // through the real setter.
    EXPECT_TRUE(s.setProperty("showName", QString("Twelfth Night")));
    EXPECT_EQ(defaults().stringValue("corvallet.showName"), QString("Twelfth Night"));
    EXPECT_EQ(s.property("preferencesTab").toString(), QString("General"));
    EXPECT_TRUE(s.setProperty("cueSnapshotDelay", 3.5));
    EXPECT_EQ(s.cueSnapshotDelay(), 3.5);
    const QVariant refused = s.property("modeChangeRefused");
    // This check has to come first: reading an optional from an invalid QVariant also gives an
    // empty one, so a missing property would look like no refusal.
    ASSERT_TRUE(refused.isValid());
    EXPECT_FALSE(refused.value<std::optional<QString>>());
}

}  // namespace AppStateSettingsTest_cpp
