/*
 * Joins the media-server links to the rest of the application in two directions. Events from
 * Pixera, disguise and Millumin are passed straight on to the cue recording bridge, with no state
 * or filtering here. For the overlay, readers are installed that ask the link managers for their
 * current values each time they are called.
 */
#include "app/links/MediaLinkEvents.h"

#include "app/managers/AppManagers.h"
#include "app/links/MakeOverlayState.h"
#include "cues/CueRecordingBridge.h"
#include "links/CompanionManager.h"
#include "links/TheatreMixManager.h"

namespace corvallet {

// The bridge is used later without a check, so it must outlive the events delivered here.
MediaLinkEvents::MediaLinkEvents(CueRecordingBridge& bridge, QObject* parent) : QObject(parent), m_bridge(&bridge) {}

MediaLinkEvents::~MediaLinkEvents() = default;

void MediaLinkEvents::pixeraCueFired(std::optional<double> number, const QString& label)
{
    m_bridge->pixeraCueFired(number, label);
}

void MediaLinkEvents::pixeraStopped()
{
    m_bridge->pixeraStopped();
}

void MediaLinkEvents::disguiseSectionStarted(const QString& name)
{
    m_bridge->disguiseSectionStarted(name);
}

void MediaLinkEvents::disguiseSectionDurationKnown(const QString& name, double seconds)
{
    m_bridge->disguiseSectionDuration(name, seconds);
}

void MediaLinkEvents::disguisePlayModeChanged(const QString& playMode)
{
    m_bridge->disguiseTransportChanged(playMode);
}

void MediaLinkEvents::milluminColumnLaunched(int column, const QString& name)
{
    m_bridge->milluminColumnLaunched(column, name);
}

void MediaLinkEvents::milluminColumnDurationKnown(int column, double seconds)
{
    m_bridge->milluminColumnDuration(column, seconds);
}

void MediaLinkEvents::milluminColumnStopped(int column)
{
    m_bridge->milluminColumnStopped(column);
}

// The readers keep plain pointers to the managers, so they must not be called once those are
// destroyed. Readers not assigned here, such as QLab's, are left as they were.
void MediaLinkEvents::addOverlayLinks(OverlayLinks& links, AppManagers& managers)
{
    PixeraManager* pixera = &managers.pixera();
    DisguiseManager* disguise = &managers.disguise();
    MilluminManager* millumin = &managers.millumin();
    TheatreMixManager* theatreMix = &managers.theatreMix();
    CompanionManager* companion = &managers.companion();
    links.pixeraRunningCues = [pixera] { return pixera->runningCues(); };
    links.disguiseRunningCues = [disguise] { return disguise->runningCues(); };
    links.milluminRunningCues = [millumin] { return millumin->runningCues(); };
    links.theatremixCue = [theatreMix] { return theatreMix->currentCueNumber(); };
    // The return type is spelled out because the two returns have different types, which could not
    // be deduced.
    links.companionValues = [companion]() -> std::optional<QHash<QString, QString>> {
        if (!companion->isConnected())
            return std::nullopt;
        return companion->values();
    };
}

}  // namespace corvallet
