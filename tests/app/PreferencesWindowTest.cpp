// The preferences window as the running application opens it: the managers
// built by AppManagers and wired by AppDelegate, the window registered by
// registerAppWindows() and opened from the main window's Settings… item.
// Every tab must open and show its content.

#include "app/delegate/AppDelegate.h"
#include "app/managers/AppManagers.h"
#include "app/windows/AppWindows.h"
#include "app/windows/MainWindow.h"
#include "appstate/AppState.h"
#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "support/TestSupport.h"
#include "WiredApp.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/preferences/OSCCommandsList.h"
#include "ui/preferences/NDISendPreferencesTab.h"
#include "ui/preferences/ControlCategoryTab.h"
#include "ui/preferences/OSCControlPreferencesTab.h"
#include "video/NDISendManager.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/preferences/ReportsPreferencesTab.h"
#include "appstate/AppState.h"
#include "links/CompanionManager.h"
#include "links/DMXRecordTrigger.h"
#include "links/PixeraManager.h"
#include "links/QLabManager.h"
#include "osc/OSCManager.h"
#include "ui/preferences/CompanionVariableLibrary.h"
#include "ui/preferences/MilluminPreferencesSection.h"
#include "ui/preferences/MIDIPreferencesTab.h"
#include "ui/preferences/OSCInLightingTab.h"
#include "ui/preferences/PixeraPreferencesSection.h"
#include "ui/kit/LocaleNumberField.h"
#include "ui/preferences/AudioConsolePreferencesSection.h"
#include "ui/preferences/DevicePreferencesPages.h"
#include "ui/preferences/QLabCard.h"
#include "ui/preferences/CompanionPreferencesTab.h"
#include "ui/kit/DeviceCategoryTab.h"
#include "ui/preferences/DMXControlTab.h"
#include "ui/preferences/DMXRecordTallyCard.h"
#include "ui/preferences/DMXRecordTriggerCard.h"
#include "ui/preferences/TrackingPreferencesTab.h"
#include "ui/preferences/TrackingReceiverCard.h"
#include "ui/preferences/TimecodePreferencesTab.h"
#include "ui/preferences/TimecodeStatusHeader.h"
#include "ui/preferences/ImageAdjustmentSection.h"
#include "ui/preferences/VideoPreferencesTab.h"
#include "ui/preferences/VideoSourceMenu.h"
#include "ui/preferences/VideoSourceSection.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QStackedWidget>

#include <memory>

namespace PreferencesWindowTest_cpp {

using namespace corvallet;

namespace {

struct RunningApp : test::WiredApp {
    RunningApp() : WiredApp({}, Windows::mainWindow) {}
};

// Distinct colours in a picture: a page that draws nothing but its
// background has one or two.
int colourCount(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

QStringList labelTexts(const QWidget& root)
{
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

TEST(PreferencesWindow, OpensFromTheSettingsItemAndEveryTabShowsItsContent)
{
    RunningApp app;
    auto* settings = app.window->findChild<QAction*>(QStringLiteral("openPreferences"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->trigger();
    test::processEvents();

    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.window(QStringLiteral("preferences")));
    ASSERT_NE(preferences, nullptr);
    EXPECT_TRUE(preferences->isVisible());
    EXPECT_TRUE(preferences->isWindow());
    // The fixed navigation list; the pages the application built land in
    // their tabs.
    ASSERT_EQ(preferences->tabTitles(),
              (QStringList{QStringLiteral("General"), QStringLiteral("Video"), QStringLiteral("Reports & Snapshots"),
                           QStringLiteral("Audio"), QStringLiteral("Timecode"), QStringLiteral("Lighting Consoles"),
                           QStringLiteral("Media Servers"), QStringLiteral("Audio Consoles"), QStringLiteral("Control"),
                           QStringLiteral("Network"), QStringLiteral("Shortcuts"), QStringLiteral("Stage Display"),
                           QStringLiteral("RTMP Stream"), QStringLiteral("SRT Stream"), QStringLiteral("NDI Output"),
                           QStringLiteral("Layouts"), QStringLiteral("Live Notes"), QStringLiteral("Schedule"),
                           QStringLiteral("Library"), QStringLiteral("Account"), QStringLiteral("Help"),
                           QStringLiteral("Diagnostics")}));
    preferences->resize(700, 820);

    // Reports: the stills and automatic summary settings of the application state.
    preferences->selectTab(QStringLiteral("Reports"));
    test::processEvents();
    auto* reports = qobject_cast<ReportsPreferencesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(reports, nullptr);
    reports->cueSnapshotsBox()->click();
    EXPECT_TRUE(app.managers->appState().cueSnapshotsEnabled());

    // Control: Companion and the DMX links, all off.
    preferences->selectTab(QStringLiteral("Control"));
    test::processEvents();
    ASSERT_NE(preferences->controlTab(), nullptr);
    EXPECT_EQ(preferences->pages()->currentWidget(), preferences->controlTab());
    preferences->controlTab()->selectTab(QStringLiteral("Companion"));
    test::processEvents();
    auto* companion = preferences->controlTab()->currentContent()->findChild<CompanionPreferencesTab*>();
    ASSERT_NE(companion, nullptr);
    EXPECT_EQ(companion->badgeText(), QStringLiteral("Off"));
    preferences->controlTab()->selectTab(QStringLiteral("DMX"));
    test::processEvents();
    auto* dmx = qobject_cast<DMXControlTab*>(preferences->controlTab()->currentContent());
    ASSERT_NE(dmx, nullptr);
    EXPECT_FALSE(dmx->triggerCard()->enableSwitch()->isChecked());
    EXPECT_FALSE(dmx->triggerCard()->details()->isVisible());
    EXPECT_FALSE(dmx->tallyCard()->enableSwitch()->isChecked());
    EXPECT_FALSE(dmx->tallyCard()->details()->isVisible());
    preferences->controlTab()->selectTab(QStringLiteral("OSC"));
    test::processEvents();

    // Media servers: a tab per link, the QLab card first; Millumin's card shows its port.
    preferences->selectTab(QStringLiteral("MediaServers"));
    test::processEvents();
    MediaServersTab* media = preferences->mediaServersTab();
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(preferences->pages()->currentWidget(), media);
    EXPECT_EQ(media->tabKeys(), (QStringList{QStringLiteral("QLab"), QStringLiteral("Millumin"), QStringLiteral("Pixera"),
                                             QStringLiteral("disguise")}));
    auto* qlab = media->tabs()->content()->findChild<QLabCard*>();
    ASSERT_NE(qlab, nullptr);
    EXPECT_EQ(qlab->statusText(), QStringLiteral("Disabled"));
    media->select(QStringLiteral("Millumin"));
    auto* millumin = media->tabs()->content()->findChild<MilluminPreferencesSection*>();
    ASSERT_NE(millumin, nullptr);
    EXPECT_EQ(millumin->portField()->text(), QStringLiteral("5005"));
    EXPECT_EQ(millumin->statusText()->text(), QStringLiteral("Disabled"));

    // Lighting consoles: the cue input with the macro pack and the console
    // output, MIDI Show Control, and a card for each tracking receiver.
    preferences->selectTab(QStringLiteral("Lighting Consoles"));
    test::processEvents();
    auto* lighting = qobject_cast<LightingConsolesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(lighting, nullptr);
    EXPECT_EQ(lighting->tabKeys(), (QStringList{QStringLiteral("grandMA3 / Eos"), QStringLiteral("grandMA2"),
                                                QStringLiteral("Tracking")}));
    ASSERT_NE(lighting->oscTab(), nullptr);
    EXPECT_NE(lighting->oscTab()->packCard(), nullptr);
    EXPECT_NE(lighting->oscTab()->consoleFireSettings(), nullptr);
    lighting->select(QStringLiteral("grandMA2"));
    test::processEvents();
    ASSERT_NE(lighting->midiTab(), nullptr);
    EXPECT_TRUE(lighting->midiTab()->isVisible());
    lighting->select(QStringLiteral("Tracking"));
    test::processEvents();
    ASSERT_NE(lighting->trackingTab(), nullptr);
    EXPECT_TRUE(lighting->trackingTab()->psnCard()->isVisible());
    EXPECT_TRUE(lighting->trackingTab()->rttrpCard()->isVisible());

    // Timecode: the live status header and the source cards.
    preferences->selectTab(QStringLiteral("Timecode"));
    test::processEvents();
    const QPointer<TimecodePreferencesTab> timecode = preferences->timecodeTab();
    ASSERT_NE(timecode.data(), nullptr);
    EXPECT_EQ(preferences->pages()->currentWidget(), timecode.data());
    EXPECT_TRUE(timecode->isVisible());
    EXPECT_TRUE(timecode->statusHeader()->isVisible());
    EXPECT_EQ(timecode->selectedSubTab(), QStringLiteral("Input"));
    EXPECT_GT(colourCount(timecode->grab().toImage()), 20);

    // Control: its OSC tab first, the remote control: the switch shows the
    // stored setting, the port field the listener's port, and the command
    // list is there.
    preferences->selectTab(QStringLiteral("Control"));
    test::processEvents();
    ControlCategoryTab* control = preferences->controlTab();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(preferences->selectedTab(), QStringLiteral("Control"));
    EXPECT_EQ(preferences->pages()->currentWidget(), control);
    EXPECT_EQ(control->currentTab(), QStringLiteral("OSC"));
    auto* remote = qobject_cast<OSCControlPreferencesTab*>(control->currentContent());
    ASSERT_NE(remote, nullptr);
    EXPECT_TRUE(remote->isVisible());
    EXPECT_TRUE(!timecode || !timecode->isVisible());
    EXPECT_FALSE(remote->enableSwitch()->isChecked());
    EXPECT_EQ(remote->portField()->text(), QStringLiteral("8001"));
    EXPECT_TRUE(remote->commandsList()->isVisible());
    EXPECT_GT(colourCount(remote->grab().toImage()), 20);

    // Video: the programme source with its menu, zoom, image adjustments.
    preferences->selectTab(QStringLiteral("Video"));
    test::processEvents();
    VideoPreferencesTab* video = preferences->videoTab();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(preferences->pages()->currentWidget(), video);
    EXPECT_TRUE(video->isVisible());
    EXPECT_TRUE(video->sourceSection()->sourceMenu()->isVisible());
    EXPECT_TRUE(video->imageAdjustmentSection()->isVisible());
    EXPECT_GT(colourCount(video->grab().toImage()), 20);
    // NDI output: without a runtime on this computer, only its notice.
    preferences->selectTab(QStringLiteral("NDI Output"));
    test::processEvents();
    NDISendPreferencesTab* ndi = preferences->ndiOutputTab();
    ASSERT_NE(ndi, nullptr);
    EXPECT_EQ(preferences->pages()->currentWidget(), ndi);
    EXPECT_EQ(ndi->missingNotice()->isVisible(), !app.managers->ndiSendManager().isAvailable());
    EXPECT_EQ(ndi->controls()->isVisible(), app.managers->ndiSendManager().isAvailable());

    // Opening it again raises the same window.
    settings->trigger();
    EXPECT_EQ(app.registry.window(QStringLiteral("preferences")), preferences);

    // Interface texts speak of this computer.
    const QRegularExpression mac(QStringLiteral("\\bMac\\b"));
    for (const QString& text : labelTexts(*preferences))
        EXPECT_FALSE(mac.match(text).hasMatch()) << text.toStdString();
    EXPECT_TRUE(labelTexts(*preferences).join(u'\n').contains(QStringLiteral("MIDI source on this computer")));

    EXPECT_TRUE(app.registry.close(QStringLiteral("preferences")));
    test::processEvents();
    EXPECT_EQ(app.registry.window(QStringLiteral("preferences")), nullptr);
}

// The links' own controls on the running application's device and Control pages
// edit the links AppManagers built: a further QLab computer, Pixera's assumed
// frame rate, the audio console's type, Companion's library.
TEST(PreferencesWindow, ShowControlControlsReachTheApplicationsLinks)
{
    RunningApp app;
    app.window->findChild<QAction*>(QStringLiteral("openPreferences"))->trigger();
    test::processEvents();
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.window(QStringLiteral("preferences")));
    ASSERT_NE(preferences, nullptr);
    // The media servers page: a further QLab computer is added and removed
    // on its own tab; Pixera's card edits the application's link.
    preferences->selectTab(QStringLiteral("MediaServers"));
    MediaServersTab* media = preferences->mediaServersTab();
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(preferences->selectedTab(), QStringLiteral("MediaServers"));
    media->addButton()->click();
    ASSERT_EQ(app.managers->qlab().extraInstances().size(), 1u);
    auto* extra = media->tabs()->content()->findChild<QLabCard*>();
    ASSERT_NE(extra, nullptr);
    ASSERT_NE(extra->removeButton(), nullptr);
    extra->removeButton()->click();
    test::processEvents();
    EXPECT_TRUE(app.managers->qlab().extraInstances().empty());
    EXPECT_EQ(media->tabs()->resolvedKey(), QStringLiteral("QLab"));

    media->select(QStringLiteral("Pixera"));
    auto* pixera = media->tabs()->content()->findChild<PixeraPreferencesSection*>();
    ASSERT_NE(pixera, nullptr);
    pixera->pollCheck()->click();
    EXPECT_TRUE(app.managers->pixera().pollEnabled());
    LocaleNumberField* rate = pixera->assumedRateField();
    rate->setFocus();
    rate->setText(QStringLiteral("24"));
    emit rate->editingFinished();
    EXPECT_EQ(app.managers->pixera().assumedFps(), 24.0);
    pixera->pollCheck()->click();
    EXPECT_FALSE(app.managers->pixera().pollEnabled());

    // The audio consoles page opens on the console card.
    preferences->selectTab(QStringLiteral("AudioConsoles"));
    AudioConsolesCategoryTab* consoles = preferences->audioConsolesTab();
    ASSERT_NE(consoles, nullptr);
    EXPECT_EQ(consoles->tabs()->resolvedKey(), QStringLiteral("Yamaha"));
    ASSERT_NE(consoles->findChild<AudioConsolePreferencesSection*>(), nullptr);
    // Each link has one editor: there is no Show Control page any more.
    EXPECT_FALSE(preferences->tabTitles().contains(QStringLiteral("Show Control")));
    // The media servers page was left on Pixera: shown again, it is built
    // anew and starts on QLab.
    preferences->selectTab(QStringLiteral("MediaServers"));
    test::processEvents();
    ASSERT_NE(preferences->mediaServersTab(), nullptr);
    EXPECT_EQ(preferences->mediaServersTab()->tabs()->resolvedKey(), QStringLiteral("QLab"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(preferences->audioConsolesTab(), nullptr);

    // The Control category's DMX tab edits the application's trigger.
    preferences->selectTab(QStringLiteral("Control"));
    ControlCategoryTab* control = preferences->controlTab();
    ASSERT_NE(control, nullptr);
    control->selectTab(QStringLiteral("DMX"));
    test::processEvents();
    auto* dmx = qobject_cast<DMXControlTab*>(control->currentContent());
    ASSERT_NE(dmx, nullptr);
    SegmentedControl* source = dmx->triggerCard()->protocolPicker();
    source->setCurrentIndex(1);
    emit source->activated(1);
    EXPECT_EQ(app.managers->dmxRecordTrigger().source(), DMXRecordTrigger::Source::artnet);
    ASSERT_NE(dmx->triggerCard()->interfacePicker(), nullptr);

    // Companion's tab: the library, and the state feedback of the application's OSC link.
    control->selectTab(QStringLiteral("Companion"));
    test::processEvents();
    auto* companion = control->currentContent()->findChild<CompanionPreferencesTab*>();
    ASSERT_NE(companion, nullptr);
    CompanionVariableLibrary* library = companion->library();
    ASSERT_NE(library, nullptr);
    companion->feedbackSwitch()->click();
    EXPECT_TRUE(app.managers->oscManager().companionFeedbackEnabled());
    companion->feedbackSwitch()->click();
    EXPECT_FALSE(app.managers->oscManager().companionFeedbackEnabled());
    library->addField()->setText(QStringLiteral("atem:program"));
    library->addButton()->click();
    EXPECT_TRUE(app.managers->companion().knownIDs().contains(QStringLiteral("atem:program")));
}

}  // namespace

// The section the application state asks for is the tab the window shows
// when it opens and when the request changes while it is open; the lighting
// section's pending tab is used once.
TEST(PreferencesWindow, ShowsTheTabTheApplicationStateAsksFor)
{
    RunningApp app;
    AppState& state = app.managers->appState();
    const struct {
        const char* section;
        std::optional<QString> pending;
        const char* shown;       // after the request
        const char* lighting;    // the lighting page's section then
        bool pendingLeft;        // the pending tab still stands
    } cases[] = {
        {"Video", std::nullopt, "Video", nullptr, false},
        {"Video", QStringLiteral("Tracking"), "Video", nullptr, true},  // pending waits for the lighting page
        {"Lighting", QStringLiteral("grandMA3 / Eos"), "Lighting Consoles", "grandMA3 / Eos", false},
        {"Lighting", QStringLiteral("grandMA2"), "Lighting Consoles", "grandMA2", false},
        {"Lighting", QStringLiteral("Tracking"), "Lighting Consoles", "Tracking", false},
        {"Lighting", std::nullopt, "Lighting Consoles", "Tracking", false},     // nothing pending: stays
        {"No Such Tab", std::nullopt, "General", nullptr, false},  // no such tab: the General page
    };
    state.setPreferencesTab(QStringLiteral("Control"));
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.open(QStringLiteral("preferences")));
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return preferences->isVisible(); }));
    EXPECT_EQ(preferences->selectedTab(), QStringLiteral("Control"));  // read as it opened
    for (const auto& c : cases) {
        state.setPendingLightingTab(c.pending);
        state.setPreferencesTab(QString::fromLatin1(c.section));
        EXPECT_EQ(preferences->selectedTab(), QString::fromLatin1(c.shown)) << c.section;
        if (c.lighting) {
            EXPECT_EQ(preferences->findChild<LightingConsolesTab*>()->tabs()->resolvedKey(), QString::fromLatin1(c.lighting))
                << c.section;
        }
        EXPECT_EQ(state.pendingLightingTab().has_value(), c.pendingLeft) << c.section;
    }
    // The window follows the request as written: shown again, it keeps the
    // tab the user chose; the request made again shows its tab again.
    state.setPendingLightingTab(std::nullopt);
    state.setPreferencesTab(QStringLiteral("Timecode"));
    EXPECT_EQ(preferences->selectedTab(), QStringLiteral("Timecode"));
    preferences->selectTab(QStringLiteral("Video"));
    preferences->hide();
    preferences->show();
    EXPECT_EQ(preferences->selectedTab(), QStringLiteral("Video"));
    state.setPreferencesTab(QStringLiteral("Timecode"));
    EXPECT_EQ(preferences->selectedTab(), QStringLiteral("Timecode"));
    preferences->selectTab(QStringLiteral("Video"));
    state.setPreferencesTab(QStringLiteral("Timecode"));
    EXPECT_EQ(preferences->selectedTab(), QStringLiteral("Timecode"));
    // Asked for while closed: shown when the window opens.
    preferences->hide();
    state.setPreferencesTab(QStringLiteral("Control"));
    EXPECT_EQ(state.preferencesTab(), QStringLiteral("Control"));
    preferences->show();
    EXPECT_EQ(preferences->selectedTab(), QStringLiteral("Control"));
}

// Every tab of the running application is a view built when its tab is shown
// and dropped when it is left: shown again, it is a new view, so nothing typed
// or chosen there before lingers. The General tab gets its project section on
// every build.
TEST(PreferencesWindow, EveryTabIsBuiltAnewEachTimeItIsShown)
{
    RunningApp app;
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.open(QStringLiteral("preferences")));
    ASSERT_NE(preferences, nullptr);
    const QStringList tabs{QStringLiteral("General"), QStringLiteral("Video"), QStringLiteral("Timecode"),
                           QStringLiteral("Control"), QStringLiteral("NDI Output"), QStringLiteral("Stage Display"),
                           QStringLiteral("RTMP Stream"), QStringLiteral("SRT Stream"), QStringLiteral("Layouts"),
                           QStringLiteral("Live Notes"), QStringLiteral("Schedule"), QStringLiteral("Library"),
                           QStringLiteral("Account"), QStringLiteral("Diagnostics"), QStringLiteral("Network")};
    // (The Help tab is a browser view: its own tests run it under the
    // browser label.)
    for (const QString& tab : tabs) {
        const QString other = tab == QLatin1String("General") ? QStringLiteral("Video") : QStringLiteral("General");
        preferences->selectTab(tab);
        test::processEvents();
        const QPointer<QWidget> first = preferences->pages()->currentWidget();
        ASSERT_NE(first.data(), nullptr) << tab.toStdString();
        EXPECT_FALSE(first->objectName().startsWith(QStringLiteral("preferencesPlaceholder."))) << tab.toStdString();
        preferences->selectTab(other);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(first.isNull()) << tab.toStdString() << " is kept after it was left";
        preferences->selectTab(tab);
        test::processEvents();
        QWidget* second = preferences->pages()->currentWidget();
        ASSERT_NE(second, nullptr) << tab.toStdString();
        EXPECT_TRUE(second->isVisible()) << tab.toStdString();
    }
    // The General tab built again still has the project's buttons.
    preferences->selectTab(QStringLiteral("General"));
    test::processEvents();
    EXPECT_NE(preferences->pages()->currentWidget()->findChild<QPushButton*>(QStringLiteral("projectSave")), nullptr);
}

}  // namespace PreferencesWindowTest_cpp
