// DMX-over-IP datagrams at the record trigger: the first byte picks the
// transport (sACN or Art-Net), the next two the universe (0 to 63999) and
// two more the control slot (1 to 512), as the settings allow; the rest is
// the datagram.
#include "FuzzSupport.h"

#include "links/DMXPacket.h"

using namespace corvallet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const auto transport = (data[0] & 1) ? DMXPacket::Transport::artnet : DMXPacket::Transport::sacn;
    const int universe = ((data[1] << 8) | data[2]) % 64000;
    const int channel = 1 + (((data[3] << 8) | data[4]) % 512);
    const QByteArray datagram = fuzzsupport::bytesOf(data + 5, size - 5);
    const DMXPacket::Reading reading = DMXPacket::read(transport, datagram, universe, channel);
    (void)reading.level;
    return 0;
}
