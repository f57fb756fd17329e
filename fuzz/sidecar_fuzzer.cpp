// A take's cue sidecar (JSON): decoded as the readers of takes decode it,
// and what decodes is encoded again.
#include "FuzzSupport.h"

#include "model/SidecarData.h"

using namespace corvallet;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Repairs are logged: the log goes to a private home.
    fuzzsupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QStringList damage;
    const auto sidecar = SidecarData::decode(fuzzsupport::bytesOf(data, size), QStringLiteral("fuzz.mov"), &damage);
    if (sidecar)
        (void)sidecar->encodedJSON();
    return 0;
}
