/*
 * Turns intake events into log lines and running refusal counts. record() passes the line from
 * describe() through a rate limiter, then adds refusals to a total and to a bounded table keyed by
 * network or address. summary() words those figures and reset() empties them. Changes to the
 * figures go through noteChange(), which gathers a burst into one delayed callback.
 */
#include "platform/net/HttpIntakeNotices.h"

#include <algorithm>

namespace corvallet {

namespace {

// Addresses whose refusals are counted one by one.
constexpr qsizetype kCountedHosts = 1024;

QString plural(std::size_t count, const char* one, const char* many)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

}  // namespace

HttpIntakeNotices::HttpIntakeNotices(Scheduler& scheduler, QString client, QString clients, Write warn,
                                     std::function<void()> changed)
    : m_scheduler(scheduler),
      m_client(std::move(client)),
      m_clients(std::move(clients)),
      m_warn(std::move(warn)),
      m_changed(std::move(changed)),
      m_limiter(scheduler, LogRateLimiter::Limit{5, std::chrono::seconds(60)})
{
}

HttpIntakeNotices::~HttpIntakeNotices()
{
    // The delayed work captures this, so it must not run once the object is gone.
    m_changeWork.cancel();
}

QString HttpIntakeNotices::describe(const ByteStreamServer::IntakeEvent& event)
{
    using Kind = ByteStreamServer::IntakeEvent::Kind;
    const bool stream = event.kind != Kind::connectionRefused;
    const char* one = stream ? "stream" : "connection";
    const char* many = stream ? "streams" : "connections";
    // An event that gives no count still stands for one.
    const std::size_t times = std::max<std::size_t>(1, event.times);
    if (event.host.isEmpty()) {
        // Gathered past the hosts told one by one: only how many.
        if (event.kind == Kind::streamGivenUp)
            return QStringLiteral("Closed %1 of other addresses to make room for others.")
                .arg(plural(times, "stream", "streams"));
        return QStringLiteral("Refused %1 from other addresses besides.").arg(plural(times, one, many));
    }
    // An IPv6 address is named with its /64, which the shares count as one.
    const QString host = event.network.isEmpty() || event.network == event.host
                             ? event.host
                             : event.host + QStringLiteral(" (of ") + event.network + QLatin1Char(')');
    if (event.kind == Kind::streamGivenUp)
        return QStringLiteral("Closed the newest %6 of %1 to make room for %2: it held %3 of %4, more than its "
                              "share among %5.")
            .arg(host, event.forHost, QString::number(event.held), QString::number(event.cap),
                 plural(event.hosts, "address", "addresses"),
                 times == 1 ? QStringLiteral("stream") : plural(times, "stream", "streams"));
    QString line = (times == 1 ? QStringLiteral("Refused a ") + QLatin1String(one)
                               : QStringLiteral("Refused ") + plural(times, one, many))
                   + QStringLiteral(" from ") + host + QStringLiteral(": ");
    // Asked before perHost, so the network's limit is the reason told when both are set.
    if (event.perNetwork)
        return line + QStringLiteral("its network holds ") + plural(event.held, one, many)
               + QStringLiteral(", as many as one network may.");
    if (event.perHost)
        return line + QStringLiteral("it holds ") + plural(event.held, one, many)
               + QStringLiteral(", as many as one address may.");
    // Neither limit of its own applies here, so the reason given is the cap in all. With a cap of
    // 1024 streams the line goes on "all 1024 streams are open, ".
    line += QStringLiteral("all %1 are open, ").arg(plural(event.cap, one, many));
    if (event.held == 0)
        return line + QStringLiteral("none of them beyond its address's share among %1.")
                          .arg(plural(event.hosts, "address", "addresses"));
    return line + QStringLiteral("and it holds its share (%1 among %2).")
                      .arg(QString::number(event.held), plural(event.hosts, "address", "addresses"));
}

void HttpIntakeNotices::record(const ByteStreamServer::IntakeEvent& event)
{
    using Kind = ByteStreamServer::IntakeEvent::Kind;
    static const QString connections = QStringLiteral("Connections refused");
    static const QString streams = QStringLiteral("Streams refused");
    static const QString givenUp = QStringLiteral("Streams closed to make room for other addresses");
    // Each kind has its own key in the limiter, so a flood of one kind does not use up the lines
    // of another.
    const QString& key = event.kind == Kind::connectionRefused ? connections
                         : event.kind == Kind::streamRefused   ? streams
                                                               : givenUp;
    if (m_warn)
        m_limiter.log(key, describe(event), m_warn);
    // A stream given up is logged but is no refusal, so it stays out of the counts.
    if (event.kind == Kind::streamGivenUp)
        return;
    // Zero counts as one, and the count is held to 2^30 so that it fits an int.
    const int times = int(std::min<std::size_t>(std::max<std::size_t>(1, event.times), 1U << 30));
    m_refused += times;
    // Counted by network: a /64's addresses are one host.
    const QString& who = event.network.isEmpty() ? event.host : event.network;
    auto it = who.isEmpty() ? m_byHost.end() : m_byHost.find(who);
    if (it == m_byHost.end()) {
        // With 1024 entries in the table a new address gets none, while those already there go on
        // counting. Returning here also keeps m_mostRefused to addresses that have an entry.
        if (who.isEmpty() || m_byHost.size() >= kCountedHosts) {
            m_otherHosts += times;  // refusals of addresses not counted one by one
            noteChange();
            return;
        }
        it = m_byHost.insert(who, 0);
    }
    *it += times;
    // Counts only grow between resets, so comparing with the present leader is enough. Of equals
    // the latest wins: if one address leads with 3 and another reaches 3, the second takes over.
    if (m_mostRefused.isEmpty() || *it >= m_byHost.value(m_mostRefused))
        m_mostRefused = who;
    noteChange();
}

QString HttpIntakeNotices::summary() const
{
    if (m_refused == 0)
        return {};
    QString text = QString::number(m_refused) + QLatin1Char(' ') + (m_refused == 1 ? m_client : m_clients)
                   + QStringLiteral(" refused");
    // Stays empty while the refusals so far came without an address, so only the total can be
    // told.
    if (m_mostRefused.isEmpty())
        return text;
    text += QStringLiteral(": too many from ") + m_mostRefused;
    // The leader itself is taken off. Three entries give " and 2 other addresses", or " and more
    // than 2 other addresses" once refusals were counted outside the table.
    const qsizetype others = m_byHost.size() - 1;
    if (others > 0)
        text += (m_otherHosts > 0 ? QStringLiteral(" and more than ") : QStringLiteral(" and "))
                + plural(std::size_t(others), "other address", "other addresses");
    return text;
}

void HttpIntakeNotices::reset()
{
    // Read before the total is cleared, so resetting counts that are already empty does not call
    // back.
    const bool had = m_refused > 0;
    m_refused = 0;
    m_byHost.clear();
    m_otherHosts = 0;
    m_mostRefused.clear();
    if (had)
        noteChange();
}

void HttpIntakeNotices::noteChange()
{
    // The first change starts the delay and later ones ride along without pushing it back, so a
    // steady run of refusals still gets its callback about every half second.
    if (!m_changed || m_changeWork.isPending())
        return;
    m_changeWork = m_scheduler.schedule(std::chrono::milliseconds(500), [this] { m_changed(); });
}

}  // namespace corvallet
