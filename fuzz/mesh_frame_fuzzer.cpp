// The crew peer mesh's wire: the input is one peer's byte stream, arriving
// in pieces (cut at "FUZZ"), cut into frames by the length-prefix reader and
// each frame decoded; the whole input is also decoded as one frame.
#include "FuzzSupport.h"

#include "shared-client/mesh/MeshFrame.h"
#include "shared-client/mesh/MeshWireReader.h"

using namespace CorvalletKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzzsupport::bytesOf(data, size);
    (void)MeshFrame::decode(input);
    MeshWireReader reader(MeshFrame::maxBytes);
    for (const QByteArray& piece : fuzzsupport::pieces(input)) {
        for (const QByteArray& frame : reader.feed(piece)) {
            if (const auto decoded = MeshFrame::decode(frame); decoded && decoded->message)
                (void)MeshFrame::encode(MeshFrame::messageFrame(*decoded->message));
        }
        if (reader.failed())
            break;
    }
    return 0;
}
