/*
 * Builds the texts of a connection guide: Wi-Fi QR payloads, the access URL, the list of
 * selectable addresses, hints and a file name. The functions keep no state. Address choices run
 * through guideInterfaces, so the option list and the resolved host both work from the same order,
 * and an empty address stands for the automatic choice throughout.
 */
#include "stagedisplay/ConnectionGuide.h"

#include <QUrl>

#include <algorithm>

namespace corvallet {

namespace {

// Strips spaces and tabs from the ends, not other white space. Text made up of blanks comes out
// empty, since the first loop then runs up to the end.
QString connectionGuideTrimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

}  // namespace

QString ConnectionGuide::securityText(WiFiSecurity security)
{
    return security == WiFiSecurity::wpa ? QStringLiteral("WPA") : QStringLiteral("None");
}

std::optional<ConnectionGuide::WiFiSecurity> ConnectionGuide::securityFromText(const QString& text)
{
    if (text == QLatin1String("WPA"))
        return WiFiSecurity::wpa;
    if (text == QLatin1String("None"))
        return WiFiSecurity::none;
    return std::nullopt;
}

// Puts a backslash before the characters that have a meaning in the payload syntax, so a password
// such as a;b is written a\;b and does not end its field early. The reserved size covers the case
// where each character needs one.
QString ConnectionGuide::escapeWiFiField(const QString& text)
{
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(';') || c == QLatin1Char(',') || c == QLatin1Char(':')
            || c == QLatin1Char('"'))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    return out;
}

QString ConnectionGuide::wifiQRPayload(const QString& ssid, const QString& password, WiFiSecurity security)
{
    // WPA without a password is written as an open network, with no password field.
    if (security == WiFiSecurity::wpa && !password.isEmpty())
        return QStringLiteral("WIFI:T:WPA;S:") + escapeWiFiField(ssid) + QStringLiteral(";P:") + escapeWiFiField(password)
               + QStringLiteral(";;");
    return QStringLiteral("WIFI:T:nopass;S:") + escapeWiFiField(ssid) + QStringLiteral(";;");
}

std::optional<QString> ConnectionGuide::wifiPayload(const QString& ssid, const QString& password, WiFiSecurity security)
{
    // Trimming serves only to test for a blank name; the payload gets the name as entered, because
    // spaces at its ends can be part of a real network name.
    if (connectionGuideTrimBlanks(ssid).isEmpty())
        return std::nullopt;
    return wifiQRPayload(ssid, password, security);
}

bool ConnectionGuide::isVirtualInterface(const QString& name)
{
    // The namespace qualifier is needed: without it the name would resolve to this member and the
    // call would recurse without end.
    return corvallet::isVirtualInterface(name);
}

QList<NetworkInterfaceOption> ConnectionGuide::guideInterfaces(const QList<NetworkInterfaceOption>& interfaces)
{
    QList<NetworkInterfaceOption> ordered = interfaces;
    // Moves virtual interfaces behind the others. The stable sort keeps the given order within
    // each group, so virtual V and physical A, B come out as A, B, V.
    std::stable_sort(ordered.begin(), ordered.end(), [](const NetworkInterfaceOption& a, const NetworkInterfaceOption& b) {
        return !isVirtualInterface(a.name) && isVirtualInterface(b.name);
    });
    return ordered;
}

QString ConnectionGuide::resolvedHost(const QString& selectedAddress, const QList<NetworkInterfaceOption>& interfaces)
{
    return preferredShareHost(selectedAddress, guideInterfaces(interfaces));
}

QString ConnectionGuide::accessURL(const QString& selectedAddress, std::uint16_t port,
                                   const QList<NetworkInterfaceOption>& interfaces)
{
    return hostAccessURL(resolvedHost(selectedAddress, interfaces), port);
}

QString ConnectionGuide::hostAccessURL(const QString& host, std::uint16_t port)
{
    return QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(port);
}

std::optional<NetworkInterfaceOption> ConnectionGuide::computerNameOption(const QString& hostName)
{
    const QString name = connectionGuideTrimBlanks(hostName);
    // localhost is refused in any letter case, because on the device that opens the link it would
    // mean that device itself.
    if (name.isEmpty() || name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return NetworkInterfaceOption{name, QStringLiteral("Computer name")};
}

QList<NetworkInterfaceOption> ConnectionGuide::addressOptions(const QList<NetworkInterfaceOption>& interfaces,
                                                              const QString& hostName)
{
    // The automatic entry comes first with an empty address, which interfaceOptionLabel
    // recognises; the computer name goes last and is left out when there is no usable one.
    QList<NetworkInterfaceOption> options{NetworkInterfaceOption{QString(), QStringLiteral("Automatic")}};
    options.append(guideInterfaces(interfaces));
    if (const auto computer = computerNameOption(hostName))
        options.append(*computer);
    return options;
}

QString ConnectionGuide::interfaceOptionLabel(const QString& address, const QString& name)
{
    if (address.isEmpty())
        return QStringLiteral("Automatic (All Interfaces)");
    return name + QStringLiteral(", ") + address;
}

bool ConnectionGuide::hostIsComputerName(const QString& host)
{
    // Lower-casing first lets a suffix such as ".LOCAL" count as well.
    return host.toLower().endsWith(QLatin1String(".local"));
}

QString ConnectionGuide::addressHint(const QString& host)
{
    if (hostIsComputerName(host))
        return QStringLiteral("The computer name keeps working if the IP address changes. It only works on networks "
                              "that allow .local names. If devices can\u2019t reach it, pick an IP address instead.");
    return QStringLiteral("This IP only works while the Corvallet computer keeps this address. If the network changes "
                          "(DHCP), the printed link breaks, regenerate the guide, or use a reserved/static IP. The "
                          "computer-name option is more durable.");
}

QString ConnectionGuide::suggestedFileName(const QString& showName)
{
    // An empty show name falls back to a fixed word, so the file name never starts with the blank.
    return (showName.isEmpty() ? QStringLiteral("Corvallet") : showName) + QStringLiteral(" Connection Guide.pdf");
}

}  // namespace corvallet
