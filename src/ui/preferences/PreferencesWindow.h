#pragma once

#include "ui/environment/Environment.h"

#include <QStringList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedWidget;

namespace corvallet {

class ControlCategoryTab;
class NDISendPreferencesTab;
class NewFeatures;
class PreferencesView;
class TimecodePreferencesTab;
class MediaServersTab;
class AudioConsolesCategoryTab;
class VideoPreferencesTab;

// The preferences window ("Settings"): its content is the PreferencesView,
// the navigation list of tabs beside the view of the current tab, which
// follows `AppState.preferencesTab`. The window builds the pages of the
// settings areas the environment carries ("Timecode", "Control", "Video",
// "NDI Output", the device pages, ...); the application adds the
// others by title (addTabFactory), and each lands in the tab its title names.
// Every tab is built when shown and dropped when left. The window's minimum
// size and its size follow the current tab (wider for the layouts editor),
// never beyond the screen.
//
// The window keeps its own copy of the environment: the tabs hold a reference
// to it for as long as they live.
class PreferencesWindow : public QWidget {
    Q_OBJECT

public:
    // The identifier the window is registered and opened under.
    static QString windowID() { return QStringLiteral("preferences"); }

    explicit PreferencesWindow(const Environment& env, QWidget* parent = nullptr, NewFeatures* features = nullptr);
    ~PreferencesWindow() override;

    PreferencesView* view() const { return m_view; }
    // The labels of the navigation rows, in order.
    QStringList tabTitles() const;
    // The titles of the registered pages, in navigation order.
    QStringList pageTitles() const;
    // Shows the page with this title (a device page by its id,
    // "MediaServers" or "AudioConsoles"), or the tab with this identifier or
    // label; an unknown title changes nothing.
    void selectTab(const QString& title);
    // The title of the page on show.
    QString selectedTab() const;
    // A page the application adds once the window is built, for a settings
    // area whose manager the environment does not carry; it lands in the tab
    // its title names, or a row of its own after the list.
    void addTab(const QString& title, const QString& symbol, QWidget* page);
    // The same; the navigation order is fixed, so `index` is not used.
    void insertTab(int index, const QString& title, const QString& symbol, QWidget* page);
    // A page built by `make` each time its tab is shown and dropped when the
    // tab is left, so it starts from its initial state again.
    void addTabFactory(const QString& title, const QString& symbol, std::function<QWidget*(QWidget* parent)> make);

    // The page on show is pages()->currentWidget().
    QStackedWidget* pages() const;
    // The views on show (none while their tab is not: they are built anew
    // each time it is shown).
    TimecodePreferencesTab* timecodeTab() const;
    ControlCategoryTab* controlTab() const;
    VideoPreferencesTab* videoTab() const;
    NDISendPreferencesTab* ndiOutputTab() const;
    MediaServersTab* mediaServersTab() const;
    AudioConsolesCategoryTab* audioConsolesTab() const;

    // The content size limits in force (clamped to the screen).
    QSize minimumContentSize() const { return minimumSize(); }

signals:
    // A tab page was built (its tab is being shown), for the application to
    // complete with what the window's environment does not carry.
    void tabBuilt(QWidget* page);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void followTab(const QString& tab);
    void sizeToTab(const QString& tab);

    Environment m_env;
    PreferencesView* m_view = nullptr;
    QPointer<TimecodePreferencesTab> m_timecode;
    QPointer<ControlCategoryTab> m_control;
    QPointer<VideoPreferencesTab> m_video;
    QPointer<NDISendPreferencesTab> m_ndiOutput;
    QPointer<MediaServersTab> m_mediaServers;
    QPointer<AudioConsolesCategoryTab> m_audioConsoles;
};

}  // namespace corvallet
