/*
 * Builds two kinds of inspector row, one that shows a formatted number and one that steps a whole
 * number, and clears a layout of its old rows. In the stepper a click goes to step(), which works
 * out the clamped value, passes it to setValue() for display and then emits valueChanged. A direct
 * setValue() call emits nothing, so a caller can push state in without getting it back as an edit.
 */
#include "ui/overlaylayouts/InspectorRows.h"

#include "ui/kit/PlainLabel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

namespace corvallet {

namespace {

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new PlainLabel(parent);
    label->setText(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFont rowFont(int points)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(points);
    return font;
}

}  // namespace

InspectorValueRow::InspectorValueRow(const QString& label, int decimals, QWidget* parent)
    : QWidget(parent), m_decimals(decimals)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(secondaryLabel(label, this));
    layout->addStretch(1);
    m_value = new PlainLabel(this);
    m_value->setObjectName(QStringLiteral("inspectorValue"));
    m_value->setFont(rowFont(10));
    m_value->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_value);
}

QString InspectorValueRow::valueText(double value, int decimals)
{
    // A negative count becomes 0, because printf treats a negative precision as missing and would
    // print six digits. 3.14159 gives "3.14" with 2 decimals and "3" with -1.
    return QString::asprintf("%.*f", std::max(decimals, 0), value);
}

void InspectorValueRow::setValue(double value)
{
    m_value->setText(valueText(value, m_decimals));
}

QString InspectorValueRow::valueText() const
{
    return m_value->text();
}

InspectorStepperRow::InspectorStepperRow(const QString& label, int lower, int upper, QWidget* parent)
    : QWidget(parent), m_lower(lower), m_upper(upper), m_value(lower)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(secondaryLabel(label, this));
    layout->addStretch(1);
    m_text = new PlainLabel(this);
    m_text->setObjectName(QStringLiteral("inspectorStepperValue"));
    m_text->setFont(rowFont(11));
    layout->addWidget(m_text);
    m_down = new QToolButton(this);
    m_down->setObjectName(QStringLiteral("stepDown"));
    m_down->setText(QStringLiteral("\u2212"));
    m_up = new QToolButton(this);
    m_up->setObjectName(QStringLiteral("stepUp"));
    m_up->setText(QStringLiteral("+"));
    layout->addWidget(m_down);
    layout->addWidget(m_up);
    connect(m_down, &QToolButton::clicked, this, [this] { step(-1); });
    connect(m_up, &QToolButton::clicked, this, [this] { step(1); });
    // Must come after the label and both buttons exist, since it writes to all three.
    setValue(lower);
}

int InspectorStepperRow::stepped(int value, int delta, int lower, int upper)
{
    // std::clamp needs lower <= upper. In a range of 0 to 5, a step of 1 from 5 gives 5 again,
    // which step() treats as no change.
    return std::clamp(value + delta, lower, upper);
}

void InspectorStepperRow::setValue(int value)
{
    m_value = std::clamp(value, m_lower, m_upper);
    m_text->setText(QString::number(m_value));
    m_down->setEnabled(m_value > m_lower);
    m_up->setEnabled(m_value < m_upper);
}

void InspectorStepperRow::step(int delta)
{
    const int next = stepped(m_value, delta, m_lower, m_upper);
    if (next == m_value)
        return;
    // Stored and shown before the signal goes out, so a slot that reads value() gets the new
    // number.
    setValue(next);
    emit valueChanged(next);
}

void retireRows(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // The item does not own its widget, so the two are disposed of separately: the item at
        // once, the widget later. Spacers have no widget.
        if (QWidget* old = item->widget()) {
            old->hide();
            old->setObjectName(QString());
            for (QObject* child : old->findChildren<QObject*>())
                child->setObjectName(QString());
            old->deleteLater();
        }
        delete item;
    }
}

}  // namespace corvallet
