// PosiStageNet datagrams: each piece of the input (cut at "FUZZ") is one
// datagram through the receiver's steps (chunk walk, then the info or data
// decoder of one receiver), so frames of several packets are gathered too.
#include "FuzzSupport.h"

#include "tracking/PSNChunkReader.h"
#include "tracking/PSNDecoder.h"

using namespace corvallet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PSNDecoder decoder;
    for (const QByteArray& datagram : fuzzsupport::pieces(fuzzsupport::bytesOf(data, size))) {
        (void)PSNChunkReader::hasBrokenTail(datagram);
        const std::vector<PSNChunkReader> chunks = PSNChunkReader::chunks(datagram);
        if (chunks.empty())
            continue;
        const PSNChunkReader& first = chunks.front();
        if (first.id == PSNDecoder::kDataPacketID)
            (void)decoder.decodeData(first);
        else if (first.id == PSNDecoder::kInfoPacketID)
            decoder.decodeInfo(first);
    }
    (void)decoder.counters();
    return 0;
}
