// The show file (JSON): decoded as a project is opened, and what decodes
// can be saved again and is read back as it was saved.
#include "FuzzSupport.h"

#include "project/PlimProjectCodec.h"

#include <cstdlib>

using namespace corvallet;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto project = PlimProjectCodec::decode(fuzzsupport::bytesOf(data, size));
    if (!project)
        return 0;
    // A show that opens can be saved (a number it cannot write would refuse
    // every later save of it) ...
    const Expected<QByteArray> saved = PlimProjectCodec::encode(*project);
    if (!saved)
        std::abort();
    // ... and what is saved reads back as it was saved.
    const auto reread = PlimProjectCodec::decode(*saved);
    if (!reread || PlimProjectCodec::encode(*reread).valueOr(QByteArray()) != *saved)
        std::abort();
    return 0;
}
