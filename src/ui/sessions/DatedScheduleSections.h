#pragma once

#include "foundation/MainThread.h"
#include "recording/ScheduledSession.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <functional>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace corvallet {

class AppState;
class HourMinutePicker;
class RefreshCoalescer;
class ScheduleProjectCheck;
class ScheduledRecordingManager;
class UserDefaults;

// The schedule tab's dated mode: the season header with its buttons
// ("Import CSV…", "Export CSV…", "Add Session", "Clear All"), one editable
// row per session in start order, and the import summary alert. Every edit
// goes straight into the runner's schedule (saved at once); the sections
// keep no copy of the list.
class DatedScheduleSections : public QWidget {
    Q_OBJECT

public:
    class SessionRow;

    DatedScheduleSections(ScheduledRecordingManager& runner, AppState& appState, UserDefaults& defaults,
                          ScheduleProjectCheck& projects, QWidget* parent = nullptr);
    ~DatedScheduleSections() override;

    QList<ScheduledSession> sortedSessions() const;
    void addSession();
    void clearAll();
    void importCSV();
    void exportCSV();

    // Replaces one session's fields through the runner; nothing when the
    // session is gone.
    void editSession(const QUuid& id, const std::function<void(ScheduledSession&)>& change);
    void removeSession(const QUuid& id);

    const QStringList& importWarnings() const { return m_importWarnings; }
    bool showWarnings() const { return m_showWarnings; }
    QLabel* headerLabel() const { return m_header; }
    QPushButton* importButton() const { return m_import; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* clearAllButton() const { return m_clearAll; }
    // The rows in the order shown.
    QList<SessionRow*> rows() const;

signals:
    // An import or export finished (its alert, if any, is up).
    void fileWorkFinished();

private:
    void refresh();
    void showImportAlert(const QStringList& lines);
    void showAlert(const QString& title, const QString& message);
    void commitSessions(QList<ScheduledSession> sessions);

    ScheduledRecordingManager& m_runner;
    AppState& m_appState;
    UserDefaults& m_defaults;
    ScheduleProjectCheck& m_projects;
    QLabel* m_header = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_clearAll = nullptr;
    QWidget* m_listSection = nullptr;
    QVBoxLayout* m_list = nullptr;
    QHash<QUuid, SessionRow*> m_rows;
    QList<QUuid> m_order;
    QStringList m_importWarnings;
    bool m_showWarnings = false;
    RefreshCoalescer* m_refresh = nullptr;
    // The season file work's way back, ended with these sections.
    MainHandBack m_handBack;
};

// One dated session: when (date, start, stop, remove), what (show name, type,
// custom type, number, layout) and which project.
class DatedScheduleSections::SessionRow : public QWidget {
    Q_OBJECT

public:
    SessionRow(DatedScheduleSections& sections, const QUuid& id, QWidget* parent);

    const QUuid& sessionID() const { return m_id; }
    // Shows the stored session; a field being typed in keeps its text.
    void showSession(const ScheduledSession& session, const QStringList& presetNames, bool projectMissing);

    QDateEdit* dateEdit() const { return m_date; }
    HourMinutePicker* startPicker() const { return m_start; }
    HourMinutePicker* stopPicker() const { return m_stop; }
    QLineEdit* showNameField() const { return m_showName; }
    QComboBox* typeMenu() const { return m_type; }
    QLineEdit* customTypeField() const { return m_customType; }
    QLineEdit* numberField() const { return m_number; }
    QComboBox* layoutMenu() const { return m_layout; }
    QLabel* projectLabel() const { return m_projectLabel; }
    QPushButton* removeButton() const { return m_remove; }
    QPushButton* chooseProjectButton() const { return m_chooseProject; }
    QPushButton* clearProjectButton() const { return m_clearProject; }

private:
    void chooseProject();

    DatedScheduleSections& m_sections;
    QUuid m_id;
    QDateEdit* m_date = nullptr;
    HourMinutePicker* m_start = nullptr;
    HourMinutePicker* m_stop = nullptr;
    QPushButton* m_remove = nullptr;
    QLineEdit* m_showName = nullptr;
    QComboBox* m_type = nullptr;
    QLineEdit* m_customType = nullptr;
    QLineEdit* m_number = nullptr;
    QComboBox* m_layout = nullptr;
    QLabel* m_projectLabel = nullptr;
    QPushButton* m_chooseProject = nullptr;
    QPushButton* m_clearProject = nullptr;
};

}  // namespace corvallet
