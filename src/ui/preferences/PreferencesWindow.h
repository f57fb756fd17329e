#pragma once

#include "ui/environment/Environment.h"

#include <QStringList>
#include <QWidget>

class QStackedWidget;

namespace corvallet {

class NDISendPreferencesTab;
class ControlCategoryTab;
class SegmentedControl;
class TimecodePreferencesTab;
class MediaServersTab;
class AudioConsolesCategoryTab;
class VideoPreferencesTab;

// The preferences window: one tab per settings area ("Timecode", "Control",
// "Video", "Lighting Consoles", "NDI Output", ..., "Reports"), picked
// with a segmented control above the
// pages. Every tab is built when the window is, from the environment the
// application gives it.
//
// The window keeps its own copy of the environment: the tabs hold a reference
// to it for as long as they live.
class PreferencesWindow : public QWidget {
    Q_OBJECT

public:
    // The identifier the window is registered and opened under.
    static QString windowID() { return QStringLiteral("preferences"); }

    explicit PreferencesWindow(const Environment& env, QWidget* parent = nullptr);
    ~PreferencesWindow() override;

    QStringList tabTitles() const;
    // Shows the tab with this title (a device page by its id, "MediaServers"
    // or "AudioConsoles"); an unknown title changes nothing.
    void selectTab(const QString& title);
    QString selectedTab() const;
    // Shows the tab the application state asks for (`preferencesTab`); for
    // the lighting section, the tab named by `pendingLightingTab`, which is
    // then cleared. Runs whenever the window shows and when the request
    // changes while it is open; the request is cleared once it is shown.
    void showRequestedTab();
    // A tab the application adds once the window is built, for a settings
    // area whose manager the environment does not carry; tagged by its title.
    void addTab(const QString& title, const QString& symbol, QWidget* page);
    // The same at `index` (0: the first tab); the first tab is shown
    // afterwards when it was shown before.
    void insertTab(int index, const QString& title, const QString& symbol, QWidget* page);

    SegmentedControl* tabBar() const { return m_tabs; }
    QStackedWidget* pages() const { return m_pages; }
    TimecodePreferencesTab* timecodeTab() const { return m_timecode; }
    ControlCategoryTab* controlTab() const { return m_control; }
    VideoPreferencesTab* videoTab() const { return m_video; }
    NDISendPreferencesTab* ndiOutputTab() const { return m_ndiOutput; }
    MediaServersTab* mediaServersTab() const { return m_mediaServers; }
    AudioConsolesCategoryTab* audioConsolesTab() const { return m_audioConsoles; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void markNewSettingsSeen(const QString& title);

    Environment m_env;
    QString m_shownTab;
    SegmentedControl* m_tabs = nullptr;
    QStackedWidget* m_pages = nullptr;
    TimecodePreferencesTab* m_timecode = nullptr;
    ControlCategoryTab* m_control = nullptr;
    VideoPreferencesTab* m_video = nullptr;
    NDISendPreferencesTab* m_ndiOutput = nullptr;
    MediaServersTab* m_mediaServers = nullptr;
    AudioConsolesCategoryTab* m_audioConsoles = nullptr;
};

}  // namespace corvallet
