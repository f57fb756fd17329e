/*
 * Works out at construction what routing needs to know of a received OSC message, so that later
 * readers use stored results. The constructor takes the packet over, tests its arguments for fader
 * chatter and, if there is none, builds the log text, lowers the address, tests it for a note and
 * parses the command. Two of the static tests have a second form for messages not yet copied or
 * lowered; both forms must accept the same messages.
 */
#include "osc/OSCRoutedMessage.h"

#include "osc/OSCControlParser.h"
#include "osc/OSCMessageView.h"

#include <QStringList>

#include <string_view>
#include <utility>

namespace corvallet {

namespace {

// Text arguments that mark console fader chatter (ASCII, so their UTF-8
// bytes compare as the text does).
constexpr std::string_view kFaderChatterPrefixes[] = {"FaderMaster", "FaderCrossFade"};

// Spelled in lower case because isNoteAddress compares exactly against an address already lowered.
constexpr QStringView kNoteAddresses[] = {u"/corvallet/note", u"/note", u"/corvallet/quicknote", u"/quicknote"};

}  // namespace

OSCRoutedMessage::OSCRoutedMessage(OSCPacket message) : packet(std::move(message))
{
    faderChatter = isFaderChatter(packet.arguments);
    // Chatter stops here: text and lowerAddress stay empty, noteAddress false and command unset,
    // so a reader has to look at faderChatter first.
    if (faderChatter)
        return;
    text = textOf(packet);
    lowerAddress = packet.address.toLower();
    noteAddress = isNoteAddress(lowerAddress);
    command = OSCControlParser::parse(packet.address, packet.arguments);
}

QString OSCRoutedMessage::textOf(const OSCPacket& message)
{
    // Text arguments (what consoles send) are measured first, so the text
    // is made in one piece.
    qsizetype length = message.address.size() + 1 + message.arguments.size();
    // A non-text argument is counted as 24 units, an estimate; a longer description just makes the
    // string grow. For "/go" with one number this reserves 3 + 1 + 1 + 24 = 29.
    for (const OSCArgument& a : message.arguments)
        length += a.kind() == OSCArgument::Kind::string ? a.stringValue().size() : 24;
    QString text;
    text.reserve(length);
    text += message.address;
    text += QLatin1Char(' ');
    for (qsizetype i = 0; i < message.arguments.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(' ');
        const OSCArgument& a = message.arguments[i];
        if (a.kind() == OSCArgument::Kind::string)
            text += a.stringValue();
        else
            text += a.description();
    }
    return text;
}

bool OSCRoutedMessage::isNoteAddress(const QString& lower)
{
    for (const QStringView name : kNoteAddresses) {
        if (!lower.startsWith(name))
            continue;
        // The name must end the address or be followed by a slash: "/note" and "/note/3" pass,
        // "/notebook" does not. On a mismatch the remaining names are still tried.
        if (lower.size() == name.size() || lower.at(name.size()) == QLatin1Char('/'))
            return true;
    }
    return false;
}

bool OSCRoutedMessage::isNoteAddressIgnoringCase(QStringView address)
{
    for (const QStringView name : kNoteAddresses) {
        if (!address.startsWith(name, Qt::CaseInsensitive))
            continue;
        if (address.size() == name.size() || address.at(name.size()) == QLatin1Char('/'))
            return true;
    }
    return false;
}

bool OSCRoutedMessage::isFaderChatter(const QList<OSCArgument>& arguments)
{
    for (const OSCArgument& a : arguments) {
        if (a.kind() != OSCArgument::Kind::string)
            continue;
        for (const std::string_view prefix : kFaderChatterPrefixes) {
            if (a.stringValue().startsWith(QLatin1String(prefix.data(), qsizetype(prefix.size()))))
                return true;
        }
    }
    return false;
}

// The same test on a message read in place, so chatter is dropped before
// anything is copied out of the datagram.
bool OSCRoutedMessage::isFaderChatter(const OSCMessageView& message)
{
    for (const OSCArgumentView& a : message.arguments()) {
        if (a.kind() != OSCArgument::Kind::string)
            continue;
        for (const std::string_view prefix : kFaderChatterPrefixes) {
            if (a.stringValue().starts_with(prefix))
                return true;
        }
    }
    return false;
}

}  // namespace corvallet
