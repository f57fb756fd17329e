/*
 * Hands an accepted descriptor to the callback untouched, or takes it into a temporary socket and
 * aborts it.
 */
#include "MeshTlsServer.h"

#include <QTcpSocket>

namespace CorvalletKit {

void MeshTlsServer::incomingConnection(qintptr descriptor)
{
    if (onIncoming) {
        onIncoming(descriptor);
        return;
    }
    QTcpSocket refused;
    if (refused.setSocketDescriptor(descriptor))
        refused.abort();
}

}  // namespace CorvalletKit
