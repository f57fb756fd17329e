#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QNetworkRequest;

namespace CorvalletKit {

// The process-wide source of the signed-in account's cloud access token. The
// application installs it once; every cloud client of this library asks it
// afresh each time it builds a request, so a renewed token applies at once.
class CloudAuth {
public:
    using TokenProvider = std::function<std::optional<QString>()>;

    // Empty function: no provider (requests go without authorization).
    static void setTokenProvider(TokenProvider provider);
    static bool hasTokenProvider();

    // The provider's token when one is installed and it gives a non-empty text.
    static std::optional<QString> currentToken();

    // Adds "Authorization: Bearer <token>" when currentToken() gives one.
    // Returns whether it did.
    static bool addBearerHeader(QNetworkRequest& request);

    // Awaited when a cloud request is refused as unauthorized, before the
    // failure is counted (for example to renew credentials). Unset: nothing.
    using UnauthorizedHook = std::function<QCoro::Task<void>()>;
    static UnauthorizedHook& onUnauthorized();
};

}  // namespace CorvalletKit
