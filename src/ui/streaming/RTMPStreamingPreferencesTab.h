#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvallet {

class RTMPStreamKey;
class RTMPStreamingManager;
class RevealableSecureField;
class SecretStore;
class SettingBinding;
class StatusDot;
class StreamVideoCodecGroup;
class UserDefaults;

// The "RTMP Stream" tab: the destination (server URL in the defaults, the
// stream key in the secret store), start and stop, the stream's state and
// error, and its video settings, which are the manager's own (the tab keeps
// no copy). Leaving the tab does not stop a stream.
class RTMPStreamingPreferencesTab : public QWidget {
    Q_OBJECT

public:
    static QString tabIdentifier() { return QStringLiteral("RTMPStreaming"); }
    static QString tabTitle() { return QStringLiteral("RTMP Stream"); }
    static QString tabSymbol() { return QStringLiteral("dot.radiowaves.left.and.right"); }

    RTMPStreamingPreferencesTab(RTMPStreamingManager& manager, UserDefaults& defaults, SecretStore& secrets,
                                QWidget* parent = nullptr);
    ~RTMPStreamingPreferencesTab() override;

    QLineEdit* urlField() const { return m_url; }
    RevealableSecureField* keyField() const { return m_key; }
    StatusDot* statusDot() const { return m_dot; }
    QLabel* statusText() const { return m_status; }
    QPushButton* startButton() const { return m_start; }
    QPushButton* stopButton() const { return m_stop; }
    QWidget* errorRow() const { return m_errorRow; }
    QLabel* errorText() const { return m_error; }
    StreamVideoCodecGroup* videoGroup() const { return m_video; }

private:
    void refresh();
    void start();

    RTMPStreamingManager& m_manager;
    std::unique_ptr<RTMPStreamKey> m_keyStore;
    SettingBinding* m_urlSetting = nullptr;
    QLineEdit* m_url = nullptr;
    RevealableSecureField* m_key = nullptr;
    StatusDot* m_dot = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QWidget* m_errorRow = nullptr;
    QLabel* m_error = nullptr;
    StreamVideoCodecGroup* m_video = nullptr;
    bool m_keyLoaded = false;
};

}  // namespace corvallet
