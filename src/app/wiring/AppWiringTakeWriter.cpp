// The take writer's links to the rest of the running application: encoder
// restarts and their banner, the NDI output's share of the composited
// programme picture, and the operator's crop and image settings.

#include "app/wiring/AppWiringTakeWriter.h"
#include "app/wiring/AppWiringNDIOutput.h"

#include "app/managers/AppManagers.h"
#include "foundation/Subscriptions.h"
#include "app/wiring/AppWiringRecorderFaults.h"
#include "app/links/ProgrammePictureLink.h"
#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "cues/CueManager.h"
#include "recorder/RecordingManager.h"
#include "video/ImageAdjustment.h"
#include "video/NDISendManager.h"

#include <QPointer>

namespace corvallet {

void wireTakeWriter(AppManagers& managers, Subscriptions& subscriptions, QObject* context)
{
    AppState& state = managers.appState();
    RecordingManager& recorder = managers.recordingManager();
    wireRecorderFaults(state, recorder, &managers.cueManager(), CrashRecoveryManager::shared(), subscriptions,
                       context);
    wireNDISenderFrames(recorder, managers.ndiSendManager(), subscriptions, &managers.rtmpStreaming(),
                        &managers.srtStreaming());
    const QPointer<RecordingManager> target(&recorder);
    ProgrammePictureTargets picture;
    picture.setZoom = [target](double zoom, QPointF centre) {
        if (target)
            target->setZoom(zoom, centre);
    };
    picture.setImageAdjustment = [target](const ImageAdjustment& limited) {
        if (target)
            target->setImageAdjustment(limited.brightness, limited.contrast, limited.saturation);
    };
    linkProgrammePicture(state, &recorder, std::move(picture), subscriptions);
}

}  // namespace corvallet
