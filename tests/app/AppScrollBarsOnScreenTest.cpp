// What a window cannot show at once, a person reaches with its scroll bar:
// on a laptop's display at 200 % (an Xvfb of the test's own, openbox framing
// the windows), every page of the settings window and every tab of the
// project settings (its tabs opened by real clicks on its sidebar) shows a
// scroll bar for each way its content is larger than what it shows. A page whose
// content was wider than its view scrolled across only under a tilting wheel
// or a trackpad, with no bar to drag, its right part out of a mouse's reach.

#include "WiredApp.h"

#include "app/managers/AppManagers.h"
#include "app/windows/MainWindow.h"
#include "appstate/AppState.h"
#include "links/AudioConsoleManager.h"
#include "links/CompanionManager.h"
#include "links/DisguiseManager.h"
#include "links/MilluminManager.h"
#include "links/PixeraManager.h"
#include "links/QLabManager.h"
#include "links/TheatreMixManager.h"
#include "notesserver/NotesServer.h"
#include "osc/OSCSettingsKeys.h"
#include "project/ProjectManager.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "support/PrivateXServer.h"
#include "support/WindowOnServer.h"
#include "ui/kit/Popover.h"
#include "ui/kit/SurfaceWidget.h"
#include "ui/mainwindow/ConnectivityPipCell.h"
#include "ui/mainwindow/ConnectivityStrip.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/ToolbarIconButton.h"
#include "ui/mainwindow/ToolbarRowFit.h"
#include "ui/preferences/PreferencesView.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/projectsettings/ProjectSettingsSheet.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QUdpSocket>
#include <QWidgetItem>
#include <QProcess>
#include <QScreen>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>

namespace AppScrollBarsOnScreenTest_cpp {

using namespace corvallet;

namespace {

constexpr char kOnDisplay[] = "CORVALLET_SCROLL_BARS_ON_SCREEN_CHILD";
constexpr char kBottomBarOnDisplay[] = "CORVALLET_BOTTOM_BAR_ON_SCREEN_CHILD";
constexpr char kLinkedBottomBarOnDisplay[] = "CORVALLET_LINKED_BOTTOM_BAR_ON_SCREEN_CHILD";
constexpr char kChurnedBottomBarOnDisplay[] = "CORVALLET_CHURNED_BOTTOM_BAR_ON_SCREEN_CHILD";

bool shows(QWidget& window)
{
    return test::waitUntil([&] {
        test::processEvents();
        return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed();
    }, std::chrono::seconds(60));
}

QString describe(const QWidget& widget)
{
    QString name = QString::fromLatin1(widget.metaObject()->className());
    if (!widget.objectName().isEmpty())
        name += QLatin1Char(' ') + widget.objectName();
    if (!widget.accessibleName().isEmpty())
        name += QStringLiteral(" \"") + widget.accessibleName() + QLatin1Char('"');
    // Where it lies: the nearest parent of a class of the project's own.
    for (const QWidget* up = widget.parentWidget(); up; up = up->parentWidget()) {
        const QString kind = QString::fromLatin1(up->metaObject()->className());
        if (kind.startsWith(QLatin1String("corvallet::"))) {
            name += QStringLiteral(" in ") + kind;
            break;
        }
    }
    return name;
}

// The scroll areas on show under `root` whose content reaches past what
// they show one way with no bar shown that way.
QStringList hiddenScrolling(const QWidget& root)
{
    QStringList hidden;
    for (const QAbstractScrollArea* area : root.findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisibleTo(&root) || !area->isVisible())
            continue;
        for (const Qt::Orientation way : {Qt::Horizontal, Qt::Vertical}) {
            const QScrollBar* bar = way == Qt::Horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
            if (bar->maximum() > bar->minimum() && !bar->isVisible())
                hidden << QStringLiteral("%1 scrolls %2 px %3 with no bar")
                              .arg(describe(*area))
                              .arg(bar->maximum() - bar->minimum())
                              .arg(way == Qt::Horizontal ? QStringLiteral("across") : QStringLiteral("down"));
        }
    }
    return hidden;
}

// A click of the X server's pointer on the middle of `widget` (in the
// server's pixels, the toolkit's times the display's scale).
bool clickOn(QWidget& widget)
{
    const QPoint at = widget.mapTo(widget.window(), widget.rect().center()) * widget.window()->devicePixelRatio();
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QStringLiteral("--window"),
                              QString::number(widget.window()->winId()), QString::number(at.x()),
                              QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")})
           == 0;
}

// Scrolls `widget` into view in each area it lies in, the innermost first,
// as a person scrolls a sidebar to a tab below its foot.
void bringIntoView(QWidget& widget)
{
    for (QWidget* up = widget.parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            area->ensureWidgetVisible(&widget);
            test::processEvents();
        }
    }
}

void walkThePages()
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    app.managers->projectManager().setShowSplash(false);
    int pages = 0;

    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.open(PreferencesWindow::windowID()));
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(shows(*preferences));
    for (const PreferencesView::NavItem& item : preferences->view()->navItems()) {
        if (item.id == QLatin1String("Help"))
            continue;  // a browser view
        preferences->selectTab(item.id);
        QWidget* page = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            page = preferences->pages()->currentWidget();
            return page && page->isVisible();
        }, std::chrono::seconds(30))) << item.label.toStdString();
        test::processEvents();
        EXPECT_EQ(hiddenScrolling(*preferences).join(QStringLiteral("; ")).toStdString(), "")
            << "Settings > " << item.label.toStdString();
        ++pages;
    }
    app.registry.close(PreferencesWindow::windowID());

    app.managers->projectManager().setShowProjectSettings(true);
    ASSERT_TRUE(test::waitUntil([&] { return app.registry.window(QStringLiteral("project-settings")) != nullptr; }));
    auto* sheet = qobject_cast<ProjectSettingsSheet*>(app.registry.window(QStringLiteral("project-settings")));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(shows(*sheet->window()));
    for (const ProjectSettingsSheet::SettingsTab tab : ProjectSettingsSheet::allTabs) {
        QAbstractButton* button = sheet->sidebarButton(tab);
        bringIntoView(*button);
        ASSERT_TRUE(clickOn(*button)) << ProjectSettingsSheet::title(tab).toStdString();
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return sheet->tabPage(tab)->isVisible();
        }, std::chrono::seconds(30))) << ProjectSettingsSheet::title(tab).toStdString();
        test::processEvents();
        EXPECT_EQ(hiddenScrolling(*sheet->window()).join(QStringLiteral("; ")).toStdString(), "")
            << "Project Settings > " << ProjectSettingsSheet::title(tab).toStdString();
        ++pages;
    }
    std::printf("[ figures  ] %d pages read\n", pages);
    EXPECT_GT(pages, 20);
}

// What of the main window's bottom bar a person cannot read or reach: an
// item squeezed below its least width (its text cut) or lying outside the
// bar, an indicator of the strip narrower than its text, and each of the
// bar's ways in (Show Ready?, Compare, the messages) neither whole in the bar
// nor in its overflow.
QStringList cutInTheBottomBar(ContentView& view)
{
    QStringList cut;
    QWidget& bar = *view.bottomBar();
    QHBoxLayout& row = *view.bottomBarLayout();
    for (int i = 0; i < row.count(); ++i) {
        QWidget* item = row.itemAt(i)->widget();
        if (!item || item->isHidden())
            continue;
        const int least = QWidgetItem(item).minimumSize().width();
        if (item->width() + 1 < least)
            cut << QStringLiteral("%1 %2 wide, it needs %3").arg(describe(*item)).arg(item->width()).arg(least);
        if (!bar.rect().contains(item->geometry()))
            cut << QStringLiteral("%1 lies outside the bar").arg(describe(*item));
    }
    // Every indicator whole in the strip, or in the strip's overflow with
    // its button shown in the bar.
    ConnectivityStrip& strip = *view.connectivityStrip();
    const QList<ConnectivityPipCell*> away = strip.overflowed();
    for (const ConnectivityPip& pip : strip.pips()) {
        ConnectivityPipCell* cell = strip.pipCell(pip.id);
        if (!cell)
            cut << QStringLiteral("the %1 indicator has no cell").arg(pip.title);
        else if (away.contains(cell) && !strip.overflowButton()->isVisible())
            cut << QStringLiteral("the %1 indicator is in an overflow with no button").arg(pip.title);
        else if (!away.contains(cell) && !cell->isVisible())
            cut << QStringLiteral("the %1 indicator is not shown").arg(pip.title);
        else if (!away.contains(cell) && !strip.rect().contains(cell->geometry()))
            cut << QStringLiteral("the %1 indicator lies outside the strip").arg(pip.title);
    }
    if (strip.overflowButton()->isVisible() && !strip.rect().contains(strip.overflowButton()->geometry()))
        cut << QStringLiteral("the strip's overflow lies outside it");
    for (const ConnectivityPipCell* cell : strip.findChildren<ConnectivityPipCell*>()) {
        if (cell->isVisible() && cell->width() + 1 < cell->sizeHint().width())
            cut << QStringLiteral("the %1 indicator %2 wide, its text needs %3")
                       .arg(cell->pip().title)
                       .arg(cell->width())
                       .arg(cell->sizeHint().width());
    }
    const ToolbarRowFit* fit = view.bottomBarFit();
    const QList<QWidget*> overflowed = fit ? fit->overflowed() : QList<QWidget*>{};
    for (const char* name : {"showReadyShortcut", "compareShortcut", "noticesButton"}) {
        const QString named = QString::fromLatin1(name);
        const QWidget* inBar = bar.findChild<QWidget*>(named, Qt::FindDirectChildrenOnly);
        const bool inTheBar = inBar && inBar->isVisible() && !overflowed.contains(inBar);
        if (inTheBar && inBar->width() + 1 < inBar->sizeHint().width())
            cut << QStringLiteral("%1 %2 wide, its words need %3").arg(named).arg(inBar->width()).arg(inBar->sizeHint().width());
        const bool inTheOverflow = fit && fit->overflowButton()->isVisible()
                                   && std::any_of(overflowed.begin(), overflowed.end(),
                                                  [&](const QWidget* way) { return way->objectName() == named; });
        if (!inTheBar && !inTheOverflow)
            cut << QStringLiteral("%1 is neither in the bar nor in its overflow").arg(named);
    }
    return cut;
}

// A UDP port of this computer nobody holds now.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::LocalHost, 0) ? probe.localPort() : 0;
}

// The shape of an open popover on the screen (its shadow may fall past it).
QRect shapeOf(const Popover& panel)
{
    QWidget* frame = panel.frame();
    return QRect(frame->mapToGlobal(QPoint(0, 0)), frame->size())
        .marginsRemoved(static_cast<SurfaceWidget*>(frame)->shadowMargins());
}

// What is wrong with the strip's open overflow: an indicator in it cut or
// outside it, the panel off the screen or not at its button.
QStringList wrongInTheOpenOverflow(ConnectivityStrip& strip)
{
    QStringList wrong;
    Popover& panel = *strip.overflowPanel();
    if (!panel.isOpen())
        return {QStringLiteral("the overflow is closed")};
    const QRect shape = shapeOf(panel);
    const QRect button(strip.overflowButton()->mapToGlobal(QPoint(0, 0)), strip.overflowButton()->size());
    const QRect screen = strip.screen()->availableGeometry();
    if (!screen.contains(shape))
        wrong << QStringLiteral("the panel %1,%2 %3x%4 leaves the screen")
                     .arg(shape.x()).arg(shape.y()).arg(shape.width()).arg(shape.height());
    if (shape.intersects(button))
        wrong << QStringLiteral("the panel lies over its button");
    for (ConnectivityPipCell* cell : strip.overflowed()) {
        if (!cell->isVisible())
            wrong << QStringLiteral("%1 not shown in the panel").arg(cell->pip().title);
        if (cell->width() + 1 < cell->sizeHint().width())
            wrong << QStringLiteral("%1 %2 wide in the panel, its text needs %3")
                         .arg(cell->pip().title).arg(cell->width()).arg(cell->sizeHint().width());
        if (!shape.contains(QRect(cell->mapToGlobal(QPoint(0, 0)), cell->size())))
            wrong << QStringLiteral("%1 outside the panel").arg(cell->pip().title);
    }
    return wrong;
}

// A key pressed on the X server's keyboard.
bool pressKey(const char* key)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(key)}) == 0;
}

// With the strip's overflow open (clicked open), the links keep changing
// (one in the row, one in the panel) and the disk's readings come: the panel
// stays open and where it was while its size is the same, everything in it
// whole; a click on an indicator in it lands there; the window resized
// across the bar's fit while the links change leaves the panel at its
// button, or closed as nothing is away. Then the toolbar's overflow and the strip's side by
// side: each opens at its own button (a click on one's button while the
// other is open closes that one and opens its own, as the menus of a menu
// bar do), never both at once, and Escape closes the one open.
void churnTheOpenOverflows(test::WiredApp& app, ContentView& view)
{
    ConnectivityStrip& strip = *view.connectivityStrip();
    Popover& panel = *strip.overflowPanel();
    AppManagers& m = *app.managers;
    ASSERT_FALSE(strip.overflowed().isEmpty()) << "the strip holds every indicator: nothing to attack";
    ASSERT_TRUE(clickOn(*strip.overflowButton()));
    ASSERT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return panel.isOpen() && test::settledOnTheServer(*panel.frame());
    }, std::chrono::seconds(30))) << "the strip's overflow never opened";
    int closings = 0;
    QObject::connect(&panel, &Popover::closed, &strip, [&] { ++closings; });
    EXPECT_EQ(wrongInTheOpenOverflow(strip).join(QStringLiteral("; ")).toStdString(), "");
    QRect was = shapeOf(panel);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A link in the row and one at the end (in the panel) come and go.
        m.audioConsole().setEnabled(round % 2 == 1);
        m.companion().setEnabled(round % 2 == 1);
        strip.refreshLinks();
        test::processEvents();
        // The disk's reading (read on its queue) lands meanwhile.
        strip.refresh();
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return !strip.isReadingDisk();
        }, std::chrono::seconds(30)));
        if (round >= 4) {
            // The window wider and back while the links change.
            QWidget& window = *view.window();
            const int room = window.screen()->availableGeometry().width() - 20;
            const int wide = round % 2 == 1 ? std::min(window.minimumWidth() + 240, room) : window.minimumWidth();
            window.resize(wide, window.height());
            ASSERT_TRUE(test::waitUntil([&] {
                test::processEvents();
                return test::settledOnTheServer(window);
            }, std::chrono::seconds(30)));
            test::processEvents();
            std::printf("[ figures  ] %d wide: %lld indicators away, the panel %s\n", window.width(),
                        static_cast<long long>(strip.overflowed().size()), panel.isOpen() ? "open" : "closed");
            if (!panel.isOpen()) {
                EXPECT_TRUE(strip.overflowed().isEmpty()) << "the panel closed with indicators in it";
                continue;
            }
            const QRect button(strip.overflowButton()->mapToGlobal(QPoint(0, 0)), strip.overflowButton()->size());
            const QRect shape = shapeOf(panel);
            EXPECT_TRUE(shape.left() <= button.right() && shape.right() >= button.left())
                << "the panel stands at " << shape.x() << "-" << shape.right() << ", its button at " << button.x()
                << "-" << button.right();
            EXPECT_EQ(wrongInTheOpenOverflow(strip).join(QStringLiteral("; ")).toStdString(), "");
            was = shapeOf(panel);
            continue;
        }
        EXPECT_EQ(closings, 0);
        EXPECT_EQ(wrongInTheOpenOverflow(strip).join(QStringLiteral("; ")).toStdString(), "");
        const QRect now = shapeOf(panel);
        if (now.size() == was.size()) {
            EXPECT_EQ(now.topLeft(), was.topLeft()) << "the panel moved at the same size";
        }
        was = now;
    }
    // A click on an indicator in the panel lands on it, and the panel stays
    // open.
    struct Releases : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MouseButtonRelease)
                ++count;
            return false;
        }
    } releases;
    ConnectivityPipCell* last = strip.overflowed().last();
    last->installEventFilter(&releases);
    ASSERT_TRUE(clickOn(*last));
    EXPECT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return releases.count > 0;
    }, std::chrono::seconds(30))) << "a click on " << last->pip().title.toStdString() << " in the panel missed it";
    last->removeEventFilter(&releases);
    EXPECT_TRUE(panel.isOpen());
    EXPECT_EQ(closings, 0);
    panel.close();
    test::processEvents();
    closings = 0;

    // The toolbar's overflow and the strip's, side by side.
    ToolbarRowFit* toolbar = view.toolbarRowFit();
    ASSERT_NE(toolbar, nullptr);
    const bool toolbarOverflows = toolbar->overflowButton()->isVisible();
    std::printf("[ figures  ] the toolbar %s its overflow\n", toolbarOverflows ? "shows" : "has no");
    const auto openNow = [](const Popover& p) { return p.isOpen(); };
    const auto atItsButton = [](const Popover& p, QWidget& button) {
        const QRect shape = shapeOf(p);
        const QRect at(button.mapToGlobal(QPoint(0, 0)), button.size());
        // Beside it on its edge, reaching over its width.
        const bool across = shape.left() <= at.right() && shape.right() >= at.left();
        const int gap = std::min(std::abs(shape.top() - at.bottom()), std::abs(at.top() - shape.bottom()));
        return across && gap < 40;
    };
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(clickOn(*strip.overflowButton()));
        ASSERT_TRUE(test::waitUntil([&] { test::processEvents(); return openNow(panel); }, std::chrono::seconds(30)))
            << "the strip's overflow did not open at the click, time " << i;
        EXPECT_TRUE(atItsButton(panel, *strip.overflowButton()));
        if (toolbarOverflows) {
            Popover& top = *toolbar->overflowPanel();
            // The click closes the open panel and opens the toolbar's in
            // its place, as the next menu of a menu bar opens.
            ASSERT_TRUE(clickOn(*toolbar->overflowButton()));
            ASSERT_TRUE(test::waitUntil([&] { test::processEvents(); return !openNow(panel); }, std::chrono::seconds(30)))
                << "a click on the toolbar's overflow left the strip's open, time " << i;
            ASSERT_TRUE(test::waitUntil([&] { test::processEvents(); return openNow(top); }, std::chrono::seconds(30)))
                << "the toolbar's overflow did not open at its click, time " << i;
            EXPECT_FALSE(openNow(panel)) << "both overflows open at once";
            EXPECT_TRUE(atItsButton(top, *toolbar->overflowButton()));
            ASSERT_TRUE(pressKey("Escape"));
            ASSERT_TRUE(test::waitUntil([&] { test::processEvents(); return !openNow(top); }, std::chrono::seconds(30)))
                << "Escape left the toolbar's overflow open";
            EXPECT_FALSE(openNow(panel));
            // The toolbar's overflow opens again at its click, then the strip's over it.
            ASSERT_TRUE(clickOn(*toolbar->overflowButton()));
            ASSERT_TRUE(test::waitUntil([&] { test::processEvents(); return openNow(top); }, std::chrono::seconds(30)))
                << "the toolbar's overflow did not open again at its click";
            ASSERT_TRUE(clickOn(*strip.overflowButton()));
            ASSERT_TRUE(test::waitUntil([&] { test::processEvents(); return !openNow(top); }, std::chrono::seconds(30)))
                << "a click on the strip's overflow left the toolbar's open";
            ASSERT_TRUE(test::waitUntil([&] { test::processEvents(); return openNow(panel); }, std::chrono::seconds(30)))
                << "the strip's overflow did not open at its click beside the toolbar's";
            EXPECT_FALSE(openNow(top)) << "both overflows open at once";
        }
        ASSERT_TRUE(pressKey("Escape"));
        ASSERT_TRUE(test::waitUntil([&] { test::processEvents(); return !openNow(panel); }, std::chrono::seconds(30)))
            << "Escape left the strip's overflow open";
        // Its button clicked while it is open closes it, and the next click opens it again.
        ASSERT_TRUE(clickOn(*strip.overflowButton()));
        ASSERT_TRUE(test::waitUntil([&] { test::processEvents(); return openNow(panel); }, std::chrono::seconds(30)));
        ASSERT_TRUE(clickOn(*strip.overflowButton()));
        ASSERT_TRUE(test::waitUntil([&] { test::processEvents(); return !openNow(panel); }, std::chrono::seconds(30)))
            << "a click on the strip's overflow button left it open";
    }

    // The window moved by the window manager while the panel is open: the
    // panel stands at its button (or closed), never where the window was.
    int openings = 0;
    closings = 0;
    QObject::connect(&panel, &Popover::opened, &strip, [&] { ++openings; });
    QWidget& window = *view.window();
    const QString windowId = QString::number(window.winId());
    const auto xdotool = [](const QStringList& args) { return QProcess::execute(QStringLiteral("xdotool"), args) == 0; };
    const QRect room = window.screen()->availableGeometry();
    const qreal ratio = window.devicePixelRatio();
    for (const QPoint to : {QPoint(room.right() - window.width() - 20, room.bottom() - window.height() - 40),
                            QPoint(room.left() + 10, room.top() + 10)}) {
        SCOPED_TRACE("the window moved to " + std::to_string(to.x()) + "," + std::to_string(to.y()));
        if (!openNow(panel))
            ASSERT_TRUE(clickOn(*strip.overflowButton()));
        ASSERT_TRUE(test::waitUntil([&] { test::processEvents(); return openNow(panel); }, std::chrono::seconds(30)));
        const QPoint was = strip.overflowButton()->mapToGlobal(QPoint(0, 0));
        ASSERT_TRUE(xdotool({QStringLiteral("windowmove"), windowId, QString::number(qRound(to.x() * ratio)),
                             QString::number(qRound(to.y() * ratio))}));
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return strip.overflowButton()->mapToGlobal(QPoint(0, 0)) != was && test::settledOnTheServer(window);
        }, std::chrono::seconds(30))) << "the window manager never moved the window";
        test::processEvents();
        if (openNow(panel)) {
            EXPECT_TRUE(atItsButton(panel, *strip.overflowButton())) << "the panel stayed where the window was";
            EXPECT_EQ(wrongInTheOpenOverflow(strip).join(QStringLiteral("; ")).toStdString(), "");
        }
    }
    // A fast double click on the closed button opens it and closes it; the
    // next click opens it again.
    if (openNow(panel))
        ASSERT_TRUE(pressKey("Escape"));
    ASSERT_TRUE(test::waitUntil([&] { test::processEvents(); return !openNow(panel); }, std::chrono::seconds(30)));
    openings = 0;
    closings = 0;
    const QPoint at = strip.overflowButton()->mapTo(&window, strip.overflowButton()->rect().center()) * ratio;
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), windowId, QString::number(at.x()),
                         QString::number(at.y()), QStringLiteral("click"), QStringLiteral("--repeat"),
                         QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")}));
    ASSERT_TRUE(test::waitUntil([&] { test::processEvents(); return openings >= 1; }, std::chrono::seconds(30)))
        << "a double click on the button never opened the panel";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("click " + std::to_string(i) + " after the double click");
        const bool wasOpen = openNow(panel);
        ASSERT_TRUE(clickOn(*strip.overflowButton()));
        ASSERT_TRUE(test::waitUntil([&] { test::processEvents(); return openNow(panel) != wasOpen; },
                                    std::chrono::seconds(30)))
            << "the button left the panel " << (wasOpen ? "open" : "closed") << " at its click";
    }
    if (openNow(panel))
        ASSERT_TRUE(pressKey("Escape"));
    ASSERT_TRUE(test::waitUntil([&] { test::processEvents(); return !openNow(panel); }, std::chrono::seconds(30)));
    // Minimised while the panel is open: nothing of it stays on the screen.
    ASSERT_TRUE(clickOn(*strip.overflowButton()));
    ASSERT_TRUE(test::waitUntil([&] { test::processEvents(); return openNow(panel); }, std::chrono::seconds(30)));
    ASSERT_TRUE(xdotool({QStringLiteral("windowminimize"), windowId}));
    ASSERT_TRUE(test::waitUntil([&] { test::processEvents(); return window.isMinimized(); }, std::chrono::seconds(30)))
        << "the window manager never minimised the window";
    test::processEvents();
    EXPECT_FALSE(openNow(panel)) << "the panel stands on the screen with its window minimised";
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), windowId}));
    ASSERT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return !window.isMinimized() && window.isActiveWindow() && test::settledOnTheServer(window);
    }, std::chrono::seconds(30))) << "the window was never restored";
    EXPECT_FALSE(openNow(panel)) << "the panel came back detached from its button";
    if (openNow(panel))
        panel.close();
    test::processEvents();
    // Once the window manager has drawn the window back (a click before
    // that reaches no window of the program), the first click on the
    // button opens its panel and the next closes it.
    ASSERT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return test::takesAClickAtItsMiddle(*strip.overflowButton());
    }, std::chrono::seconds(30))) << "the restored window never took a click at the overflow button";
    ASSERT_TRUE(clickOn(*strip.overflowButton()));
    EXPECT_TRUE(test::waitUntil([&] { test::processEvents(); return openNow(panel); }, std::chrono::seconds(30)))
        << "the first click on the overflow button after the restore left its panel closed";
    ASSERT_TRUE(clickOn(*strip.overflowButton()));
    EXPECT_TRUE(test::waitUntil([&] { test::processEvents(); return !openNow(panel); }, std::chrono::seconds(30)))
        << "the second click on the overflow button after the restore left its panel open";
}

void readTheBottomBar(bool everyLink = false, bool churn = false)
{
    // Both OSC inputs on, as they are on a person's computer (on ports of
    // this computer nobody holds, not their defaults).
    const quint16 cuePort = freeUdpPort();
    const quint16 controlPort = freeUdpPort();
    ASSERT_TRUE(cuePort && controlPort);
    test::WiredApp app([&](UserDefaults& defaults) {
        defaults.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
        defaults.set(QString::fromLatin1(OSCSettingsKeys::cuePort), int(cuePort));
        defaults.set(QStringLiteral("corvallet.osc.control.enabled"), true);
        defaults.set(QString::fromLatin1(OSCSettingsKeys::controlPort), int(controlPort));
    }, test::WiredApp::Windows::shownMainWindow);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    app.managers->projectManager().setShowSplash(false);
    MainWindow& window = *app.window;
    ASSERT_TRUE(shows(window));
    ContentView& view = *window.contentView();
    // The crew notes server on, as on a show's computer (its indicator
    // beside the disk's), on a port the system picks.
    NotesServer& notes = app.managers->notesServer();
    notes.setPort(0);
    notes.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return notes.isListening(); }, std::chrono::seconds(30)));
    QStringList titles{QStringLiteral("Disk"), QStringLiteral("Notes"), QStringLiteral("OSC IN"), QStringLiteral("OSC CTRL")};
    if (everyLink) {
        // A show computer's links: the show control and media servers on
        // this computer, the stage display, the console and Companion (none
        // of them answering: the indicators say so).
        const QString here = QStringLiteral("127.0.0.1");
        AppManagers& m = *app.managers;
        m.qlab().setHost(here);
        m.qlab().setEnabled(true);
        for (MediaServerLink* link : std::initializer_list<MediaServerLink*>{&m.millumin(), &m.pixera(), &m.disguise()}) {
            link->setHost(here);
            link->setSendPort(freeUdpPort());
            link->setListenPort(freeUdpPort());
            link->setEnabled(true);
        }
        m.audioConsole().setHost(here);
        m.audioConsole().setEnabled(true);
        m.theatreMix().setHost(here);
        m.theatreMix().setEnabled(true);
        m.stageDisplay().setPort(0);
        m.stageDisplay().setEnabled(true);
        m.companion().setEnabled(true);
        view.connectivityStrip()->refreshLinks();
        titles.clear();
        for (const char* key : {"QLAB", "MILY", "PIX", "D3", "AUDIO", "TMIX", "LIVE", "COMP"})
            titles << QString::fromLatin1(key);
    }
    // Once the strip has every indicator asked for (the disk's is read on
    // its queue).
    ASSERT_TRUE(test::waitUntil([&] {
        test::processEvents();
        if (!view.bottomBar()->isVisible())
            return false;
        for (const ConnectivityPip& pip : view.connectivityStrip()->pips())
            if (titles.contains(pip.title) || titles.contains(pip.id))
                titles.removeAll(titles.contains(pip.title) ? pip.title : pip.id);
        return titles.isEmpty();
    }, std::chrono::seconds(60))) << view.connectivityStrip()->pips().size() << " indicators, missing "
                                   << titles.join(QStringLiteral(", ")).toStdString();
    std::printf("[ figures  ] %lld indicators, the bar %d wide, its items need %d, %lld in its overflow\n",
                static_cast<long long>(view.connectivityStrip()->pips().size()), view.bottomBar()->width(),
                view.bottomBarLayout()->minimumSize().width(),
                static_cast<long long>(view.bottomBarFit() ? view.bottomBarFit()->overflowed().size() : 0));
    test::processEvents();
    EXPECT_EQ(cutInTheBottomBar(view).join(QStringLiteral("; ")).toStdString(), "");
    ConnectivityStrip& strip = *view.connectivityStrip();
    std::printf("[ figures  ] the strip %d wide, %lld indicators in its overflow\n", strip.width(),
                static_cast<long long>(strip.overflowed().size()));
    if (everyLink && !strip.overflowed().isEmpty()) {
        // The overflow clicked: its indicators read whole there, and one of
        // them follows its link live (Companion turned off goes from it).
        ASSERT_TRUE(clickOn(*strip.overflowButton()));
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return strip.overflowPanel()->isOpen() && strip.overflowed().last()->isVisible();
        }, std::chrono::seconds(30))) << "the strip's overflow never opened";
        for (const ConnectivityPipCell* cell : strip.overflowed())
            EXPECT_GE(cell->width() + 1, cell->sizeHint().width()) << cell->pip().title.toStdString();
        const qsizetype before = strip.pips().size();
        ASSERT_TRUE(strip.pipCell(QStringLiteral("COMP")));
        ASSERT_TRUE(strip.overflowed().contains(strip.pipCell(QStringLiteral("COMP"))));
        app.managers->companion().setEnabled(false);
        strip.refreshLinks();
        test::processEvents();
        EXPECT_EQ(strip.pips().size(), before - 1);
        EXPECT_EQ(strip.pipCell(QStringLiteral("COMP")), nullptr);
        EXPECT_EQ(cutInTheBottomBar(view).join(QStringLiteral("; ")).toStdString(), "");
        strip.overflowPanel()->close();
        if (churn) {
            churnTheOpenOverflows(app, view);
            return;
        }
    }
    // The window made as small as it goes, then as large as the screen lets
    // it be: the same, read once the window manager's answer is laid out
    // (the window stands on the X server at the size the toolkit has it).
    const QSize least = window.minimumSize();
    for (const QSize asked : {least, QSize(4000, 4000)}) {
        window.resize(asked);
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            const bool sized = asked == least ? window.size() == least : window.width() > least.width();
            return sized && test::settledOnTheServer(window);
        }, std::chrono::seconds(30))) << "the window never stood at " << asked.width() << "x" << asked.height()
                                      << " as far as the screen lets it, at " << window.width() << "x"
                                      << window.height();
        test::processEvents();
        EXPECT_EQ(cutInTheBottomBar(view).join(QStringLiteral("; ")).toStdString(), "")
            << "at " << window.width() << "x" << window.height();
    }
}

// The main window on a laptop's screen at 200 % and 150 % and on full HD at
// 200 %: its bottom bar reads whole, what it cannot hold in its overflow.
TEST(AppScrollBarsOnScreenX11, TheMainWindowsBottomBarReadsWholeOrHoldsTheRestInItsOverflow)
{
    if (qEnvironmentVariableIsSet(kBottomBarOnDisplay)) {
        readTheBottomBar();
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        CORVALLET_MISSING() << "xdotool is not installed";
    }
    test::expectPassOnScaledDisplays(QStringLiteral("AppScrollBarsOnScreenX11.TheMainWindowsBottomBar*"),
                                     kBottomBarOnDisplay,
                                     {{QSize(1366, 768), "2"}, {QSize(1366, 768), "1.5"}, {QSize(1920, 1080), "2"}});
}

// A show computer with its links on (eleven indicators in the strip): on a
// laptop at 200 % the bar still reads whole, every indicator whole in it.
TEST(AppScrollBarsOnScreenX11, TheBottomBarOfAShowComputerWithItsLinksOnReadsWhole)
{
    if (qEnvironmentVariableIsSet(kLinkedBottomBarOnDisplay)) {
        readTheBottomBar(true);
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        CORVALLET_MISSING() << "xdotool is not installed";
    }
    test::expectPassOnScaledDisplays(QStringLiteral("AppScrollBarsOnScreenX11.TheBottomBarOfAShowComputer*"),
                                     kLinkedBottomBarOnDisplay,
                                     {{QSize(1366, 768), "2"}, {QSize(1366, 768), "1"}});
}

// A show computer's bar with its links changing under its open overflow, and
// the toolbar's overflow beside it: on a laptop at 200 % and at 100 %.
TEST(AppScrollBarsOnScreenX11, TheOpenOverflowsKeepStillWholeAndApartWhileTheLinksChange)
{
    if (qEnvironmentVariableIsSet(kChurnedBottomBarOnDisplay)) {
        readTheBottomBar(true, true);
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        CORVALLET_MISSING() << "xdotool is not installed";
    }
    test::expectPassOnScaledDisplays(QStringLiteral("AppScrollBarsOnScreenX11.TheOpenOverflowsKeepStill*"),
                                     kChurnedBottomBarOnDisplay, {{QSize(1366, 768), "2"}, {QSize(1366, 768), "1"}});
}

// A laptop's screen at 200 % (683 x 384 to the toolkit) and at 150 %.
TEST(AppScrollBarsOnScreenX11, EverySettingsPageLargerThanItsWindowShowsItsScrollBars)
{
    if (qEnvironmentVariableIsSet(kOnDisplay)) {
        walkThePages();
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        CORVALLET_MISSING() << "xdotool is not installed";
    }
    test::expectPassOnScaledDisplays(QStringLiteral("AppScrollBarsOnScreenX11.EverySettingsPage*"), kOnDisplay,
                                     {{QSize(1366, 768), "2"}, {QSize(1366, 768), "1.5"}});
}

}  // namespace

}  // namespace AppScrollBarsOnScreenTest_cpp
