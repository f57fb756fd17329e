/*
 * Takes idle inhibitors from logind and inhibitions from the screen saver service, and gives them
 * back by id. The public calls number a request and queue it; the blocking bus work is done by
 * State's methods, which run as jobs on one serial queue. A hold enters the map only once its
 * service has granted it, so a failed request leaves nothing behind. The destructor goes through
 * the same queue, so it closes the buses after the jobs queued before it.
 */
#include "recording/DBusPowerAssertions.h"

#include "foundation/SerialQueue.h"
#include "log/AppLog.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QUuid>

#include <map>
#include <optional>

namespace corvallet {

namespace {

// A stuck bus service must not hold later requests for long; the queue is
// the only one that waits.
constexpr int kPowerBusTimeoutMs = 5000;

}  // namespace

// Has no mutex: once the constructor has filled in the names, it is touched only by jobs on the
// queue. Each job carries its own shared pointer to it.
struct DBusPowerAssertions::State {
    struct Bus {
        QString address;
        QString connectionName;
        QString description;
        bool connected = false;
        // Not reset by a later success, so a bus gives at most one warning in the object's
        // lifetime.
        bool failureLogged = false;
    };
    // `kind` decides which of the other two is filled. A stored cookie is what makes releaseHold()
    // call the bus.
    struct Hold {
        Kind kind = Kind::preventUserIdleSystemSleep;
        QDBusUnixFileDescriptor inhibitor;  // logind: the hold lasts while this is open
        std::optional<quint32> cookie;      // screen saver
    };

    Bus system;
    Bus session;
    std::map<std::uint32_t, Hold> holds;

    // Opens the bus on first need and afterwards looks the connection up by name. A failed attempt
    // leaves `connected` false, so the next acquire() tries again.
    std::optional<QDBusConnection> connection(Bus& bus, QDBusConnection::BusType type)
    {
        if (!bus.connected) {
            QDBusConnection made = bus.address.isEmpty() ? QDBusConnection::connectToBus(type, bus.connectionName)
                                                         : QDBusConnection::connectToBus(bus.address, bus.connectionName);
            if (!made.isConnected()) {
                const QString why = made.lastError().message();
                // Qt keeps the name registered even for a connection that failed. Without this,
                // the next attempt under the same name would get the failed connection back.
                QDBusConnection::disconnectFromBus(bus.connectionName);
                fail(bus, QStringLiteral("no %1 (%2)").arg(bus.description, why));
                return std::nullopt;
            }
            bus.connected = true;
        }
        return QDBusConnection(bus.connectionName);
    }

    void fail(Bus& bus, const QString& what)
    {
        if (bus.failureLogged)
            return;
        bus.failureLogged = true;
        applog::warn(QStringLiteral("recording"),
                     QStringLiteral("Sleep prevention unavailable: %1; this computer may sleep while recording")
                         .arg(what),
                     true);
    }

    // Blocks the queue for up to kPowerBusTimeoutMs while the service answers. The failure paths
    // return before the map is written, and the caller is not told: it already has its id.
    void acquire(std::uint32_t id, Kind kind, const QString& name)
    {
        Hold hold;
        hold.kind = kind;
        if (kind == Kind::preventUserIdleSystemSleep) {
            const auto bus = connection(system, QDBusConnection::SystemBus);
            if (!bus)
                return;
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
            // logind expects what, who, why and mode in this order, so `name` is given as the
            // reason. "block" makes it a lasting inhibitor, not one that merely delays.
            call << QStringLiteral("idle") << applicationName() << name << QStringLiteral("block");
            const QDBusMessage reply = bus->call(call, QDBus::Block, kPowerBusTimeoutMs);
            // Errors and timeouts also arrive as a message, so its type is checked before its
            // content.
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
                !reply.arguments().first().canConvert<QDBusUnixFileDescriptor>()) {
                fail(system, QStringLiteral("logind Inhibit failed (%1)").arg(reply.errorMessage()));
                return;
            }
            // The copy shares the descriptor by reference count, which keeps it open after `reply`
            // is gone.
            hold.inhibitor = reply.arguments().first().value<QDBusUnixFileDescriptor>();
            if (!hold.inhibitor.isValid()) {
                fail(system, QStringLiteral("logind Inhibit gave no file descriptor"));
                return;
            }
        } else {
            const auto bus = connection(session, QDBusConnection::SessionBus);
            if (!bus)
                return;
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
            call << applicationName() << name;
            const QDBusMessage reply = bus->call(call, QDBus::Block, kPowerBusTimeoutMs);
            // With no arguments, value(0) is an invalid variant and `numeric` becomes false.
            // Success is judged by that flag and not by the number, so a cookie of 0 is a valid
            // hold.
            bool numeric = false;
            const quint32 cookie = reply.arguments().value(0).toUInt(&numeric);
            if (reply.type() != QDBusMessage::ReplyMessage || !numeric) {
                fail(session, QStringLiteral("screen saver Inhibit failed (%1)").arg(reply.errorMessage()));
                return;
            }
            hold.cookie = cookie;
        }
        holds[id] = std::move(hold);
    }

    // An id that was already released, or whose acquire() failed, is not in the map and is
    // ignored. Callers therefore need not know whether their create() took effect.
    void releaseHold(std::uint32_t id)
    {
        const auto found = holds.find(id);
        if (found == holds.end())
            return;
        // Moved out before the erase, which would destroy the cookie still needed below.
        const Hold hold = std::move(found->second);
        holds.erase(found);
        if (hold.cookie && session.connected) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
            call << *hold.cookie;
            // The service also drops a cookie when our connection closes, so
            // a failed call loses nothing.
            QDBusConnection(session.connectionName).call(call, QDBus::Block, kPowerBusTimeoutMs);
        }
        // The logind inhibitor ends when `hold.inhibitor`, the last copy of
        // its descriptor, goes here.
    }

    // Holds go before connections, because UnInhibit needs the session bus still open.
    // releaseHold() erases its entry, so the loop ends, and it takes the id by value, so the
    // erased key is not read again.
    void closeAll()
    {
        while (!holds.empty())
            releaseHold(holds.begin()->first);
        for (Bus* bus : {&system, &session}) {
            if (bus->connected)
                QDBusConnection::disconnectFromBus(bus->connectionName);
            bus->connected = false;
        }
    }
};

DBusPowerAssertions::DBusPowerAssertions(Buses buses)
    : m_state(std::make_shared<State>()), m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.power")))
{
    // Qt finds connections by name across the whole process. A tag for each object keeps two of
    // them from sharing a connection that one would close under the other.
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_state->system.address = buses.systemAddress;
    m_state->system.connectionName = QStringLiteral("corvallet.power.system.") + tag;
    m_state->system.description = QStringLiteral("system bus");
    m_state->session.address = buses.sessionAddress;
    m_state->session.connectionName = QStringLiteral("corvallet.power.session.") + tag;
    m_state->session.description = QStringLiteral("session bus");
}

// Waits for the queue, so like drain() it must not run on it.
DBusPowerAssertions::~DBusPowerAssertions()
{
    m_queue->sync([state = m_state] { state->closeAll(); });
}

// The id is returned before the bus has been asked, so it does not mean that the hold was granted.
std::uint32_t DBusPowerAssertions::create(Kind kind, const QString& name)
{
    // The atomic increment gives concurrent callers different ids. After 4294967295 the counter
    // wraps to 0, and the second increment makes the id 1.
    std::uint32_t id = ++m_lastID;
    if (id == 0)  // wrapped: 0 means "none" to the callers
        id = ++m_lastID;
    m_queue->async([state = m_state, id, kind, name] { state->acquire(id, kind, name); });
    return id;
}

void DBusPowerAssertions::release(std::uint32_t id)
{
    m_queue->async([state = m_state, id] { state->releaseHold(id); });
}

// The empty job runs after those queued earlier, so its end means that theirs have ended too.
void DBusPowerAssertions::drain()
{
    m_queue->sync([] {});
}

PowerAssertions& PowerAssertions::system()
{
    // Never destroyed: at exit the kernel closes the inhibitor descriptors
    // and the bus connections, which ends every hold, whereas tearing D-Bus
    // down from a static destructor races Qt's own teardown.
    static auto* const assertions = new DBusPowerAssertions();
    return *assertions;
}

}  // namespace corvallet
