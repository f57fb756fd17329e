#pragma once

#include "model/NDIOutputSource.h"

class QObject;

namespace corvallet {

class AppManagers;
class NDISendManager;
class RecordingManager;
class RTMPStreamingManager;
class SRTStreamingManager;
class Subscriptions;

// The NDI output: which feeds the sender takes in each mode, the programme
// frames and sound it is handed, the stage display's operator message it
// draws on the picture, its remote-control output choice and its sending
// state for control surfaces; and the recording tally: the NDI programme
// source and the control surface told when a take starts or stops.
void wireNDIOutput(AppManagers& managers, Subscriptions& subscriptions, QObject* context);
void applyNDISourceCommand(AppManagers& managers, NDIOutputSource source);
// The programme feed fan-out: every frame and primary-input buffer of the
// recorder's streaming tap goes to RTMP, then SRT, then the NDI sender; the
// tap runs while any of them streams.
void wireNDISenderFrames(RecordingManager& recorder, NDISendManager& sender, Subscriptions& subscriptions,
                         RTMPStreamingManager* rtmp, SRTStreamingManager* srt = nullptr);

}  // namespace corvallet
