#pragma once

#include "model/CallType.h"

#include <QFrame>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVariantAnimation;

namespace corvallet {

// One department's card on the trainer screen: its name, the cue due next,
// the STBY and GO buttons with their keys, and the latest result. A press
// lights its button briefly; a refused go turns the card red briefly and
// shakes its buttons from side to side (ShakeEffect, 7 points).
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
    // The buttons' sideways offset of the shake now (0 at rest).
    double shakeOffset() const { return m_shakeOffset; }
    bool isShaking() const;
    static constexpr double kShakeTravel = 7;

    void setNext(const QString& text, bool callable);
    void setResult(const QString& text);
    void flash(bool standby);
    void reject();

signals:
    void standbyPressed();
    void goPressed();

private:
    void restyle();
    void applyShake(double progress);

    CallType m_type;
    QLabel* m_title = nullptr;
    QLabel* m_next = nullptr;
    QLabel* m_result = nullptr;
    QPushButton* m_standby = nullptr;
    QPushButton* m_go = nullptr;
    bool m_rejecting = false;
    int m_flashGeneration = 0;
    int m_rejectGeneration = 0;
    QHBoxLayout* m_buttons = nullptr;
    QVariantAnimation* m_shake = nullptr;
    double m_shakeOffset = 0;
};

}  // namespace corvallet
