#pragma once

#include "platform/net/NetworkInterfaces.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace corvallet {

class NotesServer;
class PINPadField;
class SegmentedControl;
class ToggleSwitch;

// The form of the live notes tab that edits the local live-notes web server:
// on/off, remote recording, port, access protection with a 4-digit PIN,
// network interface, the addresses the page is reached at and the crew
// connection guide. Everything it edits is a published property of the
// server, which stores and applies each value itself; the PIN field edits a
// draft and hands the server four digits or the empty PIN only.
class LiveNotesLocalSubTab : public QWidget {
    Q_OBJECT

public:
    struct Services {
        // The interface addresses of this computer (IPv4, not loopback).
        std::function<QList<NetworkInterfaceOption>()> addresses;
        // Shows the crew connection guide for the show, port, PIN and the
        // address to start with.
        std::function<void(quint16 port, const QString& pin, const QString& selectedAddress)> openConnectionGuide;
        // Copies a URL; opens a URL in the browser.
        std::function<void(const QString& url)> copyURL;
        std::function<void(const QString& url)> openURL;
        // Makes the QR code view of a URL, shown in a popover from the URL's
        // row; unset: the rows have no QR code button.
        std::function<QWidget*(const QString& url, QWidget* parent)> qrCode;
    };

    LiveNotesLocalSubTab(NotesServer& server, Services services = {}, QWidget* parent = nullptr);
    ~LiveNotesLocalSubTab() override;

    // Ports 1025 to 65535 as decimal text (an optional leading sign).
    static bool portIsValid(const QString& text);
    // Every character that is a number in the Unicode sense kept (the port
    // field's filter; the PIN keeps the ASCII digits only).
    static QString digitsOnly(const QString& text);
    static QString interfaceOptionLabel(const NetworkInterfaceOption& option);
    // "Automatic" first, then the addresses.
    static QList<NetworkInterfaceOption> interfacePickerOptions(const QList<NetworkInterfaceOption>& addresses);

    QString portText() const;
    void setPortText(const QString& text);
    void applyPort();
    bool requirePIN() const { return m_requirePIN; }
    void setRequirePIN(bool on);
    // The PIN field's draft; four digits or empty reach the server.
    void setPinDraft(const QString& text);
    QString pinDraft() const;
    QString statusText() const;
    // What the tab says of an address to listen on that is not this
    // computer's; empty when it says nothing.
    QString addressAbsentText() const;
    QStringList accessURLs() const;
    QList<NetworkInterfaceOption> interfaceChoices() const { return m_choices; }
    void chooseInterface(const QString& address);
    // The QR code of `url` in a popover under `anchor` (none without a QR
    // code maker); the popover closes on a click elsewhere.
    QWidget* showQRCode(const QString& url, QWidget* anchor);
    QWidget* qrPopover() const { return m_qrPopover; }

    QWidget* lanSection() const { return m_lan; }
    QWidget* allowRecordRow() const { return m_allowRow; }
    QWidget* pinRow() const { return m_pinRow; }
    QPushButton* applyButton() const { return m_apply; }
    PINPadField* pinField() const { return m_pin; }

signals:
    void pinDraftChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void syncFromServer();
    // The protection choice and the PIN draft from the server's PIN.
    void syncPinFromServer();
    void refresh();
    void rebuildInterfaces();
    void showPinDraft(const QString& draft);

    QPointer<NotesServer> m_server;
    Services m_services;
    bool m_requirePIN = false;
    QString m_pinDraft;
    QList<NetworkInterfaceOption> m_choices;

    ToggleSwitch* m_enabled = nullptr;
    QWidget* m_allowRow = nullptr;
    ToggleSwitch* m_allowRecord = nullptr;
    QWidget* m_lan = nullptr;
    QLineEdit* m_port = nullptr;
    QPushButton* m_apply = nullptr;
    QLabel* m_dot = nullptr;
    QLabel* m_status = nullptr;
    SegmentedControl* m_protection = nullptr;
    QWidget* m_pinRow = nullptr;
    PINPadField* m_pin = nullptr;
    QLabel* m_pinFileNote = nullptr;  // the PIN lives in the fallback file
    QLabel* m_pinUnreadableNote = nullptr;  // a PIN is set but could not be read
    QLabel* m_pinGuessingNote = nullptr;  // someone is trying PINs
    QLabel* m_refusalsNote = nullptr;  // what the caps on connections and streams refused
    bool m_pinKnown = false;                // the server's PIN was read when last synced
    QComboBox* m_interface = nullptr;
    // Marks the picker's entry of an address none of the choices has.
    static constexpr int kAbsentAddressRole = Qt::UserRole + 1;
    QLabel* m_addressAbsentNote = nullptr;  // the address set is not this computer's
    QWidget* m_urls = nullptr;
    QVBoxLayout* m_urlColumn = nullptr;
    QPointer<QWidget> m_qrPopover;
};

}  // namespace corvallet
