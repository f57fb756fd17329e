#pragma once

#include <QWidget>

class QLabel;

namespace corvallet {

class Analytics;
class CrashReporter;
class ToggleSwitch;
class UserDefaults;

// The General tab of the preferences, the first of the window. Its
// "Playback" section holds the switch that lets Play with nothing loaded open
// the newest recording ("corvallet.playback.playLatestOnPlay", off unless
// set); its "Diagnostics" section holds the usage statistics switch: on while the user
// has not opted out of anonymous usage events. Turning it off stores the
// opt-out in the application's defaults and in the analytics sink's, which
// honours it for every later event (those still waiting are dropped at the
// next flush). The tab's other machine-wide settings join it as their
// components arrive.
class GeneralPreferencesTab : public QWidget {
    Q_OBJECT

public:
    // With `crashes`, the "Diagnostics" section also holds the crash report
    // consent switch, which turns the crash handlers on and off at once.
    GeneralPreferencesTab(UserDefaults& defaults, Analytics& analytics, QWidget* parent = nullptr,
                          CrashReporter* crashes = nullptr);

    static QString tabTitle() { return QStringLiteral("General"); }
    static QString tabSymbol() { return QStringLiteral("gearshape"); }
    static QString usageStatisticsCaption();
    static QString playLatestCaption();

    // The switch's setter: shared = not opted out.
    void setUsageStatisticsShared(bool shared);
    bool usageStatisticsShared() const;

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
};

}  // namespace corvallet
