#pragma once

#include "foundation/Expected.h"

#include "osc/KnownTargets.h"
#include "project/ProjectSettingsDraft.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QAbstractButton;
class QStackedWidget;

namespace corvallet {

class AccountManager;
class AppState;
class CueManager;
class KnownTargetsStore;
class NotesCloudClient;
class OSCManager;
class ProjectManager;

// The project settings window: a header, a sidebar of eight tabs, the tab
// area and Cancel / Save. Its tabs edit the staged copy (ProjectSettingsDraft,
// loaded when the sheet is made and written back only by Save) or, where a
// control says so, a manager property at once (Cancel never undoes those).
// Escape cancels; Return saves unless a multi-line field takes it.
class ProjectSettingsSheet : public QWidget {
    Q_OBJECT
public:
    enum class SettingsTab { general, sessions, consoles, timing, notes, statistics, cloud, members };
    static constexpr std::array<SettingsTab, 8> allTabs{SettingsTab::general, SettingsTab::sessions,
                                                        SettingsTab::consoles, SettingsTab::timing,
                                                        SettingsTab::notes, SettingsTab::statistics,
                                                        SettingsTab::cloud, SettingsTab::members};
    static QString rawValue(SettingsTab tab);
    static QString title(SettingsTab tab);
    static QString symbol(SettingsTab tab);
    // None for any text that is not one of the eight raw values.
    static std::optional<SettingsTab> tabFromRawValue(const QString& raw);

    // The shared objects the tabs read and write. `close` closes the window.
    struct Managers {
        QPointer<AppState> appState;
        QPointer<ProjectManager> project;
        QPointer<CueManager> cues;
        QPointer<OSCManager> osc;
        QPointer<NotesCloudClient> cloud;
        QPointer<AccountManager> account;
        std::function<void()> close;
        // Where the OSC actions' Test goes; none: the shared router.
        class ProjectOSCEventRouter* oscRouter = nullptr;
        // The links configured in the preferences as OSC targets (console
        // output first, titled "Console output · host"); none: no such list.
        std::function<QList<KnownTargets::Choice>()> configuredTargets;
        // Devices heard on the network; none: the shared store.
        KnownTargetsStore* knownTargets = nullptr;
        // Starts a new show (the new-show window); none hides "New".
        std::function<void()> newShow;
        // Opens the preferences window (on the tab AppState names).
        std::function<void()> openSettings;
        // Reads a chosen show logo on a worker; none: the logo file reader.
        std::function<Expected<QByteArray>(const QString&)> readLogo;
    };

    explicit ProjectSettingsSheet(Managers managers, QWidget* parent = nullptr);

    SettingsTab selectedTab() const { return m_selected; }
    void selectTab(SettingsTab tab);
    QWidget* tabPage(SettingsTab tab) const;
    QAbstractButton* sidebarButton(SettingsTab tab) const;

    ProjectSettingsDraft& draft() { return m_draft; }
    const ProjectSettingsDraft& draft() const { return m_draft; }

    // Writes the staged settings back and closes.
    void save();
    // Closes; the staged settings are dropped.
    void cancel();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void applyTabRequest();
    ProjectSettingsDraft::Places places() const;
    QWidget* makePage(SettingsTab tab);

    Managers m_managers;
    ProjectSettingsDraft m_draft;
    SettingsTab m_selected = SettingsTab::general;
    bool m_closed = false;  // a closed sheet leaves tab requests to the next one
    QStackedWidget* m_stack = nullptr;
    std::array<QAbstractButton*, 8> m_buttons{};
    std::array<QWidget*, 8> m_pages{};
};

}  // namespace corvallet
