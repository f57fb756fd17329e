#pragma once

#include "recording/RecordingSchedule.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QDateEdit;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvallet {

class AppState;
class DatedScheduleSections;
class HourMinutePicker;
class RefreshCoalescer;
class ScheduleProjectCheck;
class ScheduledRecordingManager;
class SegmentedControl;
class ToggleSwitch;
class UserDefaults;

// The "Schedule" settings tab: scheduled recording on or off, the mode
// (a weekly pattern or calendar dates), the weekly date range, days, record
// windows, session type and project, the dated sessions, the report folder
// of scheduled recordings, the storage estimate and the next start. Every
// control reads the runner's schedule and writes it back through the
// schedule commit (replace, hold starts back, save, keep-awake); the tab
// keeps no copy.
class SchedulePreferencesTab : public QWidget {
    Q_OBJECT

public:
    SchedulePreferencesTab(ScheduledRecordingManager& runner, AppState& appState, UserDefaults& defaults,
                           QWidget* parent = nullptr);
    ~SchedulePreferencesTab() override;

    static const QStringList& weekdayNames();  // "Sun" … "Sat"

    // The schedule commit: changes one field of the current schedule.
    void commit(const std::function<void(RecordingSchedule&)>& change);
    std::optional<QString> storageEstimate() const;
    void chooseFolder();
    void chooseProject();

    ToggleSwitch* enableSwitch() const { return m_enable; }
    SegmentedControl* modePicker() const { return m_mode; }
    QLabel* modeFooter() const { return m_modeFooter; }
    QWidget* weeklySections() const { return m_weekly; }
    DatedScheduleSections* datedSections() const { return m_dated; }
    QList<QPushButton*> dayChips() const { return m_days; }
    QLabel* windowsHeader() const { return m_windowsHeader; }
    QList<QWidget*> windowRows() const { return m_windowRows; }
    QPushButton* addSlotButton() const { return m_addSlot; }
    SegmentedControl* sessionTypePicker() const { return m_sessionType; }
    QLabel* projectLabel() const { return m_projectLabel; }
    QPushButton* clearProjectButton() const { return m_clearProject; }
    QLabel* folderLabel() const { return m_folder; }
    QWidget* storageSection() const { return m_storage; }
    QLabel* storageLabel() const { return m_storageText; }
    QWidget* nextRunSection() const { return m_nextRun; }
    QLabel* nextRunLabel() const { return m_nextRunText; }

private:
    QWidget* buildWeekly();
    void refresh();
    void refreshWindows(const RecordingSchedule& schedule);

    ScheduledRecordingManager& m_runner;
    AppState& m_appState;
    UserDefaults& m_defaults;
    ScheduleProjectCheck* m_projects = nullptr;
    QWidget* m_body = nullptr;
    ToggleSwitch* m_enable = nullptr;
    SegmentedControl* m_mode = nullptr;
    QLabel* m_modeFooter = nullptr;
    QWidget* m_weekly = nullptr;
    QWidget* m_datedHost = nullptr;
    DatedScheduleSections* m_dated = nullptr;
    QDateEdit* m_startDate = nullptr;
    QDateEdit* m_endDate = nullptr;
    QList<QPushButton*> m_days;
    QLabel* m_windowsHeader = nullptr;
    QVBoxLayout* m_windowsList = nullptr;
    QList<QWidget*> m_windowRows;
    QPushButton* m_addSlot = nullptr;
    SegmentedControl* m_sessionType = nullptr;
    QLabel* m_projectLabel = nullptr;
    QPushButton* m_clearProject = nullptr;
    QLabel* m_folder = nullptr;
    QWidget* m_storage = nullptr;
    QLabel* m_storageText = nullptr;
    QWidget* m_nextRun = nullptr;
    QLabel* m_nextRunText = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
