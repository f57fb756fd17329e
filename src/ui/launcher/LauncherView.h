#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace corvallet {

class LauncherRecentRow;
class RotatingAppIcon;

// The "welcome" window's content, the start screen: launch the new-show
// wizard, open a show file, join a show as crew, the account window, the
// update check, the maker's documentation and support pages, and the recent
// projects. Always dark. Every choice that leads to a project or another
// window closes the launcher; the update check, the links and the account
// row leave it open.
class LauncherView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        // The application's one update action (its enabled state is the
        // updater's); the launcher's button is always enabled.
        QAction* checkForUpdates = nullptr;
        std::function<void(const QUrl&)> openURL;
        std::function<void(const QString& windowId)> openWindow;
        // Closes the launcher window.
        std::function<void()> dismiss;
        // Runs the open panel; `done` gets, once it is over, whether a
        // project is open then.
        std::function<void(std::function<void(bool projectOpen)> done)> presentOpenPanel;
        // Opens a recent project; `done` gets, once the open is over,
        // whether that project is open then.
        std::function<void(const QUrl&, std::function<void(bool projectOpen)> done)> openRecentProject;
        QUrl documentation;
        QUrl support;
    };

    // A recent project as its row shows it.
    struct RecentProject {
        QUrl url;
        // When the project was last opened here, when known.
        std::optional<QDateTime> openedAt;
        // The file's content modification date, read off the main thread;
        // none while unread, unreadable or missing.
        std::optional<QDateTime> modified;
    };

    LauncherView(Actions actions, const QString& shortVersion, QWidget* parent = nullptr);

    static QString windowTitleText() { return QStringLiteral("Welcome to Corvallet"); }
    static QString accountRowTitle() { return QStringLiteral("Account"); }
    static QString accountRowSubtitle() { return QStringLiteral("sign in, cloud shows and devices."); }

    // The recent rows, in the order given (no sorting, no limit); `home`
    // is the user's home folder, `now` the moment the dates are told from.
    void setRecentProjects(const QList<RecentProject>& projects, const QString& home, const QDateTime& now);

    // The folder of a project file with a leading home folder as "~": only
    // the home folder itself or a path inside it ("/home/al" leaves
    // "/home/alice" alone).
    static QString folderText(const QUrl& project, const QString& home);
    // "<folder> · <opened, relative>", else "<folder> · edited <modified,
    // relative>", else the folder alone.
    static QString subtitleText(const QString& folder, const std::optional<QDateTime>& openedAt,
                                const std::optional<QDateTime>& modified, const QDateTime& now);
    // The file name without its extension.
    static QString titleText(const QUrl& project);

    // Tests: the parts a user presses or reads.
    QPushButton* button(const QString& title) const;
    QList<LauncherRecentRow*> recentRows() const;
    bool showsEmptyPlaceholder() const;
    const std::optional<QUrl>& selected() const { return m_selected; }

    // The header's icon.
    RotatingAppIcon* icon() const { return m_icon; }

protected:
    bool event(QEvent* event) override;

private:
    // The least height is what the columns need at the window's width, with
    // whatever sits above them (the menu bar the application adds once the
    // window is open), and never below the base minimum; but never more than
    // the screen's free area holds (a small or scaled screen): the left
    // column scrolls in the height it gets.
    void keepRoomForTheLayout();
    // Hides the left column's parts that give way (the credits, then its
    // room above and below is narrowed, the icon, the links, the name, in
    // that order) while the column with them is taller than the window holds
    // below its menu bar.
    void giveWayToTheWaysIn();

    QWidget* makeLeftColumn(const QString& shortVersion);
    QWidget* makeRightColumn();
    void addLauncherRow(QVBoxLayout* layout, const QString& symbol, const QString& title, const QString& subtitle,
                        std::function<void()> action);
    void select(const QUrl& url);
    void openRecent(const QUrl& url);
    void openTarget();

    Actions m_actions;
    RotatingAppIcon* m_icon = nullptr;
    QWidget* m_leftColumn = nullptr;
    QScrollArea* m_leftScroll = nullptr;
    QList<QWidget*> m_givesWay;
    std::optional<QUrl> m_selected;
    QList<QUrl> m_recentURLs;
    QStackedWidget* m_recentStack = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<LauncherRecentRow*> m_rows;
};

// One recent project: title and subtitle, blue with white text while
// selected, a faint tint under the pointer otherwise. A click selects it, a
// double click (whose first click also selects) opens it.
class LauncherRecentRow : public QWidget {
    Q_OBJECT
public:
    LauncherRecentRow(const QUrl& url, const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    const QUrl& url() const { return m_url; }
    QString title() const;
    QString subtitle() const;
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hover; }

signals:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void restyle();

    QUrl m_url;
    QLabel* m_title;
    QLabel* m_subtitle;
    bool m_selected = false;
    bool m_hover = false;
};

}  // namespace corvallet
