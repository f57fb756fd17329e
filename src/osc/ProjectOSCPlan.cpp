/*
 * Turns configured actions into datagrams sorted by delay, without touching the network or any
 * shared state. The caller picks actions with matchingActions, checks blockReason, then calls
 * build, which fills in targets, encodes through encodeMessage and collects the sends and
 * warnings. One bad action costs only its own send: it becomes a warning and the rest go on.
 */
#include "osc/ProjectOSCPlan.h"

#include "foundation/NumberText.h"
#include "foundation/TextTrim.h"
#include "osc/OSCPacket.h"

#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace corvallet {

namespace {

void appendBigEndian(QByteArray& out, std::uint32_t value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

}  // namespace

QList<ProjectOSCAction> ProjectOSCPlan::matchingActions(std::optional<ProjectOSCEvent> event,
                                                        const QList<ProjectOSCAction>& actions)
{
    // Disabled actions are included here, so a test can send an action that is switched off.
    if (!event)
        return actions;
    QList<ProjectOSCAction> out;
    for (const auto& a : actions) {
        if (a.enabled && a.event == *event)
            out.append(a);
    }
    return out;
}

std::optional<QString> ProjectOSCPlan::blockReason(std::optional<ProjectOSCEvent> event,
                                                   const std::optional<QString>& gateReason)
{
    if (!gateReason)
        return std::nullopt;
    // The text must match the gate's reason exactly; rewording it at one end only would block the
    // record stop message.
    if (event == ProjectOSCEvent::recordStop && *gateReason == u"show-recording lock")
        return std::nullopt;
    return gateReason;
}

std::optional<std::int32_t> ProjectOSCPlan::readInt(const QString& text)
{
    const auto value = parseInteger(trimHorizontalWhitespace(text));
    using Limits = std::numeric_limits<std::int32_t>;
    // Checked before narrowing, so 2147483648 is refused instead of wrapping to a negative number.
    if (!value || *value < Limits::min() || *value > Limits::max())
        return std::nullopt;
    return std::int32_t(*value);
}

std::optional<float> ProjectOSCPlan::readFloat(const QString& text)
{
    const QString t = trimHorizontalWhitespace(text);
    if (t.isEmpty())
        return std::nullopt;
    for (const QChar c : t) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    QByteArray latin = t.toLatin1();
    const char* begin = latin.constData();
    const char* end = begin + latin.size();
    bool negative = false;
    // from_chars takes no leading plus, so the sign is read by hand; a second sign is refused
    // below, since from_chars would accept the minus in "+-5".
    if (*begin == '+' || *begin == '-') {
        negative = *begin == '-';
        ++begin;
    }
    if (begin == end || *begin == '+' || *begin == '-')
        return std::nullopt;
    // strtof's syntax: a decimal or a "0x" hexadecimal significand.
    std::chars_format format = std::chars_format::general;
    // from_chars wants hexadecimal digits without the prefix: "0x1p4" is passed on as "1p4" and
    // gives 16.
    if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        begin += 2;
        format = std::chars_format::hex;
    }
    float value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, format);
    // The end check refuses text with unread characters such as "1.5x", and the finite check
    // refuses "inf" and "nan", which from_chars reads as values.
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<QByteArray> ProjectOSCPlan::encodeMessage(const QString& address, const QList<ProjectOSCArg>& args)
{
    if (!address.startsWith(QLatin1Char('/')) || address.size() < 2)
        return std::nullopt;
    // The tag string begins with a comma even without arguments. Arguments gather in a separate
    // payload because the tags go before them and are complete only after the loop.
    QString tags = QStringLiteral(",");
    QByteArray payload;
    for (const ProjectOSCArg& arg : args) {
        switch (arg.kind) {
        case ProjectOSCArg::Kind::intValue: {
            const auto v = readInt(arg.text);
            if (!v)
                return std::nullopt;
            tags += QLatin1Char('i');
            appendBigEndian(payload, std::uint32_t(*v));
            break;
        }
        case ProjectOSCArg::Kind::floatValue: {
            const auto v = readFloat(arg.text);
            if (!v)
                return std::nullopt;
            tags += QLatin1Char('f');
            std::uint32_t bits = 0;
            const float f = *v;
            // Copies the bit pattern, not the number: 1.0 becomes 0x3F800000 and goes out as 3F 80
            // 00 00.
            std::memcpy(&bits, &f, sizeof bits);
            appendBigEndian(payload, bits);
            break;
        }
        case ProjectOSCArg::Kind::stringValue:
            tags += QLatin1Char('s');
            OSCPacket::appendPaddedString(arg.text, payload);
            break;
        }
    }
    QByteArray out;
    OSCPacket::appendPaddedString(address, out);
    OSCPacket::appendPaddedString(tags, out);
    out.append(payload);
    return out;
}

ProjectOSCPlan::Result ProjectOSCPlan::build(const QList<ProjectOSCAction>& actions, const QString& defaultHost,
                                             std::uint16_t defaultPort)
{
    Result result;
    for (const ProjectOSCAction& action : actions) {
        const QString name = action.label.isEmpty() ? action.address : action.label;
        QString host = action.host ? trimHorizontalWhitespace(*action.host) : QString();
        if (host.isEmpty())
            host = trimHorizontalWhitespace(defaultHost);
        // Host and port fall back separately. A port set to 0 counts as set, so it is refused
        // below and not replaced by the default.
        const std::uint16_t port = action.port ? *action.port : defaultPort;
        if (host.isEmpty() || port == 0) {
            result.warnings.append(name + QStringLiteral(": no target host/port"));
            continue;
        }
        const auto data = encodeMessage(action.address, action.args);
        if (!data) {
            result.warnings.append(name + QStringLiteral(": address must start with / and numbers must be valid"));
            continue;
        }
        QStringList texts;
        for (const auto& arg : action.args)
            texts.append(arg.text);
        const QString joined = texts.join(QLatin1Char(' '));
        QString summary = name + QLatin1Char(' ') + action.address;
        if (!joined.isEmpty())
            summary += QLatin1Char(' ') + joined;
        summary += QStringLiteral(" \u2192 ") + host + QLatin1Char(':') + QString::number(port);
        // 90000 becomes 60000, and a negative delay becomes 0.
        const int delay = action.delayMs ? std::clamp(*action.delayMs, 0, maxDelayMs) : 0;
        result.sends.append(Send{action.id, summary, host, port, *data, delay});
    }
    // Must stay stable: delays 500, 0, 500 give 0, then the two 500s in action order, which the
    // router keeps when it queues them.
    std::stable_sort(result.sends.begin(), result.sends.end(),
                     [](const Send& a, const Send& b) { return a.delayMs < b.delayMs; });
    return result;
}

}  // namespace corvallet
