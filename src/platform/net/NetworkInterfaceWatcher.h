#pragma once

#include <QObject>

class QSocketNotifier;

namespace corvallet {

// Tells when this computer's network interfaces or their IPv4 addresses
// change (a cable plugged in, Wi-Fi joining, an address given or taken), from
// the kernel's routing messages: nothing is polled. Several messages in a
// row announce one change, after the burst has been read. Where the kernel's
// messages cannot be had, it never announces (`isWatching` says so). Main
// thread; reading the messages never blocks.
class NetworkInterfaceWatcher : public QObject {
    Q_OBJECT

public:
    explicit NetworkInterfaceWatcher(QObject* parent = nullptr);
    ~NetworkInterfaceWatcher() override;

    bool isWatching() const { return m_socket >= 0; }

signals:
    void changed();

private:
    void readMessages();

    int m_socket = -1;
    QSocketNotifier* m_notifier = nullptr;
    bool m_announcing = false;
};

}  // namespace corvallet
