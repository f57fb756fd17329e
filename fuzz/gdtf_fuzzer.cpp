// A GDTF fixture type's description.xml: models, geometry tree and each
// geometry's frame in the body.
#include "FuzzSupport.h"

#include "stage/GDTFDescription.h"

using namespace corvallet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto description = GDTFDescription::parse(fuzzsupport::bytesOf(data, size));
    if (!description)
        return 0;
    for (int i = 0; i < int(description->geometries.size()); ++i)
        (void)description->bodyTransform(i);
    return 0;
}
