#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace corvallet::http {

using HeaderFields = QList<QPair<QByteArray, QByteArray>>;

// The reason text of a status: 200 OK, 400 Bad Request, 401 Unauthorized,
// 403 Forbidden, 404 Not Found, 409 Conflict, 413 Payload Too Large,
// 429 Too Many Requests, 503 Service Unavailable, any other "Error".
QByteArray reasonPhrase(int status);

// One whole reply: "HTTP/1.1 <code> <reason>", Content-Length, "Connection:
// close", the caller's fields in the order given, an empty line, the body.
// Callers never pass Content-Length or Connection themselves; on a
// persistent connection the reader's reply turn says "keep-alive" instead
// (readHttpRequest).
QByteArray reply(int status, const HeaderFields& fields, const QByteArray& body);

// The head alone of such a reply, for a body of `contentLength` bytes that
// the caller appends (to build a large reply in one buffer).
QByteArray replyHead(int status, const HeaderFields& fields, qsizetype contentLength);

// A plain-text reply ("Content-Type: text/plain").
QByteArray textReply(int status, const QByteArray& body);

}  // namespace corvallet::http
