#pragma once

#include <QWidget>

#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace corvallet {

class Analytics;
class CrashReporter;
class ProjectManager;
class SerialQueue;
class ToggleSwitch;
class UserDefaults;

// The General tab of the preferences, the first of the window. Its
// "Playback" section holds the switch that lets Play with nothing loaded open
// the newest recording ("corvallet.playback.playLatestOnPlay", off unless
// set); its "Diagnostics" section holds the usage statistics switch: on while the user
// has not opted out of anonymous usage events. Turning it off stores the
// opt-out in the application's defaults and in the analytics sink's, which
// honours it for every later event (those still waiting are dropped at the
// next flush). Its "Settings" section exports every transferable setting to
// one JSON file and imports such a file after listing what would change
// (PreferencesTransfer); files are read and written on a queue of the tab's
// own, the alerts run through DialogTracker. The tab's other machine-wide
// settings join it as their components arrive.
class GeneralPreferencesTab : public QWidget {
    Q_OBJECT

public:
    // With `crashes`, the "Diagnostics" section also holds the crash report
    // consent switch, which turns the crash handlers on and off at once.
    GeneralPreferencesTab(UserDefaults& defaults, Analytics& analytics, QWidget* parent = nullptr,
                          CrashReporter* crashes = nullptr);
    ~GeneralPreferencesTab() override;

    static QString tabTitle() { return QStringLiteral("General"); }
    static QString tabSymbol() { return QStringLiteral("gearshape"); }
    static QString usageStatisticsCaption();
    static QString playLatestCaption();

    // The switch's setter: shared = not opted out.
    void setUsageStatisticsShared(bool shared);
    bool usageStatisticsShared() const;

    // "Export Settings…": the document is taken at once, then the save
    // panel runs; the file is written atomically off the main thread, and a
    // failure shows "Export Failed". `done` (tests) runs once the flow ends.
    void exportSettings(std::function<void()> done = {});
    // "Import Settings…": the open panel, then the file is read on the
    // queue (bounded in size) and checked; the changes are listed for
    // confirmation and written together.
    void importSettings(std::function<void()> done = {});

    // The "Project" section, first of the tab: the open file, the project
    // buttons (the application's own commands), reopening at launch and
    // autosave. Added by the application, which owns the project.
    struct ProjectActions {
        std::function<void()> newProject;
        std::function<void()> open;
        std::function<void()> save;
        std::function<void()> saveAs;
    };
    void addProjectSection(ProjectManager& project, ProjectActions actions);

    // "Reset all settings…": asks "Reset all settings to defaults?"
    // and, on "Reset & Relaunch", runs the action the application gives
    // (relaunch with every setting cleared). The button shows once it is set.
    void setResetAction(std::function<void()> action);
    void confirmReset();
    QPushButton* resetButton() const { return m_reset; }

    // The note author's role: the picker's value from the stored role
    // ("" for none, an entry of crewRoles(), or "Other" with the text), and
    // the stored role from a picker value.
    void loadRoleSelection();
    void applyRoleSelection(const QString& selection);
    // What the Notes section's last line names: "Sam (Sound Designer)", "you (Director)".
    QString attribution() const;

    QComboBox* roleMenu() const { return m_role; }
    QLineEdit* roleOtherField() const { return m_roleOther; }
    QLineEdit* nameField() const { return m_name; }
    QLabel* attributionLine() const { return m_attribution; }
    QComboBox* prerollMenu() const { return m_preroll; }
    QComboBox* autosaveIntervalMenu() const { return m_autosaveInterval; }
    ToggleSwitch* autosaveSwitch() const { return m_autosave; }
    ToggleSwitch* trackpadScrubSwitch() const { return m_trackpadScrub; }
    QLabel* projectFileLabel() const { return m_projectFile; }
    QWidget* projectDirtyDot() const { return m_dirtyDot; }

    QPushButton* exportButton() const { return m_export; }
    QPushButton* importButton() const { return m_import; }

    ToggleSwitch* usageStatisticsSwitch() const { return m_usageStatistics; }
    ToggleSwitch* playLatestSwitch() const { return m_playLatest; }
    ToggleSwitch* crashReportsSwitch() const { return m_crashReports; }
    ToggleSwitch* bleedingEdgeSwitch() const { return m_bleedingEdge; }

private:
    UserDefaults& m_defaults;
    Analytics& m_analytics;
    ToggleSwitch* m_usageStatistics = nullptr;
    ToggleSwitch* m_playLatest = nullptr;
    ToggleSwitch* m_crashReports = nullptr;
    ToggleSwitch* m_bleedingEdge = nullptr;
    // A titled section of rows; a row is a 140-point label column (with a
    // "New" badge when `badge` names a setting), then the control and its
    // caption.
    QGroupBox* addSection(QVBoxLayout* column, const QString& title, const QString& name);
    static QWidget* addRow(QGroupBox* section, const QString& title, QWidget* control, const QString& caption,
                           const QString& badge = {});
    void buildNotesSection(QVBoxLayout* column);
    void buildLiveViewSection(QVBoxLayout* column);
    void addPlaybackRows(QGroupBox* playback);
    void refreshAttribution();
    void refreshProjectFile();

    QVBoxLayout* m_projectSlot = nullptr;
    ProjectManager* m_project = nullptr;
    QLabel* m_projectFile = nullptr;
    QWidget* m_dirtyDot = nullptr;
    ToggleSwitch* m_autosave = nullptr;
    QComboBox* m_autosaveInterval = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_role = nullptr;
    QLineEdit* m_roleOther = nullptr;
    QWidget* m_roleOtherRow = nullptr;
    QLabel* m_attribution = nullptr;
    QComboBox* m_preroll = nullptr;
    ToggleSwitch* m_trackpadScrub = nullptr;
    QWidget* m_trackpadSpeedRow = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_reset = nullptr;
    QWidget* m_resetRow = nullptr;
    std::function<void()> m_resetAction;
    QPushButton* m_import = nullptr;
    // Shared with the file work under way: a tab closed while a read or
    // write hangs on a share leaves the queue to end by itself.
    std::shared_ptr<SerialQueue> m_files;
};

}  // namespace corvallet
