/*
 * Keeps a live list of the services of one type and hands the whole list to the results handler as
 * browse events arrive. start() builds a poll thread and a client, clientChanged() begins a browse
 * when the daemon is running, and browseEvent() edits the list; start(), stop() and the destructor
 * share tearDown(). resolve() stands apart: it makes its own client and thread for one lookup and
 * blocks until dnsResolved() answers or time runs out.
 */
#include "platform/dnssd/DnsServiceBrowser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <condition_variable>
#include <mutex>

#include <net/if.h>

namespace corvallet {

struct DnsServiceBrowser::Impl {
    DnsServiceBrowser* owner = nullptr;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    QByteArray type;
    QList<Service> services;

    void state(State s, const QString& error)
    {
        if (owner->m_onState)
            owner->m_onState(s, error);
    }
    void results()
    {
        if (owner->m_onResults)
            owner->m_onResults(services);
    }

    void browse()
    {
        // The client can reach the running state more than once, so an earlier browser is replaced
        // and the list built afresh; a new browser is told of the known services again.
        if (browser)
            avahi_service_browser_free(browser);
        services.clear();
        browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.constData(), nullptr,
                                            AvahiLookupFlags(0), &Impl::browseEvent, this);
        // Ready here means that the browse has begun, not that the list is complete; browseEvent()
        // reports it again at ALL_FOR_NOW.
        if (!browser)
            state(State::failed, QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
        else
            state(State::ready, QString());
    }

    static void browseEvent(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                            const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* context)
    {
        auto* self = static_cast<Impl*>(context);
        switch (event) {
        case AVAHI_BROWSER_NEW: {
            const Service service{QString::fromUtf8(name), QString::fromUtf8(type), QString::fromUtf8(domain), int(interface),
                                  int(protocol)};
            // Interface and protocol count in the comparison: one instance seen on two interfaces
            // over both IPv4 and IPv6 gives four entries, while a repeat of the same five fields
            // adds none.
            if (!self->services.contains(service))
                self->services.append(service);
            self->results();
            break;
        }
        case AVAHI_BROWSER_REMOVE:
            self->services.removeAll(Service{QString::fromUtf8(name), QString::fromUtf8(type), QString::fromUtf8(domain),
                                             int(interface), int(protocol)});
            self->results();
            break;
        case AVAHI_BROWSER_ALL_FOR_NOW:
            self->state(State::ready, QString());
            break;
        case AVAHI_BROWSER_FAILURE:
            // The empty list goes out before the state, so a handler told of the failure has
            // already dropped the old services.
            self->services.clear();
            self->results();
            self->state(State::failed, QString::fromUtf8(avahi_strerror(avahi_client_errno(self->client))));
            break;
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            break;
        }
    }

    static void clientChanged(AvahiClient* client, AvahiClientState clientState, void* context)
    {
        auto* self = static_cast<Impl*>(context);
        self->client = client;
        switch (clientState) {
        case AVAHI_CLIENT_S_RUNNING:
            self->browse();
            break;
        case AVAHI_CLIENT_CONNECTING:
            // The daemon went away (or is not there yet): what it found went with it.
            if (self->browser) {
                // The client lives on and browses anew once a daemon is there, so the old browser
                // is freed here. The null keeps browse() from freeing it a second time.
                avahi_service_browser_free(self->browser);
                self->browser = nullptr;
            }
            self->services.clear();
            self->results();
            self->state(State::waiting, QStringLiteral("avahi-daemon is not running"));
            break;
        case AVAHI_CLIENT_FAILURE:
            self->browser = nullptr;
            self->services.clear();
            self->results();
            self->state(State::failed, QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
            break;
        default:
            break;
        }
    }

    void tearDown()
    {
        // The thread is stopped first, so no callback runs while the list and pointers go; the
        // client uses the poll and is freed before it. The null checks and the nulls set below let
        // this run before any start and twice in a row.
        if (poll)
            avahi_threaded_poll_stop(poll);
        if (client)
            avahi_client_free(client);  // frees its browser too
        if (poll)
            avahi_threaded_poll_free(poll);
        poll = nullptr;
        client = nullptr;
        browser = nullptr;
        services.clear();
    }
};

DnsServiceBrowser::DnsServiceBrowser() : m_impl(std::make_unique<Impl>())
{
    m_impl->owner = this;
}

DnsServiceBrowser::~DnsServiceBrowser()
{
    m_impl->tearDown();
}

void DnsServiceBrowser::start(const QString& type)
{
    m_impl->tearDown();
    m_impl->type = type.toUtf8();
    m_impl->poll = avahi_threaded_poll_new();
    if (!m_impl->poll) {
        m_impl->state(State::failed, QStringLiteral("Avahi could not start its thread"));
        return;
    }
    int error = 0;
    // Waits for a daemon that is not (yet) there instead of failing.
    avahi_threaded_poll_lock(m_impl->poll);
    m_impl->client = avahi_client_new(avahi_threaded_poll_get(m_impl->poll), AVAHI_CLIENT_NO_FAIL, &Impl::clientChanged,
                                      m_impl.get(), &error);
    avahi_threaded_poll_unlock(m_impl->poll);
    if (!m_impl->client) {
        m_impl->state(State::failed, QString::fromUtf8(avahi_strerror(error)));
        return;
    }
    avahi_threaded_poll_start(m_impl->poll);
}

void DnsServiceBrowser::stop()
{
    m_impl->tearDown();
}

namespace {

// Hands the answer from the Avahi thread to the caller blocked in resolve(). It lives on that
// caller's stack, so the poll thread must have stopped before resolve() returns.
struct DnsResolveWait {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<DnsServiceBrowser::Address> address;
    int interfaceIndex = -1;
};

void dnsResolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                 const char*, const char*, const char*, const char*, const AvahiAddress* address, uint16_t port,
                 AvahiStringList*, AvahiLookupResultFlags, void* context)
{
    auto* wait = static_cast<DnsResolveWait*>(context);
    std::optional<DnsServiceBrowser::Address> result;
    // A failed lookup also finishes the wait, with no address, so the caller need not sit out the
    // timeout.
    if (event == AVAHI_RESOLVER_FOUND && address) {
        char text[AVAHI_ADDRESS_STR_MAX];
        avahi_address_snprint(text, sizeof text, address);
        QString host = QString::fromLatin1(text);
        // A link-local IPv6 address is only usable with its interface.
        if (address->proto == AVAHI_PROTO_INET6 && host.startsWith(QLatin1String("fe80"), Qt::CaseInsensitive)) {
            char name[IF_NAMESIZE] = {};
            if (if_indextoname(unsigned(interface), name))
                host += QLatin1Char('%') + QString::fromLatin1(name);
        }
        result = DnsServiceBrowser::Address{host, port};
    }
    // One answer is enough: with the resolver freed, no later event writes to the wait.
    avahi_service_resolver_free(resolver);
    std::lock_guard lock(wait->mutex);
    wait->address = result;
    wait->finished = true;
    wait->done.notify_all();
}

}  // namespace

std::optional<DnsServiceBrowser::Address> DnsServiceBrowser::resolve(const Service& service, bool ipv4Only,
                                                                     std::chrono::milliseconds timeout)
{
    AvahiThreadedPoll* poll = avahi_threaded_poll_new();
    if (!poll)
        return std::nullopt;
    int error = 0;
    // Without NO_FAIL a missing daemon makes this return null at once, so resolve() gives no
    // address instead of waiting as start() does.
    AvahiClient* client = avahi_client_new(avahi_threaded_poll_get(poll), AvahiClientFlags(0), nullptr, nullptr, &error);
    if (!client) {
        avahi_threaded_poll_free(poll);
        return std::nullopt;
    }
    DnsResolveWait wait;
    const QByteArray name = service.name.toUtf8();
    const QByteArray type = service.type.toUtf8();
    const QByteArray domain = service.domain.toUtf8();
    AvahiServiceResolver* resolver = avahi_service_resolver_new(
        client, AvahiIfIndex(service.interfaceIndex), AvahiProtocol(service.protocol), name.constData(), type.constData(),
        domain.isEmpty() ? nullptr : domain.constData(), ipv4Only ? AVAHI_PROTO_INET : AVAHI_PROTO_UNSPEC,
        AvahiLookupFlags(0), &dnsResolved, &wait);
    std::optional<Address> result;
    if (resolver) {
        avahi_threaded_poll_start(poll);
        std::unique_lock lock(wait.mutex);
        // The flag is checked under the mutex, so an answer that came before the wait began is not
        // missed and a spurious wake-up does not end it. On a timeout `address` is still empty and
        // becomes the result.
        wait.done.wait_for(lock, timeout, [&] { return wait.finished; });
        result = wait.address;
        // Unlocked before the stop, which waits for the thread: dnsResolved() may be blocked on
        // this mutex, and the two would wait for each other forever.
        lock.unlock();
        avahi_threaded_poll_stop(poll);
    }
    avahi_client_free(client);  // frees a resolver still running
    avahi_threaded_poll_free(poll);
    return result;
}

}  // namespace corvallet
