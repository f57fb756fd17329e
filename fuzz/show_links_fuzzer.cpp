// The media servers' OSC as their links read it. The first byte picks the
// peer (0 Millumin, 1 Pixera, 2 disguise, by its value modulo 3); the rest
// holds datagrams cut at "FUZZ", each read in place (bundles included) and
// handed to that link as its listener does.
#include "FuzzSupport.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "links/DisguiseManager.h"
#include "links/MilluminManager.h"
#include "links/PixeraManager.h"
#include "log/OutputAuditLog.h"
#include "osc/OSCDatagramView.h"
#include "osc/OSCMessageView.h"
#include "platform/net/UdpPortHub.h"

#include <memory>

using namespace corvallet;

namespace {

struct Links {
    UserDefaults defaults{fuzzsupport::privatePath(QStringLiteral("defaults.json"))};
    ManualScheduler scheduler;
    UdpPortHub hub;
    OutputAuditLog audit;
    std::unique_ptr<MilluminManager> millumin;
    std::unique_ptr<PixeraManager> pixera;
    std::unique_ptr<DisguiseManager> disguise;
    Links()
    {
        audit.setLogHandler([](const QString&, const QString&) {});
        millumin = std::make_unique<MilluminManager>(MilluminManager::Environment{&defaults, &scheduler, &audit, &hub});
        pixera = std::make_unique<PixeraManager>(PixeraManager::Environment{&defaults, &scheduler, &audit, &hub});
        disguise = std::make_unique<DisguiseManager>(DisguiseManager::Environment{&defaults, &scheduler, &audit, &hub});
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    fuzzsupport::application();
    static Links links;
    const int peer = data[0] % 3;
    for (const QByteArray& datagram : fuzzsupport::pieces(fuzzsupport::bytesOf(data + 1, size - 1))) {
        for (const OSCMessageView& message : OSCDatagramView(datagram)) {
            if (peer == 0)
                links.millumin->handleMessage(message);
            else if (peer == 1)
                links.pixera->handleMessage(message);
            else
                links.disguise->handleMessage(message);
        }
    }
    return 0;
}
