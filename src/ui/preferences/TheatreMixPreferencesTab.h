#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvallet {

class StatusDot;
class TheatreMixManager;

// The "TheatreMix" page of the "Audio Consoles" settings: the subscription's
// switch, TheatreMix's address (stored as typed) and port (applied with a
// reconnection), Reconnect, the subscription's status and the last cue it
// fired. The port field is filled from the link each time the page comes on
// screen.
class TheatreMixPreferencesTab : public QWidget {
    Q_OBJECT

public:
    explicit TheatreMixPreferencesTab(TheatreMixManager* manager, QWidget* parent = nullptr);

    // A port as typed, without the spaces and tabs around it: digits with
    // one optional "+", 1 to 65535.
    static std::optional<quint16> portFromText(const QString& text);
    // The status row's text: the link's own, else "Connecting…" or "Disabled".
    static QString statusText(const QString& message, bool enabled);

    void loadFields();
    void applyPort();

    QCheckBox* subscribeCheck() const { return m_subscribe; }
    QLineEdit* hostField() const { return m_host; }
    QLineEdit* portField() const { return m_port; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* reconnectButton() const { return m_reconnect; }
    StatusDot* statusDot() const { return m_dot; }
    QLabel* statusLabel() const { return m_status; }
    QWidget* lastCueRow() const { return m_cueRow; }
    QLabel* lastCueText() const { return m_cue; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    QPointer<TheatreMixManager> m_manager;
    QCheckBox* m_subscribe = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_reconnect = nullptr;
    StatusDot* m_dot = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_cueRow = nullptr;
    QLabel* m_cue = nullptr;
};

}  // namespace corvallet
