#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace corvallet {

class SRTStreamingManager;
class SettingBinding;
class StatusDot;
class StreamVideoCodecGroup;
class UserDefaults;

// The "SRT Stream" tab: the port this computer listens on for one console
// (stored under "corvallet.srt.port"), the addresses to point the console
// at, start and stop, the listener's state and error, and the stream's video
// settings, which are the manager's own. Leaving the tab does not stop it.
class SRTStreamingPreferencesTab : public QWidget {
    Q_OBJECT

public:
    static QString tabIdentifier() { return QStringLiteral("SRTStreaming"); }
    static QString tabTitle() { return QStringLiteral("SRT Stream"); }
    static QString tabSymbol() { return QStringLiteral("antenna.radiowaves.left.and.right"); }

    SRTStreamingPreferencesTab(SRTStreamingManager& manager, UserDefaults& defaults, QWidget* parent = nullptr);
    ~SRTStreamingPreferencesTab() override;

    // The console addresses the tab lists, asked on every drawing (the
    // manager's by default; unset keeps that).
    void setAddresses(std::function<QStringList()> addresses);

    QLineEdit* portField() const { return m_port; }
    QLabel* portHint() const { return m_portHint; }
    QStringList addressLines() const;
    StatusDot* statusDot() const { return m_dot; }
    QLabel* statusText() const { return m_status; }
    QLabel* disconnectNote() const { return m_disconnected; }
    QPushButton* startButton() const { return m_start; }
    QPushButton* stopButton() const { return m_stop; }
    QWidget* errorRow() const { return m_errorRow; }
    QLabel* errorText() const { return m_error; }
    StreamVideoCodecGroup* videoGroup() const { return m_video; }

    // The stored port.
    qint64 port() const;

private:
    void refresh();

    SRTStreamingManager& m_manager;
    std::function<QStringList()> m_addresses;
    SettingBinding* m_portSetting = nullptr;
    QLineEdit* m_port = nullptr;
    QLabel* m_portHint = nullptr;
    QWidget* m_addressBox = nullptr;
    QVBoxLayout* m_addressLines = nullptr;
    StatusDot* m_dot = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_disconnected = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QWidget* m_errorRow = nullptr;
    QLabel* m_error = nullptr;
    StreamVideoCodecGroup* m_video = nullptr;
};

}  // namespace corvallet
