/*
 * Keeps the badge's visibility equal to the followed manager's streaming state, read once on
 * follow and again at each change signal.
 */
#include "ui/streaming/RTMPStreamingBadge.h"

#include "streaming/RTMPStreamingManager.h"
#include "ui/kit/Palette.h"

namespace corvallet {

RTMPStreamingBadge::RTMPStreamingBadge(QWidget* parent) : DotBadge(Palette::red(), QStringLiteral("RTMP"), parent) {}

void RTMPStreamingBadge::follow(RTMPStreamingManager* manager)
{
    // Without this, a manager followed earlier would go on triggering apply.
    QObject::disconnect(m_connection);
    m_manager = manager;
    if (manager)
        m_connection = connect(manager, &RTMPStreamingManager::isStreamingChanged, this, &RTMPStreamingBadge::apply);
    apply();
}

void RTMPStreamingBadge::apply()
{
    setVisible(m_manager && m_manager->isStreaming());
}

}  // namespace corvallet
