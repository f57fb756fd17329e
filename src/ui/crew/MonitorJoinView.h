#pragma once

#include "shared-client/ServerEndpoint.h"
#include "shared-client/misc/ShowsAPI.h"
#include "shared-client/net/BonjourBrowser.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace corvallet {

// This computer's own Live Notes server as the join screen sees it.
struct MonitorLocalHost {
    std::function<bool()> listening;
    std::function<quint16()> port;
    std::function<QString()> pin;
    // Calls the function whenever listening, port or PIN change.
    std::function<void(QObject* context, std::function<void()>)> observe;
};

// The crew member's cloud account as the join screen sees it.
struct MonitorAccount {
    std::function<std::optional<QString>()> accessToken;
    std::function<bool()> signingIn;
    std::function<QCoro::Task<void>()> signIn;
    // The member's cloud shows; a failure is an empty list. None: the cloud's list.
    std::function<QCoro::Task<QList<CorvalletKit::ShowSummary>>(QString token)> myShows;
    std::function<void(QObject* context, std::function<void()>)> observe;
};

// The crew monitor's join screen: the crew member's name and role, then
// this computer's own show, the member's cloud shows, a show code, or a
// host on this network (found by DNS-SD, or typed) with its Live Notes PIN.
// Every way ends in joinRequested; the window joins. Shows no errors of its
// own except for a typed host that is no address.
class MonitorJoinView : public QWidget {
    Q_OBJECT

public:
    MonitorJoinView(MonitorLocalHost host, MonitorAccount account, QWidget* parent = nullptr);

    // Prefills the name and role fields where they are empty.
    void fillIdentity(const QString& name, const QString& role);
    void setIdentity(const QString& name, const QString& role);

    void setServers(const QList<CorvalletKit::DiscoveredServer>& servers);
    QWidget* serverList() const { return m_hostList; }
    QStringList serverNames() const;
    // A picked host's address and port go into the typed host fields.
    void fillHost(const QString& host, quint16 port);

    bool showsThisMac() const;
    QPushButton* thisMacButton() const { return m_thisMac; }
    QString thisMacText() const;
    QStringList cloudShowTitles() const;
    QString cloudShowsText() const;
    QPushButton* signInButton() const { return m_signIn; }
    void loadShows();

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* roleField() const { return m_role; }
    QLineEdit* hostField() const { return m_host; }
    QLineEdit* portField() const { return m_port; }
    QLineEdit* pinField() const { return m_pin; }
    QLineEdit* codeField() const { return m_code; }
    QPushButton* joinHostButton() const { return m_joinHost; }
    QPushButton* joinCodeButton() const { return m_joinCode; }
    QLineEdit* linkField() const { return m_link; }
    QPushButton* joinLinkButton() const { return m_joinLink; }
    // Why the pasted link joined nothing; empty when it did or none was tried.
    QString linkProblem() const;
    QString problem() const;
    const std::optional<QString>& resolving() const { return m_resolving; }

    std::optional<CorvalletKit::ServerEndpoint> hostEndpoint() const;
    // This computer's show: 127.0.0.1, the server's port and its PIN.
    std::optional<CorvalletKit::ServerEndpoint> thisMacEndpoint() const;

    void joinThisMac();
    void joinWithCode();
    // The pasted join link: a show code link, a host link or a host's Live
    // Notes address (see QRLink).
    void joinWithLink();
    void joinCloudShow(const QString& code);
    void joinDiscovered(const CorvalletKit::DiscoveredServer& server);

signals:
    void joinRequested(const CorvalletKit::ServerEndpoint& endpoint, const QString& name, const QString& role);

private:
    void join(const CorvalletKit::ServerEndpoint& endpoint);
    void refreshThisMac();
    void refreshShows();
    void refreshHosts();

    MonitorLocalHost m_localHost;
    MonitorAccount m_account;
    QList<CorvalletKit::ShowSummary> m_shows;
    bool m_loadingShows = false;
    std::uint64_t m_showsGeneration = 0;
    QList<CorvalletKit::DiscoveredServer> m_found;
    std::optional<QString> m_resolving;

    QLineEdit* m_name = nullptr;
    QLineEdit* m_role = nullptr;
    QWidget* m_thisMacBox = nullptr;
    QPushButton* m_thisMac = nullptr;
    QPushButton* m_refresh = nullptr;
    QWidget* m_showList = nullptr;
    QVBoxLayout* m_showRows = nullptr;
    QLabel* m_showsText = nullptr;
    QWidget* m_signInRow = nullptr;
    QPushButton* m_signIn = nullptr;
    QLineEdit* m_code = nullptr;
    QPushButton* m_joinCode = nullptr;
    QLineEdit* m_link = nullptr;
    QPushButton* m_joinLink = nullptr;
    QLabel* m_linkProblem = nullptr;
    QLineEdit* m_pin = nullptr;
    QWidget* m_hostList = nullptr;
    QVBoxLayout* m_hostRows = nullptr;
    QLabel* m_looking = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QPushButton* m_joinHost = nullptr;
    QLabel* m_problem = nullptr;
};

}  // namespace corvallet
