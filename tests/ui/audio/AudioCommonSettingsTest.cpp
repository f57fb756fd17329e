// The settings both audio pages end with, over a real audio setup and the
// user defaults every silence check and take reads.
#include "ui/audio/AudioCommonSettings.h"

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "MemoryAudioSetup.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace AudioCommonSettingsTest_cpp {

namespace {

using namespace corvallet;

using CommonFixture = test::MemoryAudioSetup;

TEST(AudioCommonSettings, TheSilentAlertIsStoredWhereTheChecksReadIt)
{
    // Each test builds its own fixture, so the expected start values are the defaults of a fresh
    // setup and not what an earlier test stored.
    CommonFixture f;
    AudioCommonSettings settings(*f.audio, f.appState, f.defaults);
    EXPECT_TRUE(settings.silentAlertBox()->isChecked());
    EXPECT_EQ(settings.silentAlertSeconds()->text(), QStringLiteral("60 seconds"));
    EXPECT_EQ(settings.silentAlertSeconds()->minimum(), 10);
    EXPECT_EQ(settings.silentAlertSeconds()->maximum(), 600);
    EXPECT_EQ(settings.silentAlertSeconds()->singleStep(), 10);

    // One step up adds the single step of 10, so 60 becomes 70, and the setup hands it back as a
    // double.
    settings.silentAlertSeconds()->stepUp();
    EXPECT_DOUBLE_EQ(f.audio->silentAlertSeconds(), 70.0);
    // The box starts checked, so one click turns the alert off. That disables the row but must
    // leave its 70 seconds in place for when the alert is turned on again.
    settings.silentAlertBox()->click();
    EXPECT_FALSE(f.audio->silentAlertEnabled());
    EXPECT_FALSE(settings.alertRow()->isEnabled());
    EXPECT_EQ(settings.silentAlertSeconds()->value(), 70);
}

TEST(AudioCommonSettings, TheDelayFieldTakesWholeNumbersAndHoldsTheBounds)
{
    CommonFixture f;
    AudioCommonSettings settings(*f.audio, f.appState, f.defaults);
    struct Entry {
        QString text;
        int stored;
    };
    // The order matters: each rejected text expects the value left by the entry before it. 2500
    // and -5 are numbers and are clamped to 2000 and 0, while "abc", "1.5" and a number too long
    // for any 64-bit integer leave the 40 stored just before.
    const Entry entries[] = {
        {QStringLiteral("120"), 120},   {QStringLiteral("2500"), 2000}, {QStringLiteral("-5"), 0},
        {QStringLiteral("40"), 40},     {QStringLiteral("abc"), 40},    {QStringLiteral("1.5"), 40},
        {QStringLiteral("99999999999999999999"), 40},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.text.toStdString());
        settings.delayField()->setText(e.text);
        // Setting the text from code does not emit editingFinished, so the test emits it to commit
        // the entry.
        emit settings.delayField()->editingFinished();
        EXPECT_EQ(f.audio->audioDelayMs(), e.stored);
        EXPECT_EQ(settings.delayField()->text(), QLocale().toString(e.stored));
        EXPECT_EQ(settings.delayStepper()->value(), e.stored);
    }
    EXPECT_EQ(f.defaults.integerValue(QStringLiteral("corvallet.audio.delayMs")), 40);

    // A take locks the delay only.
    f.appState.setRecording(true);
    EXPECT_FALSE(settings.delayRow()->isEnabled());
    EXPECT_TRUE(settings.silentAlertBox()->isEnabled());
    f.appState.setRecording(false);
    EXPECT_TRUE(settings.delayRow()->isEnabled());
}

}  // namespace

}  // namespace AudioCommonSettingsTest_cpp
