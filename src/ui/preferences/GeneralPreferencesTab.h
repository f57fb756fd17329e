#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace corvallet {

class Analytics;
class CrashReporter;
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
    QPushButton* m_export = nullptr;
    QPushButton* m_import = nullptr;
    std::unique_ptr<SerialQueue> m_files;
};

}  // namespace corvallet
