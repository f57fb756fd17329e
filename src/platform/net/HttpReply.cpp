/*
 * Builds whole HTTP/1.1 replies as bytes. textReply() calls reply(), which sets the body behind
 * the head from replyHead(), and the head takes its wording from reasonPhrase(). The head itself
 * writes Content-Length and Connection: close, so a caller who also passes them in the fields
 * would send them twice.
 */
#include "platform/net/HttpReply.h"

namespace corvallet::http {

QByteArray reasonPhrase(int status)
{
    // The phrases of RFC 9110 for every status the servers answer with; any
    // other status gets the name of its class, never a wrong word.
    switch (status) {
    case 101: return QByteArrayLiteral("Switching Protocols");
    case 200: return QByteArrayLiteral("OK");
    case 201: return QByteArrayLiteral("Created");
    case 202: return QByteArrayLiteral("Accepted");
    case 204: return QByteArrayLiteral("No Content");
    case 206: return QByteArrayLiteral("Partial Content");
    case 301: return QByteArrayLiteral("Moved Permanently");
    case 302: return QByteArrayLiteral("Found");
    case 303: return QByteArrayLiteral("See Other");
    case 304: return QByteArrayLiteral("Not Modified");
    case 307: return QByteArrayLiteral("Temporary Redirect");
    case 400: return QByteArrayLiteral("Bad Request");
    case 401: return QByteArrayLiteral("Unauthorized");
    case 403: return QByteArrayLiteral("Forbidden");
    case 404: return QByteArrayLiteral("Not Found");
    case 405: return QByteArrayLiteral("Method Not Allowed");
    case 408: return QByteArrayLiteral("Request Timeout");
    case 409: return QByteArrayLiteral("Conflict");
    case 411: return QByteArrayLiteral("Length Required");
    case 413: return QByteArrayLiteral("Payload Too Large");
    case 414: return QByteArrayLiteral("URI Too Long");
    case 415: return QByteArrayLiteral("Unsupported Media Type");
    case 416: return QByteArrayLiteral("Range Not Satisfiable");
    case 423: return QByteArrayLiteral("Locked");
    case 429: return QByteArrayLiteral("Too Many Requests");
    case 431: return QByteArrayLiteral("Request Header Fields Too Large");
    case 500: return QByteArrayLiteral("Internal Server Error");
    case 501: return QByteArrayLiteral("Not Implemented");
    case 503: return QByteArrayLiteral("Service Unavailable");
    case 507: return QByteArrayLiteral("Insufficient Storage");
    default: break;
    }
    // Whole-number division leaves the class: 418 / 100 is 4, so 418 reads "Client Error". Values
    // outside 100 to 499 also end in the default, among them 0.
    switch (status / 100) {
    case 1: return QByteArrayLiteral("Informational");
    case 2: return QByteArrayLiteral("Success");
    case 3: return QByteArrayLiteral("Redirection");
    case 4: return QByteArrayLiteral("Client Error");
    default: return QByteArrayLiteral("Server Error");
    }
}

// The length is passed apart from any body, so a head can be made on its own; whoever does so must
// send exactly that many bytes after it.
QByteArray replyHead(int status, const HeaderFields& fields, qsizetype contentLength)
{
    QByteArray out;
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    out += "Connection: close\r\n";
    // Names and values go out as given and in the order of the list, so a line break inside one
    // would end its header line early.
    for (const auto& [name, value] : fields)
        out += name + ": " + value + "\r\n";
    // The empty line ends the head; without it the receiver would read the body as more header
    // lines.
    out += "\r\n";
    return out;
}

QByteArray reply(int status, const HeaderFields& fields, const QByteArray& body)
{
    QByteArray out = replyHead(status, fields, body.size());
    // Room for the body is made in one step, so appending a large one does not grow the buffer
    // again.
    out.reserve(out.size() + body.size());
    out += body;
    return out;
}

QByteArray textReply(int status, const QByteArray& body)
{
    // A body of "gone" with status 404 gives "HTTP/1.1 404 Not Found" and "Content-Length: 4",
    // then the four bytes after the empty line.
    return reply(status, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/plain")}}, body);
}

}  // namespace corvallet::http
