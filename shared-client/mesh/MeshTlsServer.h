#pragma once

#include <QTcpServer>

#include <functional>

namespace CorvalletKit {

// A listening socket that hands each accepted connection's descriptor on
// untouched, so the mesh can wrap it in TLS itself (and refuse it over the
// peer cap before any handshake work).
class MeshTlsServer : public QTcpServer {
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;
    std::function<void(qintptr descriptor)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override;
};

}  // namespace CorvalletKit
