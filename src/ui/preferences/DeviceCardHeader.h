#pragma once

#include <QColor>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace corvallet {

class StatusDot;
class ToggleSwitch;

// The head of a device card: the device's symbol and title in the card's
// tint, a caption, the link's switch, and a status line with its dot.
class DeviceCardHeader : public QWidget {
    Q_OBJECT

public:
    DeviceCardHeader(const QString& symbol, const QString& caption, QColor tint, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // The dot in the tint when working, grey otherwise; the text beside it.
    void setStatus(bool working, const QString& text, const QColor& textColour);
    ToggleSwitch* linkSwitch() const { return m_switch; }
    QLabel* statusLabel() const { return m_status; }
    // Room after the status text (the QLab card's running cues).
    QHBoxLayout* statusRow() const { return m_statusRow; }
    // Puts a view just before the switch (the disguise card's heart).
    void addBeforeSwitch(QWidget* view);

private:
    QColor m_tint;
    QLabel* m_title = nullptr;
    ToggleSwitch* m_switch = nullptr;
    StatusDot* m_dot = nullptr;
    QLabel* m_status = nullptr;
    QHBoxLayout* m_statusRow = nullptr;
    QHBoxLayout* m_titleRow = nullptr;
};

}  // namespace corvallet
