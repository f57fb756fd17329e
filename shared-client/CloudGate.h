#pragma once

#include "CloudGateError.h"
#include "CloudResult.h"
#include "CloudService.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QNetworkRequest>
#include <QString>

#include <foundation/Clock.h>
#include <foundation/Tasks.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace CorvalletKit {

// The one door for HTTPS requests to the cloud service. It keeps request storms
// off the service and off the user's network: a token-bucket budget that may run
// into a limited debt (paid by waiting), a per-endpoint back-off after failures,
// and a breaker that pauses all cloud traffic while the network edge refuses
// this network. It never retries and never queues; requests to any other host
// pass straight through.
//
// Budget, back-off and pauses run on the monotonic clock, so stepping the wall
// clock neither opens nor closes the gate; the wall clock is read only to turn
// deadlines into dates for people and to read "Retry-After" dates.
class CloudGate {
public:
    static constexpr double capacity = 20;
    static constexpr double refillPerSecond = 1.5;
    static constexpr double maxDebt = 10;
    static constexpr double backoffBase = 2;
    static constexpr double backoffCap = 120;
    static constexpr double pauseBase = 60;
    static constexpr double pauseCap = 480;

    // Seconds on the monotonic clock.
    using Seconds = double;

    struct EndpointState {
        int streak = 0;
        Seconds nextAllowed = 0;
    };

    // Proof that a request was admitted; `admittedAt` is when it may go.
    struct Ticket {
        QString key;
        Seconds admittedAt = 0;
        Seconds wait = 0;
    };

    struct Outcome {
        enum class Kind { endpointFailure, edgeRefusal, success, ignored };
        Kind kind = Kind::success;
        std::optional<double> retryAfter;  // only for the two failure kinds

        static Outcome endpointFailure(std::optional<double> retryAfter = std::nullopt)
        {
            return {Kind::endpointFailure, retryAfter};
        }
        static Outcome edgeRefusal(std::optional<double> retryAfter = std::nullopt)
        {
            return {Kind::edgeRefusal, retryAfter};
        }
        static Outcome success() { return {Kind::success, std::nullopt}; }
        static Outcome ignored() { return {Kind::ignored, std::nullopt}; }

        bool operator==(const Outcome& other) const
        {
            if (kind != other.kind)
                return false;
            if (kind == Kind::endpointFailure || kind == Kind::edgeRefusal)
                return retryAfter == other.retryAfter;
            return true;
        }
    };

    struct Counts {
        std::int64_t sent = 0;
        std::int64_t refused = 0;
    };

    // What the gate reads of the world. Tests replace every piece: a manual
    // monotonic clock, a fixed wall clock, a scripted random source and a sleep
    // that advances the manual clock instead of waiting.
    struct Environment {
        const corvallet::Clock* clock = nullptr;  // monotonic; not owned, outlives the gate
        std::function<QDateTime()> wallNow;
        // Uniform in the closed range [low, high].
        std::function<double(double low, double high)> random;
        // Waits for the given time; true when the token cut it short.
        std::function<QCoro::Task<bool>(corvallet::CancelToken, std::chrono::nanoseconds)> sleep;

        static Environment system();
    };

    using Admission = std::variant<Ticket, CloudGateError>;
    using LogSink = std::function<void(const QString& message)>;
    using Completion = std::function<void(const CloudResult& result)>;

    // The process-wide gate: system environment, hosts from the cloud address
    // setting. Created on first use and never destroyed.
    static CloudGate& shared();

    // A request attribute (a qint64): the largest answer body taken. A longer
    // body, announced or arriving, ends the transfer at once with
    // QNetworkReply::UnknownContentError; nothing more of it is read.
    static QNetworkRequest::Attribute maxAnswerBytesAttribute()
    {
        return QNetworkRequest::Attribute(QNetworkRequest::User + 41);
    }

    // `hosts` is asked for the gated host names on every request.
    CloudGate(std::function<CloudService::Hosts()> hosts, Environment environment);
    CloudGate(const CloudGate&) = delete;
    CloudGate& operator=(const CloudGate&) = delete;

    // Sends one request through the gate and gives the answer, whatever its
    // status, or the refusal, or the transport error (recorded first). An empty
    // method means "GET". `nam` must live on the calling thread. Cancelling the
    // token during the budget's wait gives a cancellation error and records
    // nothing; during the request it aborts the request. A request that runs
    // past its transfer time-out gives a time-out error (QNetworkReply::
    // TimeoutError, never a cancellation) and backs its endpoint off.
    QCoro::Task<CloudResult> perform(QNetworkAccessManager& nam, QNetworkRequest request,
                                     QByteArray method = {}, QByteArray body = {},
                                     corvallet::CancelToken token = corvallet::CancelToken());

    // The completion form: admits like perform() but sends at once without the
    // budget's wait. A refusal calls `completion` before this returns.
    void dataTask(QNetworkAccessManager& nam, QNetworkRequest request, QByteArray method,
                  QByteArray body, Completion completion);

    Admission admit(const QString& key);
    std::optional<CloudGateError> recheck(const Ticket& ticket);
    void report(const Ticket& ticket, const Outcome& outcome);

    bool isGated(const QUrl& url) const;
    static QString endpointKey(const QUrl& url, const QByteArray& method);

    static Outcome classifyResponse(int statusCode, const HeaderFields& headers, const QByteArray& body,
                                    const QDateTime& reference = QDateTime::currentDateTimeUtc());
    static Outcome classifyError(const corvallet::Error& error);
    static bool isCancellation(const corvallet::Error& error);
    static std::optional<double> parseRetryAfter(const std::optional<QString>& value, const QDateTime& reference);
    static std::optional<QString> headerValue(const QByteArray& name, const HeaderFields& headers);

    // The text written to the log sink for an edge refusal.
    static QString edgeRefusalDetail(int statusCode, const QUrl& url, const HeaderFields& headers,
                                     const QByteArray& body);

    // True from the moment a pause opens until a success of a request admitted
    // at or after its end, even after the pause has run out.
    bool isPaused() const;
    // The pause end while it lies ahead, as a wall-clock date.
    std::optional<QDateTime> pausedUntil() const;
    Counts counts() const;
    // The current budget, for status displays (between -maxDebt and capacity).
    double availableTokens() const;

    // Receives the breaker messages and the edge refusal detail. Set it once,
    // before traffic starts; without one the messages are dropped.
    void setLog(LogSink sink);

private:
    Seconds monotonicNow() const { return m_env.clock->nowSeconds(); }
    QDateTime dateFor(Seconds deadline, Seconds now) const;
    CloudGateError refusal(CloudGateError::Kind kind, Seconds deadline, Seconds now) const;
    void writeLog(const QString& message) const;
    static QCoro::Task<CloudResult> send(QNetworkAccessManager& nam, QNetworkRequest request, QByteArray method,
                                         QByteArray body, corvallet::CancelToken token);
    void recordResult(const Ticket& ticket, const QUrl& url, const CloudResult& result);

    const std::function<CloudService::Hosts()> m_hosts;
    const Environment m_env;

    mutable std::mutex m_logMutex;
    LogSink m_log;

    // Guards everything below; held only for arithmetic and a map lookup, never
    // across a wait, a network call or a log call.
    mutable std::mutex m_mutex;
    double m_tokens = capacity;
    Seconds m_lastRefill = 0;
    QHash<QString, EndpointState> m_endpoints;
    std::optional<Seconds> m_pauseStart;
    std::optional<Seconds> m_pauseEnd;
    int m_strikes = 0;
    std::int64_t m_sentCount = 0;
    std::int64_t m_refusedCount = 0;
};

}  // namespace CorvalletKit
