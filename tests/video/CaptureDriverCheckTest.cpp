/*
 * Checks how capture card names are recognised, how a driver status becomes a problem with warning
 * texts, and how that status is gathered and cached. The verdict table fills a Status by hand,
 * while the status tests feed in a scripted probe instead of asking the system. The cached result
 * outlives a single call, so the cache test resets it before and after.
 */
#include "foundation/Clock.h"
#include "platform/audio/AudioDeviceInfo.h"
#include "video/CaptureDriverCheck.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace CaptureDriverCheckTest_cpp {

namespace {

TEST(CaptureDriverCheckNames, KeywordsInAnyLetterCase)
{
    // "Studio Display Camera" shares a word with "UltraStudio" and must still fail, so "studio"
    // alone is not enough to match.
    const std::pair<const char*, bool> cases[] = {
        {"UltraStudio Recorder 3G", true}, {"ULTRASTUDIO", true}, {"DeckLink Mini Recorder 4K", true},
        {"Intensity Pro 4K", true},        {"Blackmagic io0", true}, {"Studio Display Camera", false},
        {"Integrated Webcam", false},      {"", false},
    };
    for (const auto& [name, passes] : cases)
        EXPECT_EQ(CaptureDriverCheck::isCaptureCardName(QString::fromUtf8(name)), passes) << name;
}

TEST(CaptureDriverCheckVerdict, Table)
{
    using P = CaptureDriverCheck::Problem;
    struct Case {
        bool installed;
        bool video;
        bool audio;
        P problem;
        const char* title;
    };
    // Without an installed driver the verdict is none, even when a video device is listed (second
    // row). With the driver present, an empty name list counts as the missing side.
    const Case cases[] = {
        {false, false, false, P::none, ""},
        {false, true, false, P::none, ""},
        {true, true, true, P::none, ""},
        {true, false, true, P::videoMissing, "Blackmagic video driver not loaded"},
        {true, true, false, P::audioMissing, "Blackmagic audio driver not loaded"},
        {true, false, false, P::bothMissing, "Blackmagic driver not loaded"},
    };
    for (const Case& c : cases) {
        CaptureDriverCheck::Status status;
        status.driverInstalled = c.installed;
        if (c.video)
            status.videoDeviceNames << QStringLiteral("DeckLink Mini Recorder");
        if (c.audio)
            status.audioDeviceNames << QStringLiteral("DeckLink Mini Recorder");
        EXPECT_EQ(CaptureDriverCheck::problem(status), c.problem) << c.installed << c.video << c.audio;
        EXPECT_EQ(CaptureDriverCheck::warningTitle(c.problem), QString::fromUtf8(c.title));
        // The hint must be empty exactly when there is no problem, so each real problem has some
        // text to show.
        EXPECT_EQ(CaptureDriverCheck::warningHint(c.problem).isEmpty(), c.problem == P::none);
        EXPECT_FALSE(CaptureDriverCheck::warningHint(c.problem).contains(QLatin1String("Mac")));
    }
}

// The lambdas capture this, so the object must outlive the Probe it hands out. Fields changed
// after probe() are seen by the next query.
struct ScriptedCaptureProbe {
    bool installed = true;
    QStringList video;
    QList<AudioDeviceInfo> audio;
    int runs = 0;

    CaptureDriverCheck::Probe probe()
    {
        CaptureDriverCheck::Probe p;
        p.driverInstalled = [this] {
            // Counts driver queries, which lets a test tell a fresh probe from a cached answer.
            ++runs;
            return installed;
        };
        p.videoDeviceNames = [this] { return video; };
        p.audioDevices = [this] { return audio; };
        return p;
    }
};

AudioDeviceInfo captureAudioDevice(const char* name, int inputs, int outputs)
{
    AudioDeviceInfo device;
    device.uid = QStringLiteral("ALSA:") + QLatin1String(name);
    device.name = QLatin1String(name);
    device.inputChannels = inputs;
    device.outputChannels = outputs;
    return device;
}

TEST(CaptureDriverCheckStatus, KeepsCardNamesInOrderAndInputDevicesOnly)
{
    ScriptedCaptureProbe scripted;
    scripted.video = {"Integrated Webcam", "DeckLink Duo (2)", "Intensity Shuttle"};
    // One device per rule: the first passes, the second has a card name but 0 inputs, and the
    // third has inputs but no card name.
    scripted.audio = {captureAudioDevice("DeckLink Duo (2)", 2, 0), captureAudioDevice("UltraStudio Monitor", 0, 8),
                      captureAudioDevice("Built-in Audio", 2, 2)};
    const CaptureDriverCheck::Status status = CaptureDriverCheck::makeStatus(scripted.probe());
    EXPECT_TRUE(status.driverInstalled);
    EXPECT_EQ(status.videoDeviceNames, QStringList({"DeckLink Duo (2)", "Intensity Shuttle"}));
    // The output-only card is never listed, whatever its name.
    EXPECT_EQ(status.audioDeviceNames, QStringList({"DeckLink Duo (2)"}));
}

TEST(CaptureDriverCheckStatus, CachedForFiveSeconds)
{
    CaptureDriverCheck::resetCache();
    ManualClock clock;
    ScriptedCaptureProbe scripted;
    const CaptureDriverCheck::Status before = CaptureDriverCheck::status(scripted.probe(), clock);
    EXPECT_TRUE(before.videoDeviceNames.isEmpty());

    scripted.video = {"DeckLink Mini Recorder"};  // a card plugged in
    // At 4 seconds the old empty list is still returned, although the card is already there. One
    // more second makes exactly 5, and the status is read again.
    clock.advance(std::chrono::seconds(4));
    EXPECT_EQ(CaptureDriverCheck::status(scripted.probe(), clock), before);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(CaptureDriverCheck::status(scripted.probe(), clock).videoDeviceNames,
              QStringList({"DeckLink Mini Recorder"}));
    // Three status calls but two probes: the first call and the one at 5 seconds.
    EXPECT_EQ(scripted.runs, 2);
    CaptureDriverCheck::resetCache();
}

}  // namespace

}  // namespace CaptureDriverCheckTest_cpp
}  // namespace corvallet
