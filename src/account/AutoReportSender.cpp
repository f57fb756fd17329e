/*
 * Holds one report at a time until 23:55 local time and then e-mails it, at most once a day for
 * each show code. Scheduling stores the payload and arms a timer that re-arms itself in short
 * steps until the wall clock reaches the send time. The pending report is then taken out, checked
 * against the sign-in and the stored day, and sent by a coroutine that no longer needs this
 * object.
 */
#include "account/AutoReportSender.h"

#include "account/AccountSettingsKeys.h"
#include "foundation/Tasks.h"
#include "foundation/UserDefaults.h"
#include "log/AppLog.h"

#include <QPointer>
#include <QTimeZone>

#include <chrono>
#include <cmath>

namespace corvallet {

AutoReportSender::AutoReportSender(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
    // Only the clock gets a default; the scheduler and the user defaults have to come with the
    // environment.
    if (!m_env.now)
        m_env.now = [] { return QDateTime::currentDateTime(); };
}

AutoReportSender::~AutoReportSender()
{
    m_timer.cancel();
}

ReportDelivery::Route AutoReportSender::route() const
{
    return m_env.route ? m_env.route() : ReportDelivery::sharedRoute();
}

QCoro::Task<void> AutoReportSender::send(Payload payload, ReportDelivery::Route route)
{
    QCoro::Task<ReportDelivery::Result> sending =
        ReportDelivery::emailSessionReport(payload.pdfURL, payload.recipients, payload.showName, payload.sessionType,
                                           payload.showCode, payload.summary, payload.accessToken, route);
    const ReportDelivery::Result result = co_await std::move(sending);
    applog::info(QStringLiteral("report"), QStringLiteral("auto-send: ") + result.message);
}

QDateTime AutoReportSender::nextSendDate() const
{
    const QDateTime now = m_env.now();
    // Already past when called after 23:55; schedule() copes with that.
    const QDateTime sendAt(now.date(), QTime(23, 55), now.timeZone());
    // A day whose 23:55 does not exist (a clock change at that hour).
    if (!sendAt.isValid() || sendAt.time() != QTime(23, 55))
        return now.addSecs(3600);
    return sendAt;
}

QString AutoReportSender::dayStamp(const QDateTime& date)
{
    // Month and day are not zero-padded, so stamps serve for comparing equality, not for sorting.
    const QDate day = date.date();
    if (!day.isValid())
        return QStringLiteral("0-0-0");
    return QString::number(day.year()) + QLatin1Char('-') + QString::number(day.month()) + QLatin1Char('-')
        + QString::number(day.day());
}

void AutoReportSender::schedule(const Payload& payload)
{
    // Replaces a report still held, so the latest one of the day is sent.
    m_pending = payload;
    m_timer.cancel();
    const QDateTime sendAt = nextSendDate();
    // At 23:58 the send time lies 180 seconds back, and the lower bound turns that into a send one
    // second from now.
    const double interval = std::max(1.0, m_env.now().msecsTo(sendAt) / 1000.0);
    m_sendAt = sendAt;
    arm(interval);
    applog::info(QStringLiteral("report"),
                 QStringLiteral("auto-send: holding daily report, will send at ")
                     + sendAt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000 (")
                     + QString::number(static_cast<qint64>(std::trunc(interval))) + QStringLiteral("s)"));
}

void AutoReportSender::arm(double seconds)
{
    // The monotonic clock stands still while this computer sleeps: waking in
    // steps and comparing with the wall clock sends a report slept through
    // soon after the wake, as the daily send promises.
    const double step = std::min(seconds, kWakeCheckSeconds);
    const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(step));
    const QPointer<AutoReportSender> self(this);
    m_timer = m_env.scheduler->schedule(delay, [self] {
        if (!self)
            return;
        // Worked out from the wall clock on each wake instead of subtracting the step, so time
        // spent asleep counts.
        const double left = self->m_env.now().msecsTo(self->m_sendAt) / 1000.0;
        if (left > 0)
            self->arm(left);
        else
            self->sendPending();
    });
}

void AutoReportSender::sendPending()
{
    m_timer = DelayedWork();
    if (!m_pending)
        return;
    Payload payload = *m_pending;
    // Cleared before the checks: a report skipped below is dropped, not held for another try.
    m_pending.reset();
    if (m_env.accessToken) {
        const std::optional<QString> token = m_env.accessToken();
        if (!token || token->isEmpty()) {
            // Signed out since: nothing is sent and the day stays open.
            applog::info(QStringLiteral("report"), QStringLiteral("auto-send: skipped, not signed in"));
            return;
        }
        // Replaces the token stored when the report was scheduled, which may be hours old. Without
        // a token source the payload keeps its own.
        payload.accessToken = *token;
    }
    // Reports without a show code share the one key ending in "local".
    const QString suffix = payload.showCode && !payload.showCode->isEmpty() ? *payload.showCode : QStringLiteral("local");
    const QString key = QString::fromLatin1(AccountSettingsKeys::autoReportLastSentDayPrefix) + suffix;
    // The day of the actual send, which after a sleep past midnight is not the day the report was
    // held for.
    const QString today = dayStamp(m_env.now());
    if (m_env.defaults->stringValue(key) == today)
        return;
    // Marked before the request goes out: a failed send is not retried today.
    m_env.defaults->set(key, today);
    const ReportDelivery::Route sendRoute = route();
    spawnOnMain([payload, sendRoute] { return send(payload, sendRoute); });
}

}  // namespace corvallet
