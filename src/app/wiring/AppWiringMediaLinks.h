#pragma once

class QObject;

namespace corvallet {

class AppManagers;
class AppOutputGate;
class Subscriptions;

// The show-control and media-server links of the running application: the
// media servers' cues reach the take through one cue recording bridge, every
// command they fire back passes the output gate, disguise timecode reaches
// the timecode input, audio-console scenes and TheatreMix cues reach the cue
// intake; the DMX record tally follows the recording flag and is never read
// back as a desk by the DMX record trigger. Enabled links start here, once.
void wireMediaLinks(AppManagers& managers, AppOutputGate& outputGate, Subscriptions& subscriptions, QObject* context);

}  // namespace corvallet
