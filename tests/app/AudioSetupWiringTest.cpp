// The audio setup as the running application builds it: its devices reach the
// timecode preferences' LTC device menu, and a choice made there reaches the
// audio setup and its stored settings.

#include "app/managers/AppManagers.h"
#include "audio/AudioSetupManager.h"
#include "video/CameraManager.h"
#include "support/JackDummyServer.h"
#include "support/TestSupport.h"
#include "WiredApp.h"
#include "ui/preferences/LTCInputCard.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/preferences/TimecodeInputPeers.h"
#include "ui/preferences/TimecodePreferencesTab.h"

#include <QAction>
#include <QComboBox>

#include <gtest/gtest.h>

namespace AudioSetupWiringTest_cpp {

using namespace corvallet;

namespace {

class AudioSetupWiringJack : public test::JackServerSuite {};

QStringList itemTexts(const QComboBox& combo)
{
    QStringList texts;
    for (int i = 0; i < combo.count(); ++i)
        texts.append(combo.itemText(i));
    return texts;
}

TEST_F(AudioSetupWiringJack, TheLTCDeviceMenuListsTheRealDevicesAndChoosesThroughTheAudioSetup)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    AudioSetupManager& audio = app.managers->audioSetup();
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings(); }));
    ASSERT_FALSE(audio.inputDevices().isEmpty());
    EXPECT_EQ(audio.inputDevices().first().uid, QStringLiteral("JACK:system"));
    // The first input device became the LTC input.
    ASSERT_TRUE(audio.ltcDevice());
    EXPECT_EQ(app.defaults.stringValue(QStringLiteral("corvallet.audio.ltcDeviceUID")), QStringLiteral("JACK:system"));
    ASSERT_NE(app.managers->environment().timecodeInputPeers, nullptr);
    // The camera's sound captures go by the same list of devices.
    CameraManager& camera = app.managers->cameraManager();
    EXPECT_TRUE(camera.audioCaptureDevice(QStringLiteral("JACK:system")));
    EXPECT_FALSE(camera.audioCaptureDevice(QStringLiteral("JACK:not-here")));

    auto* settings = app.window->findChild<QAction*>(QStringLiteral("openPreferences"));
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    test::processEvents();
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.window(QStringLiteral("preferences")));
    ASSERT_NE(preferences, nullptr);
    preferences->selectTab(QStringLiteral("Timecode"));
    test::processEvents();
    auto* card = preferences->timecodeTab()->findChild<LTCInputCard*>();
    ASSERT_NE(card, nullptr);
    auto* menu = card->findChild<QComboBox*>(QStringLiteral("Device"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return itemTexts(*menu).contains(QStringLiteral("system")); }))
        << itemTexts(*menu).join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(itemTexts(*menu).first(), QStringLiteral("Same as Default"));
    EXPECT_EQ(menu->currentText(), QStringLiteral("system"));

    menu->setCurrentIndex(0);
    emit menu->activated(0);
    test::processEvents();
    EXPECT_FALSE(audio.ltcDevice());
    EXPECT_FALSE(app.defaults.contains(QStringLiteral("corvallet.audio.ltcDeviceUID")));
    // The last chosen device stays remembered.
    EXPECT_EQ(audio.expectedLTCUID(), QStringLiteral("JACK:system"));
    // A listing after it (the periodic one, a JACK client registering) takes no device again.
    int published = 0;
    QObject::connect(&audio, &AudioSetupManager::devicesPublished, &audio, [&] { ++published; });
    audio.refreshDevices();
    ASSERT_TRUE(test::waitUntil([&] { return published > 0; }));
    EXPECT_FALSE(audio.ltcDevice());
}

}  // namespace

}  // namespace AudioSetupWiringTest_cpp
