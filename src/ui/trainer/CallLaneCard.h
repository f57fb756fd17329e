#pragma once

#include "model/CallType.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace corvallet {

// One department's card on the trainer screen: its name, the cue due next,
// the STBY and GO buttons with their keys, and the latest result. A press
// lights its button briefly; a refused go turns the card red briefly.
class CallLaneCard : public QFrame {
    Q_OBJECT
public:
    CallLaneCard(CallType type, QChar standbyKey, QChar goKey, QWidget* parent = nullptr);

    CallType type() const { return m_type; }
    QPushButton* standbyButton() const { return m_standby; }
    QPushButton* goButton() const { return m_go; }
    QString nextText() const;
    QString resultText() const;
    bool isRejecting() const { return m_rejecting; }

    void setNext(const QString& text, bool callable);
    void setResult(const QString& text);
    void flash(bool standby);
    void reject();

signals:
    void standbyPressed();
    void goPressed();

private:
    void restyle();

    CallType m_type;
    QLabel* m_title = nullptr;
    QLabel* m_next = nullptr;
    QLabel* m_result = nullptr;
    QPushButton* m_standby = nullptr;
    QPushButton* m_go = nullptr;
    bool m_rejecting = false;
    int m_flashGeneration = 0;
    int m_rejectGeneration = 0;
};

}  // namespace corvallet
