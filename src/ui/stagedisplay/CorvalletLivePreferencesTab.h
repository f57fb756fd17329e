#pragma once

#include "ui/stagedisplay/ServerURLList.h"

#include <QWidget>

#include <cstdint>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace corvallet {

class CorvalletLiveServer;
class DisplayScreens;
class NDISendManager;
class ProjectManager;
class StageDisplaysManagerView;
class UserDefaults;
class ToggleSwitch;

// The "Stage Display" tab: the stage display server's switch, port,
// interface, status and acceptance of new screens, the pages' access URLs,
// the look new screens start with, and the mirror on a second display.
// Every control reads and writes the server's own settings; the tab keeps
// only the port field's text and the displays that can be mirrored.
class CorvalletLivePreferencesTab : public QWidget {
    Q_OBJECT

public:
    static QString tabTitle() { return QStringLiteral("Stage Display"); }
    static QString tabSymbol() { return QStringLiteral("rectangle.on.rectangle.angled"); }

    CorvalletLivePreferencesTab(CorvalletLiveServer& server, DisplayScreens& screens, NDISendManager* ndiSend,
                                UserDefaults& defaults, ServerURLList::Interfaces interfaces = {},
                                QWidget* parent = nullptr);

    // The open project, whose stage logo the "Transparent PNG" block edits.
    void setProject(ProjectManager* project);
    // Opens the panel for a PNG and stores what it reads (off the main thread).
    void chooseLogo();

    // 1025 to 65535, digits only.
    static bool isPortValid(const QString& text);
    // Keeps only the number characters of `text`.
    static QString portDigits(const QString& text);
    void applyPort();
    void refreshScreens();

    ToggleSwitch* enableSwitch() const { return m_enable; }
    QWidget* sections() const { return m_sections; }
    QLineEdit* portField() const { return m_port; }
    QPushButton* applyButton() const { return m_apply; }
    QLabel* statusText() const { return m_status; }
    QLabel* clientCount() const { return m_clients; }
    ToggleSwitch* autoAcceptSwitch() const { return m_autoAccept; }
    QLabel* approvalCaption() const { return m_approval; }
    // "12 screens refused: too many from 10.0.0.7"; hidden while none were.
    QLabel* refusalsNote() const { return m_refusals; }
    QComboBox* interfaceMenu() const { return m_interface; }
    // Says that the address to listen on is not this computer's.
    QLabel* addressAbsentNote() const { return m_addressAbsent; }
    ServerURLList* accessURLs() const { return m_access; }
    ServerURLList* messagingURLs() const { return m_messaging; }
    QComboBox* titleMenu() const { return m_title; }
    QLineEdit* customTitleField() const { return m_customTitle; }
    ToggleSwitch* lookSwitch(const QString& label) const;
    QSlider* scaleSlider() const { return m_scale; }
    QLabel* scaleValue() const { return m_scaleValue; }
    QSlider* messageScaleSlider() const { return m_messageScale; }
    QComboBox* mirrorMenu() const { return m_mirror; }
    StageDisplaysManagerView* displays() const { return m_displays; }
    QWidget* logoBlock() const { return m_logoBlock; }
    QComboBox* logoImageMenu() const { return m_logoImage; }
    QPushButton* chooseLogoButton() const { return m_chooseLogo; }
    QPushButton* removeLogoButton() const { return m_removeLogo; }
    QLabel* logoCaption() const { return m_logoCaption; }

signals:
    // A chosen logo file was read (stored or refused).
    void logoFileRead(bool stored);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshLogo();
    quint16 shownPort() const;

    CorvalletLiveServer& m_server;
    DisplayScreens& m_screens;
    ServerURLList::Interfaces m_interfaces;
    QList<std::pair<std::uint32_t, QString>> m_availableScreens;
    std::optional<quint16> m_lastBoundPort;
    ToggleSwitch* m_enable = nullptr;
    QWidget* m_sections = nullptr;
    QLineEdit* m_port = nullptr;
    QPushButton* m_apply = nullptr;
    QWidget* m_dot = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_clients = nullptr;
    ToggleSwitch* m_autoAccept = nullptr;
    QLabel* m_approval = nullptr;
    QLabel* m_pinGuessing = nullptr;  // someone is trying PINs
    QLabel* m_refusals = nullptr;     // what the caps turned away
    QComboBox* m_interface = nullptr;
    QLabel* m_addressAbsent = nullptr;  // the address set is not this computer's
    ServerURLList* m_access = nullptr;
    ServerURLList* m_messaging = nullptr;
    QComboBox* m_title = nullptr;
    QWidget* m_customTitleRow = nullptr;
    QLineEdit* m_customTitle = nullptr;
    ProjectManager* m_project = nullptr;
    QWidget* m_logoBlock = nullptr;
    QComboBox* m_logoImage = nullptr;
    QWidget* m_logoRow = nullptr;
    QLabel* m_logoPreview = nullptr;
    QPushButton* m_chooseLogo = nullptr;
    QPushButton* m_removeLogo = nullptr;
    QLabel* m_logoCaption = nullptr;
    QList<std::pair<QString, ToggleSwitch*>> m_lookSwitches;
    QSlider* m_scale = nullptr;
    QLabel* m_scaleValue = nullptr;
    QSlider* m_messageScale = nullptr;
    QLabel* m_messageScaleValue = nullptr;
    QComboBox* m_mirror = nullptr;
    StageDisplaysManagerView* m_displays = nullptr;
};

}  // namespace corvallet
