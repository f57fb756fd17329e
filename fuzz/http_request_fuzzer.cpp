// One buffered HTTP request as the local web servers read it: the head's end,
// its Content-Length and request line, the whole request with its query and
// headers, and the origin check the servers make of it.
#include "FuzzSupport.h"

#include "platform/net/HttpRequest.h"

using namespace corvallet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray buffer = fuzzsupport::bytesOf(data, size);
    const qsizetype end = http::headerEnd(buffer);
    const QByteArray head = end < 0 ? buffer : buffer.left(end);
    (void)http::contentLength(head);
    (void)http::requestLine(head);
    if (const auto request = http::parseRequest(buffer)) {
        (void)http::isCrossOriginRequest(request->headers);
        (void)http::percentDecoded(request->path);
    }
    return 0;
}
