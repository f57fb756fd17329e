// Crew request bodies at the live notes server, over a real connection on
// 127.0.0.1: the first byte of the input picks the route (a note, its
// cancel, comment or drawing, a chat message, presence), the rest is the
// body, sent as a well-formed POST from this computer.
#include "FuzzSupport.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "notesserver/NotesServer.h"
#include "osc/PortRegistry.h"

using namespace corvallet;

namespace {

const char* const kRoutes[] = {"/api/note", "/api/note/cancel", "/api/note/comment", "/api/note/annotation",
                               "/api/chat", "/api/presence"};

struct NotesFixture {
    UserDefaults defaults{fuzzsupport::privatePath(QStringLiteral("defaults.json"))};
    PortRegistry ports;
    AppState state{defaults, mainThreadScheduler()};
    CueManager cues{mainThreadScheduler()};
    std::unique_ptr<NotesServer> server;
    QString stills = fuzzsupport::privatePath(QStringLiteral("stills"));

    NotesFixture()
    {
        NotesServer::Options options;
        options.defaults = &defaults;
        options.advertise = false;
        options.mainScheduler = &mainThreadScheduler();
        options.ports = &ports;
        options.limits.requestDeadline = std::chrono::milliseconds(2000);
        options.limits.uploadBodyLimit = 64 * 1024;
        server = std::make_unique<NotesServer>(options);
        server->setActiveSnapshotFolder([this]() -> std::optional<QString> { return stills; });
        server->configure(&state, &cues);
        server->setPort(0);
        server->setEnabled(true);
        if (!fuzzsupport::spinUntil([this] { return server->isListening(); }, 10000))
            std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static NotesFixture* fixture = new NotesFixture;
    if (size == 0)
        return 0;
    const QByteArray route(kRoutes[data[0] % std::size(kRoutes)]);
    const QByteArray body = fuzzsupport::bytesOf(data + 1, size - 1);
    const quint16 port = fixture->server->boundPort();
    const QByteArray request = "POST " + route + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                               + "\r\nContent-Type: application/json\r\nContent-Length: "
                               + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    (void)fuzzsupport::exchange(port, request);
    // Notes gathered across inputs stay bounded.
    if (fixture->cues.notes().size() > 500)
        fixture->cues.setNotes({});
    return 0;
}
