// The application's windows on a desktop's display (an Xvfb of the test's
// own with openbox framing them, at a full HD and at a laptop's size): the
// named windows open on the screen's free area where the person is, and
// the clip export sheet opens centred on the main window it belongs to, each
// time it opens, wherever the main window stands.

#include "WiredApp.h"

#include "app/windows/AppScenes.h"
#include "app/windows/MainWindow.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "model/SidecarCandidateURLs.h"
#include "export/ExportRequest.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "support/PrivateXServer.h"
#include "support/TestTakes.h"
#include "support/WidgetGrab.h"
#include "support/WindowOnServer.h"
#include "ui/exportsheets/ExportSheet.h"
#include "ui/kit/AlertDialog.h"
#include "ui/kit/FrameOnScreen.h"
#include "ui/kit/QtAlertPresenter.h"
#include "ui/launcher/LauncherView.h"
#include "ui/launcher/RotatingAppIcon.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/ScreenHost.h"
#include "ui/notes/NoteRow.h"
#include "ui/notes/NoteSnapshotEditor.h"
#include "ui/notes/NotesPanel.h"
#include "ui/playback/PlaybackNotesTab.h"
#include "ui/playback/PlaybackSidePanel.h"
#include "ui/playback/PlaybackView.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/stagedisplay/ConnectionGuideSheet.h"
#include "ui/stagedisplay/StageDisplayMessagesView.h"
#include "ui/stagedisplay/QRCodeView.h"
#include "ui/compare/CompareRootView.h"
#include "ui/compare/CompareWorkspace.h"
#include "ui/kit/SegmentedControl.h"
#include "foundation/Bookmark.h"
#include "model/SidecarData.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QLineEdit>
#include <QTest>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QThread>
#include <QWindow>

#include <xcb/xcb.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <functional>

#include <optional>

#include <gtest/gtest.h>

namespace AppWindowsOnScreenTest_cpp {

using namespace corvallet;
using test::sizedAsTheToolkitHasIt;
using test::sizeOnTheServer;
using test::standsWhereTheToolkitHasIt;

namespace {

constexpr char kSettingsOnDisplay[] = "CORVALLET_SETTINGS_WINDOWS_ON_SCREEN_CHILD";
constexpr char kSheetOnDisplay[] = "CORVALLET_EXPORT_SHEET_ON_SCREEN_CHILD";
constexpr char kMenuSheetsOnDisplay[] = "CORVALLET_MENU_SHEETS_ON_SCREEN_CHILD";
constexpr char kFrameOnDisplay[] = "CORVALLET_FRAME_CHANGED_ON_SCREEN_CHILD";
constexpr char kUnseenParentOnDisplay[] = "CORVALLET_UNSEEN_PARENT_ON_SCREEN_CHILD";
constexpr char kUnframedParentOnDisplay[] = "CORVALLET_UNFRAMED_PARENT_ON_SCREEN_CHILD";
constexpr char kTakeTextsOnDisplay[] = "CORVALLET_TAKE_TEXTS_ON_SCREEN_CHILD";
constexpr char kResizedSheetsOnDisplay[] = "CORVALLET_RESIZED_SHEETS_ON_SCREEN_CHILD";
constexpr char kCompareErrorsOnDisplay[] = "CORVALLET_COMPARE_ERRORS_ON_SCREEN_CHILD";

std::string described(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// The window's frame once the window manager has framed it and the window's
// keeper has placed it (a window its keeper places no more stands there),
// at the size on the X server that the toolkit lays it out at.
QRect settledFrame(QWidget& window)
{
    const bool placed = test::waitUntil([&] {
        test::processEvents();
        // Until the window manager has framed it, an empty frame.
        return window.isVisible() && !window.frameGeometry().isEmpty() && window.frameGeometry() != window.geometry()
               && !FrameOnScreen::isPlacing(window) && sizedAsTheToolkitHasIt(window);
    }, std::chrono::minutes(2));
    const std::optional<QSizeF> server = sizeOnTheServer(window);
    EXPECT_TRUE(placed) << window.objectName().toStdString() << " not framed, placed and sized: framed "
                        << described(window.frameGeometry()) << " around " << described(window.geometry())
                        << ", on the X server "
                        << (server ? std::to_string(server->width()) + "x" + std::to_string(server->height())
                                   : std::string("unknown"));
    return window.frameGeometry();
}

// The window manager sizes the window's frame as a person dragging its
// corner does (xdotool asks it, in the server's pixels); returns once the
// toolkit lays it out at the size the server has it.
void sizeByTheWindowManager(QWidget& window, QSize size)
{
    const qreal scale = window.devicePixelRatioF();
    const QByteArray command = "xdotool windowsize " + QByteArray::number(quint64(window.winId())) + " "
                               + QByteArray::number(qRound(size.width() * scale)) + " "
                               + QByteArray::number(qRound(size.height() * scale));
    ASSERT_EQ(std::system(command.constData()), 0) << command.toStdString();
    // The window manager answers with a configure the toolkit takes, at
    // the size asked as far as the window's least size and the screen's free
    // area let it be (to a pixel of a scaled display's rounding).
    const QSize expected = size.expandedTo(window.minimumSize()).boundedTo(FrameOnScreen::room(window));
    test::waitUntil([&] {
        test::processEvents();
        return sizedAsTheToolkitHasIt(window) && std::abs(window.width() - expected.width()) <= 1
               && std::abs(window.height() - expected.height()) <= 1;
    }, std::chrono::seconds(30));
    settledFrame(window);
}

// Who sizes a window made small: the toolkit (to the least size it sets) or
// the window manager, as a person dragging its corner does.
enum class SizedBy { theToolkit, theWindowManager };

// `window` made as small as it goes and back to the size it had: `check`
// runs at its least size ("at WxH") and, when `back` says so, once it is
// back ("back at WxH"), where the window manager sizing it brings it back
// to the size it had.
void atItsLeastAndBack(QWidget& window, SizedBy by, const std::function<void(const std::string& at)>& check,
                       bool back = false)
{
    const QSize opened = window.size();
    const auto sizeTo = [&](QSize size) {
        if (by == SizedBy::theWindowManager) {
            sizeByTheWindowManager(window, size);
        } else {
            window.resize(size);
            settledFrame(window);
        }
    };
    const auto at = [&](const char* where) {
        return std::string(where) + std::to_string(window.width()) + "x" + std::to_string(window.height());
    };
    sizeTo(by == SizedBy::theWindowManager ? QSize(120, 90) : window.minimumSize());
    check(at(" at "));
    sizeTo(opened);
    if (!back)
        return;
    if (by == SizedBy::theWindowManager)
        EXPECT_TRUE(std::abs(window.width() - opened.width()) <= 1 && std::abs(window.height() - opened.height()) <= 1)
            << at("back at ") << ", opened at " << opened.width() << "x" << opened.height();
    check(at(" back at "));
}

// `frame`'s centre is that of `over`, as far as the free area lets it be.
void expectCentredOn(const QRect& frame, const QRect& over, const QRect& free, const std::string& what)
{
    QRect centred(QPoint(0, 0), frame.size());
    centred.moveCenter(over.center());
    centred.moveLeft(std::clamp(centred.left(), free.left(), free.right() + 1 - centred.width()));
    centred.moveTop(std::clamp(centred.top(), free.top(), free.bottom() + 1 - centred.height()));
    EXPECT_LE((frame.center() - centred.center()).manhattanLength(), 4)
        << what << " framed " << described(frame) << ", centred on " << described(over) << " it would be "
        << described(centred);
}

// `frame` stands where a frame stood that was closed with its top left at
// `stood`, as far as the free area lets it be at its size now.
void expectWhereItStood(const QRect& frame, QPoint stood, const QRect& free, const std::string& what)
{
    QRect there(stood, frame.size());
    there.moveLeft(std::clamp(there.left(), free.left(), free.right() + 1 - there.width()));
    there.moveTop(std::clamp(there.top(), free.top(), free.bottom() + 1 - there.height()));
    EXPECT_LE((frame.topLeft() - there.topLeft()).manhattanLength(), 2)
        << what << " closed with its frame at " << stood.x() << "," << stood.y() << ", opened again framed "
        << described(frame);
}

// Moves the framed window's frame to `place`, as far as the free area lets
// it be (a window reaching past the screen's edge is brought back inside),
// and returns its frame once the window manager has it there, on the X
// server too (none, with a failure, when it never stood there): a frame
// the toolkit has there before the window manager made the move can still
// be moved after by the window manager's answer.
std::optional<QRect> standAt(QWidget& window, QPoint place, const QRect& free)
{
    settledFrame(window);
    // At the frame's size as the window manager answers it (the main window
    // may still take the size its keeper asked for as it opened).
    const auto putAt = [&] {
        QRect put(place, window.frameGeometry().size());
        put.moveLeft(std::clamp(put.left(), free.left(), free.right() + 1 - put.width()));
        put.moveTop(std::clamp(put.top(), free.top(), free.bottom() + 1 - put.height()));
        return put;
    };
    const bool standing = test::waitUntil([&] {
        test::processEvents();
        const QRect put = putAt();
        if (window.frameGeometry() == put && standsWhereTheToolkitHasIt(window))
            return true;
        if (window.frameGeometry().topLeft() != put.topLeft())
            window.move(put.topLeft());
        return false;
    }, std::chrono::minutes(2));
    const QRect frame = settledFrame(window);
    EXPECT_TRUE(standing && frame == putAt()) << "put at " << described(putAt()) << ", framed " << described(frame);
    if (!standing || frame != putAt())
        return std::nullopt;
    return frame;
}

// Sets the window's frame extents as a window manager does when it frames
// the window anew without moving it (a theme's thicker title bar).
void setFrameExtents(QWidget& window, const QMargins& margins)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11 && x11->connection());
    xcb_connection_t* connection = x11->connection();
    static const char kName[] = "_NET_FRAME_EXTENTS";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(kName), kName), nullptr);
    ASSERT_TRUE(atom);
    const quint32 extents[4] = {quint32(margins.left()), quint32(margins.right()), quint32(margins.top()),
                                quint32(margins.bottom())};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), atom->atom,
                        XCB_ATOM_CARDINAL, 32, 4, extents);
    xcb_flush(connection);
    std::free(atom);
}

void activate(QWidget& window)
{
    window.raise();
    window.activateWindow();
    test::waitUntil([&] {
        test::processEvents();
        return QApplication::activeWindow() == &window;
    }, std::chrono::seconds(60));
}

// Empty text fields of several lines under `root` whose placeholder, wrapped
// at the field's width as it is drawn, is taller than the field shows.
QStringList cutPlaceholders(const QWidget& root)
{
    QStringList cut;
    for (const QPlainTextEdit* field : root.findChildren<QPlainTextEdit*>()) {
        if (!field->isVisible() || !field->document()->isEmpty() || field->placeholderText().isEmpty())
            continue;
        const int margin = int(field->document()->documentMargin());
        const QRect room = field->viewport()->rect().adjusted(margin, margin, -margin, -margin);
        const QRect needs = field->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap,
                                                              field->placeholderText());
        if (needs.height() > room.height())
            cut << QStringLiteral("%1's placeholder \"%2\": %3 high in %4x%5")
                       .arg(field->objectName(), field->placeholderText())
                       .arg(needs.height())
                       .arg(room.width())
                       .arg(room.height());
    }
    return cut;
}

// Each of the launcher's ways in lies whole in the part of its column the
// window shows, with no scrolling.
void expectTheWaysInWhole(LauncherView& launcher, const std::string& what)
{
    auto* column = launcher.findChild<QScrollArea*>(QStringLiteral("launcherLeftScroll"));
    ASSERT_TRUE(column) << what;
    const QRect shown = column->viewport()->rect();
    for (const QString& way : {QStringLiteral("Launch New Show"), QStringLiteral("Open Project\u2026"),
                               QStringLiteral("Join a Show"), LauncherView::accountRowTitle()}) {
        QPushButton* row = launcher.button(way);
        ASSERT_TRUE(row && row->isVisible()) << what << ": no " << way.toStdString();
        const QRect at(row->mapTo(column->viewport(), QPoint(0, 0)), row->size());
        EXPECT_TRUE(shown.contains(at)) << what << ": " << way.toStdString() << " at " << described(at)
                                        << " in a column showing " << described(shown) << " of "
                                        << launcher.width() << "x" << launcher.height();
    }
}

void openTheNamedWindows()
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    app.managers->projectManager().setShowSplash(false);
    // The named windows take their scenes as main() has them do.
    AppScenes::install(app.registry);
    MainWindow& main = *app.window;
    const QRect free = main.screen()->availableGeometry();
    // The main window itself opens on the free area, its panes and its
    // toolbar's items giving way at the screen's size, at every scale.
    {
        SCOPED_TRACE("main window");
        settledFrame(main);
        // Its least size set before the frame was known gives way to the
        // frame's room once it is.
        test::waitUntil([&] {
            test::processEvents();
            return free.contains(main.frameGeometry());
        }, std::chrono::minutes(2));
        const QRect frame = main.frameGeometry();
        EXPECT_TRUE(free.contains(frame)) << "main window framed " << described(frame) << " on " << described(free);
        EXPECT_LE(main.minimumSize().width(), free.width());
        EXPECT_LE(main.minimumSize().height(), free.height());
        // Then filling the free area, as a person makes it.
        const QRect inner = main.geometry();
        main.setGeometry(free.marginsRemoved(QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                                                      frame.right() - inner.right(), frame.bottom() - inner.bottom())));
        settledFrame(main);
        const QStringList unreachable = test::unreachableWidgets(main);
        EXPECT_TRUE(unreachable.isEmpty()) << "main window at " << described(main.geometry()) << ":\n"
                                           << unreachable.join(u'\n').toStdString();
    }
    // The main window off the screen's centre and away from its corner, so
    // that a window centred on it stands apart from both, as far as its
    // frame then stays on the free area (a window reaching past the screen's
    // edge is brought back inside, and one filling it all can stand only
    // there). It stands where it was put, the window manager's answer in.
    main.resize(main.minimumSize().expandedTo(free.size() * 3 / 5));
    const std::optional<QRect> put = standAt(main, free.topLeft() + QPoint(free.width() / 12, free.height() / 14), free);
    ASSERT_TRUE(put);
    const QRect mainFrame = *put;
    const struct {
        QString id;
        QString tab;  // the settings page it opens on
    } windows[] = {
        {PreferencesWindow::windowID(), QStringLiteral("General")},
        {PreferencesWindow::windowID(), QStringLiteral("CustomLayouts")},
        {QStringLiteral("project-settings"), {}},
        {QStringLiteral("new-show"), {}},
        {QStringLiteral("about"), {}},
        {QStringLiteral("welcome"), {}},
        {QStringLiteral("account"), {}},
        {QStringLiteral("connection-health"), {}},
        {StageDisplayMessagesView::windowID(), {}},
        {QStringLiteral("simulate-cues"), {}},
        {QStringLiteral("show-calling-trainer"), {}},
        {QStringLiteral("stage-visualizer"), {}},
        {QStringLiteral("overlay-layouts"), {}},
        {QStringLiteral("rack-display"), {}},
        {QStringLiteral("show-monitor"), {}},
        {QStringLiteral("show-chat"), {}},
    };
    // A window opens where it stood when it was last closed; the first time,
    // centred on the window it was opened from.
    QHash<QString, QPoint> stood;
    // The show's chat on, so that Show Chat opens on its messages and the
    // field to write one.
    app.managers->projectManager().setChatEnabled(true);
    for (const auto& named : windows) {
        const std::string what = (named.id + QLatin1Char(' ') + named.tab).toStdString();
        SCOPED_TRACE(what);
        ASSERT_TRUE(app.registry.isRegistered(named.id));
        if (!named.tab.isEmpty())
            app.managers->appState().setPreferencesTab(named.tab);
        activate(main);
        QPointer<QWidget> window = app.registry.open(named.id);
        ASSERT_TRUE(window);
        const QRect frame = settledFrame(*window);
        // The main window stays where it was put.
        EXPECT_EQ(described(main.frameGeometry()), described(mainFrame)) << what;
        EXPECT_TRUE(free.contains(frame)) << what << " framed " << described(frame) << " on " << described(free);
        if (!stood.contains(named.id)) {
            expectCentredOn(frame, mainFrame, free, what);
        } else {
            expectWhereItStood(frame, stood.value(named.id), free, what);
        }
        // What does not fit scrolls inside the window; no text is cut or
        // drawn over another.
        const QStringList unreachable = test::unreachableWidgets(*window) + test::cutLabels(*window)
                                        + test::overlappingWidgets(*window) + cutPlaceholders(*window);
        EXPECT_TRUE(unreachable.isEmpty()) << what << ":\n" << unreachable.join(u'\n').toStdString();
        // The launcher's ways in show whole as it opens, none to scroll to.
        if (auto* launcher = qobject_cast<LauncherView*>(window.data()))
            expectTheWaysInWhole(*launcher, what);
        // Made as small as it lets a person make it, still whole.
        atItsLeastAndBack(*window, SizedBy::theToolkit, [&](const std::string& at) {
            const QStringList least = test::unreachableWidgets(*window) + test::overlappingWidgets(*window)
                                      + test::cutLabels(*window) + cutPlaceholders(*window);
            EXPECT_TRUE(least.isEmpty()) << what << at << ":\n" << least.join(u'\n').toStdString();
        });
        // Moved by the person, closed and opened again: where it stood.
        const QPoint place = free.topLeft() + QPoint(free.width() / 40, free.height() / 30);
        QRect moved;
        test::waitUntil([&] {
            window->move(place);
            moved = settledFrame(*window);
            return moved.topLeft() == place || !free.contains(moved.translated(place - moved.topLeft()));
        }, std::chrono::seconds(60));
        stood.insert(named.id, moved.topLeft());
        ASSERT_TRUE(app.registry.close(named.id));
        test::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !window;
        });
        activate(main);
        window = app.registry.open(named.id);
        ASSERT_TRUE(window);
        expectWhereItStood(settledFrame(*window), moved.topLeft(), free, what);
        app.registry.close(named.id);
        test::processEvents();
    }
    // An alert (the first launch's consent question among them) opens
    // centred on the window it sits on.
    activate(main);
    QtAlertPresenter alerts;
    AlertDialog::Spec spec;
    spec.messageText = QStringLiteral("Help improve Corvallet?");
    spec.buttons = {QStringLiteral("Send Crash Reports"), QStringLiteral("Don't Send")};
    alerts.beginSheet(spec, &main, {});
    AlertDialog* alert = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<AlertDialog*>(top); dialog && dialog->isVisible())
                alert = dialog;
        return alert != nullptr;
    }));
    expectCentredOn(settledFrame(*alert), mainFrame, free, "alert");
    alert->reject();
}

// The window manager frames the main window anew where it stands, after
// its last move and resize: the window's frame reads the new one (every
// reader of it, the widget's own among them), and the window gives way to
// it on the free area.
void readAFrameThatCameAfterTheLastMove()
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    app.managers->projectManager().setShowSplash(false);
    MainWindow& main = *app.window;
    const QRect free = main.screen()->availableGeometry();
    const QRect frame = settledFrame(main);
    const QRect inner = main.geometry();
    const QMargins framed(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                          frame.bottom() - inner.bottom());
    // Filling the free area, so that a thicker frame would reach past it.
    main.setGeometry(free.marginsRemoved(framed));
    settledFrame(main);
    for (const QMargins& margins : {framed + QMargins(6, 48, 6, 6), framed}) {
        SCOPED_TRACE("frame " + std::to_string(margins.left()) + "," + std::to_string(margins.top()) + ","
                     + std::to_string(margins.right()) + "," + std::to_string(margins.bottom()));
        setFrameExtents(main, margins);
        const auto read = [&] {
            return main.frameGeometry() == main.geometry().marginsAdded(margins)
                   && FrameOnScreen::frameGeometry(main) == main.frameGeometry();
        };
        const bool fits = test::waitUntil([&] {
            test::processEvents();
            return read() && free.contains(main.frameGeometry());
        }, std::chrono::minutes(2));
        EXPECT_TRUE(read()) << "framed " << described(main.frameGeometry()) << " around "
                            << described(main.geometry()) << ", read by its keepers as "
                            << described(FrameOnScreen::frameGeometry(main));
        EXPECT_TRUE(fits) << "framed " << described(main.frameGeometry()) << " on " << described(free);
    }
}

void openTheExportSheetOverTheMainWindow()
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    app.managers->projectManager().setShowSplash(false);
    const QString take = test::makeTempDir(QStringLiteral("sheetonscreen")) + QStringLiteral("/Clip.mov");
    test::TestTakeOptions options;
    options.seconds = 3;
    ASSERT_TRUE(test::makeTestTake(take, options));
    AppState& state = app.managers->appState();
    state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
    state.switchMode(AppMode::playback);
    MainWindow& window = *app.window;
    QPointer<PlaybackView> screen = qobject_cast<PlaybackView*>(window.contentView()->screenHost()->modeScreen());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(test::waitUntil([&] { return screen->isPlaybackReady(); }));
    const QRect free = window.screen()->availableGeometry();
    const QList<QPoint> places{free.topLeft() + QPoint(40, 30), free.topLeft() + QPoint(free.width() / 3, free.height() / 8),
                               free.topLeft()};
    for (const QPoint place : places) {
        const std::optional<QRect> stood = standAt(window, place, free);
        ASSERT_TRUE(stood);
        const QRect mainFrame = *stood;
        // Opened again and again: each time in the same place.
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("main window framed " + described(mainFrame) + ", opening " + std::to_string(i + 1));
            NoteEvent note;
            note.id = QUuid::createUuid();
            note.text = QStringLiteral("Late cue");
            note.videoTimestamp = 1.5;
            screen->requestNoteClipExport(note);
            ASSERT_TRUE(test::waitUntil([&] { return screen->findChild<ExportSheet*>() != nullptr; }));
            QPointer<ExportSheet> sheet = screen->findChild<ExportSheet*>();
            const QRect frame = settledFrame(*sheet);
            EXPECT_TRUE(free.contains(frame)) << "sheet framed " << described(frame) << " on " << described(free);
            {
                // Its rows laid out whole, none over another and no text cut,
                // at whatever size the free area leaves it.
                const QStringList unreadable = test::unreachableWidgets(*sheet) + test::overlappingWidgets(*sheet)
                                               + test::cutLabels(*sheet);
                EXPECT_TRUE(unreadable.isEmpty()) << "sheet:\n" << unreadable.join(u'\n').toStdString();
            }
            // Centred on the main window as far as the screen lets it be.
            QRect centred(QPoint(0, 0), frame.size());
            centred.moveCenter(mainFrame.center());
            centred.moveLeft(std::clamp(centred.left(), free.left(), free.right() + 1 - centred.width()));
            centred.moveTop(std::clamp(centred.top(), free.top(), free.bottom() + 1 - centred.height()));
            EXPECT_LE((frame.center() - centred.center()).manhattanLength(), 4)
                << "sheet framed " << described(frame) << ", centred it would be " << described(centred);
            sheet->cancelButton()->click();
            test::processEvents();
            ASSERT_TRUE(test::waitUntil([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !sheet && !state.requestExport();
            }));
        }
    }
    app.managers->player().unload();
}


// A take of a show with its record beside it (begun at 19:30:00.8, kept to
// the second as 19:30:00; cue 5 at 40.7 s, its own clock 19:30:41; a note
// whose moment was kept with the wall clock's date), opened in playback on
// the main window: the notes list reads the note's moment and its date
// whole, and the clip export sheet's out point put at cue 5 reads the cue's
// own clock, as the show's reports print it, never a second early.
void readTheTakesDatesAndClocks()
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    app.managers->projectManager().setShowSplash(false);
    const QString take = test::makeTempDir(QStringLiteral("taketexts")) + QStringLiteral("/Macbeth Tech 1.mov");
    test::TestTakeOptions options;
    options.seconds = 60;
    options.width = 160;
    options.height = 90;
    options.frameRate = QStringLiteral("5");
    ASSERT_TRUE(test::makeTestTake(take, options));
    SidecarData record;
    record.recordingDate = QDateTime(QDate(2027, 1, 3), QTime(19, 30, 0), Qt::LocalTime);
    const auto cueAt = [](double at, double number, QTime clock) {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.videoTimestamp = at;
        cue.cueNumber = number;
        cue.source = CueSource::grandMA3;
        cue.wallClockTime = QDateTime(QDate(2027, 1, 3), clock, Qt::LocalTime);
        return cue;
    };
    record.cues = {cueAt(10.2, 1, QTime(19, 30, 11)), cueAt(40.7, 5, QTime(19, 30, 41))};
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = QStringLiteral("Spot 3 late on the <b>entrance</b>");
    note.videoTimestamp = 12.34;
    note.lockedTime = QStringLiteral("0:12.34 \u00B7 03/01/2027 - 19:30:12");
    record.notes = QList<NoteEvent>{note};
    ASSERT_TRUE(writeSidecarFile(record, sidecarCandidateURLs(take).first()));
    AppState& state = app.managers->appState();
    state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
    state.switchMode(AppMode::playback);
    MainWindow& window = *app.window;
    QPointer<PlaybackView> screen = qobject_cast<PlaybackView*>(window.contentView()->screenHost()->modeScreen());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(test::waitUntil([&] { return screen->isPlaybackReady(); }, std::chrono::minutes(2)));
    const QRect free = window.screen()->availableGeometry();
    window.setGeometry(free.marginsRemoved(QMargins(4, 40, 4, 4)));
    settledFrame(window);
    {
        SCOPED_TRACE("notes list");
        screen->setRightPanelTab(PlaybackView::RightTab::notes);
        auto* tab = qobject_cast<PlaybackNotesTab*>(screen->sidePanel()->tabContent(PlaybackView::RightTab::notes));
        ASSERT_NE(tab, nullptr);
        NotesPanel* panel = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            panel = qobject_cast<NotesPanel*>(tab->panel());
            return panel && panel->rows().size() == 1 && panel->rows().first()->isVisible();
        }, std::chrono::minutes(1))) << "the take's note is not listed";
        NoteRow& row = *panel->rows().first();
        const QLabel& moment = *row.timecodeLabel();
        ASSERT_TRUE(moment.isVisible());
        for (const QString& part :
             {QStringLiteral("0:12.34"), QStringLiteral("03/01/2027"), QStringLiteral("19:30:12")})
            EXPECT_TRUE(moment.text().contains(part)) << moment.text().toStdString();
        const QStringList cut = test::cutLabels(row) + test::overlappingWidgets(row);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
        // The note's own text as written, never taken for markup.
        bool plain = false;
        for (const QLabel* label : row.findChildren<QLabel*>())
            if (label->text() == note.text)
                plain = label->textFormat() == Qt::PlainText;
        EXPECT_TRUE(plain) << "the note's text is not shown as plain text";
    }
    {
        SCOPED_TRACE("clip export sheet");
        screen->requestNoteClipExport(note);
        ASSERT_TRUE(test::waitUntil([&] { return screen->findChild<ExportSheet*>() != nullptr; }));
        QPointer<ExportSheet> sheet = screen->findChild<ExportSheet*>();
        settledFrame(*sheet);
        // The second "at cue" field is the out point's; 5 typed, then Return.
        QList<QLineEdit*> atCue;
        for (QLineEdit* field : sheet->findChildren<QLineEdit*>())
            if (field->placeholderText() == QStringLiteral("LX") && field->isVisible())
                atCue.append(field);
        ASSERT_EQ(atCue.size(), 2) << "no out point at a cue to put";
        QTest::keyClicks(atCue.last(), QStringLiteral("5"));
        QTest::keyClick(atCue.last(), Qt::Key_Return);
        test::processEvents();
        EXPECT_DOUBLE_EQ(sheet->model().outPoint(), 40.7);
        QStringList clocks;
        for (const QLabel* label : sheet->findChildren<QLabel*>())
            if (label->isVisible() && label->text().contains(QStringLiteral("19:30:4")))
                clocks << label->text();
        EXPECT_TRUE(clocks.filter(QStringLiteral("19:30:41")).size() >= 1) << clocks.join(u'|').toStdString();
        EXPECT_TRUE(clocks.filter(QStringLiteral("19:30:40")).isEmpty()) << clocks.join(u'|').toStdString();
        const QStringList cut = test::cutLabels(*sheet) + test::overlappingWidgets(*sheet);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
        sheet->cancelButton()->click();
        test::processEvents();
    }
    app.managers->player().unload();
}

// The sheets a person opens from the menus (the show bible, Compare, the
// preflight, a session's setup), a note's still to draw on and the crew's
// connection guide, each over the main window: framed on the
// free area, centred on the window, its rows whole, none over another.
void openTheMenuSheets()
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    app.managers->projectManager().setShowSplash(false);
    AppState& state = app.managers->appState();
    MainWindow& main = *app.window;
    const QRect free = main.screen()->availableGeometry();
    // Once it stands at the size its keeper gave it.
    ASSERT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return settledFrame(main).size().expandedTo(main.minimumSize()) == settledFrame(main).size();
    }, std::chrono::minutes(2))) << "main window framed " << described(main.frameGeometry());
    const struct {
        const char* name;
        std::function<void(bool)> show;
    } sheets[] = {
        {"show bible", [&](bool on) { state.setShowBiblePresented(on); }},
        {"compare", [&](bool on) { state.setShowCompare(on); }},
        {"preflight", [&](bool on) { state.setShowPreflight(on); }},
        {"session setup", [&](bool on) { state.setShowSessionSetup(on); }},
        // A note's still opened to draw on, from the notes list.
        {"snapshot editor", [&, editor = QPointer<NoteSnapshotEditor>()](bool on) mutable {
             if (!on) {
                 if (editor)
                     editor->reject();
                 return;
             }
             const QString still = app.folder + QStringLiteral("/still.png");
             QImage picture(1280, 720, QImage::Format_RGB32);
             picture.fill(Qt::darkGray);
             ASSERT_TRUE(picture.save(still));
             editor = new NoteSnapshotEditor(still, QStringLiteral("Late cue"), std::nullopt, {}, app.defaults, &main);
             editor->setAttribute(Qt::WA_DeleteOnClose);
             editor->setWindowModality(Qt::WindowModal);
             editor->open();
         }},
        // The crew's connection guide, as Settings → Live Notes opens it.
        {"connection guide", [&, guide = QPointer<ConnectionGuideSheet>()](bool on) mutable {
             if (!on) {
                 if (guide)
                     guide->reject();
                 return;
             }
             guide = new ConnectionGuideSheet(QStringLiteral("Macbeth"), 8765, QStringLiteral("4821"),
                                              QStringLiteral("192.0.2.10"), ConnectionGuideSheet::systemSources(),
                                              &main);
             guide->setAttribute(Qt::WA_DeleteOnClose);
             guide->open();
         }},
    };
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        activate(main);
        const QRect mainFrame = settledFrame(main);
        sheet.show(true);
        QDialog* dialog = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        }, std::chrono::seconds(60)));
        const QRect frame = settledFrame(*dialog);
        EXPECT_TRUE(free.contains(frame)) << sheet.name << " framed " << described(frame) << " on " << described(free);
        expectCentredOn(frame, mainFrame, free, sheet.name);
        const QStringList unreadable = test::unreachableWidgets(*dialog) + test::overlappingWidgets(*dialog)
                                       + test::cutLabels(*dialog);
        EXPECT_TRUE(unreadable.isEmpty()) << sheet.name << ":\n" << unreadable.join(u'\n').toStdString();
        // Made as small as it lets a person make it, still whole.
        atItsLeastAndBack(*dialog, SizedBy::theToolkit, [&](const std::string& at) {
            const QStringList least = test::unreachableWidgets(*dialog) + test::overlappingWidgets(*dialog)
                                      + test::cutLabels(*dialog);
            EXPECT_TRUE(least.isEmpty()) << sheet.name << at << ":\n" << least.join(u'\n').toStdString();
        });
        // A message box over the modal sheet opens centred on the sheet,
        // neither the sheet nor the main window moving.
        {
            QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Corvallet"),
                                                        QStringLiteral("The folder is not answering."),
                                                        QMessageBox::Ok, dialog);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            const QRect boxFrame = settledFrame(*box);
            EXPECT_TRUE(free.contains(boxFrame)) << sheet.name << " message box framed " << described(boxFrame);
            expectCentredOn(boxFrame, frame, free, std::string(sheet.name) + " message box");
            EXPECT_EQ(described(dialog->frameGeometry()), described(frame)) << sheet.name;
            EXPECT_EQ(described(main.frameGeometry()), described(mainFrame)) << sheet.name;
            box->reject();
            ASSERT_TRUE(test::waitUntil([&] {
                test::processEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !box;
            }, std::chrono::seconds(60)));
        }
        // Moved by the person, the sheet stays where it was put: its keeper
        // answers the move (on the turn after it) without placing it again.
        {
            const std::optional<QRect> moved =
                standAt(*dialog, free.topLeft() + QPoint(free.width() / 40, free.height() / 30), free);
            ASSERT_TRUE(moved);
            test::processEvents();
            EXPECT_EQ(described(settledFrame(*dialog)), described(*moved)) << sheet.name;
        }
        sheet.show(false);
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible())
                    return false;
            return true;
        }, std::chrono::seconds(60)));
    }
}

// A dialog over a window the person does not see (the main window hidden
// again, the launcher up; the main window minimised) opens centred
// on the screen's free area, not on where that window would stand.
void openADialogOverAWindowNotSeen()
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    app.managers->projectManager().setShowSplash(false);
    MainWindow& main = *app.window;
    const QRect free = main.screen()->availableGeometry();
    const auto openOver = [&](const std::string& what) {
        QPointer<QDialog> box = new QDialog(&main);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->resize(320, 160);
        box->open();
        expectCentredOn(settledFrame(*box), free, free, what);
        EXPECT_TRUE(free.contains(box->frameGeometry())) << what << " framed " << described(box->frameGeometry());
        box->reject();
        test::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            test::processEvents();
            return !box;
        });
    };
    // The main window small in the screen's corner, away from its centre.
    main.show();
    main.resize(main.minimumSize().expandedTo(free.size() / 2));
    ASSERT_TRUE(standAt(main, free.topLeft(), free));
    ASSERT_GT((main.frameGeometry().center() - free.center()).manhattanLength(), 40)
        << "main window framed " << described(main.frameGeometry()) << " stands on the screen's centre";
    {
        SCOPED_TRACE("main window hidden");
        main.hide();
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return !main.windowHandle() || !main.windowHandle()->isExposed();
        }, std::chrono::minutes(1))) << "main window not hidden";
        openOver("over the main window hidden");
    }
    {
        SCOPED_TRACE("main window minimised");
        main.show();
        ASSERT_TRUE(standAt(main, free.topLeft(), free));
        main.showMinimized();
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return main.isMinimized() && !main.windowHandle()->isExposed();
        }, std::chrono::minutes(1))) << "main window not minimised";
        openOver("over the main window minimised");
    }
}

// A dialog shown in the same moment as the window it belongs to, before the
// window manager has framed either (the window manager held meanwhile, as
// a busy one is): once both are framed and placed, the dialog stands
// centred on its window's frame and whole on the free area.
void openADialogBeforeItsWindowIsFramed()
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    app.managers->projectManager().setShowSplash(false);
    MainWindow& main = *app.window;
    const QRect free = main.screen()->availableGeometry();
    const pid_t manager = pid_t(qEnvironmentVariableIntValue("CORVALLET_TEST_WINDOW_MANAGER_PID"));
    ASSERT_GT(manager, 0) << "no window manager to hold";
    auto resume = qScopeGuard([manager] { ::kill(manager, SIGCONT); });
    // Every thread of it stands stopped before the case goes on.
    ASSERT_TRUE(test::stopProcess(manager)) << "the window manager never stood stopped";
    main.show();
    QPointer<QDialog> box = new QDialog(&main);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->resize(320, 160);
    box->open();
    test::processEvents(10);
    ::kill(manager, SIGCONT);
    resume.dismiss();
    // The dialog is placed until its window stands where it opens.
    const QRect frame = settledFrame(*box);
    const QRect over = settledFrame(main);
    expectCentredOn(frame, over, free, "a dialog shown with its window");
    EXPECT_TRUE(free.contains(frame)) << "framed " << described(frame);
    box->reject();
}


// Counts the presses that reach `target` and keeps the click from it (a
// way in's row would close the launcher).
class PressCounter : public QObject {
public:
    PressCounter(QWidget* target, int* presses) : m_target(target), m_presses(presses)
    {
        target->installEventFilter(this);
    }
    ~PressCounter() override
    {
        if (m_target)
            m_target->removeEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_target)
            return false;
        if (event->type() == QEvent::MouseButtonPress)
            ++*m_presses;
        return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
               || event->type() == QEvent::MouseButtonDblClick;
    }

private:
    QPointer<QWidget> m_target;
    int* m_presses;
};

// What a person could not read or reach in `window` as it stands now.
QStringList unreadableIn(const QWidget& window)
{
    return test::unreachableWidgets(window) + test::overlappingWidgets(window) + test::cutLabels(window);
}

// The guide's and Compare's sheets at their least size by the window
// manager and back, every field reached by Tab.
void resizeTheGuideAndCompare()
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    app.managers->projectManager().setShowSplash(false);
    MainWindow& main = *app.window;
    const QRect free = main.screen()->availableGeometry();
    settledFrame(main);
    const auto expectWholeAtEachSize = [&](QDialog& dialog, const std::string& what) {
        const QRect frame = settledFrame(dialog);
        EXPECT_TRUE(free.contains(frame)) << what << " framed " << described(frame) << " on " << described(free);
        EXPECT_TRUE(unreadableIn(dialog).isEmpty()) << what << ":\n" << unreadableIn(dialog).join(u'\n').toStdString();
        atItsLeastAndBack(dialog, SizedBy::theWindowManager, [&](const std::string& at) {
            EXPECT_TRUE(unreadableIn(dialog).isEmpty()) << what << at << ":\n"
                                                        << unreadableIn(dialog).join(u'\n').toStdString();
        }, true);
    };
    {
        SCOPED_TRACE("clip export sheet");
        const QString take = app.folder + QStringLiteral("/Macbeth Tech 2.mov");
        test::TestTakeOptions options;
        options.seconds = 60;
        options.width = 160;
        options.height = 90;
        options.frameRate = QStringLiteral("5");
        ASSERT_TRUE(test::makeTestTake(take, options));
        SidecarData record;
        record.recordingDate = QDateTime(QDate(2027, 1, 3), QTime(19, 30, 0), Qt::LocalTime);
        for (int i = 1; i <= 40; ++i) {
            CueEvent cue;
            cue.id = QUuid::createUuid();
            cue.videoTimestamp = i * 1.4;
            cue.cueNumber = 100 + i;
            cue.source = CueSource::grandMA3;
            cue.wallClockTime = record.recordingDate.addMSecs(qint64(i * 1400));
            record.cues.append(cue);
        }
        NoteEvent note;
        note.id = QUuid::createUuid();
        note.text = QStringLiteral("Spot 3 late on the entrance; ").repeated(24);
        note.videoTimestamp = 12.34;
        record.notes = QList<NoteEvent>{note};
        ASSERT_TRUE(writeSidecarFile(record, sidecarCandidateURLs(take).first()));
        AppState& state = app.managers->appState();
        state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
        state.switchMode(AppMode::playback);
        QPointer<PlaybackView> screen = qobject_cast<PlaybackView*>(main.contentView()->screenHost()->modeScreen());
        ASSERT_TRUE(screen);
        ASSERT_TRUE(test::waitUntil([&] { return screen->isPlaybackReady(); }, std::chrono::minutes(2)));
        screen->requestNoteClipExport(note);
        ASSERT_TRUE(test::waitUntil([&] { return screen->findChild<ExportSheet*>() != nullptr; }));
        QPointer<ExportSheet> sheet = screen->findChild<ExportSheet*>();
        const auto exportReachable = [&](const std::string& what) {
            QPushButton* button = sheet->exportButton();
            ASSERT_TRUE(button && button->isVisible()) << what;
            const QRect at(button->mapTo(sheet, QPoint(0, 0)), button->size());
            EXPECT_TRUE(sheet->rect().contains(at)) << what << ": Export at " << described(at) << " in "
                                                   << described(sheet->rect());
        };
        expectWholeAtEachSize(*sheet, "export sheet");
        exportReachable("export sheet");
        auto* pictures = sheet->findChild<QScrollArea*>(QStringLiteral("exportPictureScroll"));
        ASSERT_NE(pictures, nullptr);
        sizeByTheWindowManager(*sheet, QSize(120, 90));
        exportReachable("export sheet at its least");
        EXPECT_TRUE(unreadableIn(*sheet).isEmpty()) << unreadableIn(*sheet).join(u'\n').toStdString();
        sheet->cancelButton()->click();
        test::processEvents();
        ASSERT_TRUE(test::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            test::processEvents();
            return !sheet;
        }));
        app.managers->player().unload();
        state.switchMode(AppMode::live);
    }
    {
        SCOPED_TRACE("launcher");
        AppScenes::install(app.registry);
        QPointer<QWidget> window = app.registry.open(QStringLiteral("welcome"));
        ASSERT_TRUE(window);
        LauncherView* launcher = qobject_cast<LauncherView*>(window.data());
        if (!launcher)
            launcher = window->findChild<LauncherView*>();
        ASSERT_NE(launcher, nullptr);
        QList<LauncherView::RecentProject> recents;
        for (int i = 0; i < 30; ++i)
            recents.append({QUrl::fromLocalFile(
                                QStringLiteral("/home/sm/Shows/The Tragedy of Macbeth Royal Lyceum winter season "
                                               "technical rehearsal number %1.corvallet")
                                    .arg(i)),
                            QDateTime::currentDateTime().addDays(-i), std::nullopt});
        launcher->setRecentProjects(recents, QStringLiteral("/home/sm"), QDateTime::currentDateTime());
        const QRect opened = settledFrame(*window);
        EXPECT_TRUE(free.contains(opened)) << "launcher framed " << described(opened);
        // Which of the left column's parts show, in the order they give way.
        const auto shownParts = [&] {
            QList<bool> shown;
            const auto labelShown = [&](const QString& text) {
                for (QLabel* label : launcher->findChildren<QLabel*>())
                    if (label->text() == text)
                        return label->isVisibleTo(launcher);
                return false;
            };
            shown << labelShown(QStringLiteral("Made by the Corvallet developers"))
                  << launcher->icon()->isVisibleTo(launcher)
                  << (launcher->button(QStringLiteral("Check for Updates"))
                      && launcher->button(QStringLiteral("Check for Updates"))->isVisibleTo(launcher))
                  << labelShown(QStringLiteral("Corvallet"));
            return shown;
        };
        QList<std::pair<int, QList<bool>>> seen;
        const int tall = window->height();
        const QList<int> heights{tall, tall * 5 / 6, tall * 2 / 3, tall / 2, tall / 3, 120, tall / 2, tall * 5 / 6,
                                 tall};
        for (int h : heights) {
            sizeByTheWindowManager(*window, QSize(window->width(), h));
            const std::string what = "launcher " + std::to_string(window->width()) + "x"
                                     + std::to_string(window->height());
            expectTheWaysInWhole(*launcher, what);
            EXPECT_TRUE(unreadableIn(*window).isEmpty()) << what << ":\n"
                                                         << unreadableIn(*window).join(u'\n').toStdString();
            const QList<bool> parts = shownParts();
            // A part given way leaves every part before it given way.
            for (int i = 1; i < parts.size(); ++i)
                if (!parts[i])
                    EXPECT_FALSE(parts[i - 1]) << what << ": part " << i << " gave way before part " << i - 1;
            for (const auto& [height, before] : seen)
                if (height == window->height())
                    EXPECT_EQ(parts, before) << what << ": back at the same height, other parts show";
            seen.append({window->height(), parts});
            // Every way in answers a real click where it shows.
            for (const QString& way : {QStringLiteral("Launch New Show"), QStringLiteral("Open Project\u2026"),
                                       QStringLiteral("Join a Show"), LauncherView::accountRowTitle()}) {
                QPushButton* row = launcher->button(way);
                ASSERT_TRUE(row);
                int presses = 0;
                PressCounter counter(row, &presses);
                const QPoint at = row->mapToGlobal(row->rect().center()) * row->devicePixelRatioF();
                ASSERT_EQ(std::system(("xdotool mousemove --sync " + QByteArray::number(at.x()) + " "
                                       + QByteArray::number(at.y()) + " mousedown 1 mouseup 1")
                                          .constData()),
                          0);
                test::waitUntil([&] {
                    test::processEvents();
                    return presses > 0;
                }, std::chrono::seconds(30));
                EXPECT_EQ(presses, 1) << what << ": " << way.toStdString() << " at " << at.x() << "," << at.y()
                                      << " took no click";
            }
        }
        window->close();
    }
    {
        SCOPED_TRACE("connection guide");
        QPointer<ConnectionGuideSheet> guide =
            new ConnectionGuideSheet(QStringLiteral("Macbeth"), 8765, QStringLiteral("4821"),
                                     QStringLiteral("192.0.2.10"), ConnectionGuideSheet::systemSources(), &main);
        guide->setAttribute(Qt::WA_DeleteOnClose);
        guide->open();
        expectWholeAtEachSize(*guide, "guide");
        QLineEdit* ssid = nullptr;
        for (QLineEdit* field : guide->findChildren<QLineEdit*>())
            if (field->placeholderText() == QStringLiteral("Network name (SSID)"))
                ssid = field;
        ASSERT_NE(ssid, nullptr);
        auto* security = guide->findChild<SegmentedControl*>();
        ASSERT_NE(security, nullptr);
        ssid->setFocus();
        QTest::keyClicks(ssid, QStringLiteral("The Royal Lyceum Theatre Backstage Crew Network 5 GHz"));
        for (int index : {1, 0, 1}) {
            security->setCurrentIndex(index);
            test::processEvents();
            sizeByTheWindowManager(*guide, QSize(120, 90));
            const std::string what = "guide at least, security " + std::to_string(index);
            EXPECT_TRUE(unreadableIn(*guide).isEmpty()) << what << ":\n"
                                                        << unreadableIn(*guide).join(u'\n').toStdString();
            auto* code = guide->findChild<QRCodeView*>();
            ASSERT_NE(code, nullptr);
            EXPECT_EQ(code->size(), code->sizeHint()) << what << ": the access code squeezed";
            // Tab goes through every field, each brought into view.
            QSet<QWidget*> reached;
            ssid->setFocus(Qt::TabFocusReason);
            for (int i = 0; i < 40; ++i) {
                QWidget* focus = QApplication::focusWidget();
                if (!focus)
                    break;
                reached.insert(focus);
                // The first field is given the keyboard by the test, the
                // rest by Tab.
                if (auto* area = [&]() -> QScrollArea* {
                        for (QWidget* w = focus->parentWidget(); w; w = w->parentWidget())
                            if (auto* a = qobject_cast<QScrollArea*>(w))
                                return a;
                        return nullptr;
                    }();
                    area && i > 0) {
                    const QRect shown(focus->mapTo(area->viewport(), QPoint(0, 0)), focus->size());
                    EXPECT_TRUE(area->viewport()->rect().intersects(shown))
                        << what << ": " << focus->metaObject()->className() << " focused out of view at "
                        << described(shown) << " in " << described(area->viewport()->rect());
                }
                QTest::keyClick(focus, Qt::Key_Tab);
                test::processEvents();
            }
            for (QWidget* field : guide->findChildren<QWidget*>()) {
                if (!field->isVisibleTo(guide) || !(field->focusPolicy() & Qt::TabFocus) || !field->isEnabled()
                    || field->focusProxy())
                    continue;
                EXPECT_TRUE(reached.contains(field)) << what << ": Tab never reaches a "
                                                     << field->metaObject()->className() << " "
                                                     << field->objectName().toStdString();
            }
            sizeByTheWindowManager(*guide, QSize(760, 620).boundedTo(free.size()));
        }
        guide->reject();
    }
    {
        SCOPED_TRACE("compare");
        const QString folder = app.folder + QStringLiteral("/compare");
        QDir().mkpath(folder);
        const auto take = [&](const QString& name, int day, int cues) {
            const QString movie = folder + QLatin1Char('/') + name + QStringLiteral(".mov");
            QFile m(movie);
            EXPECT_TRUE(m.open(QIODevice::WriteOnly));
            m.write("movie");
            m.close();
            SidecarData data;
            data.showName = QStringLiteral("The Tragedy of Macbeth, the Royal Lyceum's winter season tech");
            for (int i = 1; i <= cues; ++i) {
                CueEvent c;
                c.id = QUuid::createUuid();
                c.source = CueSource::eos;
                c.cueNumber = i;
                c.videoTimestamp = i * (10.0 + day);
                data.cues.append(c);
            }
            QFile s(folder + QLatin1Char('/') + name + QStringLiteral("_cues.json"));
            EXPECT_TRUE(s.open(QIODevice::WriteOnly));
            s.write(data.encodedJSON().valueOr(QByteArray()));
            LibraryRecording r;
            r.filename = name + QStringLiteral(".mov");
            r.showName = data.showName;
            r.bookmarkData = Bookmark::create(movie).value_or(QByteArray());
            r.hasCues = true;
            r.recordingDate = QDateTime(QDate(2026, 3, day), QTime(19, 30), Qt::UTC);
            return r;
        };
        const LibraryRecording older = take(QStringLiteral("Tech_1"), 3, 11);
        const LibraryRecording newer = take(QStringLiteral("Tech_2"), 4, 12);
        CompareRootModel::Environment env;
        env.libraryRecordings = [=] { return QList<LibraryRecording>{older, newer}; };
        QPointer<CompareRootView> view = new CompareRootView(env, std::nullopt, {}, &main);
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->open();
        QCoro::waitFor(view->opened());
        test::processEvents();
        expectWholeAtEachSize(*view, "compare's form");
        ASSERT_TRUE(view->compareButton()->isEnabled());
        QTest::mouseClick(view->compareButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return view->workspace() != nullptr;
        }));
        expectWholeAtEachSize(*view, "compare's workspace");
        auto* workspace = qobject_cast<CompareWorkspace*>(view->workspace());
        ASSERT_NE(workspace, nullptr);
        QTest::mouseClick(workspace->pickAgainButton(), Qt::LeftButton);
        test::processEvents();
        ASSERT_EQ(view->workspace(), nullptr);
        expectWholeAtEachSize(*view, "compare's form picked again");
        view->reject();
    }
}


// Compare's error line, each of its errors, over two takes of a show with a
// very long name in a folder with a very long path, on a screen 384 px high:
// read whole in the sheet as it opens and at its least size, inside the
// sheet, the sheet on the free area.
void readComparesErrorsWhole()
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    app.managers->projectManager().setShowSplash(false);
    MainWindow& main = *app.window;
    const QRect free = main.screen()->availableGeometry();
    settledFrame(main);
    QString folder = app.folder;
    for (int i = 0; i < 4; ++i)
        folder += QStringLiteral("/The Royal Lyceum Theatre winter season 2027 technical rehearsals folder %1").arg(i);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString show = QStringLiteral("The Tragedy of Macbeth, King of Scotland, in the Royal Lyceum Theatre's "
                                        "winter season of twenty twenty-seven, technical and dress rehearsals");
    const auto take = [&](const QString& name, int day) {
        const QString movie = folder + QLatin1Char('/') + name + QStringLiteral(".mov");
        QFile m(movie);
        EXPECT_TRUE(m.open(QIODevice::WriteOnly));
        m.write("movie");
        m.close();
        SidecarData data;
        data.showName = show;
        for (int i = 1; i <= 8; ++i) {
            CueEvent c;
            c.id = QUuid::createUuid();
            c.source = CueSource::eos;
            c.cueNumber = i;
            c.videoTimestamp = i * (10.0 + day);
            data.cues.append(c);
        }
        QFile s(folder + QLatin1Char('/') + name + QStringLiteral("_cues.json"));
        EXPECT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(data.encodedJSON().valueOr(QByteArray()));
        LibraryRecording r;
        r.filename = name + QStringLiteral(".mov");
        r.showName = show;
        r.bookmarkData = Bookmark::create(movie).value_or(QByteArray());
        r.hasCues = true;
        r.recordingDate = QDateTime(QDate(2027, 1, day), QTime(19, 30), Qt::UTC);
        return r;
    };
    const QString longName = QStringLiteral("Macbeth_Royal_Lyceum_Winter_Season_Technical_Rehearsal_Take_");
    const LibraryRecording older = take(longName + QStringLiteral("1"), 3);
    const LibraryRecording newer = take(longName + QStringLiteral("2"), 4);
    CompareRootModel::Environment env;
    env.libraryRecordings = [=] { return QList<LibraryRecording>{older, newer}; };
    const auto expectTheErrorWhole = [&](CompareRootView& view, const QString& error, const std::string& what) {
        QLabel* line = view.errorLabel();
        ASSERT_TRUE(line && line->isVisible()) << what << ": no error line";
        EXPECT_EQ(line->text(), error) << what;
        const QRect frame = settledFrame(view);
        EXPECT_TRUE(free.contains(frame)) << what << ": framed " << described(frame) << " on " << described(free);
        const QRect inSheet(line->mapTo(&view, QPoint(0, 0)), line->size());
        EXPECT_TRUE(view.rect().contains(inSheet))
            << what << ": the error line at " << described(inSheet) << " in the sheet's " << described(view.rect());
        // Its text within its own box: the lines at its width fit its height,
        // and no word of it is wider than it.
        const QFontMetrics metrics(line->font());
        for (const QString& word : error.split(u' '))
            EXPECT_LE(metrics.horizontalAdvance(word), line->width()) << what << ": \"" << word.toStdString() << "\"";
        const QRect global(line->mapToGlobal(QPoint(0, 0)), line->size());
        EXPECT_TRUE(free.contains(global)) << what << ": the error line at " << described(global) << " on "
                                           << described(free);
        EXPECT_TRUE(unreadableIn(view).isEmpty()) << what << ":\n" << unreadableIn(view).join(u'\n').toStdString();
    };
    const auto atEachSize = [&](CompareRootView& view, const QString& error, const std::string& what) {
        expectTheErrorWhole(view, error, what + " as it opened");
        atItsLeastAndBack(view, SizedBy::theWindowManager,
                          [&](const std::string& at) { expectTheErrorWhole(view, error, what + at); }, true);
    };
    {
        SCOPED_TRACE("a request for a take that is no candidate");
        const QString elsewhere = folder + QLatin1Char('/') + longName + QStringLiteral("3.mov");
        QPointer<CompareRootView> view = new CompareRootView(
            env, std::pair{QUrl::fromLocalFile(folder + QLatin1Char('/') + older.filename), QUrl::fromLocalFile(elsewhere)},
            {}, &main);
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->open();
        QCoro::waitFor(view->opened());
        test::processEvents();
        atEachSize(*view, QString::fromUtf8(CompareRootModel::kNoCueDataPick), "no candidate");
        view->reject();
    }
    {
        SCOPED_TRACE("a take whose cue data went");
        QPointer<CompareRootView> view = new CompareRootView(env, std::nullopt, {}, &main);
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->open();
        QCoro::waitFor(view->opened());
        test::processEvents();
        ASSERT_TRUE(view->compareButton()->isEnabled());
        ASSERT_TRUE(QFile::remove(folder + QLatin1Char('/') + longName + QStringLiteral("2_cues.json")));
        QTest::mouseClick(view->compareButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return view->model().errorText().has_value() && !view->model().loading();
        }));
        test::processEvents();
        atEachSize(*view, QString::fromUtf8(CompareRootModel::kCouldNotRead), "cue data gone");
        view->reject();
    }
}

// A full HD screen at 100 %, 150 % and 200 % (its free area 960 x 540 then),
// and a laptop's at 100 % and 200 % (683 x 384, smaller than Project
// Settings, the new show wizard and About): the main window opens with its frame on the free area and
// nothing out of reach when it fills it, and each named window (the settings window on its widest
// page too) opens with its whole frame on the free area, at the size it is
// laid out at on the X server too, what it cannot hold scrolling inside it
// and no text cut or over another, centred on the window it was opened from, and
// once moved, closed and opened again where it stood; an alert opens
// centred on its window.
TEST(AppWindowsOnScreenX11, TheNamedWindowsOpenOnTheScreenCentredOnTheirWindowOrWhereTheyStood)
{
    if (qEnvironmentVariableIsSet(kSettingsOnDisplay)) {
        openTheNamedWindows();
        return;
    }
    test::expectPassOnScaledDisplays(QStringLiteral("AppWindowsOnScreenX11.TheNamedWindows*"), kSettingsOnDisplay,
                                     {{QSize(1920, 1080), "1"}, {QSize(1920, 1080), "1.5"}, {QSize(1920, 1080), "2"},
                                      {QSize(1366, 768), "1"}, {QSize(1366, 768), "2"}});
}

// A laptop's screen at 100 %: a frame the window manager sets after the
// main window's last move is read at once.
TEST(AppWindowsOnScreenX11, AFrameSetAfterTheLastMoveIsReadAtOnce)
{
    if (qEnvironmentVariableIsSet(kFrameOnDisplay)) {
        readAFrameThatCameAfterTheLastMove();
        return;
    }
    test::expectPassOnScaledDisplays(QStringLiteral("AppWindowsOnScreenX11.AFrameSet*"), kFrameOnDisplay,
                                     {{QSize(1366, 768), "1"}});
}

// A full HD screen at 100 % (where the main window can stand away from the
// screen's centre): a dialog over a window not seen opens on the screen's
// centre.
TEST(AppWindowsOnScreenX11, ADialogOverAWindowNotSeenOpensOnTheScreensCentre)
{
    if (qEnvironmentVariableIsSet(kUnseenParentOnDisplay)) {
        openADialogOverAWindowNotSeen();
        return;
    }
    test::expectPassOnScaledDisplays(QStringLiteral("AppWindowsOnScreenX11.ADialogOverAWindowNotSeen*"),
                                     kUnseenParentOnDisplay,
                                     {{QSize(1920, 1080), "1"}});
}

// A laptop's screen at 150 % and 200 %, and full HD at 100 % (where the main
// window can stand away from the screen's centre).
TEST(AppWindowsOnScreenX11, ADialogShownBeforeItsWindowIsFramedStandsCentredOnIt)
{
    if (qEnvironmentVariableIsSet(kUnframedParentOnDisplay)) {
        openADialogBeforeItsWindowIsFramed();
        return;
    }
    test::expectPassOnScaledDisplays(QStringLiteral("AppWindowsOnScreenX11.ADialogShownBeforeItsWindowIsFramed*"),
                                     kUnframedParentOnDisplay,
                                     {{QSize(1366, 768), "1.5"}, {QSize(1366, 768), "2"}, {QSize(1920, 1080), "1"}});
}

// Full HD at 100 %, 150 % and 200 % (a free area of 960 x 540), a laptop at
// 100 % and 150 %: where the free area is smaller than the sheet's own
// size, its picture gives way and no row lies over another.
TEST(AppWindowsOnScreenX11, TheExportSheetOpensCentredOnItsWindowEachTime)
{
    if (qEnvironmentVariableIsSet(kSheetOnDisplay)) {
        openTheExportSheetOverTheMainWindow();
        return;
    }
    test::expectPassOnScaledDisplays(QStringLiteral("AppWindowsOnScreenX11.TheExportSheet*"), kSheetOnDisplay,
                                     {{QSize(1920, 1080), "1"}, {QSize(1920, 1080), "1.5"}, {QSize(1920, 1080), "2"},
                                      {QSize(1366, 768), "1"}, {QSize(1366, 768), "1.5"}});
}

// A laptop at 200 % and full HD at 100 %.
TEST(AppWindowsOnScreenX11, TheTakesNoteDatesAndCueClocksReadWholeAndRight)
{
    if (qEnvironmentVariableIsSet(kTakeTextsOnDisplay)) {
        readTheTakesDatesAndClocks();
        return;
    }
    test::expectPassOnScaledDisplays(QStringLiteral("AppWindowsOnScreenX11.TheTakesNoteDates*"), kTakeTextsOnDisplay,
                                     {{QSize(1366, 768), "2"}, {QSize(1920, 1080), "1"}});
}

// A laptop at 100 % and 150 %, full HD at 200 %: the sheets the menus open
// fit the free area (a session's Start Recording on the screen), centred on
// the main window, what they cannot hold scrolling inside.
TEST(AppWindowsOnScreenX11, TheMenuSheetsOpenOnTheScreenWhole)
{
    if (qEnvironmentVariableIsSet(kMenuSheetsOnDisplay)) {
        openTheMenuSheets();
        return;
    }
    test::expectPassOnScaledDisplays(QStringLiteral("AppWindowsOnScreenX11.TheMenuSheets*"), kMenuSheetsOnDisplay,
                                     {{QSize(1366, 768), "1"}, {QSize(1920, 1080), "2"}, {QSize(1366, 768), "1.5"}});
}

// A laptop at 100 %, 150 % and 200 %, full HD at 100 % and 200 %: the
// connection guide and Compare made as small as the window manager lets a
// person make them and back, the guide's password row hidden and shown,
// Compare's workspace up and picked again.
TEST(AppWindowsOnScreenX11, TheGuideAndCompareResizedByAPersonReadWhole)
{
    if (qEnvironmentVariableIsSet(kResizedSheetsOnDisplay)) {
        resizeTheGuideAndCompare();
        return;
    }
    test::expectPassOnScaledDisplays(QStringLiteral("AppWindowsOnScreenX11.TheGuideAndCompare*"),
                                     kResizedSheetsOnDisplay,
                                     {{QSize(1366, 768), "1"}, {QSize(1366, 768), "1.5"}, {QSize(1366, 768), "2"},
                                      {QSize(1920, 1080), "1"}, {QSize(1920, 1080), "2"}});
}

// A screen 384 px high at 100 % and a laptop's at 200 % (683 x 384).
TEST(AppWindowsOnScreenX11, ComparesErrorLineReadsWholeOnAShortScreen)
{
    if (qEnvironmentVariableIsSet(kCompareErrorsOnDisplay)) {
        readComparesErrorsWhole();
        return;
    }
    test::expectPassOnScaledDisplays(QStringLiteral("AppWindowsOnScreenX11.ComparesErrorLine*"),
                                     kCompareErrorsOnDisplay,
                                     {{QSize(1024, 384), "1"}, {QSize(1366, 768), "2"}});
}

}  // namespace

}  // namespace AppWindowsOnScreenTest_cpp
