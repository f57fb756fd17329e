/*
 * Turns the buffered bytes of a request into its method, path, query, headers and body; no state
 * is kept between calls. HttpReadState calls headerEnd until the head is in, then contentLength
 * and requestLine to choose the body's bounds, and parseRequest on the head alone when a head
 * check is set. Those early readers use Latin-1, which accepts any byte, while parseRequest
 * refuses what is not UTF-8. readAsciiFields repeats parseRequest's field rules on raw bytes, so a
 * change to one must be made in the other.
 */
#include "platform/net/HttpRequest.h"

#include <QStringDecoder>

#include <cctype>
#include <limits>

namespace corvallet::http {

namespace {
std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result is assigned to a QString, so hasError() means
    // something only after this line; with auto the check would run before the conversion.
    // Stateless makes a character cut off at the end an error instead of waiting for more bytes.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString trimSpacesAndTabs(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == QLatin1Char(' ') || text[begin] == QLatin1Char('\t')))
        ++begin;
    while (end > begin && (text[end - 1] == QLatin1Char(' ') || text[end - 1] == QLatin1Char('\t')))
        --end;
    return text.mid(begin, end - begin).toString();
}

std::optional<qint64> decimal(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    quint64 value = 0;
    // The negative range reaches one further: for "-9223372036854775808" value becomes 2^63, which
    // the unsigned subtraction at the end turns into the smallest qint64 without signed overflow.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const quint64 digit = quint64(c.unicode() - '0');
        // Tested before multiplying, so value never wraps. With 922337203685477580 read and limit
        // 9223372036854775807, a next digit 7 gives exactly that bound and passes; 8 lowers the
        // bound to 922337203685477579 and is refused.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? qint64(0 - value) : qint64(value);
}
}  // namespace

qsizetype headerEnd(const QByteArray& buffer)
{
    return buffer.indexOf("\r\n\r\n");
}

qint64 contentLength(const QByteArray& head)
{
    // The head is searched as Latin-1 here: only ASCII field names matter, and
    // a head that is not UTF-8 is refused later by parseRequest.
    qsizetype from = 0;
    while (from <= head.size()) {
        qsizetype end = head.indexOf('\n', from);
        if (end < 0)
            end = head.size();
        QByteArrayView line(head.constData() + from, end - from);
        from = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() < 15 || qstrnicmp(line.data(), "content-length:", 15) != 0)
            continue;
        // An unreadable value does not end the search: "abc" followed by a second field of "12"
        // gives 12. A minus sign is kept; the reader takes a negative length as a body already
        // complete and does not keep the connection for another request.
        if (const auto value = decimal(trimSpacesAndTabs(QString::fromLatin1(line.sliced(15)))))
            return *value;
    }
    return 0;
}

std::optional<std::pair<QString, QString>> requestLine(const QByteArray& head)
{
    const qsizetype end = head.indexOf("\r\n");
    const QString line = QString::fromLatin1(end < 0 ? head : head.left(end));
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return std::nullopt;
    const QString target = parts[1];
    const qsizetype q = target.indexOf(QLatin1Char('?'));
    return std::make_pair(parts[0], q < 0 ? target : target.left(q));
}

std::optional<HttpRequest> parseRequest(const QByteArray& buffer)
{
    const auto text = strictUtf8(buffer);
    if (!text)
        return std::nullopt;
    // An offset in UTF-16 units, good for text only. The body is cut from buffer by a separate
    // byte search below, because "é" in the head is one unit here but two bytes there.
    const qsizetype headEnd = text->indexOf(QStringLiteral("\r\n\r\n"));
    const QString head = headEnd < 0 ? *text : text->left(headEnd);
    const QStringList lines = head.split(QStringLiteral("\r\n"));
    // At most three parts: the protocol version and anything after it are one.
    QStringList parts;
    {
        const QString first = lines.value(0);
        qsizetype i = 0;
        while (i < first.size() && parts.size() < 3) {
            while (i < first.size() && first[i] == QLatin1Char(' '))
                ++i;
            if (i >= first.size())
                break;
            // The third part takes the rest of the line, spaces included: "GET /a b c" gives
            // "GET", "/a" and "b c".
            if (parts.size() == 2) {
                parts.append(first.mid(i));
                break;
            }
            const qsizetype space = first.indexOf(QLatin1Char(' '), i);
            parts.append(first.mid(i, space < 0 ? -1 : space - i));
            i = space < 0 ? first.size() : space;
        }
    }
    if (parts.size() < 2)
        return std::nullopt;
    HttpRequest request;
    request.method = parts[0];
    const QString target = parts[1];
    const qsizetype q = target.indexOf(QLatin1Char('?'));
    request.path = q < 0 ? target : target.left(q);
    request.query = parseQueryString(q < 0 ? std::nullopt : std::optional<QString>(target.mid(q + 1)));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // "Name:" is skipped and leaves an earlier value standing, but "Name: " with a trailing
        // space passes and stores an empty value over it.
        if (colon <= 0 || colon == line.size() - 1)
            continue;
        const QString name = trimSpacesAndTabs(QStringView(line).left(colon)).toLower();
        request.headers.insert(name, trimSpacesAndTabs(QStringView(line).mid(colon + 1)));
    }
    const qsizetype bodyAt = buffer.indexOf("\r\n\r\n");
    if (bodyAt >= 0)
        request.body = buffer.mid(bodyAt + 4);
    return request;
}

bool readAsciiFields(QByteArrayView buffer, std::span<const QLatin1StringView> names,
                     std::span<std::optional<QString>> values)
{
    // Checked before values is touched, so on false the caller's earlier contents remain. In pure
    // ASCII a byte is a character, which lets the raw comparison below agree with parseRequest's
    // lower-casing.
    for (const char c : buffer)
        if (uchar(c) >= 0x80)
            return false;
    for (auto& value : values)
        value.reset();
    const qsizetype headEnd = buffer.indexOf(QByteArrayView("\r\n\r\n"));
    const QByteArrayView head = headEnd < 0 ? buffer : buffer.first(headEnd);
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    const auto trimmed = [&](QByteArrayView text) {
        while (!text.isEmpty() && isBlank(text.front()))
            text = text.sliced(1);
        while (!text.isEmpty() && isBlank(text.back()))
            text.chop(1);
        return text;
    };
    // The request line first, then one field a line.
    qsizetype at = head.indexOf(QByteArrayView("\r\n"));
    while (at >= 0) {
        const qsizetype from = at + 2;
        at = head.indexOf(QByteArrayView("\r\n"), from);
        const QByteArrayView line = head.sliced(from, (at < 0 ? head.size() : at) - from);
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || colon == line.size() - 1)
            continue;
        const QByteArrayView name = trimmed(line.first(colon));
        // The sizes are compared first because qstrnicmp looks at name.size() characters only:
        // "ho" would otherwise match "host". Later lines overwrite earlier ones, so the last field
        // wins.
        for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
            if (name.size() == names[i].size() && qstrnicmp(name.data(), names[i].data(), name.size()) == 0)
                values[i] = QString::fromLatin1(trimmed(line.sliced(colon + 1)));
    }
    return true;
}

std::optional<QString> percentDecoded(const QString& text)
{
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        if (i + 2 >= utf8.size())
            return std::nullopt;
        // toInt alone would accept a sign, reading "%+5" as 5.
        if (!std::isxdigit(uchar(utf8[i + 1])) || !std::isxdigit(uchar(utf8[i + 2])))
            return std::nullopt;
        bool ok = false;
        const int value = utf8.mid(i + 1, 2).toInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        bytes.append(char(value));
        i += 2;
    }
    // Decoded only once all bytes are gathered, since one character may span several escapes:
    // "%C3%A9" is a single "é".
    return strictUtf8(bytes);
}

QHash<QString, QString> parseQueryString(const std::optional<QString>& text)
{
    QHash<QString, QString> map;
    if (!text)
        return map;
    const QStringList pieces = text->split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        // Only the first "=" splits, so "a=1=2" gives "a" the value "1=2". The name is stored as
        // sent, without percent-decoding.
        if (eq <= 0 || eq == piece.size() - 1)
            continue;
        const QString name = piece.left(eq);
        const QString raw = piece.mid(eq + 1);
        map.insert(name, percentDecoded(raw).value_or(raw));
    }
    return map;
}

bool isCrossOriginRequest(const QHash<QString, QString>& headers)
{
    if (headers.isEmpty())
        return false;
    const auto it = headers.constFind(QStringLiteral("origin"));
    if (it == headers.constEnd())
        return false;
    QString origin = trimSpacesAndTabs(*it);
    if (origin.isEmpty() || origin.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
        return false;
    origin.remove(QStringLiteral("https://"));
    origin.remove(QStringLiteral("http://"));
    return origin.toLower() != headers.value(QStringLiteral("host")).toLower();
}

}  // namespace corvallet::http
