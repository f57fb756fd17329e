/*
 * Resolves host names on detached threads and delivers the addresses through a QFuture or as work
 * on a serial queue. addresses() answers from a shared table of recent finds, guarded by one
 * mutex, or starts a thread that fills the table before it finishes the future. start() keeps no
 * answers and ties delivery to a request that can be dropped. Both skip the thread for numeric
 * text and fall back to resolveAll(), which blocks in getaddrinfo.
 */
#include "platform/net/HostLookup.h"

#include "foundation/SerialQueue.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QHash>
#include <QPromise>

#include <chrono>
#include <mutex>
#include <thread>

namespace corvallet {

namespace {

// Held by both the asker and the look-up thread, so it lives until the later of them lets go. The
// queue pointer doubles as the wanted flag: null means dropped, and it is never set again.
class MailboxRequest final : public HostLookup::Request {
public:
    explicit MailboxRequest(SerialQueue& queue) : m_queue(&queue) {}

    void drop() override
    {
        std::lock_guard lock(m_mutex);
        m_queue = nullptr;
    }

    bool wanted()
    {
        std::lock_guard lock(m_mutex);
        return m_queue != nullptr;
    }

    void post(std::function<void()> work)
    {
        // The lock is held across async(), so drop() cannot return between the check and the
        // queueing. Once drop() is back, nothing here touches the queue any more and it may end.
        std::lock_guard lock(m_mutex);
        if (m_queue)
            m_queue->async(std::move(work));
    }

private:
    std::mutex m_mutex;
    SerialQueue* m_queue;
};

QString numericText(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (address->sa_family == AF_INET)
        raw = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
    else if (address->sa_family == AF_INET6)
        raw = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (!raw || !inet_ntop(address->sa_family, raw, text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

bool isNumericAddress(const QString& host)
{
    const QByteArray text = host.toLatin1();
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, text.constData(), &v4) == 1 || inet_pton(AF_INET6, text.constData(), &v6) == 1;
}

// The names addresses() found lately, with their addresses and until when
// they count. Never destroyed: a look-up thread may still write here while
// the process ends.
struct FoundNames {
    struct Found {
        QStringList addresses;
        std::chrono::steady_clock::time_point until;
    };
    std::mutex mutex;
    QHash<QString, Found> found;
    HostLookup::Resolve resolve;
};
FoundNames& foundNames()
{
    static auto* names = new FoundNames;
    return *names;
}
constexpr std::chrono::seconds kNameFoundFor{60};

QFuture<QStringList> readyAnswer(const QStringList& addresses)
{
    QPromise<QStringList> promise;
    QFuture<QStringList> answer = promise.future();
    promise.start();
    promise.addResult(addresses);
    promise.finish();
    return answer;
}

}  // namespace

QFuture<QStringList> HostLookup::addresses(const QString& host)
{
    const QString trimmed = host.trimmed();
    if (trimmed.isEmpty() || isNumericAddress(trimmed))
        return readyAnswer(trimmed.isEmpty() ? QStringList() : QStringList{trimmed});
    FoundNames& names = foundNames();
    Resolve resolve;
    {
        std::lock_guard lock(names.mutex);
        const auto found = names.found.constFind(trimmed);
        // An entry past its time is not removed here; the next successful look-up of the name
        // replaces it.
        if (found != names.found.cend() && found->until > std::chrono::steady_clock::now())
            return readyAnswer(found->addresses);
        // Copied under the lock, as useResolver() may swap it from another thread. The copy then
        // runs without the lock, so a slow resolver does not hold up other callers.
        resolve = names.resolve ? names.resolve : Resolve(&HostLookup::resolveAll);
    }
    auto promise = std::make_shared<QPromise<QStringList>>();
    QFuture<QStringList> answer = promise->future();
    promise->start();
    std::thread([promise, trimmed, resolve = std::move(resolve)] {
        const QStringList found = resolve(trimmed);
        // An empty answer is not kept, so a name that failed is asked again on the next call. The
        // table is filled before the future finishes, so whoever continues from the answer finds
        // the name already there.
        if (!found.isEmpty()) {
            FoundNames& names = foundNames();
            std::lock_guard lock(names.mutex);
            names.found.insert(trimmed, {found, std::chrono::steady_clock::now() + kNameFoundFor});
        }
        promise->addResult(found);
        promise->finish();
    }).detach();
    return answer;
}

HostLookup::Resolve HostLookup::useResolver(Resolve resolve)
{
    FoundNames& names = foundNames();
    std::lock_guard lock(names.mutex);
    names.found.clear();
    // After the swap the parameter holds the former resolver, which the caller can pass back later
    // to restore it.
    std::swap(names.resolve, resolve);
    return resolve;
}

QStringList HostLookup::resolveAll(const QString& host)
{
    const QByteArray name = host.trimmed().toUtf8();
    // getaddrinfo reads up to the first null byte, so a name with one inside would be looked up as
    // a shorter, different name.
    if (name.isEmpty() || name.contains('\0'))
        return {};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo may list each address once per type; repeats that remain
    // are dropped below.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &result) != 0 || !result) {
        if (result)
            freeaddrinfo(result);
        return {};
    }
    QStringList addresses;
    for (const addrinfo* entry = result; entry; entry = entry->ai_next) {
        const QString text = entry->ai_addr ? numericText(entry->ai_addr) : QString();
        if (!text.isEmpty() && !addresses.contains(text))
            addresses.append(text);
    }
    freeaddrinfo(result);
    return addresses;
}

std::shared_ptr<HostLookup::Request> HostLookup::start(SerialQueue& answerQueue, const QString& host,
                                                       std::function<void(const QStringList& addresses)> answer,
                                                       Resolve resolve)
{
    auto request = std::make_shared<MailboxRequest>(answerQueue);
    const QString trimmed = host.trimmed();
    if (isNumericAddress(trimmed)) {
        // Posted rather than called directly, so the handler runs as queue work for addresses and
        // names alike.
        request->post([answer = std::move(answer), trimmed] { answer({trimmed}); });
        return request;
    }
    if (!resolve)
        resolve = &HostLookup::resolveAll;
    std::thread([request, trimmed, answer = std::move(answer), resolve = std::move(resolve)] {
        // A request dropped before the thread got going saves the resolver call; one dropped
        // during the call is caught by post().
        if (!request->wanted())
            return;
        const QStringList addresses = resolve(trimmed);
        request->post([answer, addresses] { answer(addresses); });
    }).detach();
    return request;
}

}  // namespace corvallet
