#pragma once

#include "foundation/Clock.h"
#include "reports/ReportDelivery.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace corvallet {

class UserDefaults;

// Sends a finished take's session report PDF to the show's report recipients
// without the operator: at once (send), or held for the daily send at 23:55
// local time (schedule), at most one daily send per show code and calendar day.
// The live recording screen keeps one for as long as it lives. Main thread.
//
// Sending is the report e-mail request; its outcome, success or failure, is
// one INFO "report" log line "auto-send: <message>". Nothing is retried, and a
// held report lives only in memory: quitting drops it.
class AutoReportSender : public QObject {
    Q_OBJECT

public:
    // What one automatic report e-mail carries.
    struct Payload {
        QUrl pdfURL;
        QStringList recipients;            // as typed; the e-mail request cleans them
        QString showName;
        QString sessionType;
        std::optional<QString> showCode;   // keys the once-a-day record
        QVariantMap summary;               // "duration" (text), "cues", "lxCues", "notes" (integers)
        QString accessToken;

        bool operator==(const Payload&) const = default;
    };

    // What the sender reads of the world; tests drive a manual scheduler and
    // a wall clock that follows it.
    struct Environment {
        // The main thread's scheduler: it times the daily send.
        Scheduler* scheduler = nullptr;
        // Local wall time (the daily time and the day stamp are local).
        std::function<QDateTime()> now;
        // Keeps the once-a-day record across launches.
        UserDefaults* defaults = nullptr;
        // Where the e-mail goes; empty: the application's route.
        std::function<ReportDelivery::Route()> route;
        // The account's access token as it stands when the daily send fires
        // (tokens are refreshed every 55 minutes, so the one a report was
        // held with may be stale by 23:55); none: the held payload's own.
        std::function<std::optional<QString>()> accessToken;
    };


    explicit AutoReportSender(Environment environment, QObject* parent = nullptr);
    // A held report is dropped unsent.
    ~AutoReportSender() override;

    // Sends the payload now and logs the outcome. Never limited by, and never
    // writes, the once-a-day record. Main thread.
    static QCoro::Task<void> send(Payload payload, ReportDelivery::Route route = ReportDelivery::sharedRoute());

    // Holds the payload for the daily send, replacing (never sending) one held
    // before, and restarts the timer. (The live screen calls this holding the
    // daily report.)
    void schedule(const Payload& payload);

    // Today at 23:55 local time, even when that has passed (the timer then
    // fires a second later); an hour from now when the day has no 23:55.
    QDateTime nextSendDate() const;
    // "2025-3-7": year, month and day without leading zeros.
    static QString dayStamp(const QDateTime& date);

    bool isHolding() const { return m_pending.has_value(); }
    std::optional<Payload> pending() const { return m_pending; }

    // The longest single wait of the daily timer before it looks at the wall clock again.
    static constexpr double kWakeCheckSeconds = 60;

private:
    void arm(double seconds);
    void sendPending();
    ReportDelivery::Route route() const;

    Environment m_env;
    DelayedWork m_timer;
    QDateTime m_sendAt;
    std::optional<Payload> m_pending;
};

}  // namespace corvallet
