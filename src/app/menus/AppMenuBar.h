#pragma once

#include "foundation/Subscriptions.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <utility>

class QAction;
class QMainWindow;
class QMenu;

namespace corvallet {

class AppFeedbackForms;
class AppPlaybackCommands;
class AppProjectCommands;
class AppState;
class OpenShowGuard;
class PlayerManager;
class ProjectManager;
class UserDefaults;
class WindowRegistry;

// The application's menu bar: the application menu's About group, File, View,
// "Session", "Playback", and with the internal-menus switch "Dev" and "Rack",
// then Help. Each item does one small thing: opens a window by its
// identifier, raises a request on the application state or the project
// manager, runs one command, or opens a documentation page.
class AppMenuBar : public QObject {
    Q_OBJECT
public:

    // One recording of the application's library, as the recent list reads it.
    struct LibraryRecording {
        QUuid id;
        QString filename;
        QDateTime dateAdded;
    };
    struct Library {
        QList<LibraryRecording> recordings;
        QHash<QUuid, QUrl> resolvedURLs;
    };

    struct Parts {
        AppState* appState = nullptr;
        ProjectManager* projectManager = nullptr;
        UserDefaults* defaults = nullptr;
        WindowRegistry* registry = nullptr;
        AppProjectCommands* projectCommands = nullptr;
        AppPlaybackCommands* playback = nullptr;
        AppFeedbackForms* forms = nullptr;
        // Whether a show is open: the items that work in a show are greyed
        // without one. None: a show is taken to be open.
        const OpenShowGuard* show = nullptr;
        // The player whose loaded take and playing state the items follow;
        // none: they follow the mode, the take and the overlay alone.
        PlayerManager* player = nullptr;
        // Shows the stage display on a second screen or hides it; none greys the item.
        std::function<void()> toggleStageDisplay;
        // The application's recording library; none shows no recent recordings.
        std::function<Library()> library;
        // Opens a web address (default: the desktop's browser).
        std::function<void(const QUrl&)> openURL;
    };

    AppMenuBar(Parts parts, QObject* parent = nullptr);
    ~AppMenuBar() override;

    // Adds the menus to the window's menu bar (the application menu's items
    // go into its existing "Corvallet" menu, before what it holds).
    void install(QMainWindow& window);

    // The newest ten recordings added, those with a location, as (name, URL).
    static QList<std::pair<QString, QUrl>> recentRecordingsForMenu(const Library& library);
    // The title of a recent project: its file name without the last extension.
    static QString recentProjectTitle(const QUrl& url);

    // The menus and items, by their titles (tests and the window's own code).
    QMenu* menu(const QString& title) const;
    QAction* action(const QString& menuTitle, const QString& text) const;
    // A menu of the menu bar added after the install, placed before the menu
    // titled `before` (at the end when there is none).
    QMenu* insertMenu(const QString& title, const QString& before);

    // The commands that have logic of their own.
    void startOrStopRecording();
    void toggleFullscreenOverlay();
    void closeOverlay();
    void openRecording();
    void openRecentRecording(const QUrl& url);
    void exportRecording();
    // Opens the window registered under `id`.
    void openWindow(const QString& id);
    // The recent lists read again (the library changed, or learnt where its takes are).
    void refreshRecentSections();

private:
    QMenu* addMenu(const QString& title);
    void fillApplicationMenu();
    void fillFileMenu();
    void fillRecentSections(QMenu* file);
    void fillEditMenu();
    void fillViewMenu();
    void fillSessionMenu();
    void fillPlaybackMenu();
    void fillDevMenu();
    void fillRackMenu();
    void fillHelpMenu();
    void refresh();
    void openDocumentationPage(const QString& path);
    bool switchToPlayback();

    Parts m_parts;
    QPointer<QMainWindow> m_window;
    QHash<QString, QPointer<QMenu>> m_menus;
    QPointer<QAction> m_recordItem;
    QPointer<QAction> m_noteItem;
    QPointer<QAction> m_flagItem;
    // The File items that work in the open show.
    QList<QPointer<QAction>> m_showItems;
    QPointer<QAction> m_summaryItem;
    QPointer<QAction> m_reelItem;
    QPointer<QAction> m_reportsItem;
    QPointer<QAction> m_playPauseItem;
    QPointer<QAction> m_overlayItem;
    QPointer<QAction> m_closeOverlayItem;
    QPointer<QAction> m_exportRecordingItem;
    QPointer<QAction> m_recentAnchor;
    QList<QPointer<QAction>> m_recentItems;
    Subscriptions m_subscriptions;
};

}  // namespace corvallet
