#pragma once

#include "shared-client/ServerEndpoint.h"
#include "shared-client/net/BonjourBrowser.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace corvallet {

// The crew monitor's join screen: the crew member's name and role, then
// either a host on the local network (address, port and its PIN) or a cloud
// show by its code. A join hands the endpoint and the trimmed name and role
// to the window; nothing here talks to the network.
class CrewMonitorJoinView : public QWidget {
    Q_OBJECT

public:
    explicit CrewMonitorJoinView(QWidget* parent = nullptr);

    // Prefills the name and role fields.
    void setIdentity(const QString& name, const QString& role);

    // The hosts found on this network, listed by name (a waiting text while
    // there are none). Picking one asks the window to resolve it.
    void setServers(const QList<CorvalletKit::DiscoveredServer>& servers);
    QListWidget* serverList() const { return m_servers; }
    // A picked host's address and port go into the host fields.
    void fillHost(const QString& host, quint16 port);

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* roleField() const { return m_role; }
    QLineEdit* hostField() const { return m_host; }
    QLineEdit* portField() const { return m_port; }
    QLineEdit* pinField() const { return m_pin; }
    QLineEdit* codeField() const { return m_code; }
    QPushButton* joinHostButton() const { return m_joinHost; }
    QPushButton* joinCodeButton() const { return m_joinCode; }
    // Why the last join was refused; empty when none was.
    QString problem() const;

    // The LAN endpoint the host fields describe; none when the address is
    // empty or the port is no number from 1 to 65535.
    std::optional<CorvalletKit::ServerEndpoint> hostEndpoint() const;
    // The cloud show the code field names (trimmed, upper-cased); none when empty.
    std::optional<CorvalletKit::ServerEndpoint> codeEndpoint() const;

signals:
    void resolveRequested(const CorvalletKit::DiscoveredServer& server);
    void joinRequested(const CorvalletKit::ServerEndpoint& endpoint, const QString& name, const QString& role);

private:
    void join(const std::optional<CorvalletKit::ServerEndpoint>& endpoint, const QString& refusal);

    QList<CorvalletKit::DiscoveredServer> m_found;
    QListWidget* m_servers = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_role = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_pin = nullptr;
    QLineEdit* m_code = nullptr;
    QPushButton* m_joinHost = nullptr;
    QPushButton* m_joinCode = nullptr;
    QLabel* m_problem = nullptr;
};

}  // namespace corvallet
