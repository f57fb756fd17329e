/*
 * Opens a non-blocking rtnetlink socket, joins the link and IPv4 address groups, and lets a
 * QSocketNotifier call readMessages when the kernel has news. readMessages drains the socket and
 * queues a single changed() for a later turn of the event loop. Both the reads and the
 * announcement therefore need a running event loop in the object's thread.
 */
#include "platform/net/NetworkInterfaceWatcher.h"

#include <QSocketNotifier>
#include <QTimer>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace corvallet {

NetworkInterfaceWatcher::NetworkInterfaceWatcher(QObject* parent) : QObject(parent)
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    m_socket = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NetworkInterfaceWatcher::readMessages);
}

NetworkInterfaceWatcher::~NetworkInterfaceWatcher()
{
    // The notifier goes first, so that it never watches a descriptor that is already closed.
    delete m_notifier;
    if (m_socket >= 0)
        ::close(m_socket);
}

void NetworkInterfaceWatcher::readMessages()
{
    // Only that something changed matters: the listeners read the list again.
    char buffer[8192];
    bool any = false;
    for (;;) {
        const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (got > 0) {
            any = true;
            continue;
        }
        // ENOBUFS: messages were lost, which is a change all the same.
        if (got < 0 && errno == ENOBUFS) {
            any = true;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    if (!any || m_announcing)
        return;
    // One announcement for the burst a single change brings.
    m_announcing = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal, so messages read while a slot runs can queue another
        // announcement.
        m_announcing = false;
        emit changed();
    });
}

}  // namespace corvallet
