/*
 * Keeps one token provider for the whole process and turns its answer into an Authorization
 * header. Callers on different threads may install, replace or ask it, so the pointer to it is
 * guarded by a mutex, while the provider itself runs outside that lock.
 */
#include "CloudAuth.h"

#include <QNetworkRequest>

#include <memory>
#include <mutex>

namespace CorvalletKit {

namespace {

std::mutex& providerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const CloudAuth::TokenProvider>& installedProvider()
{
    static std::shared_ptr<const CloudAuth::TokenProvider> provider;
    return provider;
}

// Hands out a shared copy, so a provider that is replaced during its own call stays alive until
// that call returns.
std::shared_ptr<const CloudAuth::TokenProvider> provider()
{
    std::lock_guard lock(providerMutex());
    return installedProvider();
}

}  // namespace

void CloudAuth::setTokenProvider(TokenProvider provider)
{
    // An empty function is stored as a null pointer; otherwise hasTokenProvider() would report it
    // and currentToken() would call it and throw.
    auto replacement = provider ? std::make_shared<const TokenProvider>(std::move(provider)) : nullptr;
    std::lock_guard lock(providerMutex());
    installedProvider() = std::move(replacement);
}

bool CloudAuth::hasTokenProvider()
{
    return provider() != nullptr;
}

std::optional<QString> CloudAuth::currentToken()
{
    // Called outside the lock: a provider may take its own locks or reach into
    // the account manager.
    const auto current = provider();
    if (!current)
        return std::nullopt;
    std::optional<QString> token = (*current)();
    if (!token || token->isEmpty())
        return std::nullopt;
    return token;
}

bool CloudAuth::addBearerHeader(QNetworkRequest& request)
{
    const std::optional<QString> token = currentToken();
    if (!token)
        return false;
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8());
    return true;
}

CloudAuth::UnauthorizedHook& CloudAuth::onUnauthorized()
{
    static UnauthorizedHook hook;
    return hook;
}

}  // namespace CorvalletKit
