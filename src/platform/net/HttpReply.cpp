#include "platform/net/HttpReply.h"

namespace corvallet::http {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return QByteArrayLiteral("OK");
    case 400:
        return QByteArrayLiteral("Bad Request");
    case 401:
        return QByteArrayLiteral("Unauthorized");
    case 403:
        return QByteArrayLiteral("Forbidden");
    case 404:
        return QByteArrayLiteral("Not Found");
    case 409:
        return QByteArrayLiteral("Conflict");
    case 413:
        return QByteArrayLiteral("Payload Too Large");
    case 429:
        return QByteArrayLiteral("Too Many Requests");
    case 503:
        return QByteArrayLiteral("Service Unavailable");
    default:
        return QByteArrayLiteral("Error");
    }
}

QByteArray replyHead(int status, const HeaderFields& fields, qsizetype contentLength)
{
    QByteArray out;
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    out += "Connection: close\r\n";
    for (const auto& [name, value] : fields)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    return out;
}

QByteArray reply(int status, const HeaderFields& fields, const QByteArray& body)
{
    QByteArray out = replyHead(status, fields, body.size());
    out.reserve(out.size() + body.size());
    out += body;
    return out;
}

QByteArray textReply(int status, const QByteArray& body)
{
    return reply(status, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/plain")}}, body);
}

}  // namespace corvallet::http
