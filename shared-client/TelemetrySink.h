#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <functional>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class QNetworkAccessManager;

namespace corvallet {
class Scheduler;
class SerialQueue;
}  // namespace corvallet

namespace CorvalletKit {

class CloudGate;

// The application-wide collector of notable events for the maker's cloud
// service. Any thread records an event; the newest 50 are held and, 15 seconds
// after the first event of a quiet period, posted in one batch through the cloud
// request gate. Best effort: nothing is retried, stored or reported back, and
// the sink itself never logs.
class TelemetrySink : public std::enable_shared_from_this<TelemetrySink> {
public:
    static constexpr int maxEvents = 50;
    static constexpr int maxMessageCharacters = 500;
    static constexpr int maxDetailCharacters = 8000;

    struct Event {
        QString kind;  // "error", "warning" or "info"
        QString category;
        QString message;
        QString detail;  // empty when the caller gave none

        QJsonObject toJson() const;
        bool operator==(const Event&) const = default;
    };

    struct Options {
        // Where the wait before a flush runs; none: a queue of the sink's own.
        corvallet::Scheduler* scheduler = nullptr;
        // none: CloudGate::shared().
        CloudGate* gate = nullptr;
        // The batch's address; none: the cloud address with "/api/telemetry".
        std::function<QUrl()> endpoint;
        // Batch identity; none: this application's version, an empty build and
        // the operating system's name and version.
        std::optional<QString> appVersion;
        std::optional<QString> build;
        std::optional<QString> device;
        std::chrono::nanoseconds flushDelay = std::chrono::seconds(15);
    };

    // The process-wide sink, created on first use and never destroyed.
    static TelemetrySink& shared();
    static std::shared_ptr<TelemetrySink> create();
    static std::shared_ptr<TelemetrySink> create(Options options);
    ~TelemetrySink();
    TelemetrySink(const TelemetrySink&) = delete;
    TelemetrySink& operator=(const TelemetrySink&) = delete;

    // Callable from any thread; returns at once.
    void record(const QString& kind, const QString& category, const QString& message,
                const std::optional<QString>& detail = std::nullopt);

    // Events waiting for the next flush, oldest first.
    QList<Event> pendingEvents() const;
    bool isFlushPending() const;
    // Batches whose post has ended (answered, refused or failed), with the
    // gate told of the outcome.
    int postsFinished() const { return m_postsFinished.load(); }

    // The JSON object posted for these events.
    QJsonObject batchObject(const QList<Event>& events) const;

    // The first `count` user-perceived characters of `text`.
    static QString leadingCharacters(const QString& text, int count);

private:
    explicit TelemetrySink(Options options);
    void scheduleFlush();
    void flush();
    // Runs on the network thread.
    void send(const QByteArray& body);

    Options m_options;
    QString m_appVersion;
    QString m_build;
    QString m_device;

    std::unique_ptr<corvallet::SerialQueue> m_ownQueue;
    corvallet::Scheduler* m_scheduler = nullptr;

    // The network thread: the access manager and its replies live there, so a
    // busy main thread never holds a batch back.
    QThread m_thread;
    QObject* m_context = nullptr;
    QNetworkAccessManager* m_nam = nullptr;  // created on the network thread

    std::atomic<int> m_postsFinished{0};
    mutable std::mutex m_mutex;  // guards the two below
    QList<Event> m_buffer;
    bool m_flushPending = false;
};

}  // namespace CorvalletKit
