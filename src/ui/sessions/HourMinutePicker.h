#pragma once

#include <QWidget>

class QComboBox;

namespace corvallet {

// An hour (0 to 23) and a minute (0 to 55 in steps of 5) chosen from two
// menus of 60 points, shown as two digits ("00", "05", "23") with a ":"
// between. A stored minute off the 5-minute grid (an imported one) selects
// no entry and stays until the operator picks one.
class HourMinutePicker : public QWidget {
    Q_OBJECT

public:
    explicit HourMinutePicker(QWidget* parent = nullptr);

    // Shows the values without reporting them.
    void setTime(qint64 hour, qint64 minute);
    QComboBox* hourMenu() const { return m_hour; }
    QComboBox* minuteMenu() const { return m_minute; }

signals:
    // The operator picked an hour or a minute.
    void hourPicked(int hour);
    void minutePicked(int minute);

private:
    QComboBox* m_hour = nullptr;
    QComboBox* m_minute = nullptr;
};

}  // namespace corvallet
