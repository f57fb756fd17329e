#include "platform/net/HostDatagramSender.h"

#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"
#include "platform/net/UdpSender.h"

#include <QHash>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <deque>
#include <mutex>

namespace corvallet {

namespace {

// A name server that does not answer holds a host's datagrams back; past
// this many the newest are refused rather than kept without bound.
constexpr std::size_t kMaxWaitingPerHost = 256;
// Consoles, feedback targets: a handful of hosts at most.
constexpr qsizetype kMaxAnswers = 16;

void fail(const HostDatagramSender::Failure& failure, const QString& message)
{
    if (failure)
        failure(message);
}

}  // namespace

// Lets a lookup hand its answer to the sending queue only while the sender
// lives; the sending queue is guaranteed to outlive the sender, not the lookup.
struct HostDatagramSender::Mailbox {
    std::mutex mutex;
    SerialQueue* sendQueue = nullptr;

    bool isOpen()
    {
        std::lock_guard lock(mutex);
        return sendQueue != nullptr;
    }

    void post(std::function<void()> work)
    {
        std::lock_guard lock(mutex);
        if (sendQueue)
            sendQueue->async(std::move(work));
    }

    void close()
    {
        std::lock_guard lock(mutex);
        sendQueue = nullptr;
    }
};

// Confined to the sending queue, apart from the fields set before first use.
struct HostDatagramSender::State : std::enable_shared_from_this<State> {
    struct Waiting {
        QByteArray datagram;
        quint16 port = 0;
        Failure failure;
    };
    struct Answer {
        QString address;
        std::chrono::nanoseconds at{0};
    };

    SerialQueue* sendQueue = nullptr;
    // Lookups hold their queue too: a queue whose last owner is a lookup in
    // progress ends by itself, so nobody joins a thread stuck in a lookup.
    std::shared_ptr<SerialQueue> lookupQueue;
    std::shared_ptr<Mailbox> mailbox;
    Lookup lookup;
    const Clock* clock = nullptr;
    std::chrono::nanoseconds answerLifetime{0};

    QHash<QString, Answer> answers;
    // Hosts with a lookup under way, and what waits for it, oldest first.
    QHash<QString, std::deque<Waiting>> waiting;
    // Counts forget() calls: an answer asked for before one is used for the
    // datagrams that waited for it, but not kept.
    quint64 generation = 0;

    void enqueue(const QByteArray& datagram, const QString& host, quint16 port, Failure failure)
    {
        const QString key = host.trimmed();
        if (UdpSender::isIPv4Address(key)) {
            transmit(datagram, key, port, failure);
            return;
        }
        if (key.isEmpty()) {
            fail(failure, QStringLiteral("cannot resolve ") + host);
            return;
        }
        if (const auto pending = waiting.find(key); pending != waiting.end()) {
            if (pending->size() >= kMaxWaitingPerHost)
                fail(failure, QStringLiteral("too many datagrams waiting for ") + key + QStringLiteral(" to resolve"));
            else
                pending->push_back(Waiting{datagram, port, std::move(failure)});
            return;
        }
        if (const auto known = answers.find(key); known != answers.end()) {
            if (clock->now() - known->at < answerLifetime) {
                transmit(datagram, known->address, port, failure);
                return;
            }
            answers.erase(known);
        }
        waiting[key].push_back(Waiting{datagram, port, std::move(failure)});
        lookUp(key);
    }

    void lookUp(const QString& key)
    {
        std::weak_ptr<State> weak = weak_from_this();
        lookupQueue->async([queue = lookupQueue, mailbox = mailbox, lookup = lookup, weak, key, asked = generation] {
            if (!mailbox->isOpen())
                return;  // the sender is gone: nobody waits for this answer
            std::optional<QString> address = lookup(key);
            if (address && !UdpSender::isIPv4Address(*address))
                address.reset();
            mailbox->post([weak, key, address, asked] {
                if (const auto state = weak.lock())
                    state->answered(key, address, asked);
            });
        });
    }

    void answered(const QString& key, const std::optional<QString>& address, quint64 asked)
    {
        const std::deque<Waiting> list = waiting.take(key);
        if (address && asked == generation) {
            if (answers.size() >= kMaxAnswers) {
                auto oldest = answers.begin();
                for (auto it = answers.begin(); it != answers.end(); ++it) {
                    if (it->at < oldest->at)
                        oldest = it;
                }
                answers.erase(oldest);
            }
            answers.insert(key, Answer{*address, clock->now()});
        }
        for (const Waiting& w : list) {
            if (address)
                transmit(w.datagram, *address, w.port, w.failure);
            else
                fail(w.failure, QStringLiteral("cannot resolve ") + key);
        }
    }

    void transmit(const QByteArray& datagram, const QString& address, quint16 port, const Failure& failure)
    {
        // One short-lived socket per datagram, as receivers of a single
        // message expect.
        UdpSender sender(*sendQueue);
        if (auto sent = sender.sendTo(datagram, address, port); !sent)
            fail(failure, sent.error().message);
    }
};

HostDatagramSender::HostDatagramSender(SerialQueue& sendQueue, const QString& lookupQueueLabel, Options options)
    : m_sendQueue(sendQueue), m_state(std::make_shared<State>()), m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->sendQueue = &sendQueue;
    m_state->sendQueue = &sendQueue;
    m_state->lookupQueue = std::make_shared<SerialQueue>(lookupQueueLabel);
    m_state->mailbox = m_mailbox;
    m_state->lookup = options.lookup ? std::move(options.lookup) : Lookup(&HostDatagramSender::lookupIPv4);
    m_state->clock = options.clock ? options.clock : &SystemClock::shared();
    m_state->answerLifetime = options.answerLifetime;
}

HostDatagramSender::~HostDatagramSender()
{
    // Datagrams already queued still go; answers that come later are dropped,
    // and with them what waited for them.
    m_mailbox->close();
}

void HostDatagramSender::send(const QByteArray& datagram, const QString& host, quint16 port, Failure failure)
{
    if (m_sendQueue.isCurrent()) {
        m_state->enqueue(datagram, host, port, std::move(failure));
        return;
    }
    m_sendQueue.async([state = m_state, datagram, host, port, failure = std::move(failure)]() mutable {
        state->enqueue(datagram, host, port, std::move(failure));
    });
}

void HostDatagramSender::forget()
{
    auto work = [state = m_state] {
        state->answers.clear();
        ++state->generation;
    };
    if (m_sendQueue.isCurrent())
        work();
    else
        m_sendQueue.async(std::move(work));
}

std::optional<QString> HostDatagramSender::lookupIPv4(const QString& host)
{
    const QString trimmed = host.trimmed();
    if (UdpSender::isIPv4Address(trimmed))
        return trimmed;
    const QByteArray name = trimmed.toUtf8();
    if (name.isEmpty() || name.contains('\0'))
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &result) != 0 || !result) {
        if (result)
            freeaddrinfo(result);
        return std::nullopt;
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    const bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
    freeaddrinfo(result);
    if (!ok)
        return std::nullopt;
    return QString::fromLatin1(text);
}

}  // namespace corvallet
