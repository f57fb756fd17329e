/*
 * Wraps an address and at most one argument in a temporary OSCPacket and lets encoded() lay out
 * the bytes, so padding and byte order are decided in one place. The builders send the address as
 * given; a part taken from outside is to pass isSafeOSCAddressPart before it is joined in.
 */
#include "osc/OSCMessageBuilders.h"

#include "osc/OSCPacket.h"

namespace corvallet {

QByteArray oscAddressMessage(const QString& address)
{
    return OSCPacket{address, {}}.encoded();
}

QByteArray oscIntMessage(const QString& address, std::int32_t value)
{
    return OSCPacket{address, {OSCArgument::int32(value)}}.encoded();
}

QByteArray oscStringMessage(const QString& address, const QString& value)
{
    return OSCPacket{address, {OSCArgument::string(value)}}.encoded();
}

// Takes a single part, not a whole address: "12.5" passes, "cue/12" fails on its slash.
bool isSafeOSCAddressPart(const QString& part)
{
    if (part.isEmpty())
        return false;
    for (const QChar c : part) {
        switch (c.unicode()) {
        // OSC 1.0 keeps these out of an address: space, '#' and ',' as well
        // as the pattern characters.
        case u' ':
        case u'#':
        case u',':
        case u'/':
        case u'*':
        case u'?':
        case u'[':
        case u']':
        case u'{':
        case u'}':
        case 0:
            return false;
        default:
            break;
        }
    }
    return true;
}

}  // namespace corvallet
