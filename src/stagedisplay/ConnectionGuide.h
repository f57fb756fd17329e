#pragma once

#include "platform/net/NetworkInterfaces.h"
#include "platform/net/ShareHost.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace corvallet {

// The crew connection guide's rules without any view: the Wi-Fi join code,
// the address of the live notes page that crew phones open, the address
// choices with their labels and hints, and the file name offered for the
// handout. Every function reads only its arguments, so the sheet can call
// them on every redraw and a change of network shows at once.
class ConnectionGuide {
public:
    enum class WiFiSecurity { wpa, none };

    // "WPA" and "None"; from text only those two.
    static QString securityText(WiFiSecurity security);
    static std::optional<WiFiSecurity> securityFromText(const QString& text);

    // A backslash before each of \ ; , : " (nothing else changes).
    static QString escapeWiFiField(const QString& text);
    // "WIFI:T:WPA;S:<ssid>;P:<password>;;" when WPA with a password (blanks
    // count), else "WIFI:T:nopass;S:<ssid>;;".
    static QString wifiQRPayload(const QString& ssid, const QString& password, WiFiSecurity security);
    // The join code of the sheet: none while the network name, trimmed of
    // spaces and tabs, is empty; else the payload of the name as typed.
    static std::optional<QString> wifiPayload(const QString& ssid, const QString& password, WiFiSecurity security);

    // Interfaces a crew phone cannot reach the computer through: container
    // and virtual-machine bridges, virtual Ethernet pairs and tunnels.
    static bool isVirtualInterface(const QString& name);
    // The machine's IPv4 interfaces as the guide offers them: the real ones
    // first, each group by name and then address as given.
    static QList<NetworkInterfaceOption> guideInterfaces(const QList<NetworkInterfaceOption>& interfaces);

    // The share host (preferredShareHost) over the guide's interfaces: the
    // chosen address trimmed of blanks and line breaks; when that is empty
    // the first of `interfaces` (real ones first); "localhost" when there is
    // none.
    static QString resolvedHost(const QString& selectedAddress, const QList<NetworkInterfaceOption>& interfaces);
    // "http://<host>:<port>". The PIN never goes into the address: the page
    // asks for it once and keeps a session, and an address stays in a phone's
    // history and in every scan of the code.
    static QString accessURL(const QString& selectedAddress, std::uint16_t port,
                             const QList<NetworkInterfaceOption>& interfaces);
    // The same for a host already chosen.
    static QString hostAccessURL(const QString& host, std::uint16_t port);

    // This computer's name as an address choice: none when it is empty after
    // trimming or "localhost" in any case; the trimmed name in its own case.
    static std::optional<NetworkInterfaceOption> computerNameOption(const QString& hostName);
    // Automatic first, then the interfaces (real ones first), then the
    // computer name when there is one.
    static QList<NetworkInterfaceOption> addressOptions(const QList<NetworkInterfaceOption>& interfaces,
                                                        const QString& hostName);
    // "Automatic (All Interfaces)" for an empty address, else "<name>, <address>".
    static QString interfaceOptionLabel(const QString& address, const QString& name);

    // The host ends with ".local" in any case.
    static bool hostIsComputerName(const QString& host);
    // The footer under the address choice for this resolved host.
    static QString addressHint(const QString& host);
    // "<show> Connection Guide.pdf", "Corvallet" standing in for an empty name.
    static QString suggestedFileName(const QString& showName);
};

}  // namespace corvallet
