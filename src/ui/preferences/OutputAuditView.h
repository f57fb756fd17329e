#pragma once

#include <QWidget>

class QLabel;
class QListView;
class QPushButton;

namespace corvallet {

class AppState;
class OutputAuditLog;
class OutputAuditModel;

// The output audit trail: every command sent to a console or media server
// and every one the safety gate blocked, most recent first, with whether
// outputs are armed and a Clear button.
class OutputAuditView : public QWidget {
    Q_OBJECT

public:
    // `timeFormat`: how each entry's local time is shown.
    OutputAuditView(OutputAuditLog& audit, AppState* appState, const QString& timeFormat = QStringLiteral("HH:mm:ss"),
                    QWidget* parent = nullptr);

    QLabel* armingLabel() const { return m_arming; }
    QPushButton* clearButton() const { return m_clear; }
    QLabel* emptyLabel() const { return m_empty; }
    QListView* list() const { return m_list; }
    OutputAuditModel* model() const { return m_model; }

    // The text of one row as it is drawn: time, target, detail.
    QString rowText(int row) const;

private:
    void refresh();

    OutputAuditLog& m_audit;
    AppState* m_appState;
    QString m_timeFormat;
    QLabel* m_arming = nullptr;
    QPushButton* m_clear = nullptr;
    QLabel* m_empty = nullptr;
    QListView* m_list = nullptr;
    OutputAuditModel* m_model = nullptr;
};

}  // namespace corvallet
