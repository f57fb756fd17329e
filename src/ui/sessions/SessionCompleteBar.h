#pragma once

#include "ui/sessions/SessionCompleteBarModel.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace corvallet {

class AnimatedVisibility;
struct Environment;

// The after-recording bar along the top of the live picture: what the take
// came to, a field to name the take, "View recording", "Submit as draft" and
// "Email report to team", and a close button (Escape). Shown while AppState
// offers a report e-mail (pendingSessionReport); its logic is the model's.
//
// The live screen gives it the whole picture area and keeps it shown; only
// its row takes clicks, and only while a report is offered, so the picture
// below stays reachable.
class SessionCompleteBar : public QWidget {
    Q_OBJECT

public:
    // The environment's application state, account, player and cue manager
    // on the main thread's scheduler.
    static SessionCompleteBarModel::Neighbours neighboursFrom(const Environment& env);

    explicit SessionCompleteBar(SessionCompleteBarModel::Neighbours neighbours, QWidget* parent = nullptr);
    ~SessionCompleteBar() override;

    SessionCompleteBarModel& model() const { return *m_model; }
    // The row (for tests and placement).
    QWidget* row() const { return m_row; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void updateMask();

    SessionCompleteBarModel* m_model = nullptr;
    QWidget* m_row = nullptr;
    AnimatedVisibility* m_rowVisibility = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_showName = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_controls = nullptr;
    QLineEdit* m_labelField = nullptr;
    QLabel* m_savedMark = nullptr;
    QPushButton* m_viewButton = nullptr;
    QPushButton* m_draftButton = nullptr;
    QPushButton* m_emailButton = nullptr;
    QToolButton* m_closeButton = nullptr;
};

}  // namespace corvallet
