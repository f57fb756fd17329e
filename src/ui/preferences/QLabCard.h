#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvallet {

class DeviceCardHeader;
class QLabManager;
class RevealableSecureField;
class SegmentedControl;
class ToggleSwitch;
class UserDefaults;

// The settings and status of one QLab link: its switch, label, address,
// ports (the reply port is the main link's, shared by all), passcode,
// workspace, time display and, on the main link's card, the numbered-cues
// filter; "Apply & Reconnect", the removal of an extra link and how to set
// QLab up. The label, switch, workspace and time display are written at
// once; the address, ports and passcode on Return or "Apply & Reconnect".
class QLabCard : public QWidget {
    Q_OBJECT

public:
    // `onRemove` given: an extra link's card.
    QLabCard(QLabManager* link, UserDefaults* defaults, std::function<void()> onRemove = {}, QWidget* parent = nullptr);

    static QColor tint();
    // The workspace menu: the offered names and the preferred one, distinct,
    // non-empty, sorted.
    static QStringList workspaceChoices(const QStringList& offered, const QString& preferred);
    // A port as typed: digits with one optional "+", 1 to 65535.
    static std::optional<quint16> portFromText(const QString& text);
    static QString titleFor(const QString& label);

    void loadFields();
    void applyHost();
    void applyPorts();
    void applyPasscode();
    void applyAndReconnect();

    QString title() const;
    QString statusText() const;
    QString runningText() const;
    bool isMainCard() const { return !m_onRemove; }
    ToggleSwitch* linkSwitch() const { return m_switch; }
    QLineEdit* labelField() const { return m_label; }
    QLineEdit* hostField() const { return m_host; }
    QLineEdit* portField() const { return m_port; }
    QLineEdit* replyPortField() const { return m_replyPort; }
    RevealableSecureField* passcodeField() const { return m_passcode; }
    QComboBox* workspaceMenu() const { return m_workspace; }
    SegmentedControl* timeDisplay() const { return m_time; }
    QCheckBox* numberedOnly() const { return m_numbered; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* removeButton() const { return m_remove; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    QLabManager* mainLink() const;
    void reconnect();

    QPointer<QLabManager> m_link;
    UserDefaults* m_defaults = nullptr;
    std::function<void()> m_onRemove;
    DeviceCardHeader* m_header = nullptr;
    QLabel* m_running = nullptr;
    ToggleSwitch* m_switch = nullptr;
    QLineEdit* m_label = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_replyPort = nullptr;
    RevealableSecureField* m_passcode = nullptr;
    QComboBox* m_workspace = nullptr;
    QStringList m_workspaceValues;
    SegmentedControl* m_time = nullptr;
    QCheckBox* m_numbered = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_remove = nullptr;
};

}  // namespace corvallet
