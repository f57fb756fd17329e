/*
 * Keeps one service registered with Avahi across daemon restarts, name collisions and changes of
 * the service itself. Callers store the wanted service, and Avahi's callbacks drive the rest: a
 * running client leads to publish(), a collision to rename() and back to publish(), an established
 * group to the registered name and the empty status. Once the poll thread runs, the service, name
 * and group are touched on that thread or under the poll lock.
 */
#include "platform/dnssd/DnsServiceAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <mutex>
#include <optional>

namespace corvallet {

struct DnsServiceAdvertiser::Impl {
    DnsServiceAdvertiser* owner = nullptr;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    std::optional<Service> service;
    QByteArray name;  // the name in use (after collisions)
    // Guards `registered` alone, so registeredName() needs no poll lock and a status handler can
    // call it: report() runs with this mutex free.
    mutable std::mutex nameMutex;
    QString registered;

    // Avahi's thread (or with the poll locked).
    void report(const QString& status)
    {
        if (owner->m_onStatus)
            owner->m_onStatus(status);
    }

    void setRegistered(const QString& text)
    {
        std::lock_guard lock(nameMutex);
        registered = text;
    }

    void publish()
    {
        // Not running yet is no error: clientChanged() calls publish() again when the client
        // reaches the running state.
        if (!client || avahi_client_get_state(client) != AVAHI_CLIENT_S_RUNNING)
            return;
        if (group)
            avahi_entry_group_reset(group);
        setRegistered({});
        if (!service)
            return;
        if (!group) {
            group = avahi_entry_group_new(client, &Impl::groupChanged, this);
            if (!group) {
                report(QStringLiteral("Discovery unavailable: ") + QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
                return;
            }
        }
        // A name already chosen is kept, so republishing after a daemon restart does not return to
        // one that collided. advertise() and withdraw() clear it.
        if (name.isEmpty())
            name = service->name.isEmpty() ? QByteArray(avahi_client_get_host_name(client)) : service->name.toUtf8();
        AvahiStringList* txt = nullptr;
        for (auto it = service->txt.constBegin(); it != service->txt.constEnd(); ++it)
            txt = avahi_string_list_add_pair(txt, it.key().toUtf8().constData(), it.value().toUtf8().constData());
        int error = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                         name.constData(), service->type.toUtf8().constData(), nullptr,
                                                         nullptr, service->port, txt);
        avahi_string_list_free(txt);
        // A clash with a service of this machine shows here, at once; one with another host
        // arrives later in groupChanged().
        if (error == AVAHI_ERR_COLLISION) {
            rename();
            return;
        }
        // Nothing is announced before the commit, and its success is not yet a registration: that
        // comes as ESTABLISHED in groupChanged().
        if (error == 0)
            error = avahi_entry_group_commit(group);
        if (error < 0)
            report(QStringLiteral("Discovery unavailable: ") + QString::fromUtf8(avahi_strerror(error)));
    }

    void rename()
    {
        // Each round derives the next name from the last, such as "Studio", "Studio #2", "Studio
        // #3", until one is accepted. The returned string must go back through avahi_free(), hence
        // the copy.
        char* other = avahi_alternative_service_name(name.constData());
        name = QByteArray(other);
        avahi_free(other);
        publish();
    }

    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* context)
    {
        auto* self = static_cast<Impl*>(context);
        // Avahi can call this from inside avahi_entry_group_new(), before publish() has the
        // returned pointer.
        self->group = group;
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            // Set before the report, so a handler that asks registeredName() gets the new name.
            self->setRegistered(QString::fromUtf8(self->name));
            self->report(QString());
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            self->rename();
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->report(QStringLiteral("Discovery unavailable: ")
                         + QString::fromUtf8(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group)))));
            break;
        default:
            break;
        }
    }

    static void clientChanged(AvahiClient* client, AvahiClientState state, void* context)
    {
        auto* self = static_cast<Impl*>(context);
        self->client = client;
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            self->publish();
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host's own records are in flux, so the entries that point to them are withdrawn;
            // the next running state publishes them again.
            if (self->group)
                avahi_entry_group_reset(self->group);
            break;
        case AVAHI_CLIENT_CONNECTING:
            // The daemon is gone or not there yet: its entries went with it.
            self->group = nullptr;
            self->setRegistered({});
            self->report(QStringLiteral("Discovery unavailable: avahi-daemon is not running"));
            break;
        case AVAHI_CLIENT_FAILURE:
            self->group = nullptr;
            self->setRegistered({});
            self->report(QStringLiteral("Discovery unavailable: ") + QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
            break;
        }
    }
};

DnsServiceAdvertiser::DnsServiceAdvertiser() : m_impl(std::make_unique<Impl>())
{
    m_impl->owner = this;
}

DnsServiceAdvertiser::~DnsServiceAdvertiser()
{
    // The order matters: stopping the thread first ends the callbacks into Impl, and the client
    // goes before the poll it is attached to.
    if (m_impl->poll)
        avahi_threaded_poll_stop(m_impl->poll);
    if (m_impl->client)
        avahi_client_free(m_impl->client);  // frees its groups too
    if (m_impl->poll)
        avahi_threaded_poll_free(m_impl->poll);
}

void DnsServiceAdvertiser::advertise(const Service& service)
{
    Impl& d = *m_impl;
    if (!d.poll) {
        d.poll = avahi_threaded_poll_new();
        if (!d.poll) {
            if (m_onStatus)
                m_onStatus(QStringLiteral("Discovery unavailable: no event loop for Avahi"));
            return;
        }
        // Stored before the client is made, because avahi_client_new() can already call
        // clientChanged() and so publish(). No lock is needed while the thread has not started.
        d.service = service;
        int error = 0;
        // NO_FAIL: without a daemon the client waits for one instead of failing.
        d.client = avahi_client_new(avahi_threaded_poll_get(d.poll), AVAHI_CLIENT_NO_FAIL, &Impl::clientChanged, &d, &error);
        if (!d.client) {
            if (m_onStatus)
                m_onStatus(QStringLiteral("Discovery unavailable: ") + QString::fromUtf8(avahi_strerror(error)));
            return;
        }
        avahi_threaded_poll_start(d.poll);
        return;
    }
    avahi_threaded_poll_lock(d.poll);
    d.service = service;
    d.name.clear();
    d.publish();
    avahi_threaded_poll_unlock(d.poll);
}

void DnsServiceAdvertiser::withdraw()
{
    Impl& d = *m_impl;
    if (!d.poll)
        return;
    avahi_threaded_poll_lock(d.poll);
    d.service.reset();
    d.name.clear();
    if (d.group)
        avahi_entry_group_reset(d.group);
    d.setRegistered({});
    avahi_threaded_poll_unlock(d.poll);
}

QString DnsServiceAdvertiser::registeredName() const
{
    std::lock_guard lock(m_impl->nameMutex);
    return m_impl->registered;
}

}  // namespace corvallet
