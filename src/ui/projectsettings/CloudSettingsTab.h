#pragma once

#include "ui/projectsettings/ProjectSettingsSheet.h"

#include "ui/kit/State.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvallet {

// The Cloud tab: the project's cloud show (create, code, new code, disable),
// owner and status, snapshots and report delivery; while the cloud is on,
// the show's link and QR code, reconnecting to an earlier code, and this
// computer as a backup host. Every control acts at once on the project or
// the cloud client (Save and Cancel leave them alone).
class SheetPresenter;

class CloudSettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit CloudSettingsTab(const ProjectSettingsSheet::Managers& managers, QWidget* parent = nullptr);

    // The code percent-encoded after "corvallet://join/".
    static QString joinLink(const QString& code);
    // The web page of the show's live notes; empty without a code.
    static QString liveNotesURL(const QUrl& base, const std::optional<QString>& code);
    // "Cloud on · online", "Cloud on · offline", "Cloud off".
    static QString statusText(bool cloudOn, bool online);
    static QString backupStatusText(bool conflict, bool tookOver, bool standby);
    // The typed code made the stored form (blanks off, upper case); none when
    // it is empty or not a usable code, with the reason in `why`.
    static std::optional<QString> reconnectCode(const QString& typed, QString* why = nullptr);

    void createCloudProject();
    void newCode();
    void disableCloud();
    void reconnect();
    void copyCode();
    void copyLink();
    // Tells the cloud the report delivery now chosen (with the trigger when
    // that changed); nothing without a show code.
    void pushReportMode(const std::optional<QString>& trigger);

    bool cloudOn() const;
    QLabel* codeLabel() const { return m_code; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* ownerLabel() const { return m_owner; }
    QPushButton* createButton() const { return m_create; }
    QLineEdit* reconnectField() const { return m_restore; }
    QPushButton* reconnectButton() const { return m_reconnect; }
    QLabel* reconnectMessage() const { return m_reconnectWhy; }
    QLabel* qrCode() const { return m_qr; }
    QPushButton* showQRButton() const { return m_showQRButton; }
    // The large code's sheet, presented while the flag holds.
    bool qrSheetShown() const { return m_showQRSheet.value(); }
    SheetPresenter* qrSheet() const { return m_qrSheet; }
    QLabel* urlLabel() const { return m_url; }
    QComboBox* reportPicker() const { return m_report; }
    QComboBox* triggerPicker() const { return m_trigger; }
    QCheckBox* backupBox() const { return m_backup; }
    QLabel* backupStatus() const { return m_backupStatus; }
    QWidget* shareSection() const { return m_onlyWhenOn; }

private:
    void refresh();

    ProjectSettingsSheet::Managers m_managers;
    QLabel* m_code = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_copyLink = nullptr;
    QPushButton* m_create = nullptr;
    QLabel* m_signInHint = nullptr;
    QWidget* m_manage = nullptr;
    QLabel* m_owner = nullptr;
    QLabel* m_statusDot = nullptr;
    QLabel* m_status = nullptr;
    QCheckBox* m_snapshots = nullptr;
    QLabel* m_snapshotsNote = nullptr;
    QComboBox* m_report = nullptr;
    QLabel* m_reportNote = nullptr;
    QWidget* m_triggerRow = nullptr;
    QComboBox* m_trigger = nullptr;
    QWidget* m_onlyWhenOn = nullptr;
    QLabel* m_url = nullptr;
    QLabel* m_qr = nullptr;
    QString m_qrText;
    QPushButton* m_showQRButton = nullptr;
    State<bool> m_showQRSheet{false};
    SheetPresenter* m_qrSheet = nullptr;
    QLineEdit* m_restore = nullptr;
    QPushButton* m_reconnect = nullptr;
    QLabel* m_reconnectWhy = nullptr;
    QCheckBox* m_backup = nullptr;
    QLabel* m_backupDot = nullptr;
    QLabel* m_backupStatus = nullptr;
};

}  // namespace corvallet
