/*
 * Unpacks QLab cue events into direct calls on the bridge, in the order they arrive; the bridge is
 * held by reference, so it must outlive this object.
 */
#include "app/links/QLabCueRecording.h"

#include "cues/CueRecordingBridge.h"

namespace corvallet {

QLabCueRecording::QLabCueRecording(CueRecordingBridge& bridge) : m_bridge(bridge) {}

void QLabCueRecording::qlabCueStarted(const QLabRunningCue& cue)
{
    m_bridge.qlabCueStarted(cue.id, cue.number, cue.name, cue.instanceID, cue.instanceLabel);
}

void QLabCueRecording::qlabCueStopped(const QString& id)
{
    m_bridge.qlabCueStopped(id);
}

void QLabCueRecording::qlabCueNameResolved(const QString& id, const QString& name, const QString& number)
{
    m_bridge.qlabCueNameResolved(id, name, number);
}

}  // namespace corvallet
