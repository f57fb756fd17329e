#pragma once

#include <QColor>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace corvallet {

class LocaleNumberField;
class RefreshCoalescer;
class StatusDot;
class TimecodeRecordTrigger;
class ToggleSwitch;

// The "Record on Timecode" tab of the Control category: arms the timecode
// record trigger, sets how long timecode must stay silent before it stops
// the take it started, and shows what the trigger is doing. Both settings
// are the trigger's, which corrects and stores them.
class TimecodeControlTab : public QWidget {
    Q_OBJECT

public:
    explicit TimecodeControlTab(TimecodeRecordTrigger& trigger, QWidget* parent = nullptr);

    // Red for a running take of the trigger's own, orange while starting,
    // stopping or retrying a refused stop, the secondary colour otherwise.
    static QColor dotColor(const TimecodeRecordTrigger& trigger);

    ToggleSwitch* enableSwitch() const { return m_enable; }
    QWidget* details() const { return m_details; }
    LocaleNumberField* stopDelayField() const { return m_delay; }
    StatusDot* statusDot() const { return m_dot; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* timecodeLabel() const { return m_timecode; }
    QLabel* refusalLabel() const { return m_refusal; }

private:
    void refresh();

    TimecodeRecordTrigger& m_trigger;
    ToggleSwitch* m_enable = nullptr;
    QWidget* m_details = nullptr;
    LocaleNumberField* m_delay = nullptr;
    StatusDot* m_dot = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_timecode = nullptr;
    QLabel* m_refusal = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
