// The preferences window as the running application opens it: the managers
// built by AppManagers and wired by AppDelegate, the window registered by
// registerAppWindows() and opened from the main window's Settings… item.
// Every tab must open and show its content.

#include "app/AppDelegate.h"
#include "app/AppManagers.h"
#include "app/AppWindows.h"
#include "app/MainWindow.h"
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
#include "ui/preferences/OSCControlPreferencesTab.h"
#include "video/NDISendManager.h"
#include "ui/preferences/PreferencesView.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/preferences/ReportsPreferencesTab.h"
#include "appstate/AppState.h"
#include "links/CompanionManager.h"
#include "links/DMXRecordTrigger.h"
#include "links/PixeraManager.h"
#include "links/QLabManager.h"
#include "osc/OSCManager.h"
#include "ui/preferences/CompanionVariableLibrary.h"
#include "ui/preferences/LinkSettingsCard.h"
#include "ui/preferences/AudioConsolePreferencesSection.h"
#include "ui/preferences/DevicePreferencesPages.h"
#include "ui/preferences/QLabCard.h"
#include "ui/preferences/CompanionPreferencesTab.h"
#include "ui/kit/DeviceCategoryTab.h"
#include "ui/preferences/ShowControlPreferencesTab.h"
#include "ui/preferences/TrackingPreferencesTab.h"
#include "ui/preferences/TrackingReceiverCard.h"
#include "ui/preferences/TimecodePreferencesTab.h"
#include "ui/preferences/TimecodeStatusHeader.h"
#include "ui/preferences/ImageAdjustmentSection.h"
#include "ui/preferences/VideoPreferencesTab.h"
#include "ui/preferences/VideoSourceMenu.h"
#include "ui/preferences/VideoSourceSection.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QScreen>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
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
    // their tabs (several in one tab show under its segmented control).
    EXPECT_EQ(preferences->tabTitles(),
              (QStringList{QStringLiteral("General"), QStringLiteral("Video"), QStringLiteral("Reports & Snapshots"),
                           QStringLiteral("Audio"), QStringLiteral("Timecode"), QStringLiteral("Lighting Consoles"),
                           QStringLiteral("Media Servers"), QStringLiteral("Audio Consoles"), QStringLiteral("Control"),
                           QStringLiteral("Network"), QStringLiteral("Shortcuts"), QStringLiteral("Stage Display"),
                           QStringLiteral("RTMP Stream"), QStringLiteral("SRT Stream"), QStringLiteral("NDI Output"),
                           QStringLiteral("Layouts"), QStringLiteral("Live Notes"), QStringLiteral("Schedule"),
                           QStringLiteral("Library"), QStringLiteral("Account"), QStringLiteral("Help"),
                           QStringLiteral("Diagnostics")}));
    EXPECT_EQ(preferences->pageTitles(),
              (QStringList{QStringLiteral("General"), QStringLiteral("Video"), QStringLiteral("Reports"),
                           QStringLiteral("Audio"), QStringLiteral("Timecode"), QStringLiteral("Tracking"),
                           QStringLiteral("MediaServers"), QStringLiteral("AudioConsoles"),
                           QStringLiteral("Remote Control"), QStringLiteral("Show Control"),
                           QStringLiteral("Network"), QStringLiteral("Shortcuts"), QStringLiteral("Stage Display"), QStringLiteral("RTMP Stream"), QStringLiteral("SRT Stream"),
                           QStringLiteral("NDI Output"), QStringLiteral("Layouts"), QStringLiteral("Live Notes"),
                           QStringLiteral("Library"), QStringLiteral("Account"), QStringLiteral("Help")}));
    preferences->resize(700, 820);

    // Reports: the stills and automatic summary settings of the application state.
    preferences->selectTab(QStringLiteral("Reports"));
    test::processEvents();
    auto* reports = qobject_cast<ReportsPreferencesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(reports, nullptr);
    reports->cueSnapshotsBox()->click();
    EXPECT_TRUE(app.managers->appState().cueSnapshotsEnabled());

    // Show control: Companion and the DMX links, all off.
    preferences->selectTab(QStringLiteral("Show Control"));
    test::processEvents();
    ASSERT_NE(preferences->showControlTab(), nullptr);
    EXPECT_EQ(preferences->pages()->currentWidget(), preferences->showControlTab());
    ASSERT_NE(preferences->showControlTab()->companionTab(), nullptr);
    EXPECT_EQ(preferences->showControlTab()->companionTab()->badgeText(), QStringLiteral("Off"));
    for (const char* title : {"DMX record trigger", "DMX record tally"}) {
        LinkSettingsCard* card = preferences->showControlTab()->card(QString::fromLatin1(title));
        ASSERT_NE(card, nullptr) << title;
        EXPECT_FALSE(card->toggle()->isChecked()) << title;
        EXPECT_EQ(card->statusText()->text(), QStringLiteral("Off")) << title;
    }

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
    LinkSettingsCard* millumin = media->tabs()->content()->findChild<LinkSettingsCard*>(QStringLiteral("Millumin"));
    ASSERT_NE(millumin, nullptr);
    EXPECT_EQ(millumin->field(QStringLiteral("Listen port"))->text(), QStringLiteral("5005"));
    EXPECT_EQ(millumin->statusText()->text(), QStringLiteral("Off"));

    // Tracking: a card for each of the application's receivers.
    preferences->selectTab(QStringLiteral("Tracking"));
    test::processEvents();
    ASSERT_NE(preferences->trackingTab(), nullptr);
    EXPECT_EQ(preferences->pages()->currentWidget(), preferences->trackingTab());
    EXPECT_TRUE(preferences->trackingTab()->psnCard()->isVisible());
    EXPECT_TRUE(preferences->trackingTab()->rttrpCard()->isVisible());

    // Timecode: the live status header and the source cards.
    preferences->selectTab(QStringLiteral("Timecode"));
    test::processEvents();
    TimecodePreferencesTab* timecode = preferences->timecodeTab();
    ASSERT_NE(timecode, nullptr);
    EXPECT_EQ(preferences->pages()->currentWidget(), timecode);
    EXPECT_TRUE(timecode->isVisible());
    EXPECT_TRUE(timecode->statusHeader()->isVisible());
    EXPECT_EQ(timecode->selectedSubTab(), QStringLiteral("Input"));
    EXPECT_GT(colourCount(timecode->grab().toImage()), 20);

    // Remote control: the switch shows the stored setting, the port field
    // the listener's port, and the command list is there.
    preferences->selectTab(QStringLiteral("Remote Control"));
    test::processEvents();
    OSCControlPreferencesTab* remote = preferences->remoteControlTab();
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(preferences->selectedTab(), QStringLiteral("Remote Control"));
    EXPECT_EQ(preferences->pages()->currentWidget(), remote);
    EXPECT_TRUE(remote->isVisible());
    EXPECT_FALSE(timecode->isVisible());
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

// The links' own controls on the running application's Show Control page
// edit the links AppManagers built: a further QLab computer, Pixera's assumed
// frame rate, the DMX trigger's source, Companion's library.
TEST(PreferencesWindow, ShowControlControlsReachTheApplicationsLinks)
{
    RunningApp app;
    app.window->findChild<QAction*>(QStringLiteral("openPreferences"))->trigger();
    test::processEvents();
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.window(QStringLiteral("preferences")));
    ASSERT_NE(preferences, nullptr);
    preferences->selectTab(QStringLiteral("Show Control"));
    test::processEvents();
    ShowControlPreferencesTab* tab = preferences->showControlTab();
    ASSERT_NE(tab, nullptr);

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
    LinkSettingsCard* pixera = media->tabs()->content()->findChild<LinkSettingsCard*>(QStringLiteral("Pixera"));
    ASSERT_NE(pixera, nullptr);
    ASSERT_NE(pixera->check(QStringLiteral("Follow the timeline")), nullptr);
    QLineEdit* rate = pixera->field(QStringLiteral("Assumed frame rate"));
    rate->setText(QStringLiteral("24"));
    emit rate->editingFinished();
    EXPECT_EQ(app.managers->pixera().assumedFps(), 24.0);

    QComboBox* source = tab->card(QStringLiteral("DMX record trigger"))->choice(QStringLiteral("Source"));
    ASSERT_NE(source, nullptr);
    const int artnet = source->findData(QStringLiteral("Art-Net"));
    ASSERT_GE(artnet, 0);
    source->setCurrentIndex(artnet);
    emit source->activated(artnet);
    EXPECT_EQ(app.managers->dmxRecordTrigger().source(), DMXRecordTrigger::Source::artnet);
    ASSERT_NE(tab->card(QStringLiteral("DMX record trigger"))->choice(QStringLiteral("Network interface")), nullptr);
    // The audio consoles page opens on the console card.
    preferences->selectTab(QStringLiteral("AudioConsoles"));
    AudioConsolesCategoryTab* consoles = preferences->audioConsolesTab();
    ASSERT_NE(consoles, nullptr);
    EXPECT_EQ(consoles->tabs()->resolvedKey(), QStringLiteral("Yamaha"));
    ASSERT_NE(consoles->findChild<AudioConsolePreferencesSection*>(), nullptr);
    // Each link has one card: none of them is on the Show Control page any more.
    EXPECT_EQ(tab->card(QStringLiteral("QLab")), nullptr);
    EXPECT_EQ(tab->card(QStringLiteral("Pixera")), nullptr);
    EXPECT_EQ(tab->card(QStringLiteral("Audio console")), nullptr);

    // Companion's tab: the library, and the state feedback of the application's OSC link.
    ASSERT_NE(tab->companionTab(), nullptr);
    CompanionVariableLibrary* library = tab->companionTab()->library();
    ASSERT_NE(library, nullptr);
    tab->companionTab()->feedbackSwitch()->click();
    EXPECT_TRUE(app.managers->oscManager().companionFeedbackEnabled());
    tab->companionTab()->feedbackSwitch()->click();
    EXPECT_FALSE(app.managers->oscManager().companionFeedbackEnabled());
    library->addField()->setText(QStringLiteral("atem:program"));
    library->addButton()->click();
    EXPECT_TRUE(app.managers->companion().knownIDs().contains(QStringLiteral("atem:program")));
}

}  // namespace

// The window follows the tab the application state names, read through
// the older identifiers; a row writes its identifier; the lighting tab's
// pending page is used once; an unknown tab shows the general tab with no
// row highlighted.
TEST(PreferencesWindow, ShowsTheTabTheApplicationStateAsksFor)
{
    RunningApp app;
    AppState& state = app.managers->appState();
    EXPECT_EQ(state.preferencesTab(), QStringLiteral("General"));
    state.setPreferencesTab(QStringLiteral("OSCControl"));
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.open(QStringLiteral("preferences")));
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return preferences->isVisible(); }));
    PreferencesView* view = preferences->view();
    const struct {
        const char* stored;
        std::optional<QString> pending;
        const char* highlighted;
        const char* shown;   // the page on show
        bool pendingLeft;
    } cases[] = {
        {"OSCControl", std::nullopt, "Control", "Remote Control", false},
        {"Video", std::nullopt, "Video", "Video", false},
        {"Lighting", QStringLiteral("Tracking"), "Lighting", "Tracking", false},
        {"OSCIn", std::nullopt, "Lighting", "Tracking", false},
        {"Companion", std::nullopt, "Control", "Remote Control", false},
        {"Tracking", std::nullopt, "", "General", false},
        {"Video", QStringLiteral("Tracking"), "Video", "Video", true},
        {"CustomLayouts", std::nullopt, "CustomLayouts", "Layouts", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        state.setPendingLightingTab(c.pending);
        state.setPreferencesTab(QString::fromLatin1(c.stored));
        EXPECT_EQ(view->highlightedTab(), QString::fromLatin1(c.highlighted));
        EXPECT_EQ(preferences->selectedTab(), QString::fromLatin1(c.shown));
        EXPECT_EQ(state.pendingLightingTab().has_value(), c.pendingLeft);
        // The stored value stays as it was written.
        EXPECT_EQ(state.preferencesTab(), QString::fromLatin1(c.stored));
    }
    state.setPendingLightingTab(std::nullopt);

    // A row writes its identifier; the search narrows the rows and leaves
    // the tab alone; choosing a row keeps the search.
    auto* network = qobject_cast<QAbstractButton*>(view->rowButton(QStringLiteral("Stage Display")));
    ASSERT_NE(network, nullptr);
    network->click();
    EXPECT_EQ(state.preferencesTab(), QStringLiteral("Stage Display"));
    view->setNavSearch(QStringLiteral("network"));
    EXPECT_EQ(view->rowButton(QStringLiteral("Stage Display")), nullptr);
    EXPECT_EQ(view->highlightedTab(), QStringLiteral("Stage Display"));
    qobject_cast<QAbstractButton*>(view->rowButton(QStringLiteral("Network")))->click();
    EXPECT_EQ(state.preferencesTab(), QStringLiteral("Network"));
    EXPECT_EQ(view->navSearch(), QStringLiteral("network"));
    EXPECT_EQ(view->shownPage()->objectName(), QStringLiteral("NetworkPreferencesTab"));
    // Schedule has no page in this build: its placeholder, not another tab.
    state.setPreferencesTab(QStringLiteral("Schedule"));
    EXPECT_EQ(view->shownPage()->objectName(), QStringLiteral("preferencesPlaceholder.Schedule"));
    view->setNavSearch(QString());

    // The window's size follows the tab: wide for the layouts editor.
    state.setPreferencesTab(QStringLiteral("CustomLayouts"));
    const QSize available = preferences->screen()->availableGeometry().size();
    EXPECT_EQ(preferences->minimumSize(), QSize(1400, 760).boundedTo(available));
    ASSERT_TRUE(test::waitUntil([&] { return preferences->size() == QSize(1500, 820).boundedTo(available); }));
    state.setPreferencesTab(QStringLiteral("Tracking"));
    EXPECT_EQ(preferences->minimumSize(), QSize(920, 780).boundedTo(available));
    ASSERT_TRUE(test::waitUntil([&] { return preferences->size() == QSize(920, 820).boundedTo(available); }));

    // Asked for while closed: shown when the window opens.
    preferences->hide();
    state.setPreferencesTab(QStringLiteral("NotesServer"));
    preferences->show();
    EXPECT_EQ(preferences->selectedTab(), QStringLiteral("Live Notes"));
}

}  // namespace PreferencesWindowTest_cpp
