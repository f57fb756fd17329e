#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace corvallet {

class CorvalletLiveServer;
class DisplaySettingsPanel;
class NDISendManager;
class SettingBinding;
class ToggleSwitch;
class UserDefaults;

// The stage display's screens: each screen the server knows (and the NDI
// output, while its runtime is there) in a list, the chosen one's settings
// beside it, and the blocked screens with a way back. It keeps no screen
// state: everything comes from the server and the NDI sender, and every
// change goes back through their operations.
class StageDisplaysManagerView : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kNDISelection = "ndi";

    StageDisplaysManagerView(CorvalletLiveServer& server, NDISendManager* ndiSend, UserDefaults& defaults,
                             QWidget* parent = nullptr);

    // The chosen row after falling back (a screen id, "ndi", or none).
    std::optional<QString> resolvedSelection() const;
    void select(const QString& selection);

    ToggleSwitch* perDeviceSwitch() const { return m_perDevice; }
    QLabel* countText() const { return m_count; }
    QLabel* emptyCaption() const { return m_empty; }
    QList<QPushButton*> screenRows() const;
    QPushButton* ndiRow() const { return m_ndiRow; }
    DisplaySettingsPanel* panel() const { return m_panel; }
    QWidget* ndiPane() const { return m_ndiPane; }
    QLabel* ndiStatus() const { return m_ndiStatus; }
    QList<QPushButton*> unblockButtons() const;

    // "1 screen connected, …" / "No screens connected. …".
    static QString countText(int screens);

private:
    void refresh();

    CorvalletLiveServer& m_server;
    NDISendManager* m_ndi;
    SettingBinding* m_perDeviceSetting = nullptr;
    SettingBinding* m_ndiName = nullptr;
    std::optional<QString> m_selection;
    ToggleSwitch* m_perDevice = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_columns = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QPushButton* m_ndiRow = nullptr;
    QVBoxLayout* m_detail = nullptr;
    DisplaySettingsPanel* m_panel = nullptr;
    QWidget* m_ndiPane = nullptr;
    QLineEdit* m_ndiNameField = nullptr;
    QLabel* m_ndiStatus = nullptr;
    QLabel* m_noSelection = nullptr;
    QWidget* m_blocked = nullptr;
    QVBoxLayout* m_blockedRows = nullptr;
};

}  // namespace corvallet
