// The mouse wheel over the settings of the running application during a take,
// turned through the X window system as a person's mouse turns it (xdotool on
// an Xvfb of the test's own, openbox managing the windows): over every page
// of the settings window and of the project settings, the wheel over a combo
// box, a spin box or a slider scrolls the page and changes no value, also
// while the focus is in another field. Qt gives such a control the focus on
// its way to it from the window system, which an event sent to the widget
// never shows, so the case runs again as a child of this program on that
// display.

#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "app/windows/MainWindow.h"
#include "export/ExportRequest.h"
#include "playback/PlayerManager.h"
#include "support/TestTakes.h"
#include "ui/exportsheets/ExportSheet.h"
#include "ui/exportsheets/ExportTimelineView.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/ScreenHost.h"
#include "ui/playback/PlaybackPlayerView.h"
#include "ui/playback/PlaybackView.h"
#include "ui/timeline/TimelineScrubber.h"
#include "notesserver/NotesServer.h"
#include "audio/AudioSetupManager.h"
#include "project/ProjectManager.h"
#include "support/JackDummyServer.h"
#include "support/PrivateXServer.h"
#include "ui/audio/CompactGainSlider.h"
#include "ui/kit/ScrollWheelPolicy.h"
#include "overlays/OverlayWidgetConfig.h"
#include "ui/overlaylayouts/CustomLayoutsPreferencesTab.h"
#include "ui/overlaylayouts/OverlayLayoutsView.h"
#include "ui/overlaylayouts/OverlayWidgetInspector.h"
#include "ui/mainwindow/HoverPanel.h"
#include "ui/mainwindow/LiveOutputMixerButton.h"
#include "ui/mainwindow/ToolbarAudioMeters.h"
#include "ui/mainwindow/ContentView.h"
#include "app/windows/MainWindow.h"
#include "ui/mainwindow/TrackInfoPopover.h"
#include "ui/preferences/PreferencesView.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/projectsettings/ProjectSettingsSheet.h"
#include "ui/projectsettings/ShowSettingsTab.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QUuid>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSpinBox>
#include <QDoubleSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>

namespace AppSettingsWheelTest_cpp {

using namespace corvallet;

namespace {

constexpr char kOnDisplay[] = "CORVALLET_SETTINGS_WHEEL_CHILD";

constexpr char kEveryControlOnDisplay[] = "CORVALLET_SETTINGS_WHEEL_EVERY_CONTROL_CHILD";

// A value the person sets: a combo box's choice, a spin box's text, a slider's position, a gain knob's gain.
QString valueOf(const QWidget* control)
{
    if (const auto* knob = qobject_cast<const CompactGainSlider*>(control))
        return QString::number(double(knob->gain()), 'g', 9);
    if (const auto* box = qobject_cast<const QComboBox*>(control))
        return QString::number(box->currentIndex()) + QLatin1Char(' ') + box->currentText();
    if (const auto* box = qobject_cast<const QAbstractSpinBox*>(control))
        return box->text();
    if (const auto* slider = qobject_cast<const QAbstractSlider*>(control))
        return QString::number(slider->value());
    return {};
}

bool isValueControl(const QWidget* widget)
{
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
           || (qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget))
           || qobject_cast<const CompactGainSlider*>(widget);
}

// Every value control of `window`, with its value now.
struct Values {
    QList<QPointer<QWidget>> controls;
    QStringList values;
};
Values valuesIn(QWidget& window)
{
    Values all;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!isValueControl(widget))
            continue;
        all.controls.append(widget);
        all.values.append(valueOf(widget));
    }
    return all;
}
void expectUnchanged(const Values& before, const std::string& where)
{
    for (qsizetype i = 0; i < before.controls.size(); ++i) {
        const QWidget* control = before.controls[i];
        if (!control)
            continue;  // a row the page rebuilt
        EXPECT_EQ(valueOf(control).toStdString(), before.values[i].toStdString())
            << where << ": " << control->metaObject()->className() << " "
            << control->objectName().toStdString() << " " << control->accessibleName().toStdString();
    }
}

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Moves the pointer over the middle of `widget` (placed in its window, which
// the window manager placed on the screen) and presses `button` there.
// Where `widget`'s middle lies in its window, in the display's pixels (what
// xdotool counts, at every scale).
QPoint pixelsInWindow(const QWidget& widget)
{
    return widget.mapTo(widget.window(), widget.rect().center()) * widget.window()->devicePixelRatio();
}

bool pressOver(const QWidget& widget, const QString& button)
{
    const QPoint at = pixelsInWindow(widget);
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(widget.window()->winId()),
                    QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"), button});
}

// One notch of the wheel down (up when `up`) over `widget`, as a mouse turns
// it (buttons 5 and 4 of the X pointer).
bool wheelOver(const QWidget& widget, bool up)
{
    return pressOver(widget, up ? QStringLiteral("4") : QStringLiteral("5"));
}

bool clickInto(const QWidget& widget)
{
    return pressOver(widget, QStringLiteral("1"));
}

// Scrolls `widget` into view in each area it lies in, the innermost first
// (a page's own, then the window's, which scrolls both ways at 200 %).
void bringIntoView(QWidget& widget)
{
    for (QWidget* up = widget.parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            area->ensureWidgetVisible(&widget);
            test::processEvents();
        }
        if (up->isWindow())
            break;
    }
}

// The scroll area of the page that holds `control` (its nearest one).
QAbstractScrollArea* pageAreaOf(QWidget* control)
{
    for (QWidget* widget = control->parentWidget(); widget; widget = widget->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget))
            return area;
        if (widget->isWindow())
            break;
    }
    return nullptr;
}

const char* kindOf(const QWidget* control)
{
    if (qobject_cast<const QComboBox*>(control))
        return "combo box";
    if (qobject_cast<const CompactGainSlider*>(control))
        return "gain knob";
    return qobject_cast<const QAbstractSpinBox*>(control) ? "spin box" : "slider";
}

// One notch of the wheel over `control`, and whether its page then scrolled
// (or stood at the end it scrolls to).
bool notchScrolls(QWidget& control, QScrollBar& bar, bool up)
{
    const int from = bar.value();
    if (!wheelOver(control, up))
        return false;
    return test::waitUntil([&] {
        test::processEvents();
        return bar.value() != from;
    }, std::chrono::seconds(30));
}

// Brings `control` into the middle of its page's view, turns the wheel two
// notches over it and expects the page to scroll and no value of the window
// to change.
void turnTheWheelOver(QWidget& window, QWidget& control, const std::string& where)
{
    SCOPED_TRACE(where + ", the wheel over a " + kindOf(&control) + " " + control.objectName().toStdString());
    QAbstractScrollArea* area = pageAreaOf(&control);
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    const QPoint inArea = control.mapTo(area->viewport(), control.rect().center());
    bar->setValue(bar->value() + inArea.y() - area->viewport()->height() / 2);
    test::processEvents();
    bringIntoView(control);
    ASSERT_TRUE(area->viewport()->rect().contains(control.mapTo(area->viewport(), control.rect().center())))
        << "the control is out of its page's view";
    // Towards the side with more room.
    const bool up = bar->maximum() - bar->value() < bar->value() - bar->minimum();
    const Values before = valuesIn(window);
    const bool first = notchScrolls(control, *bar, up);
    const bool second = first && (bar->value() == (up ? bar->minimum() : bar->maximum()) || notchScrolls(control, *bar, up));
    expectUnchanged(before, where);
    ASSERT_TRUE(first && second) << "the page did not scroll";
}

// Clicked into, a spin box takes the wheel, and its page stays.
void turnOnceClickedInto(QSpinBox& box, const std::string& where)
{
    SCOPED_TRACE(where + ", the wheel over a spin box clicked into");
    bringIntoView(box);
    ASSERT_TRUE(clickInto(box));
    ASSERT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return box.hasFocus() || box.isAncestorOf(QApplication::focusWidget());
    }, std::chrono::seconds(30)));
    const int from = box.value();
    const int page = pageAreaOf(&box)->verticalScrollBar()->value();
    ASSERT_TRUE(wheelOver(box, from < box.maximum()));
    EXPECT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return box.value() != from;
    }, std::chrono::seconds(30)));
    EXPECT_EQ(pageAreaOf(&box)->verticalScrollBar()->value(), page);
}

// The first control of each kind on show on `page`, in a page area that
// scrolls, turned over (the first spin box also clicked into); the kinds
// turned are added to `kinds`.
void turnOverEachKind(QWidget& window, QWidget& page, const std::string& where, QSet<QString>& kinds)
{
    QSet<QString> onThisPage;
    for (QWidget* widget : page.findChildren<QWidget*>()) {
        if (!isValueControl(widget) || !widget->isVisible() || !widget->isEnabled())
            continue;
        QAbstractScrollArea* area = pageAreaOf(widget);
        const QString kind = QString::fromLatin1(kindOf(widget));
        if (qobject_cast<CompactGainSlider*>(widget))
            continue;  // turned in the walk over every control
        if (!area || area->verticalScrollBar()->maximum() == 0 || onThisPage.contains(kind))
            continue;
        onThisPage.insert(kind);
        kinds.insert(kind);
        turnTheWheelOver(window, *widget, where);
        if (::testing::Test::HasFatalFailure())
            return;
        if (auto* box = qobject_cast<QSpinBox*>(widget); box && !kinds.contains(QStringLiteral("clicked into"))) {
            kinds.insert(QStringLiteral("clicked into"));
            turnOnceClickedInto(*box, where);
        }
    }
}

bool shows(QWidget& window)
{
    return test::waitUntil([&] {
        return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed();
    }, std::chrono::seconds(60));
}

// Every page of the settings window (the Help tab, a browser view, left out)
// and then every tab of the project settings, each shown in turn and handed
// to `visit` with its window and where it is; the project settings sheet is
// left open and put in `sheetOut`. Stops at a fatal failure.
void walkSettingsPages(test::WiredApp& app,
                       const std::function<void(QWidget& window, QWidget& page, const std::string& where)>& visit,
                       ProjectSettingsSheet*& sheetOut)
{
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.open(PreferencesWindow::windowID()));
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(shows(*preferences));
    for (const PreferencesView::NavItem& item : preferences->view()->navItems()) {
        if (item.id == QLatin1String("Help"))
            continue;
        preferences->selectTab(item.id);
        test::processEvents();
        QWidget* page = preferences->pages()->currentWidget();
        ASSERT_NE(page, nullptr) << item.label.toStdString();
        visit(*preferences, *page, "Settings > " + item.label.toStdString());
        if (::testing::Test::HasFatalFailure())
            return;
    }
    app.registry.close(PreferencesWindow::windowID());

    app.managers->projectManager().setShowProjectSettings(true);
    ASSERT_TRUE(test::waitUntil([&] { return app.registry.window(QStringLiteral("project-settings")) != nullptr; }));
    auto* sheet = qobject_cast<ProjectSettingsSheet*>(app.registry.window(QStringLiteral("project-settings")));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(shows(*sheet->window()));
    sheetOut = sheet;
    for (ProjectSettingsSheet::SettingsTab tab : ProjectSettingsSheet::allTabs) {
        sheet->sidebarButton(tab)->click();
        test::processEvents();
        visit(*sheet->window(), *sheet->tabPage(tab),
              "Project Settings > " + ProjectSettingsSheet::title(tab).toStdString());
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

void walkTheSettings()
{
    // As main() installs it.
    ScrollWheelPolicy::install();
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    AppState& state = app.managers->appState();
    ProjectManager& project = app.managers->projectManager();
    project.setShowSplash(false);
    state.setSessionType(SessionType::techRehearsal);
    // A take records meanwhile.
    state.setRecording(true);
    struct TakeEnds {
        AppState& state;
        ~TakeEnds() { state.setRecording(false); }
    } takeEnds{state};
    QSet<QString> kinds;

    ProjectSettingsSheet* sheet = nullptr;
    walkSettingsPages(app, [&](QWidget& window, QWidget& page, const std::string& where) {
        turnOverEachKind(window, page, where, kinds);
    }, sheet);
    if (::testing::Test::HasFatalFailure())
        return;
    QWidget& sheetWindow = *sheet->window();
    EXPECT_EQ(kinds, (QSet<QString>{QStringLiteral("combo box"), QStringLiteral("spin box"), QStringLiteral("slider"),
                                    QStringLiteral("clicked into")}));

    // The person clicks into Show Name, then scrolls with the pointer over
    // Default Session: the page scrolls, the focus stays in the name.
    sheet->sidebarButton(ProjectSettingsSheet::SettingsTab::general)->click();
    auto* show = qobject_cast<ShowSettingsTab*>(sheet->tabPage(ProjectSettingsSheet::SettingsTab::general));
    ASSERT_NE(show, nullptr);
    bringIntoView(*show->showNameField());
    ASSERT_TRUE(clickInto(*show->showNameField()));
    ASSERT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return show->showNameField()->hasFocus();
    }, std::chrono::seconds(30)));
    turnTheWheelOver(sheetWindow, *show->sessionTypePicker(), "Project Settings, typing in Show Name");
    EXPECT_TRUE(show->showNameField()->hasFocus());
    EXPECT_EQ(state.sessionType(), SessionType::techRehearsal);

    // From the name the person tabs on to the next value control: it takes
    // the wheel, as one clicked into does.
    QWidget* tabbed = nullptr;
    for (int tab = 0; tab < 16 && !tabbed; ++tab) {
        QWidget* from = QApplication::focusWidget();
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return QApplication::focusWidget() != from;
        }, std::chrono::seconds(30))) << "Tab moved no focus";
        QWidget* focus = QApplication::focusWidget();
        if (focus && isValueControl(focus) && !qobject_cast<CompactGainSlider*>(focus))
            tabbed = focus;
    }
    ASSERT_NE(tabbed, nullptr) << "no value control within 16 Tabs of Show Name";
    SCOPED_TRACE(std::string("the wheel over a ") + kindOf(tabbed) + " tabbed to");
    bringIntoView(*tabbed);
    const QString was = valueOf(tabbed);
    const bool atTheEnd = [&] {
        if (const auto* box = qobject_cast<const QComboBox*>(tabbed))
            return box->currentIndex() == box->count() - 1;
        if (const auto* box = qobject_cast<const QSpinBox*>(tabbed))
            return box->value() == box->maximum();
        if (const auto* box = qobject_cast<const QDoubleSpinBox*>(tabbed))
            return box->value() == box->maximum();
        const auto* slider = qobject_cast<const QAbstractSlider*>(tabbed);
        return slider && slider->value() == slider->maximum();
    }();
    // Towards a value it can take: a combo box's next choice lies down, a
    // spin box's or slider's higher value up.
    const bool up = qobject_cast<QComboBox*>(tabbed) ? atTheEnd : !atTheEnd;
    ASSERT_TRUE(wheelOver(*tabbed, up));
    EXPECT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return valueOf(tabbed) != was;
    }, std::chrono::seconds(30))) << "the control tabbed to took no wheel: " << was.toStdString();
}

// Counts the wheel events the window system hands to the windows, before
// any filter of the application judges them: a notch turned through X has
// been taken (or dropped) once the count has moved past it.
class WheelsArrived : public QObject {
public:
    WheelsArrived() { qApp->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Wheel && watched->isWindowType())
            ++count;
        return false;
    }
};

// Three notches over `control` through the window system, two up and one
// down (a control that took them moved one notch, whichever end it stood
// at), waited for until its window took them.
bool turnBothWays(QWidget& control, WheelsArrived& arrived)
{
    const int from = arrived.count;
    const QPoint at = pixelsInWindow(control);
    if (!xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(control.window()->winId()),
                  QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"), QStringLiteral("4"),
                  QStringLiteral("click"), QStringLiteral("4"), QStringLiteral("click"), QStringLiteral("5")}))
        return false;
    return test::waitUntil([&] {
        test::processEvents();
        return arrived.count >= from + 3;
    }, std::chrono::seconds(30));
}

// Every value control on show in `page` (scrolled into its page's view
// where the page scrolls), turned both ways; no value of the window may
// change. The kinds turned go into `kinds`; the number turned is returned.
int turnEveryControl(QWidget& window, QWidget& page, const std::string& where, WheelsArrived& arrived,
                     QSet<QString>& kinds)
{
    int turned = 0;
    const Values before = valuesIn(window);
    for (QWidget* widget : page.findChildren<QWidget*>()) {
        if (!isValueControl(widget) || !widget->isVisible() || !widget->isEnabled())
            continue;
        // (A page that scrolls across at 200 %, an inspector's own list.)
        bringIntoView(*widget);
        // Only what the person can reach with the pointer.
        if (widget->visibleRegion().isEmpty())
            continue;
        SCOPED_TRACE(where + ", the wheel over a " + kindOf(widget) + " " + widget->objectName().toStdString() + " "
                     + widget->accessibleName().toStdString());
        EXPECT_TRUE(turnBothWays(*widget, arrived));
        kinds.insert(QString::fromLatin1(kindOf(widget)));
        ++turned;
    }
    expectUnchanged(before, where);
    return turned;
}

void walkEveryControlDuringATake()
{
    ScrollWheelPolicy::install();
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    AppManagers& m = *app.managers;
    m.projectManager().setShowSplash(false);
    const QString takes = app.folder + QStringLiteral("/Takes");
    QDir().mkpath(takes);
    // The crew notes server on (its page shows the network interface it
    // serves on), on a port the system picks.
    NotesServer& notes = m.notesServer();
    notes.setPort(0);
    notes.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return notes.isListening(); }, std::chrono::seconds(30)));
    const int served = notes.boundPort();
    ASSERT_NO_FATAL_FAILURE(test::recordLiveTake(m, takes));
    AppState& state = m.appState();
    // The gains of the take's tracks as they stand.
    const QStringList gains = [&] {
        QStringList all;
        for (const AudioTrack& track : m.audioSetup().tracks())
            all << QString::number(double(track.gain), 'g', 9);
        return all;
    }();
    WheelsArrived arrived;
    QSet<QString> kinds;
    int turned = 0;

    ProjectSettingsSheet* sheet = nullptr;
    int inspected = 0;
    walkSettingsPages(app, [&](QWidget& window, QWidget& page, const std::string& where) {
        turned += turnEveryControl(window, page, where, arrived, kinds);
        auto* layouts = qobject_cast<CustomLayoutsPreferencesTab*>(&page);
        if (!layouts)
            layouts = page.findChild<CustomLayoutsPreferencesTab*>();
        if (!layouts)
            return;
        // The layouts editor's inspector with each kind of widget selected,
        // on a layout of the person's own (the default one is locked).
        layouts->presetList()->addPreset();
        test::processEvents();
        ASSERT_FALSE(layouts->selectedPresetIsLocked());
        for (const OverlayWidgetKind kind : allOverlayWidgetKinds()) {
            layouts->addWidgetFromPalette(kind, false);
            test::processEvents();
            const std::optional<OverlayWidgetConfig> chosen = layouts->selectedWidget();
            ASSERT_TRUE(chosen) << overlayWidgetKindName(kind).toStdString();
            const std::string inspector = where + " inspector, " + overlayWidgetKindName(kind).toStdString();
            inspected += turnEveryControl(window, *layouts->inspector(), inspector, arrived, kinds);
            EXPECT_TRUE(layouts->selectedWidget() == chosen) << inspector << ": the widget changed";
        }
    }, sheet);
    if (::testing::Test::HasFatalFailure())
        return;
    EXPECT_GT(inspected, 0) << "no value control in the layouts editor's inspector";
    turned += inspected;
    // The output mixer the toolbar's meters open during the take (a track's
    // panel, then its OUTPUT header's button): its knobs keep their gains.
    {
        SCOPED_TRACE("the toolbar's output mixer");
        app.registry.close(QStringLiteral("project-settings"));
        app.window->activateWindow();
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return app.window->isActiveWindow();
        }, std::chrono::seconds(30)));
        // (They never leave the row for its overflow, at any scale.)
        auto* meters = app.window->findChild<ToolbarAudioMeters*>();
        ASSERT_NE(meters, nullptr);
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return meters->isVisible() && !meters->shownBars().isEmpty();
        }, std::chrono::seconds(30)));
        const QPoint at = meters->mapTo(meters->window(), meters->barRect(0).center()) * meters->window()->devicePixelRatio();
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                             QString::number(meters->window()->winId()), QString::number(at.x()), QString::number(at.y())}));
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return meters->detailsPanel() && meters->detailsPanel()->isVisible();
        }, std::chrono::seconds(30))) << "no track panel under the pointer";
        auto* panel = dynamic_cast<TrackInfoPopover*>(meters->detailsPanel()->content());
        ASSERT_NE(panel, nullptr);
        LiveOutputMixerButton* button = panel->outputMixerButton();
        ASSERT_NE(button, nullptr);
        // (The panel is a window of no frame: the pointer goes to where it
        // stands on the screen.)
        const QPoint onScreen = button->mapToGlobal(button->rect().center()) * button->window()->devicePixelRatio();
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(onScreen.x()), QString::number(onScreen.y()),
                             QStringLiteral("click"), QStringLiteral("1")}));
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return button->mixerView() && button->mixerView()->isVisible();
        }, std::chrono::seconds(30))) << "the mixer did not open";
        QWidget* mixer = button->mixerView();
        turned += turnEveryControl(*mixer->window(), *mixer, "toolbar output mixer", arrived, kinds);
        EXPECT_GT(mixer->findChildren<CompactGainSlider*>().size(), 0);
        button->setShowing(false);
        test::processEvents();
    }

    // The windows the menus open, each as it opens: the wizard, the layouts
    // editor and the rest.
    app.window->activateWindow();
    turned += turnEveryControl(*app.window, *app.window, "main window during the take", arrived, kinds);
    for (const char* id : {"new-show", "overlay-layouts", "stage-display-messages", "simulate-cues",
                           "show-calling-trainer", "connection-health", "account", "rack-display", "show-monitor",
                           "show-chat", "stage-visualizer", "welcome", "about"}) {
        const QString named = QString::fromLatin1(id);
        QPointer<QWidget> window = app.registry.open(named);
        ASSERT_TRUE(window) << id;
        ASSERT_TRUE(shows(*window)) << id;
        turned += turnEveryControl(*window, *window, std::string("window ") + id, arrived, kinds);
        app.registry.close(named);
        test::processEvents();
    }
    std::printf("[ figures  ] %d value controls turned both ways\n", turned);
    EXPECT_TRUE(kinds.contains(QStringLiteral("gain knob"))) << "no gain knob on any settings page";
    EXPECT_TRUE(kinds.contains(QStringLiteral("combo box")));
    EXPECT_TRUE(kinds.contains(QStringLiteral("spin box")));
    EXPECT_TRUE(kinds.contains(QStringLiteral("slider")));
    // The notes server was never started again (on another port).
    EXPECT_TRUE(notes.isListening());
    EXPECT_EQ(notes.boundPort(), served);

    // The take went on, and its tracks kept their gains.
    EXPECT_TRUE(state.isRecording());
    QStringList after;
    for (const AudioTrack& track : m.audioSetup().tracks())
        after << QString::number(double(track.gain), 'g', 9);
    EXPECT_EQ(after.join(QStringLiteral(", ")).toStdString(), gains.join(QStringLiteral(", ")).toStdString());
    state.setRequestStop(true);
    EXPECT_TRUE(test::waitUntil([&] { return !state.isRecording(); }, std::chrono::seconds(60)));
}

// Five notches over `widget` through the window system, up, down, left and
// twice right (buttons 4 to 7), waited for until its window took them.
bool turnEveryWay(QWidget& widget, WheelsArrived& arrived)
{
    const int from = arrived.count;
    const QPoint at = pixelsInWindow(widget);
    QStringList arguments{QStringLiteral("mousemove"), QStringLiteral("--window"),
                          QString::number(widget.window()->winId()), QString::number(at.x()), QString::number(at.y())};
    for (const char* button : {"4", "5", "6", "7", "7"})
        arguments << QStringLiteral("click") << QString::fromLatin1(button);
    if (!xdotool(arguments))
        return false;
    return test::waitUntil([&] {
        test::processEvents();
        return arrived.count >= from + 5;
    }, std::chrono::seconds(30));
}

// What the wheel could move in the playback screen: the playhead, the
// timeline's zoom and window.
QString playbackReading(const PlayerManager& player, const TimelineScrubber& timeline)
{
    return QStringLiteral("playhead %1 (seek %2), zoom %3 from %4")
        .arg(player.currentTime(), 0, 'f', 3)
        .arg(player.seekToken())
        .arg(timeline.viewport().zoomLevel, 0, 'g', 9)
        .arg(timeline.viewport().viewStart, 0, 'f', 3);
}

void wheelOverPlayback()
{
    ScrollWheelPolicy::install();
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    AppManagers& m = *app.managers;
    m.projectManager().setShowSplash(false);
    const QString take = app.folder + QStringLiteral("/Clip.mov");
    test::TestTakeOptions options;
    options.seconds = 20;
    ASSERT_TRUE(test::makeTestTake(take, options));
    AppState& state = m.appState();
    state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
    state.switchMode(AppMode::playback);
    MainWindow& window = *app.window;
    QPointer<PlaybackView> screen = qobject_cast<PlaybackView*>(window.contentView()->screenHost()->modeScreen());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(test::waitUntil([&] { return screen->isPlaybackReady(); }, std::chrono::seconds(60)));
    PlayerManager& player = m.player();
    player.seek(8.0);
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(player.currentTime() - 8.0) < 0.05; }, std::chrono::seconds(60)));
    auto* timeline = qobject_cast<TimelineScrubber*>(screen->timelineWidget());
    ASSERT_NE(timeline, nullptr);
    ASSERT_TRUE(shows(window));
    window.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return window.isActiveWindow();
    }, std::chrono::seconds(30)));
    int moves = 0;
    QObject::connect(&player, &PlayerManager::navigated, &window, [&moves] { ++moves; });
    WheelsArrived arrived;

    // Not clicked into (the focus is where the program put it): the wheel
    // over the picture and the timeline moves nothing.
    const QString before = playbackReading(player, *timeline);
    for (QWidget* over : {static_cast<QWidget*>(screen->playerView()), static_cast<QWidget*>(timeline)}) {
        SCOPED_TRACE(std::string("the wheel over ") + over->metaObject()->className());
        ASSERT_TRUE(turnEveryWay(*over, arrived));
        EXPECT_EQ(moves, 0);
        EXPECT_EQ(playbackReading(player, *timeline).toStdString(), before.toStdString());
    }

    // Clicked into, the timeline takes the wheel: a sideways notch scrubs.
    ASSERT_TRUE(clickInto(*timeline));
    ASSERT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return ScrollWheelPolicy::takesTheWheelOver(timeline);
    }, std::chrono::seconds(30)));
    const int clicked = moves;
    ASSERT_TRUE(turnEveryWay(*timeline, arrived));
    EXPECT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return moves > clicked;
    }, std::chrono::seconds(30))) << "the wheel over the timeline clicked into moved nothing";

    // The clip export sheet over it: the wheel over its strip zooms nothing
    // until the person clicks into the strip.
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = QStringLiteral("Late cue");
    note.videoTimestamp = 5;
    screen->requestNoteClipExport(note);
    ASSERT_TRUE(test::waitUntil([&] { return screen->findChild<ExportSheet*>() != nullptr; }));
    QPointer<ExportSheet> sheet = screen->findChild<ExportSheet*>();
    ASSERT_TRUE(shows(*sheet));
    ExportTimelineView& strip = *sheet->strip();
    // Once the sheet has read the take's length.
    ASSERT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return strip.duration() > 19 && strip.outPoint() > strip.inPoint();
    }, std::chrono::seconds(60)));
    const auto window0 = strip.window();
    const double in = strip.inPoint();
    const double out = strip.outPoint();
    ASSERT_TRUE(turnEveryWay(strip, arrived));
    EXPECT_EQ(strip.window(), window0);
    EXPECT_EQ(strip.inPoint(), in);
    EXPECT_EQ(strip.outPoint(), out);
    sheet->cancelButton()->click();
    test::processEvents();
    player.unload();
}

// Every value control of every settings page (those without a scroll area
// too, Live Notes' with the crew server on), of the project settings and of
// the windows the menus open (the wizard, the layouts editor), the
// tracks' gain knobs among them, turned through the window system during a
// real take: none changes, on a page that scrolls or not, and the crew server
// is not started again.
TEST(AppSettingsWheelJack, EveryValueControlOfEverySettingsPageKeepsItsValueUnderTheWheelDuringATake)
{
    if (qEnvironmentVariableIsSet(kEveryControlOnDisplay)) {
        walkEveryControlDuringATake();
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        CORVALLET_MISSING() << "xdotool is not installed";
    }
    const test::JackDummyServer server;
    ASSERT_TRUE(server.isRunning()) << server.failure();
    // A laptop's screen as it comes and scaled to 150 % and 200 %, and full
    // HD scaled to 200 %.
    test::expectPassOnScaledDisplays(QStringLiteral("AppSettingsWheelJack.*"), kEveryControlOnDisplay,
                                     {{QSize(1366, 768), "1"}, {QSize(1366, 768), "1.5"}, {QSize(1366, 768), "2"},
                                      {QSize(1920, 1080), "2"}});
}

constexpr char kPlaybackOnDisplay[] = "CORVALLET_PLAYBACK_WHEEL_CHILD";

// A take loaded in playback, the wheel turned through the window system
// every way over the picture, the timeline and the clip export sheet's strip,
// on a laptop's display and on full HD scaled to 200 %: nothing moves until
// the person clicks into the timeline, which then scrubs.
TEST(AppSettingsWheelX11, TheWheelOverPlaybackMovesNothingUntilClickedInto)
{
    if (qEnvironmentVariableIsSet(kPlaybackOnDisplay)) {
        wheelOverPlayback();
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        CORVALLET_MISSING() << "xdotool is not installed";
    }
    test::expectPassOnScaledDisplays(QStringLiteral("AppSettingsWheelX11.TheWheelOverPlayback*"), kPlaybackOnDisplay,
                                     {{QSize(1366, 768), "1"}, {QSize(1920, 1080), "2"}});
}

TEST(AppSettingsWheelX11, TheWheelOverTheSettingsDuringATakeScrollsThePagesAndChangesNoValue)
{
    if (qEnvironmentVariableIsSet(kOnDisplay)) {
        walkTheSettings();
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        CORVALLET_MISSING() << "xdotool is not installed";
    }
    // A small screen, and a laptop's scaled to 150 % and 200 %.
    test::expectPassOnScaledDisplays(QStringLiteral("AppSettingsWheelX11.TheWheelOverTheSettings*"), kOnDisplay,
                                     {{QSize(1024, 640), "1"}, {QSize(1366, 768), "1.5"}, {QSize(1366, 768), "2"}});
}

}  // namespace

}  // namespace AppSettingsWheelTest_cpp
