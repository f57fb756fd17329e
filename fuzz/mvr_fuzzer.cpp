// MVR scene files: an input that starts as a ZIP archive is read as a whole
// MVR file (archive, scene description, scene) and its every entry is
// extracted and, where it is an archive itself (a GDTF file), opened and
// walked too, under small caps; any other input is read as the scene
// description XML.
#include "FuzzSupport.h"

#include "stage/MVRArchive.h"
#include "stage/MVRSceneParser.h"

using namespace corvallet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzzsupport::bytesOf(data, size);
    if (!input.startsWith("PK")) {
        (void)MVRSceneParser::parseDescription(input);
        return 0;
    }
    (void)MVRSceneParser::parse(input);
    MVRArchive::Limits limits;
    limits.maxEntryBytes = 1 << 20;
    limits.maxTotalBytes = 4 << 20;
    auto archive = MVRArchive::open(input, limits);
    if (!archive)
        return 0;
    for (const MVRArchive::Entry& entry : archive->entries()) {
        (void)archive->entryNamed(entry.name);
        (void)archive->extract(entry);
        if (auto nested = archive->openNested(entry))
            for (const MVRArchive::Entry& inner : nested->entries())
                (void)nested->extract(inner);
    }
    return 0;
}
