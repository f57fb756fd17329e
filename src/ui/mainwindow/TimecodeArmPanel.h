#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace corvallet {

class TimecodeRecordTrigger;
class ToggleSwitch;

// The panel under the LTC chip: the "Record When Timecode Runs" switch bound
// to the timecode record trigger, what arming means with the trigger's stop
// delay, and the trigger's status line while armed.
class TimecodeArmPanel : public QWidget {
public:
    static constexpr int kWidth = 290;

    explicit TimecodeArmPanel(TimecodeRecordTrigger& trigger, QWidget* parent = nullptr);

    ToggleSwitch* armSwitch() const { return m_switch; }
    QString explanation() const;
    // Empty while not armed.
    QString statusLine() const;

private:
    void refresh();

    QPointer<TimecodeRecordTrigger> m_trigger;
    ToggleSwitch* m_switch;
    QLabel* m_explanation;
    QLabel* m_status;
};

}  // namespace corvallet
