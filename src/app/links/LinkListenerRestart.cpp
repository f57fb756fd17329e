#include "app/links/LinkListenerRestart.h"

#include "links/CompanionManager.h"
#include "links/DisguiseManager.h"
#include "links/MilluminManager.h"
#include "links/PixeraManager.h"
#include "model/CueSource.h"

namespace corvallet {

QStringList LinkListenerRestart::restartIdle(const Links& links)
{
    QStringList restarted;
    if (links.companion && links.companion->enabled() && !links.companion->isConnected()) {
        links.companion->stopPolling();
        links.companion->startPolling();
        restarted << QStringLiteral("Companion");
    }
    if (links.millumin && links.millumin->enabled() && !links.millumin->isListening()) {
        links.millumin->restart();
        restarted << displayName(CueSource::millumin);
    }
    if (links.disguise && links.disguise->enabled() && !links.disguise->isListening()) {
        links.disguise->restart();
        restarted << displayName(CueSource::disguise);
    }
    // Pixera's API connection reconnects on its own schedule; only the OSC
    // side is judged here, and a restart brings both back.
    if (links.pixera && links.pixera->enabled() && !links.pixera->isListening()) {
        links.pixera->restart();
        restarted << displayName(CueSource::pixera);
    }
    return restarted;
}

}  // namespace corvallet
