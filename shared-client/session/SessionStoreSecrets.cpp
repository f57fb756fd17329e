// PINs and show passwords. The secret store may block (a keychain over
// D-Bus), so the store never calls it on the main thread: writes go in order
// to the queue "corvallet.crew.secrets" and reads come back through the same
// queue, so a read sees every write asked for before it.
#include "SessionStore.h"

#include <foundation/SerialQueue.h>
#include <platform/secrets/SecretStore.h>

#include <QFuture>
#include <QPromise>

#include <QCoro/QCoroFuture>

namespace CorvalletKit {

void SessionStore::writeSecret(const QString& key, std::optional<QString> value)
{
    corvallet::SecretStore* secrets = &m_secrets;
    m_secretQueue->async([secrets, key, value] {
        if (value)
            secrets->write(key, *value);
        else
            secrets->remove(key);
    });
}

QCoro::Task<std::optional<QString>> SessionStore::readSecret(QString key)
{
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> future = promise->future();
    promise->start();
    corvallet::SecretStore* secrets = &m_secrets;
    m_secretQueue->async([secrets, key, promise] {
        promise->addResult(secrets->read(key));
        promise->finish();
    });
    // Nothing of the store is touched after the wait: it may be gone.
    co_return co_await future;
}

QCoro::Task<void> SessionStore::rejoinSaved(ServerEndpoint endpoint)
{
    std::weak_ptr<bool> alive = m_alive;
    const std::optional<QString> secret = co_await readSecret(endpointKey());
    // A join the user made meanwhile wins over the saved one.
    if (alive.expired() || m_endpoint)
        co_return;
    ServerEndpoint full = endpoint;
    if (secret) {
        if (const auto* lan = endpoint.asLan())
            full = ServerEndpoint::lan(lan->host, lan->port, *secret);
        else if (const auto* cloud = endpoint.asCloud())
            full = ServerEndpoint::cloud(cloud->code, *secret);
    }
    connect(full);
}

}  // namespace CorvalletKit
