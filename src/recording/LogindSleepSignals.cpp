/*
 * Turns logind's PrepareForSleep signal into willSleep and didWake while holding a descriptor that
 * delays the suspend. Starting connects, subscribes and asks for the inhibitor on the serial
 * queue, then posts the outcome to the main thread, where the status changes and the descriptor is
 * kept. Going to sleep drops the descriptor, and waking asks for a new one through the same queue
 * and connection.
 */
#include "recording/LogindSleepSignals.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "log/AppLog.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QPointer>
#include <QUuid>

#include <optional>
#include <variant>

namespace corvallet {

namespace {

// A missing or stuck logind must not hold the queue for long.
constexpr int kSleepBusTimeoutMs = 5000;
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

// Touched on the queue only, except `inhibitor`, which lives on the main thread.
struct LogindSleepSignals::Bus {
    QString address;
    QString connectionName;
    // Makes connect() and close() repeatable: a second call of either finds nothing to do.
    bool connected = false;
    QDBusUnixFileDescriptor inhibitor;  // main thread

    // An empty result means success; a string is the reason for the failure.
    std::optional<QString> connect()
    {
        if (connected)
            return std::nullopt;
        QDBusConnection made = address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName)
                                                 : QDBusConnection::connectToBus(address, connectionName);
        if (!made.isConnected()) {
            const QString why = made.lastError().message();
            // The error text is read first, then the name is given up, so a later connect() does
            // not find the failed connection under it.
            QDBusConnection::disconnectFromBus(connectionName);
            return QStringLiteral("no system bus (%1)").arg(why.isEmpty() ? QStringLiteral("not connected") : why);
        }
        connected = true;
        return std::nullopt;
    }

    // The delay inhibitor, or why there is none.
    std::variant<QDBusUnixFileDescriptor, QString> inhibit()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                           QStringLiteral("Inhibit"));
        // Inhibit takes what, who, why and mode, in that order. "delay" holds a suspend back for a
        // limited time, where "block" would prevent it.
        call << QStringLiteral("sleep") << QStringLiteral("Corvallet") << LogindSleepSignals::inhibitorWhy()
             << QStringLiteral("delay");
        const QDBusMessage reply = QDBusConnection(connectionName).call(call, QDBus::Block, kSleepBusTimeoutMs);
        // A time-out also arrives as an error reply and ends here. The error's name stands in when
        // it carries no message.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
            !reply.arguments().first().canConvert<QDBusUnixFileDescriptor>())
            return QStringLiteral("logind did not answer (%1)")
                .arg(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
        QDBusUnixFileDescriptor fd = reply.arguments().first().value<QDBusUnixFileDescriptor>();
        if (!fd.isValid())
            return QStringLiteral("logind gave no inhibitor");
        // Copies share one descriptor, which closes when the last copy goes, so the inhibitor
        // lasts as long as any copy is held.
        return fd;
    }

    void close()
    {
        if (connected)
            QDBusConnection::disconnectFromBus(connectionName);
        connected = false;
    }
};

LogindSleepSignals::LogindSleepSignals(QString busAddress, QObject* parent)
    : SystemSleepSignals(parent),
      m_bus(std::make_shared<Bus>()),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.sleep-signals")))
{
    m_bus->address = std::move(busAddress);
    // The unique name gives each instance a connection of its own, so closing it leaves other
    // users of the bus in this process untouched.
    m_bus->connectionName = QStringLiteral("corvallet.sleep.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

LogindSleepSignals::~LogindSleepSignals()
{
    // Closing the descriptor ends the inhibitor; closing the connection ends
    // the subscription.
    m_bus->inhibitor = QDBusUnixFileDescriptor();
    // Waits for the work queued before it, so a start() still in progress keeps both its
    // connection and its raw `receiver` pointer valid until it is done. Without the wait that task
    // could subscribe an object already destroyed.
    m_queue->sync([bus = m_bus] { bus->close(); });
}

bool LogindSleepSignals::holdsSleepDelay() const
{
    return m_bus->inhibitor.isValid();
}

void LogindSleepSignals::start()
{
    // Nothing sets the status back to idle, so a second call does nothing, even after the source
    // was found unavailable.
    if (m_status != Status::idle)
        return;
    m_status = Status::starting;
    // Tested only in the tasks posted to the main thread, where the object lives, so it cannot go
    // away between the test and the use.
    QPointer<LogindSleepSignals> self(this);
    m_queue->async([bus = m_bus, self, receiver = static_cast<QObject*>(this)] {
        if (const auto failed = bus->connect()) {
            runOnMain([self, why = *failed] {
                if (self)
                    self->reportUnavailable(why);
            });
            return;
        }
        // Subscribed before the inhibitor is asked for, so no PrepareForSleep
        // between the two is missed. The receiver lives on the main thread,
        // where the bus delivers the signal.
        QDBusConnection(bus->connectionName)
            .connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), receiver,
                     SLOT(prepareForSleep(bool)));
        auto answer = bus->inhibit();
        if (auto* why = std::get_if<QString>(&answer)) {
            // At the start a missing inhibitor ends the subscription and the connection; after a
            // wake, takeSleepDelay() only logs it and listening goes on.
            QDBusConnection(bus->connectionName)
                .disconnect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), receiver,
                            SLOT(prepareForSleep(bool)));
            bus->close();
            runOnMain([self, why = *why] {
                if (self)
                    self->reportUnavailable(why);
            });
            return;
        }
        // If the object has gone by then, the captured descriptor closes with this task and no
        // inhibitor is left behind.
        runOnMain([self, fd = std::get<QDBusUnixFileDescriptor>(std::move(answer))] {
            if (!self)
                return;
            self->m_bus->inhibitor = fd;
            self->m_status = Status::listening;
            applog::info(QStringLiteral("lifecycle"), QStringLiteral("Listening for sleep and wake through logind"));
        });
    });
}

void LogindSleepSignals::reportUnavailable(const QString& reason)
{
    m_status = Status::unavailable;
    applog::warn(QStringLiteral("lifecycle"),
                 QStringLiteral("Sleep and wake notices unavailable: %1; capture is not adjusted around sleep").arg(reason),
                 false);
    emit unavailable(reason);
}

void LogindSleepSignals::prepareForSleep(bool goingToSleep)
{
    if (m_status != Status::listening)
        return;
    if (goingToSleep) {
        // Directly connected slots finish before emit returns. A queued one would run after the
        // inhibitor is let go, when the computer may already be suspending.
        emit willSleep();
        // The handlers have run: let the suspend go ahead.
        m_bus->inhibitor = QDBusUnixFileDescriptor();
        return;
    }
    // Only queues the request, so didWake is not held up by the bus; holdsSleepDelay() may still
    // be false in its handlers.
    takeSleepDelay();
    emit didWake();
}

// Called only while listening, so the connection opened by start() is still there. When the
// request fails the status stays at listening: later sleeps are still announced, but the suspend
// no longer waits for the handlers.
void LogindSleepSignals::takeSleepDelay()
{
    QPointer<LogindSleepSignals> self(this);
    m_queue->async([bus = m_bus, self] {
        auto answer = bus->inhibit();
        runOnMain([self, answer = std::move(answer)] {
            if (!self)
                return;
            if (const auto* fd = std::get_if<QDBusUnixFileDescriptor>(&answer))
                self->m_bus->inhibitor = *fd;
            else
                applog::warn(QStringLiteral("lifecycle"),
                             QStringLiteral("Sleep delay not held after waking: %1").arg(std::get<QString>(answer)),
                             false);
        });
    });
}

}  // namespace corvallet
