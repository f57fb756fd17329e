#pragma once

#include "account/AccountSettingsKeys.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QThread>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QNetworkAccessManager;

namespace CorvalletKit {
class CloudGate;
}

namespace corvallet {

class SerialQueue;
class UserDefaults;

// Anonymous usage events (a recording started, an export finished, ...),
// posted in batches to "/api/app/event" of the cloud service unless the user
// has opted out ("corvallet.analytics.optedOut"). Any thread fires an event;
// the buffer lives on the queue "com.corvallet.analytics" and is sent 15
// seconds after its first event, or at once when 20 are waiting. A batch the
// service does not take (transport error, refusal by the cloud gate, status
// 300 or more) goes back to the front of the buffer, of which the newest 200
// are kept, and leaves with the next flush. Nothing is stored on disk: events
// still waiting when the process ends are lost, apart from what the flush at
// quit sends.
class Analytics : public std::enable_shared_from_this<Analytics> {
public:
    static constexpr int kFlushCount = 20;
    static constexpr int kKeptAfterFailure = 200;

    struct Options {
        // none: the standard user defaults.
        UserDefaults* defaults = nullptr;
        // none: CloudGate::shared().
        CorvalletKit::CloudGate* gate = nullptr;
        // A fixed address of the event service; none: the base address
        // below joined with "/api/app/event", worked out anew for every batch.
        std::optional<QUrl> endpoint;
        // The cloud service's base address; none: the cloud address setting
        // (CloudService::baseURL()), read anew for every batch.
        std::function<QUrl()> baseURL;
        // none: this application's version.
        std::optional<QString> appVersion;
        std::chrono::nanoseconds flushDelay = std::chrono::seconds(15);
    };

    // The process-wide instance, made on first use and never destroyed.
    static Analytics& shared();
    static std::shared_ptr<Analytics> create();
    static std::shared_ptr<Analytics> create(Options options);
    ~Analytics();
    Analytics(const Analytics&) = delete;
    Analytics& operator=(const Analytics&) = delete;

    // Queues one event (properties: texts, integers, Booleans). Any thread;
    // returns at once and never fails towards the caller.
    void track(const QString& event, const QVariantMap& properties = {});
    // As track(), but only the first call with `onceKey` in this run queues.
    void trackOnce(const QString& onceKey, const QString& event, const QVariantMap& properties = {});
    // Sends what is waiting now; returns at once.
    void flushNow();
    // Whether the user has opted out (read from this sink's defaults), and
    // the switch that stores it there; honoured by every later event.
    bool isOptedOut() const { return optedOut(); }
    void setOptedOut(bool optedOut);
    // This installation's identifier: a new random UUID (upper case), stored
    // under AccountSettingsKeys::analyticsDeviceID on first use and kept.
    QString deviceID();

    // The events waiting, oldest first (read on the queue).
    QList<QJsonObject> pendingEvents() const;
    // Batches whose post has ended (taken or not).
    int postsFinished() const { return m_postsFinished.load(); }
    // Where the next batch goes.
    QUrl endpoint() const;
    // Replaces the base address source (none: the cloud address setting);
    // any thread, applies to the next batch. The running application's tests
    // point the process-wide instance at this machine with it.
    void setBaseURL(std::function<QUrl()> baseURL);

private:
    explicit Analytics(Options options);
    bool optedOut() const;
    void enqueue(const QString& event, const QVariantMap& properties);  // on the queue
    void flush();                                                       // on the queue
    void requeue(const QList<QJsonObject>& batch);                      // on the queue
    void send(const QByteArray& body, const QList<QJsonObject>& batch);  // on the network thread

    Options m_options;
    UserDefaults* m_defaults = nullptr;
    mutable std::mutex m_baseMutex;
    std::function<QUrl()> m_baseURL;  // guarded by m_baseMutex
    QString m_appVersion;
    std::unique_ptr<SerialQueue> m_queue;
    // Touched on the queue only.
    QList<QJsonObject> m_buffer;
    bool m_flushScheduled = false;
    QSet<QString> m_firedOnce;

    QThread m_thread;
    QObject* m_context = nullptr;
    QNetworkAccessManager* m_nam = nullptr;  // made on the network thread
    std::atomic<int> m_postsFinished{0};
};

}  // namespace corvallet
