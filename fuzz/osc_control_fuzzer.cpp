// The remote control's OSC: every message of a datagram (bundles included)
// read into a command as the control port reads it. Inputs holding several
// datagrams cut them at "FUZZ".
#include "FuzzSupport.h"

#include "osc/OSCControlParser.h"
#include "osc/OSCPacket.h"

using namespace corvallet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (const QByteArray& datagram : fuzzsupport::pieces(fuzzsupport::bytesOf(data, size))) {
        for (const OSCPacket& message : OSCPacket::decode(datagram))
            (void)OSCControlParser::parse(message.address, message.arguments);
    }
    return 0;
}
