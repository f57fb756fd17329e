// The sign-in redirect listener on 127.0.0.1, as a browser (or anything else
// on this computer) reaches it: each piece of the input (cut at "FUZZ") is
// one connection's request, sent in two writes. Whatever comes, the listener
// answers at most once per connection, ends its wait at most once, and only
// with its own "/callback" address on this computer's loopback.
#include "FuzzSupport.h"

#include "account/SignInRedirectListener.h"

#include <QTcpSocket>
#include <QUrl>

using namespace corvallet;

namespace {

// One connection: the request in two writes, then the client's side ended;
// the answer read until the listener closes. A request the listener waits
// on for more (no blank line yet) is given up after a short while.
QByteArray ask(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!fuzzsupport::spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
        return {};
    const qsizetype half = request.size() / 2;
    socket.write(request.left(half));
    socket.flush();
    QCoreApplication::processEvents();
    socket.write(request.mid(half));
    const bool answered = request.contains("\r\n\r\n") || request.size() > SignInRedirectListener::kMaxRequestBytes;
    QByteArray reply;
    fuzzsupport::spinUntil(
        [&] {
            reply += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        answered ? 5000 : 50);
    reply += socket.readAll();
    socket.abort();
    return reply;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzzsupport::bytesOf(data, size);
    SignInRedirectListener listener;
    if (!listener.listen())
        std::abort();
    const QUrl redirect = listener.redirectURI();
    int ends = 0;
    QUrl callback;
    QObject::connect(&listener, &SignInRedirectListener::ended, [&](const QUrl& url) {
        ++ends;
        callback = url;
    });
    int welcomed = 0;
    for (const QByteArray& request : fuzzsupport::pieces(input)) {
        const QByteArray reply = ask(quint16(redirect.port()), request);
        if (reply.count("HTTP/1.1 ") > 1)
            std::abort();
        if (reply.startsWith("HTTP/1.1 200 "))
            ++welcomed;
    }
    if (ends > 1 || welcomed != ends)
        std::abort();
    if (ends == 1) {
        if (!callback.isValid() || callback.scheme() != QLatin1String("http") || callback.host() != QLatin1String("127.0.0.1")
            || callback.port() != redirect.port() || callback.path() != QLatin1String("/callback")
            || !callback.userInfo().isEmpty() || !callback.fragment().isNull())
            std::abort();
    }
    listener.close();
    // The answered sockets finish and go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
