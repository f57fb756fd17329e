#include "ui/trainer/CallLaneCard.h"

#include "ui/kit/PlainLabel.h"
#include "ui/trainer/ShakeEffect.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

namespace {
constexpr int kFlashMs = 400;
}

CallLaneCard::CallLaneCard(CallType type, QChar standbyKey, QChar goKey, QWidget* parent)
    : QFrame(parent), m_type(type)
{
    setObjectName(QStringLiteral("laneCard-%1").arg(rawValue(type)));
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    m_title = new PlainLabel(label(type), this);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_next = new PlainLabel(this);
    m_next->setObjectName(QStringLiteral("next"));
    m_result = new PlainLabel(this);
    m_result->setObjectName(QStringLiteral("result"));
    auto* buttons = new QHBoxLayout;
    m_buttons = buttons;
    buttons->setContentsMargins(int(kShakeTravel), 0, int(kShakeTravel), 0);
    m_standby = new QPushButton(QStringLiteral("STBY (%1)").arg(standbyKey.toUpper()), this);
    m_standby->setObjectName(QStringLiteral("standby"));
    m_go = new QPushButton(QStringLiteral("GO (%1)").arg(goKey.toUpper()), this);
    m_go->setObjectName(QStringLiteral("go"));
    for (QPushButton* button : {m_standby, m_go}) {
        button->setFocusPolicy(Qt::NoFocus);  // the keys belong to the screen
        button->setMinimumHeight(44);
        buttons->addWidget(button);
    }
    column->addWidget(m_title);
    column->addWidget(m_next);
    column->addLayout(buttons);
    column->addWidget(m_result);
    column->addStretch(1);
    connect(m_standby, &QPushButton::clicked, this, &CallLaneCard::standbyPressed);
    connect(m_go, &QPushButton::clicked, this, &CallLaneCard::goPressed);
    m_shake = new QVariantAnimation(this);
    m_shake->setStartValue(0.0);
    m_shake->setEndValue(1.0);
    m_shake->setDuration(kFlashMs);
    connect(m_shake, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { applyShake(value.toDouble()); });
    connect(m_shake, &QVariantAnimation::finished, this, [this] { applyShake(0); });
    restyle();
}

bool CallLaneCard::isShaking() const
{
    return m_shake->state() == QAbstractAnimation::Running;
}

void CallLaneCard::applyShake(double progress)
{
    const ShakeEffect effect{m_shake && m_shake->state() == QAbstractAnimation::Running ? kShakeTravel : 0.0, progress};
    m_shakeOffset = effect.offset();
    const int shift = int(std::lround(m_shakeOffset));
    m_buttons->setContentsMargins(int(kShakeTravel) + shift, 0, int(kShakeTravel) - shift, 0);
}

QString CallLaneCard::nextText() const
{
    return m_next->text();
}

QString CallLaneCard::resultText() const
{
    return m_result->text();
}

void CallLaneCard::setNext(const QString& text, bool callable)
{
    m_next->setText(text);
    m_standby->setEnabled(callable);
    m_go->setEnabled(callable);
}

void CallLaneCard::setResult(const QString& text)
{
    m_result->setText(text);
}

void CallLaneCard::flash(bool standby)
{
    QPushButton* button = standby ? m_standby : m_go;
    const int generation = ++m_flashGeneration;
    button->setDown(true);
    QPointer<QPushButton> target(button);
    QPointer<CallLaneCard> self(this);
    QTimer::singleShot(kFlashMs, this, [self, target, generation] {
        if (self && target && self->m_flashGeneration == generation)
            target->setDown(false);
    });
}

void CallLaneCard::reject()
{
    m_rejecting = true;
    const int generation = ++m_rejectGeneration;
    restyle();
    m_shake->stop();
    m_shake->start();
    QTimer::singleShot(kFlashMs, this, [this, generation] {
        if (m_rejectGeneration != generation)
            return;
        m_rejecting = false;
        restyle();
    });
}

void CallLaneCard::restyle()
{
    setStyleSheet(m_rejecting ? QStringLiteral("QFrame#%1 { border: 2px solid #e5484d; border-radius: 8px; }")
                                    .arg(objectName())
                              : QStringLiteral("QFrame#%1 { border: 1px solid #3a3a3c; border-radius: 8px; }")
                                    .arg(objectName()));
}

}  // namespace corvallet
