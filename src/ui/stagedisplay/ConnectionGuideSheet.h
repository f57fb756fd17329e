#pragma once

#include "foundation/MainThread.h"
#include "platform/net/NetworkInterfaces.h"
#include "stagedisplay/ConnectionGuide.h"
#include "stagedisplay/CrewGuidePage.h"

#include <QDateTime>
#include <QDialog>

#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace corvallet {

class CrewGuidePreview;
class QRCodeView;
class RevealableSecureField;
class Scheduler;
class SegmentedControl;

// The crew connection guide: the operator picks the address crew phones
// should open, types the venue Wi-Fi (never stored), sees the handout live
// beside the inputs and saves it as a one-page PDF. Opened with the show's
// name and the live notes server's port, PIN and address setting; choosing
// another address here does not change the server. The interface list and
// the computer's name are read again on every refresh, so a change of
// network shows at once.
class ConnectionGuideSheet : public QDialog {
    Q_OBJECT
public:
    struct Sources {
        std::function<QList<NetworkInterfaceOption>()> interfaces{};
        std::function<QString()> hostName{};
        std::function<QDateTime()> now{};
        // The host for the automatic choice or a picked address (the share
        // host); when unset, the first of `interfaces`, real ones first.
        std::function<QString(const QString& picked)> shareHost{};
        // Where the sheet's 5-second refresh runs; the main thread's when null.
        Scheduler* scheduler = nullptr;
    };
    // The machine's interfaces, its host name, the wall clock and the share
    // host (the default route's interface first, interfaces that are down
    // passed over).
    static Sources systemSources();

    ConnectionGuideSheet(const QString& showName, std::uint16_t port, const QString& pin, const QString& hostAddress,
                         Sources sources = systemSources(), QWidget* parent = nullptr);

    QString selectedAddress() const { return m_selectedAddress; }
    void setSelectedAddress(const QString& address);
    QString accessURL() const;
    std::optional<QString> wifiPayload() const;
    QList<NetworkInterfaceOption> addressOptions() const;
    // The handout as it stands now.
    CrewGuidePage::Content guidePage() const;
    // Asks for a file and writes the handout there (off the main thread);
    // closes the sheet once it is written.
    void saveGuidePDF();
    bool isSaving() const { return m_saving; }

    // For tests: the inputs.
    QComboBox* interfacePicker() const { return m_picker; }
    QLineEdit* ssidField() const { return m_ssid; }
    SegmentedControl* securityPicker() const { return m_security; }
    RevealableSecureField* passwordField() const { return m_password; }
    QWidget* passwordRow() const { return m_passwordRow; }
    QLineEdit* urlField() const { return m_url; }
    QLabel* hintLabel() const { return m_hint; }
    QPushButton* saveButton() const { return m_save; }
    CrewGuidePreview* preview() const { return m_preview; }
    QRCodeView* accessCode() const { return m_accessCode; }

signals:
    void saveFinished(bool ok);

private:
    void refresh();
    QString resolvedHost() const;

    QString m_showName;
    std::uint16_t m_port;
    QString m_pin;
    Sources m_sources;
    QString m_selectedAddress;
    bool m_saving = false;

    QComboBox* m_picker = nullptr;
    QLineEdit* m_url = nullptr;
    QLabel* m_hint = nullptr;
    QLineEdit* m_ssid = nullptr;
    SegmentedControl* m_security = nullptr;
    RevealableSecureField* m_password = nullptr;
    QWidget* m_passwordRow = nullptr;
    QPushButton* m_save = nullptr;
    CrewGuidePreview* m_preview = nullptr;
    QRCodeView* m_accessCode = nullptr;
    bool m_refreshing = false;
    QList<NetworkInterfaceOption> m_options;
    // The folder work's way back to this sheet, ended with it: none reaches
    // the main thread after it.
    MainHandBack m_handBack;
};

}  // namespace corvallet
