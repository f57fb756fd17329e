#pragma once

#include "ui/environment/Environment.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace corvallet {

class OSCCommandsList;
class OSCManager;
class RefreshCoalescer;
class ToggleSwitch;

// The OSC page of the control preferences: switches the remote-control input
// on and off, sets its UDP port, shows the listener's problem and lists the
// commands it understands.
class OSCControlPreferencesTab : public QWidget {
    Q_OBJECT

public:
    // `env.oscManager` must be set.
    explicit OSCControlPreferencesTab(Environment& env, QWidget* parent = nullptr);

    // Reads a port exactly as typed: decimal digits with an optional leading
    // "+", at most 65535; anything else (blanks included) is unreadable.
    static std::optional<quint16> parsePort(const QString& text);

    // Refills the port field from the stored port (each time the page shows).
    void fillPortField();
    // Stores and rebinds on the typed port; an unreadable or zero port changes nothing.
    void applyPort();

    ToggleSwitch* enableSwitch() const { return m_enable; }
    QLineEdit* portField() const { return m_port; }
    QPushButton* applyButton() const { return m_apply; }
    QLabel* statusLabel() const { return m_status; }
    OSCCommandsList* commandsList() const { return m_commands; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void setEnabledByUser(bool enabled);

    OSCManager& m_osc;
    ToggleSwitch* m_enable = nullptr;
    QLineEdit* m_port = nullptr;
    QPushButton* m_apply = nullptr;
    QLabel* m_status = nullptr;
    OSCCommandsList* m_commands = nullptr;
    QScrollArea* m_scroll = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
