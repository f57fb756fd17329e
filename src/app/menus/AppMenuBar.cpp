/*
 * Builds the menus of the main window and keeps their items in step with the application's state.
 * install() fills the menus first, then subscribes to the state, and ends with a refresh() that
 * works out titles and enablement from the current values. Triggered items call the project or
 * playback commands, open a window by its id, or set a request on AppState. Menus are kept in a
 * map by title, so a title is both the shown text and the lookup key. The recent lists are rebuilt
 * apart from refresh(), in front of a fixed separator in the File menu.
 */
#include "app/menus/AppMenuBar.h"

#include "app/menus/AppFeedbackForms.h"
#include "app/menus/OpenShowGuard.h"
#include "app/wiring/AppWiringSoftwareUpdates.h"
#include "account/SoftwareUpdater.h"
#include "app/menus/AppPlaybackCommands.h"
#include "app/menus/AppProjectCommands.h"
#include "app/managers/AppSettingsKeys.h"
#include "app/windows/DocumentationSite.h"
#include "appstate/AppState.h"
#include "appstate/StopReason.h"
#include "foundation/UserDefaults.h"
#include "model/SessionType.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/KeyMap.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/WindowRegistry.h"

#include <QAction>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace corvallet {

namespace {

// These titles are also keys into m_menus: the fill methods store under them, and refresh() and
// the settings handler look menus up by them, so both sides must use the same constant.
const QString kSessionMenu = QStringLiteral("Session");
const QString kPlaybackMenu = QStringLiteral("Playback");
const QString kDevMenu = QStringLiteral("Dev");
const QString kRackMenu = QStringLiteral("Rack");

// The menu owns the returned action. An empty key sequence leaves the action without a shortcut,
// and the caller connects the trigger.
QAction* menuBarItem(QMenu* menu, const QString& title, const QKeySequence& shortcut = {})
{
    QAction* action = menu->addAction(title);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    return action;
}

}  // namespace

// Only stores the parts. The menus, the window pointer and the subscriptions come with install().
AppMenuBar::AppMenuBar(Parts parts, QObject* parent) : QObject(parent), m_parts(std::move(parts)) {}

AppMenuBar::~AppMenuBar() = default;

// Returns at most ten entries, newest first. With twelve recordings, of which the second and fifth
// newest have no resolved URL, the result has eight entries: the eleventh and twelfth do not move
// up.
QList<std::pair<QString, QUrl>> AppMenuBar::recentRecordingsForMenu(const Library& library)
{
    QList<LibraryRecording> sorted = library.recordings;
    // Sorts a copy, so the library keeps its own order. Being stable, the sort leaves recordings
    // with the same date in the order the library gave them.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const LibraryRecording& a, const LibraryRecording& b) { return a.dateAdded > b.dateAdded; });
    QList<std::pair<QString, QUrl>> entries;
    // A recording without a location still takes one of the ten places.
    for (qsizetype i = 0; i < std::min<qsizetype>(10, sorted.size()); ++i) {
        const auto found = library.resolvedURLs.constFind(sorted[i].id);
        if (found != library.resolvedURLs.constEnd())
            entries.append({sorted[i].filename, *found});
    }
    return entries;
}

QString AppMenuBar::recentProjectTitle(const QUrl& url)
{
    // Only the last extension goes: "Gala.v2.show" becomes "Gala.v2". A name without a dot (index
    // -1) or with its only dot in front, such as ".show" (index 0), is kept whole, so the title
    // does not end up empty.
    const QString name = QFileInfo(url.path()).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QMenu* AppMenuBar::menu(const QString& title) const
{
    // Null for a title that was not added, or before install(); callers test for it.
    return m_menus.value(title);
}

// Finds the first item whose text matches exactly, or null. Items that refresh() retitles are
// found only under their present text: while a take records, "Start Recording" finds nothing and
// "Stop Recording" does.
QAction* AppMenuBar::action(const QString& menuTitle, const QString& text) const
{
    const QMenu* owner = menu(menuTitle);
    if (!owner)
        return nullptr;
    for (QAction* item : owner->actions())
        if (item->text() == text)
            return item;
    return nullptr;
}

QMenu* AppMenuBar::addMenu(const QString& title)
{
    // The menu bar creates and owns the menu and places it last, so the order of calls is the
    // order on the bar. m_window must be set by then.
    QMenu* created = m_window->menuBar()->addMenu(title);
    m_menus.insert(title, created);
    return created;
}

QMenu* AppMenuBar::insertMenu(const QString& title, const QString& before)
{
    // Asking twice for the same title gives back the first menu instead of putting a second one on
    // the bar.
    if (QMenu* existing = menu(title))
        return existing;
    // The menu bar is made the parent because inserting an existing QMenu does not hand over
    // ownership. If the menu named by `before` is not there, the new one goes to the end.
    auto* created = new QMenu(title, m_window->menuBar());
    if (QMenu* next = menu(before))
        m_window->menuBar()->insertMenu(next->menuAction(), created);
    else
        m_window->menuBar()->addMenu(created);
    m_menus.insert(title, created);
    return created;
}

void AppMenuBar::install(QMainWindow& window)
{
    // Must come first: the fill methods reach the menu bar through m_window. Their order below
    // sets the order of the menus on the bar.
    m_window = &window;
    fillApplicationMenu();
    fillFileMenu();
    fillEditMenu();
    fillViewMenu();
    fillSessionMenu();
    fillPlaybackMenu();
    fillDevMenu();
    fillRackMenu();
    fillHelpMenu();

    // Signals are connected once the items exist. They all lead to the same full refresh(), so
    // none has to know which items it affects.
    AppState* state = m_parts.appState;
    m_subscriptions += connect(state, &AppState::isRecordingChanged, this, &AppMenuBar::refresh);
    m_subscriptions += connect(state, &AppState::modeStateChanged, this, &AppMenuBar::refresh);
    m_subscriptions += connect(state, &AppState::isFullscreenOverlayChanged, this, &AppMenuBar::refresh);
    // The guard is optional. Without one, refresh() treats a show as open and does not hold back
    // recording.
    if (const OpenShowGuard* show = m_parts.show)
        m_subscriptions += connect(show, &OpenShowGuard::showOpenChanged, this, &AppMenuBar::refresh);
    // A take loaded or unloaded in any mode (from the library, the recent
    // list, a removal) enables or greys Export Recording and its shortcut.
    if (PlayerManager* player = m_parts.player) {
        m_subscriptions += connect(player, &PlayerManager::loadedURLChanged, this, &AppMenuBar::refresh);
        m_subscriptions += connect(player, &PlayerManager::isPlayingChanged, this, &AppMenuBar::refresh);
    }
    // Rebuilds the lists as soon as the recent projects change, in addition to the rebuild when
    // the File menu opens.
    m_subscriptions += connect(m_parts.projectManager, &ProjectManager::recentProjectURLsChanged, this, [this] {
        fillRecentSections(menu(QStringLiteral("File")));
    });
    m_subscriptions += connect(m_parts.defaults, &UserDefaults::changed, this, [this](const QStringList& keys) {
        const QString key = QLatin1String(AppSettingsKeys::internalMenus);
        if (!keys.contains(key))
            return;
        // A missing value counts as false, so the internal menus stay hidden until the setting is
        // switched on. The change takes effect without building the menus again.
        const bool shown = m_parts.defaults->boolValue(key).value_or(false);
        for (const QString& title : {kDevMenu, kRackMenu})
            if (QMenu* internal = menu(title))
                internal->menuAction()->setVisible(shown);
    });
    // New actions start out enabled, so this first pass is what greys the items that do not fit
    // the state at launch.
    refresh();
}

// Works everything out from the current state and keeps nothing between calls, so it may run at
// any time and any number of times. Each item is tested first, as it may not be there.
void AppMenuBar::refresh()
{
    const AppState* state = m_parts.appState;
    const AppMode mode = state->modeState();
    const bool live = mode == AppMode::live;
    const bool playback = mode == AppMode::playback;
    const bool showOpen = !m_parts.show || m_parts.show->showOpen();
    if (m_recordItem) {
        // One item both starts and stops, so its text has to follow the recording state.
        m_recordItem->setText(state->isRecording() ? QStringLiteral("Stop Recording") : QStringLiteral("Start Recording"));
        // A take records into the open show (or the one the launch is
        // reopening, which it waits for); one recording is stopped all the
        // same.
        const bool recordTaken = !m_parts.show || !m_parts.show->refusesRecord();
        // Examples: live with the guard refusing and no take running gives disabled; the same with
        // a take running gives enabled, so the take can be stopped; outside live mode the item is
        // disabled either way.
        m_recordItem->setEnabled(live && (recordTaken || state->isRecording()));
    }
    if (m_noteItem)
        m_noteItem->setEnabled(live && showOpen);
    // Saving, the project settings and the show bible depend only on an open show, not on the
    // mode.
    for (QAction* item : std::as_const(m_showItems))
        if (item)
            item->setEnabled(showOpen);
    // A flag needs a running take, so this follows the recording state and not the mode.
    if (m_flagItem)
        m_flagItem->setEnabled(state->isRecording());
    for (QAction* item : {m_summaryItem.data(), m_reelItem.data(), m_reportsItem.data()})
        if (item)
            item->setEnabled(playback);
    // The playback entries act only in playback: elsewhere they show so.
    if (const QMenu* playbackMenu = menu(kPlaybackMenu))
        for (QAction* item : playbackMenu->actions())
            if (item != m_playPauseItem && !item->isSeparator())
                item->setEnabled(playback);
    // The loop above passes over this item, so it is not greyed outside playback; only its text
    // changes here. The key in brackets is part of the text and sets no shortcut.
    if (m_playPauseItem)
        m_playPauseItem->setText(m_parts.playback->isPlaying() ? QStringLiteral("Pause  (Space)")
                                                               : QStringLiteral("Play  (Space)"));
    if (m_overlayItem)
        m_overlayItem->setText(state->isFullscreenOverlay() ? QStringLiteral("Exit Full Screen Overlay")
                                                            : QStringLiteral("Enter Full Screen Overlay"));
    // This item's shortcut is Escape without a modifier. A disabled action does not answer its
    // shortcut, so the item takes the key only while the overlay is up.
    if (m_closeOverlayItem)
        m_closeOverlayItem->setEnabled(state->isFullscreenOverlay());
    if (m_exportRecordingItem) {
        // loadedURL is a callable that may be unset, and it returns an optional. It is tested
        // before the call, because an unset one cannot be called; the item is enabled only when
        // both hold something.
        const auto& loaded = m_parts.playback->transport().loadedURL;
        m_exportRecordingItem->setEnabled(loaded && loaded().has_value());
    }
}

void AppMenuBar::openWindow(const QString& id)
{
    // The registry may be null; the items that open windows then do nothing.
    if (m_parts.registry)
        m_parts.registry->open(id);
}

void AppMenuBar::openDocumentationPage(const QString& path)
{
    DocumentationSite::openPage(path, m_parts.openURL);
}

// True when the mode is playback afterwards, which includes having been there already. Callers set
// their request only on true, so a refused switch leaves no request behind to be acted on later.
bool AppMenuBar::switchToPlayback()
{
    AppState* state = m_parts.appState;
    state->switchMode(AppMode::playback);
    // A refused switch (a take records) is logged by the state and ends here.
    return state->modeState() == AppMode::playback;
}

// ---- Application menu ----

void AppMenuBar::fillApplicationMenu()
{
    // A menu with this title that is already on the bar is reused, so its items stay and the
    // application does not get two menus of the same name.
    QMenu* app = nullptr;
    for (QAction* top : m_window->menuBar()->actions())
        if (top->menu() && top->text() == QLatin1String("Corvallet"))
            app = top->menu();
    if (!app)
        app = m_window->menuBar()->addMenu(QStringLiteral("Corvallet"));
    // Entered in the map by hand because this menu does not go through addMenu(); without this,
    // menu() would not find it.
    m_menus.insert(QStringLiteral("Corvallet"), app);
    // Read before the new items go in: it is the point they are placed in front of. Null means
    // that the menu was empty.
    QAction* first = app->actions().isEmpty() ? nullptr : app->actions().first();

    // The menu is given as parent because insertActions() does not take ownership of the actions.
    auto* about = new QAction(QStringLiteral("About Corvallet"), app);
    // On macOS, Qt uses the role to move the item to its place in the system's application menu.
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] { openWindow(QStringLiteral("about")); });
    auto* updates = new QAction(QStringLiteral("Check for Updates\u2026"), app);
    linkCheckForUpdatesItem(*updates, SoftwareUpdater::shared(), m_window);
    auto* feedback = new QAction(QStringLiteral("Send Feedback\u2026"), app);
    feedback->setShortcut(KeyMap::shortcut(QStringLiteral("f"), KeyMap::Command | KeyMap::Option | KeyMap::Shift));
    connect(feedback, &QAction::triggered, this,
            [this] { m_parts.forms->presentFeedbackForm(AppFeedbackForms::Category::feedback); });
    // With a null `first` the three items are simply appended. Otherwise they go on top, and the
    // separator then added before `first` divides them from the older items.
    app->insertActions(first, {about, updates, feedback});
    if (first)
        app->insertSeparator(first);
}

// ---- File ----

void AppMenuBar::fillFileMenu()
{
    QMenu* file = addMenu(QStringLiteral("File"));
    connect(menuBarItem(file, QStringLiteral("New Project"), KeyMap::shortcut(QStringLiteral("n"))),
            &QAction::triggered, this, [this] { m_parts.projectCommands->newProject(); });
    connect(menuBarItem(file, QStringLiteral("Open Project\u2026"), KeyMap::shortcut(QStringLiteral("o"))),
            &QAction::triggered, this, [this] { m_parts.projectCommands->openProject(); });
    connect(menuBarItem(file, QStringLiteral("Open Recording\u2026"),
                        KeyMap::shortcut(QStringLiteral("o"), KeyMap::Command | KeyMap::Shift)),
            &QAction::triggered, this, [this] { openRecording(); });
    file->addSeparator();
    connect(menuBarItem(file, QStringLiteral("Welcome to Corvallet")), &QAction::triggered, this,
            [this] { openWindow(QStringLiteral("welcome")); });
    connect(menuBarItem(file, QStringLiteral("Account\u2026")), &QAction::triggered, this,
            [this] { openWindow(QStringLiteral("account")); });
    file->addSeparator();
    // Kept as a member because refresh() enables it only while a recording is loaded.
    m_exportRecordingItem = menuBarItem(file, QStringLiteral("Export Recording\u2026"), KeyMap::shortcut(QStringLiteral("e")));
    connect(m_exportRecordingItem, &QAction::triggered, this, [this] { exportRecording(); });
    file->addSeparator();
    // A lasting separator that marks where the recent sections go. Rebuilding deletes the entries
    // but not this anchor, so the lists return to the same place above Save Project.
    m_recentAnchor = file->addSeparator();
    QAction* save = menuBarItem(file, QStringLiteral("Save Project"), KeyMap::shortcut(QStringLiteral("s")));
    connect(save, &QAction::triggered, this, [this] { m_parts.projectCommands->saveOrSaveAs(); });
    QAction* saveAs = menuBarItem(file, QStringLiteral("Save Project As\u2026"),
                                  KeyMap::shortcut(QStringLiteral("s"), KeyMap::Command | KeyMap::Shift));
    connect(saveAs, &QAction::triggered, this, [this] { m_parts.projectCommands->saveAs(); });
    QAction* settings = menuBarItem(file, QStringLiteral("Project Settings\u2026"),
                                    KeyMap::shortcut(QStringLiteral(","), KeyMap::Command | KeyMap::Option));
    connect(settings, &QAction::triggered, this, [this] { m_parts.projectManager->setShowProjectSettings(true); });
    QAction* bible = menuBarItem(file, QStringLiteral("Show Bible\u2026"),
                                 KeyMap::shortcut(QStringLiteral("b"), KeyMap::Command | KeyMap::Shift));
    connect(bible, &QAction::triggered, this, [this] { m_parts.appState->setShowBiblePresented(true); });
    // Grouped so that refresh() can enable or grey them together by whether a show is open. An
    // item added here gets the same rule.
    m_showItems = {save, saveAs, settings, bible};
    file->addSeparator();
    m_reportsItem = menuBarItem(file, QStringLiteral("Generate Reports\u2026"),
                                KeyMap::shortcut(QStringLiteral("r"), KeyMap::Command | KeyMap::Shift));
    connect(m_reportsItem, &QAction::triggered, this, [this] {
        // The mode is checked again on the trigger, so the request is set only in playback even if
        // the item's enabled state lags behind.
        if (m_parts.appState->modeState() == AppMode::playback)
            m_parts.appState->setRequestGenerateReports(true);
    });
    // The recent lists are read as they stand each time the menu opens.
    connect(file, &QMenu::aboutToShow, this, [this, file] { fillRecentSections(file); });
    // Fills the lists once now, so that they are there before the menu has first been opened.
    fillRecentSections(file);
}

void AppMenuBar::fillRecentSections(QMenu* file)
{
    if (!file || !m_recentAnchor)
        return;
    // Deleting an action also takes it out of its menu. Without this each rebuild would add the
    // same entries again. The QPointer reads null for an action already destroyed, and deleting
    // null does nothing.
    for (const QPointer<QAction>& old : std::as_const(m_recentItems))
        delete old.data();
    m_recentItems.clear();

    // Every insertion lands directly before the anchor, so the entries keep the order in which
    // they are added: the heading first, then its projects. The heading stays even when the list
    // is empty.
    m_recentItems.append(file->insertSection(m_recentAnchor, QStringLiteral("Recent Projects")));
    // mid() cuts at the end of a shorter list, so fewer than four projects need no special case.
    const QList<QUrl> projects = m_parts.projectManager->recentProjectURLs().mid(0, 4);
    for (const QUrl& url : projects) {
        // A show's and a take's names are outside text: an "&" in them shows as itself.
        auto* item = new QAction(plainButtonText(recentProjectTitle(url)), file);
        item->setData(url);
        // The URL is captured by value: `url` refers into a local list that is gone by the time
        // the item is triggered.
        connect(item, &QAction::triggered, this, [this, url] { m_parts.projectCommands->openRecentProject(url); });
        file->insertAction(m_recentAnchor, item);
        m_recentItems.append(item);
    }

    m_recentItems.append(file->insertSection(m_recentAnchor, QStringLiteral("Recent Recordings")));
    // The library source may be unset; the section then has a heading and no entries.
    const auto recordings = m_parts.library ? recentRecordingsForMenu(m_parts.library())
                                            : QList<std::pair<QString, QUrl>>();
    // Four are taken from what is left of the ten newest. If eight of those have no location, only
    // two entries show, even when older recordings could be found.
    for (const auto& [name, url] : recordings.mid(0, 4)) {
        auto* item = new QAction(plainButtonText(name), file);
        item->setData(url);
        connect(item, &QAction::triggered, this, [this, url] { openRecentRecording(url); });
        file->insertAction(m_recentAnchor, item);
        m_recentItems.append(item);
    }
}

void AppMenuBar::refreshRecentSections()
{
    // Does nothing before the File menu exists: the lookup gives null, and fillRecentSections()
    // returns on it.
    fillRecentSections(menu(QStringLiteral("File")));
}

void AppMenuBar::openRecording()
{
    if (switchToPlayback())
        m_parts.appState->setRequestOpenRecordingPanel(true);
}

void AppMenuBar::openRecentRecording(const QUrl& url)
{
    if (switchToPlayback())
        m_parts.appState->setRequestPlaybackFileURL(url);
}

void AppMenuBar::exportRecording()
{
    const auto& loaded = m_parts.playback->transport().loadedURL;
    // Copied before the mode is switched, so the export gets the recording that was loaded when
    // the item was triggered, whatever the switch does to the player.
    const std::optional<QUrl> url = loaded ? loaded() : std::nullopt;
    // With nothing loaded the method ends here and the mode stays as it is.
    if (!url)
        return;
    if (switchToPlayback())
        m_parts.appState->setRequestOnlineExport(*url);
}

// ---- View ----

void AppMenuBar::fillViewMenu()
{
    QMenu* view = addMenu(QStringLiteral("View"));
    view->addSeparator();
    QAction* stageDisplay = menuBarItem(view, QStringLiteral("Toggle Stage Display"),
                                        KeyMap::shortcut(QStringLiteral("d"), KeyMap::Command | KeyMap::Shift));
    // Set once, and refresh() does not touch it, so toggleStageDisplay has to be among the parts
    // before install() for the item to be enabled.
    stageDisplay->setEnabled(bool(m_parts.toggleStageDisplay));
    connect(stageDisplay, &QAction::triggered, this, [this] {
        if (m_parts.toggleStageDisplay)
            m_parts.toggleStageDisplay();
    });
    view->addSeparator();
    // This is only the starting text; refresh() swaps it with "Exit Full Screen Overlay" as the
    // overlay comes and goes.
    m_overlayItem = menuBarItem(view, QStringLiteral("Enter Full Screen Overlay"),
                                KeyMap::shortcut(QStringLiteral("return"), KeyMap::Command | KeyMap::Control));
    connect(m_overlayItem, &QAction::triggered, this, [this] { toggleFullscreenOverlay(); });
    m_closeOverlayItem = menuBarItem(view, QStringLiteral("Close Overlay"), KeyMap::shortcut(QStringLiteral("escape"), 0));
    connect(m_closeOverlayItem, &QAction::triggered, this, [this] { closeOverlay(); });
}

void AppMenuBar::toggleFullscreenOverlay()
{
    AppState* state = m_parts.appState;
    // Only the state is changed here. The menu items follow through isFullscreenOverlayChanged,
    // which calls refresh(), so they also stay right when something else switches the overlay.
    state->setIsFullscreenOverlay(!state->isFullscreenOverlay());
}

void AppMenuBar::closeOverlay()
{
    m_parts.appState->setIsFullscreenOverlay(false);
}

// ---- Session ----

void AppMenuBar::fillSessionMenu()
{
    QMenu* session = addMenu(kSessionMenu);
    // The text is the starting value, and refresh() changes it. The handler therefore goes by the
    // recording state, not by the item's text.
    m_recordItem = menuBarItem(session, QStringLiteral("Start Recording"), KeyMap::shortcut(QStringLiteral("r")));
    connect(m_recordItem, &QAction::triggered, this, [this] { startOrStopRecording(); });
    m_noteItem = menuBarItem(session, QStringLiteral("Add Note\u2026"),
                             KeyMap::shortcut(QStringLiteral("n"), KeyMap::Command | KeyMap::Shift));
    connect(m_noteItem, &QAction::triggered, this, [this] { m_parts.appState->setShowNoteCapture(true); });
    m_flagItem = menuBarItem(session, QStringLiteral("Drop Flag"),
                             KeyMap::shortcut(QStringLiteral("f"), KeyMap::Command | KeyMap::Shift));
    connect(m_flagItem, &QAction::triggered, this, [this] { m_parts.appState->setRequestFlag(true); });
    session->addSeparator();
    // Although they sit in the Session menu, the summary and the notes reel are enabled only in
    // playback mode, unlike the live items above.
    m_summaryItem = menuBarItem(session, QStringLiteral("Export Session Summary\u2026"),
                                KeyMap::shortcut(QStringLiteral("e"), KeyMap::Command | KeyMap::Option));
    connect(m_summaryItem, &QAction::triggered, this, [this] { m_parts.appState->setRequestExportSummary(true); });
    m_reelItem = menuBarItem(session, QStringLiteral("Export Notes Reel\u2026"));
    connect(m_reelItem, &QAction::triggered, this, [this] { m_parts.appState->setRequestNotesReel(true); });
}

// Starting just raises a request. Stopping asks the state for a decision, which has three outcomes
// here: refused, stopped, or to be confirmed by the user in a sheet.
void AppMenuBar::startOrStopRecording()
{
    AppState* state = m_parts.appState;
    if (!state->isRecording()) {
        state->raiseRequest(RaisedRequest::record, __FILE__, __LINE__);
        return;
    }
    // The decision belongs to the state; this method only reacts to it. The reason and the text
    // say where the request came from.
    const StopDecision decision =
        state->submitStopRequest(StopReason::keyboardOrMenu(), QStringLiteral("menu Ctrl+R"), __FILE__, __LINE__);
    // The take goes on, and stopWasManual stays untouched because nothing was stopped.
    if (decision == StopDecision::refuse)
        return;
    if (decision == StopDecision::stop) {
        state->stopWasManual = true;
        return;
    }
    // What remains is the case that needs a confirmation. The take keeps recording while the sheet
    // is open.
    AlertDialog::Spec spec;
    spec.style = AlertDialog::Style::warning;
    spec.messageText = QStringLiteral("Stop the Show recording?");
    spec.informativeText = QStringLiteral("This is a Show session. Stopping ends the take and can't be undone.");
    // The order matters: the callback compares the index with 1, which is "Stop Recording".
    // Swapping the buttons without changing that test would stop the take on "Keep Recording".
    spec.buttons = {QStringLiteral("Keep Recording"), QStringLiteral("Stop Recording")};
    // The answer comes later, when the state may already be gone. The weak pointer then reads
    // null, where a plain one would dangle.
    QPointer<AppState> weakState(state);
    AlertPresenter::shared().beginSheet(spec, m_window, [weakState](const AlertDialog::Result& result) {
        // An answer other than "Stop Recording" leaves the take alone. The recording state is
        // tested again because the take may have ended while the sheet was open.
        if (result.buttonIndex() != 1 || !weakState || !weakState->isRecording())
            return;
        // Sent with a different reason from the first request, so the state can tell a confirmed
        // stop from a plain menu or key press.
        weakState->submitStopRequest(StopReason::heldOrConfirmed(), QStringLiteral("menu Ctrl+R, confirmed"), __FILE__,
                                     __LINE__);
        weakState->stopWasManual = true;
    });
}

// ---- Playback ----

void AppMenuBar::fillPlaybackMenu()
{
    QMenu* playback = addMenu(kPlaybackMenu);
    // The handlers below capture this plain pointer by value, so the commands object has to live
    // as long as the items can be triggered.
    AppPlaybackCommands* commands = m_parts.playback;
    m_playPauseItem = menuBarItem(playback, QStringLiteral("Play  (Space)"));
    connect(m_playPauseItem, &QAction::triggered, this, [this, commands] {
        // refresh() runs after the toggle, because the title is taken from isPlaying() as it
        // stands by then.
        commands->togglePlayPause();
        refresh();
    });
    // The keys named in brackets belong to the playback key monitor.
    connect(menuBarItem(playback, QStringLiteral("Play from Last Start  (Shift+Space)")), &QAction::triggered, this,
            [commands] { commands->returnToLastPlayStart(); });
    // skip() takes signed seconds: -5 goes back and 5 goes forward.
    connect(menuBarItem(playback, QStringLiteral("Jump Back 5 Seconds  (\u2190)")), &QAction::triggered, this,
            [commands] { commands->skip(-5); });
    connect(menuBarItem(playback, QStringLiteral("Jump Forward 5 Seconds  (\u2192)")), &QAction::triggered, this,
            [commands] { commands->skip(5); });
    connect(menuBarItem(playback, QStringLiteral("Previous Cue"), KeyMap::shortcut(QStringLiteral(","), KeyMap::Shift)),
            &QAction::triggered, this, [commands] { commands->previousCue(); });
    connect(menuBarItem(playback, QStringLiteral("Next Cue"), KeyMap::shortcut(QStringLiteral("."), KeyMap::Shift)),
            &QAction::triggered, this, [commands] { commands->nextCue(); });
    // The 0 means no modifier, so the shortcut is the X key alone. refresh() disables the item
    // outside playback, and the key is then not taken.
    connect(menuBarItem(playback, QStringLiteral("Stop Loop"), KeyMap::shortcut(QStringLiteral("x"), 0)),
            &QAction::triggered, this, [commands] { commands->stopLoop(); });
    playback->addSeparator();
    connect(menuBarItem(playback, QStringLiteral("Export Still\u2026"),
                        KeyMap::shortcut(QStringLiteral("e"), KeyMap::Command | KeyMap::Shift)),
            &QAction::triggered, this, [commands] { commands->exportStill(); });
    playback->addSeparator();
    connect(menuBarItem(playback, QStringLiteral("Enable Online Training\u2026")), &QAction::triggered, this,
            [commands] { commands->enableTrainer(); });
    connect(menuBarItem(playback, QStringLiteral("Recover Timecode from Audio\u2026")), &QAction::triggered, this,
            [commands] { commands->recoverTimecode(); });
    // Brings the title and the enabled items up to date on opening. This matters most without a
    // player among the parts, since no playback signal then calls refresh().
    connect(playback, &QMenu::aboutToShow, this, &AppMenuBar::refresh);
}

// ---- Dev and Rack ----

void AppMenuBar::fillDevMenu()
{
    QMenu* dev = addMenu(kDevMenu);
    // Opens the same form as Send Feedback in the application menu, but with the bug category.
    connect(menuBarItem(dev, QStringLiteral("Submit Bug Report\u2026"),
                        KeyMap::shortcut(QStringLiteral("b"), KeyMap::Command | KeyMap::Option | KeyMap::Shift)),
            &QAction::triggered, this, [this] { m_parts.forms->presentFeedbackForm(AppFeedbackForms::Category::bug); });
    dev->addSeparator();
    connect(menuBarItem(dev, QStringLiteral("Open Docs")), &QAction::triggered, this,
            [this] { DocumentationSite::openRoot(m_parts.openURL); });
    // Sets the visibility at launch; later changes come through the settings subscription in
    // install(). The menu is built even when hidden, so that handler finds it and only has to show
    // it.
    dev->menuAction()->setVisible(m_parts.defaults->boolValue(QString::fromLatin1(AppSettingsKeys::internalMenus)).value_or(false));
}

void AppMenuBar::fillRackMenu()
{
    // The rack panel's items come with the rack display; the menu follows the switch already.
    QMenu* rack = addMenu(kRackMenu);
    // Uses the same setting as the Dev menu, so the two appear and disappear together.
    rack->menuAction()->setVisible(m_parts.defaults->boolValue(QString::fromLatin1(AppSettingsKeys::internalMenus)).value_or(false));
}

// ---- Help ----

void AppMenuBar::fillHelpMenu()
{
    QMenu* help = addMenu(QStringLiteral("Help"));
    // Adds one item that opens one documentation page. The path is captured by value because the
    // handler runs long after this method has returned. Without a third argument the item has no
    // shortcut.
    const auto page = [this, help](const QString& title, const QString& path, const QKeySequence& shortcut = {}) {
        connect(menuBarItem(help, title, shortcut), &QAction::triggered, this, [this, path] { openDocumentationPage(path); });
    };
    page(QStringLiteral("Corvallet Help"), QStringLiteral("/"), KeyMap::shortcut(QStringLiteral("?")));
    help->addSeparator();
    // The part after "#" names a section within the page; the part before it is the page's path.
    page(QStringLiteral("Audio Setup"), QStringLiteral("/guide/setup-and-recording#audio-setup"));
    page(QStringLiteral("Connecting GrandMA3\u2026"), QStringLiteral("/consoles/grandma3"));
    page(QStringLiteral("Connecting GrandMA2\u2026"), QStringLiteral("/consoles/ma2"));
    page(QStringLiteral("Connecting ETC Eos\u2026"), QStringLiteral("/consoles/etc-eos"));
    page(QStringLiteral("Connecting QLab\u2026"), QStringLiteral("/media-servers/qlab"));
    page(QStringLiteral("Stage Display\u2026"), QStringLiteral("/live/corvalletlive"));
    page(QStringLiteral("Timecode\u2026"), QStringLiteral("/reference/timecode"));
    page(QStringLiteral("OSC Remote Control Reference\u2026"), QStringLiteral("/reference/osc-remote-control"));
    help->addSeparator();
    // The support form has only a shown flag to set, whereas the feedback form also takes a
    // category and texts.
    connect(menuBarItem(help, QStringLiteral("Contact Support\u2026")), &QAction::triggered, this,
            [this] { m_parts.forms->setShowSupportRequestSheet(true); });
    help->addSeparator();
    // Goes through the window registry by id, so it does nothing when there is no registry.
    connect(menuBarItem(help, QStringLiteral("Launch New Show\u2026")), &QAction::triggered, this,
            [this] { openWindow(QStringLiteral("new-show")); });
}

}  // namespace corvallet
