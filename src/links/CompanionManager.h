#pragma once

#include "foundation/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace corvallet {

class Timer;
class UserDefaults;

// Pulls Companion's variables over HTTP (127.0.0.1:8000 by default, every
// 250 ms at the fastest) so that overlay texts can show "$(connection:variable)"
// references as live values, and keeps a library of variable IDs. Only GET
// requests, each given up after 2 s, one at a time; ticks that come while a
// poll runs are dropped. The host is a host name or an address only: a text
// with a path, credentials or a query in it ("/", "@", "?") forms no URL, and
// URLs are built from their parts, never by joining text. Main thread only
// (the requests are asynchronous). Off by default.
class CompanionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY statusChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusChanged)

public:
    struct Environment {
        UserDefaults* defaults = nullptr;  // required
        Scheduler* scheduler = nullptr;    // main thread; poll timer and activity times
    };

    explicit CompanionManager(Environment environment, QObject* parent = nullptr);
    ~CompanionManager() override;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool value);
    QString host() const { return m_host; }
    void setHost(const QString& value);
    int port() const { return m_port; }
    void setPort(int value);
    int pollIntervalMs() const { return m_pollIntervalMs; }
    void setPollIntervalMs(int value);

    bool isConnected() const { return m_isConnected; }
    QString statusMessage() const { return m_statusMessage; }
    std::optional<std::chrono::nanoseconds> lastActivityAt() const { return m_lastActivityAt; }
    const QHash<QString, QString>& values() const { return m_values; }
    const QHash<QString, QDateTime>& lastChanged() const { return m_lastChanged; }
    const QStringList& knownIDs() const { return m_knownIDs; }
    void setKnownIDs(const QStringList& ids);  // the settings view removes entries
    QSet<QString> wantedIDs() const { return m_wantedIDs; }
    int requestsSent() const { return m_requests; }

    void startPolling();
    void stopPolling();
    // One timer tick: dropped while a poll runs.
    void tick();
    void discoverVariables(std::function<void()> done = {});
    void refreshWantedValues(std::function<void()> done = {});

    QString resolveReferences(const QString& text) const;
    void trackReferences(const QString& text);
    void registerReferences(const QStringList& texts);
    void addKnownID(const QString& text);

    static QStringList extractReferences(const QString& text);
    static QStringList parseVariableList(const QJsonObject& object);
    // A host name, an IPv4 address or a bracketless IPv6 address; nothing
    // that could carry a path, user, query or fragment into the URL.
    static bool isValidHost(const QString& host);
    // The URL for `path`, or none when the host or port cannot form one.
    std::optional<QUrl> url(const QString& path) const;
    std::optional<QUrl> valueURL(const QString& variableID) const;

    static const QStringList& builtInVariableIDs();
    static constexpr qint64 maxBodyBytes = 1 << 20;

signals:
    void statusChanged();
    void valuesChanged();
    void knownIDsChanged();

private:
    struct Answer {
        bool transportOK = false;
        int status = 0;
        QByteArray body;
    };
    void get(const QUrl& url, std::function<void(const Answer&)> done);
    void getAt(const QUrl& url, const QStringList& addresses, std::function<void(const Answer&)> done);
    void pollOnce(std::function<void()> done);
    void probeServer(std::function<void()> done);
    void fetchValues(QStringList ids, std::shared_ptr<bool> anySuccess, std::shared_ptr<bool> anyChanged,
                     std::function<void()> done);
    void discoverFrom(int pathIndex, std::function<void()> done);
    void finishDiscovery(QStringList found);
    bool storeValue(const QString& id, const QString& text);
    void addToLibrary(const QStringList& ids);
    void setStatus(bool connected, const QString& message);
    QString endpointText() const;

    Environment m_env;
    std::unique_ptr<QNetworkAccessManager> m_network;
    bool m_enabled = false;
    QString m_host = QStringLiteral("127.0.0.1");
    int m_port = 8000;
    int m_pollIntervalMs = 200;
    bool m_isConnected = false;
    QString m_statusMessage;
    std::optional<std::chrono::nanoseconds> m_lastActivityAt;
    QHash<QString, QString> m_values;
    QHash<QString, QDateTime> m_lastChanged;
    QStringList m_knownIDs;
    QSet<QString> m_wantedIDs;
    std::unique_ptr<Timer> m_timer;
    bool m_inFlight = false;
    quint64 m_generation = 0;
    int m_requests = 0;
};

}  // namespace corvallet
