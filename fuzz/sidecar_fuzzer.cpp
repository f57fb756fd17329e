// A take's cue sidecar (JSON): decoded as the readers of takes decode it,
// and what decodes can be saved again and is read back as it was saved.
#include "FuzzSupport.h"

#include "model/SidecarData.h"

#include <cstdlib>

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
    if (!sidecar)
        return 0;
    // A record that opens can be saved (a number it cannot write would
    // refuse every later save of it) ...
    const Expected<QByteArray> saved = sidecar->encodedJSON();
    if (!saved)
        std::abort();
    // ... and what is saved reads back as it was saved (the first save may
    // drop what the file's text cannot hold, a date's milliseconds).
    const Expected<SidecarData> reread = SidecarData::decode(*saved, QStringLiteral("fuzz.mov"));
    if (!reread || reread->encodedJSON().valueOr(QByteArray()) != *saved)
        std::abort();
    return 0;
}
