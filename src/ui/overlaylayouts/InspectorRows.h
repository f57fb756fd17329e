#pragma once

#include <QWidget>

class QLabel;
class QLayout;
class QToolButton;

namespace corvallet {

// A label with a slider's current value at the right ("%.<decimals>f"); the
// caller places the slider under it.
class InspectorValueRow : public QWidget {
    Q_OBJECT
public:
    InspectorValueRow(const QString& label, int decimals, QWidget* parent = nullptr);
    void setValue(double value);
    QString valueText() const;
    static QString valueText(double value, int decimals);

private:
    int m_decimals;
    QLabel* m_value = nullptr;
};

// A label, a whole number and a stepper over lower … upper in steps of 1.
class InspectorStepperRow : public QWidget {
    Q_OBJECT
public:
    InspectorStepperRow(const QString& label, int lower, int upper, QWidget* parent = nullptr);
    int value() const { return m_value; }
    // Shown without reporting (held to the range).
    void setValue(int value);
    // What one step from `value` gives.
    static int stepped(int value, int delta, int lower, int upper);
    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

signals:
    void valueChanged(int value);

private:
    void step(int delta);

    int m_lower;
    int m_upper;
    int m_value;
    QLabel* m_text = nullptr;
    QToolButton* m_down = nullptr;
    QToolButton* m_up = nullptr;
};

// Empties `layout` for rows built again: the old widgets are hidden, lose
// their object names (so lookups find the new rows) and are deleted later,
// since one of them may be the sender of the signal that got here.
void retireRows(QLayout* layout);

}  // namespace corvallet
