#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstddef>
#include <optional>
#include <span>

namespace corvallet {

// The minimal HTTP/1.1 of the application's local web servers: the body
// taken by Content-Length only (no chunked bodies); requests on one
// persistent connection are read and answered one after the other (see
// readHttpRequest).
struct HttpRequest {
    // The first word of the request line, exactly as sent ("GET", "POST").
    QString method;
    // The request target up to its first "?", not percent-decoded.
    QString path;
    // parseQueryString of the text after the first "?".
    QHash<QString, QString> query;
    // Lower-cased field name to value, both trimmed of spaces and tabs; a
    // later field replaces an earlier one.
    QHash<QString, QString> headers;
    // Everything after the first empty line.
    QByteArray body;

    QString header(const QString& lowerCaseName) const { return headers.value(lowerCaseName); }
};

namespace http {

constexpr std::size_t kReadChunk = 16384;
// An unfinished head is given up, and an unfinished body handled with what has
// arrived, once this many bytes are buffered.
constexpr std::size_t kRequestBufferLimit = 32768;

// Position of the first "\r\n\r\n", or -1.
qsizetype headerEnd(const QByteArray& buffer);

// The first readable Content-Length of the head (the bytes before the
// marker): a field name matched in any capitalisation, the value an optional
// sign and decimal digits within 64 bits; 0 when none reads.
qint64 contentLength(const QByteArray& head);

// The method and path of the head's request line (for choosing limits before
// the body is in); none when the line has fewer than two words.
std::optional<std::pair<QString, QString>> requestLine(const QByteArray& head);

// The whole request from a complete (or cut-off) buffer; none when it is not
// UTF-8 or its request line has fewer than two words: such a connection is
// closed without an answer.
std::optional<HttpRequest> parseRequest(const QByteArray& buffer);

// The fields named `names` (lower case) of a complete request in `buffer`,
// each read as parseRequest reads the head (the name trimmed and matched in
// any capitalisation, the value trimmed of spaces and tabs, a field with
// nothing after its colon ignored, the last of several taken), without
// parsing the rest: `values[i]` is `names[i]`'s, none when absent. False, and
// nothing read, when the buffer holds a byte outside ASCII: parseRequest's
// own reading is then the one that holds.
bool readAsciiFields(QByteArrayView buffer, std::span<const QLatin1StringView> names,
                     std::span<std::optional<QString>> values);

// "a=1&b=2": pieces split at "&" (empty ones ignored), each once at "="; a
// piece without both a name and a value is ignored; the value is
// percent-decoded ("+" stays "+"; the raw value when decoding fails); a later
// name replaces an earlier one.
QHash<QString, QString> parseQueryString(const std::optional<QString>& text);

// Percent-decoding that fails on a malformed escape or bytes that are not
// UTF-8.
std::optional<QString> percentDecoded(const QString& text);

// True when an `origin` field names another origin than the `host` field.
// No origin, an empty one or "null" pass here: callers that must refuse
// opaque origins test for "null" themselves.
bool isCrossOriginRequest(const QHash<QString, QString>& headers);

}  // namespace http
}  // namespace corvallet
