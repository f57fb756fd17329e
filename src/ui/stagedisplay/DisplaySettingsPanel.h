#pragma once

#include "stagedisplay/CorvalletLiveServer.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace corvallet {

class CapsuleBadge;
class ToggleSwitch;

// The settings of one stage display screen: its name, the number it can
// flash, its approval, what it shows, how it sounds messages and the relay
// of the show audio to it. The operator's choices go out through the
// callbacks, which the screens list binds to the server for this screen.
class DisplaySettingsPanel : public QWidget {
    Q_OBJECT

public:
    using Client = CorvalletLiveServer::StageDisplayClient;
    using Mode = CorvalletLiveServer::DisplayContentMode;
    using Sound = CorvalletLiveServer::DisplaySoundProfile;

    struct Callbacks {
        std::function<void(const QString&)> onRename;
        std::function<void()> onIdentify;
        std::function<void()> onApprove;
        std::function<void()> onBlock;
        std::function<void(Mode)> onSetMode;
        std::function<void(Sound)> onSetSound;
        std::function<void(bool)> onSetShowAudio;
        std::function<void(int)> onSetVolume;
    };

    // `server` carries the screen's own look (overrides keyed by its id).
    DisplaySettingsPanel(CorvalletLiveServer& server, const Client& client, Callbacks callbacks,
                         QWidget* parent = nullptr);

    // The screen as the server lists it now (same id).
    void show(const Client& client);
    QString clientID() const { return m_client.id; }

    static QString modeText(Mode mode);

    QLabel* title() const { return m_title; }
    QPushButton* identifyButton() const { return m_identify; }
    QWidget* approvalBanner() const { return m_banner; }
    QPushButton* approveButton() const { return m_approve; }
    QPushButton* blockButton() const { return m_block; }
    QLineEdit* nameField() const { return m_name; }
    QComboBox* modeMenu() const { return m_mode; }
    QComboBox* soundMenu() const { return m_sound; }
    // The sound-ready symbol beside the menu; hidden while the screen is silent.
    QLabel* soundState() const { return m_soundState; }
    ToggleSwitch* showAudioSwitch() const { return m_showAudio; }
    QSlider* volumeSlider() const { return m_volume; }
    QWidget* lookSection() const { return m_look; }
    QPushButton* lookToggle() const { return m_lookToggle; }
    QComboBox* lookTitleMenu() const { return m_lookTitle; }
    ToggleSwitch* lookSwitch(const QString& label) const;
    QPushButton* resetLookButton() const { return m_resetLook; }
    QPushButton* logoButton() const { return m_logoButton; }
    QPushButton* removeLogoButton() const { return m_removeLogo; }
    CapsuleBadge* customBadge() const { return m_custom; }
    QLabel* footerStatus() const { return m_footerStatus; }
    QPushButton* footerBlockButton() const { return m_footerBlock; }

private:
    void showLook();

    CorvalletLiveServer& m_server;
    Client m_client;
    Callbacks m_callbacks;
    QLabel* m_title = nullptr;
    CapsuleBadge* m_direct = nullptr;
    QPushButton* m_identify = nullptr;
    QWidget* m_banner = nullptr;
    QPushButton* m_approve = nullptr;
    QPushButton* m_block = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_mode = nullptr;
    QComboBox* m_sound = nullptr;
    QLabel* m_soundState = nullptr;
    QWidget* m_relay = nullptr;
    QLabel* m_directNote = nullptr;
    ToggleSwitch* m_showAudio = nullptr;
    QWidget* m_volumeRow = nullptr;
    QSlider* m_volume = nullptr;
    QLabel* m_volumeText = nullptr;
    QLabel* m_latency = nullptr;
    QLabel* m_lookNote = nullptr;
    QWidget* m_lookBox = nullptr;
    QPushButton* m_lookToggle = nullptr;
    CapsuleBadge* m_custom = nullptr;
    QWidget* m_look = nullptr;
    QComboBox* m_lookTitle = nullptr;
    QWidget* m_lookCustomRow = nullptr;
    QLineEdit* m_lookCustomText = nullptr;
    QList<std::pair<QString, ToggleSwitch*>> m_lookSwitches;
    QPushButton* m_resetLook = nullptr;
    QWidget* m_logoRow = nullptr;
    QPushButton* m_logoButton = nullptr;
    QPushButton* m_removeLogo = nullptr;
    QLabel* m_logoText = nullptr;
    QLabel* m_footerIP = nullptr;
    QLabel* m_footerStatus = nullptr;
    QPushButton* m_footerBlock = nullptr;
};

}  // namespace corvallet
