/*
 * Passes events from the media server links to one CueRecordingBridge, built here from the
 * AppState and CueManager it is given. Each handler is a direct call with unchanged arguments:
 * nothing is filtered, queued or remembered here, so the order in which events reach the bridge is
 * the order in which they were delivered to this object.
 */
#include "app/MediaLinkEvents.h"

#include "cues/CueRecordingBridge.h"

namespace corvallet {

MediaLinkEvents::MediaLinkEvents(AppState* appState, CueManager* cueManager, QObject* parent)
    : QObject(parent), m_bridge(std::make_unique<CueRecordingBridge>(appState, cueManager))
{
}

// Defaulted here, where the bridge's header is included, because destroying the owned bridge needs
// its complete type.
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

}  // namespace corvallet
