// RTTrP motion datagrams, one per input, through the receiver's parser.
#include "FuzzSupport.h"

#include "tracking/RTTrPParser.h"

using namespace corvallet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const RTTrPParse parse = RTTrPParser::parse(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    (void)parse.trackables.size();
    return 0;
}
