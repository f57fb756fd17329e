// The show file (JSON): decoded as a project is opened, and what decodes is
// encoded again as it would be saved.
#include "FuzzSupport.h"

#include "project/PlimProjectCodec.h"

using namespace corvallet;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto project = PlimProjectCodec::decode(fuzzsupport::bytesOf(data, size));
    if (project)
        (void)PlimProjectCodec::encode(*project);
    return 0;
}
