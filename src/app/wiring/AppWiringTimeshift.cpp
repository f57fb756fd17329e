#include "app/managers/AppManagers.h"

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "recorder/RecordingManager.h"
#include "timeshift/TimeshiftBuffer.h"
#include "timeshift/PreviewSegmentWriter.h"
#include "timeshift/TimeshiftCoordinator.h"

#include <QThreadPool>

namespace corvallet {

void AppManagers::wireTimeshift()
{
    TimeshiftCoordinator* timeshift = m_timeshift.get();
    timeshift->attach(m_appState.get(), m_audioSetup.get());
    // The ring receives the programme picture as the take writer composes
    // it, stamped with the time under which the same frame goes into the
    // take; whoever installed a handler before keeps it, first.
    RecordingManager& recorder = *m_recordingManager;
    recorder.setOnCompositedPixelBuffer([previous = recorder.compositedPixelBufferHandler(), gate = m_timeshiftFeedGate,
                                         timeshift](const VideoFrame& frame, MediaTime time) {
        if (previous)
            previous(frame, time);
        if (const AppCapturedAudioGate::Pass pass{*gate})
            timeshift->frameTap(frame, time);
    });
    // Ring folders of earlier runs that ended without cleaning up.
    QThreadPool::globalInstance()->start([] { PreviewSegmentWriter::sweepStaleTempFolders({}); });
}

void AppManagers::unwireTimeshift()
{
    // No frame reaches the ring once it starts to go.
    if (m_timeshiftFeedGate)
        m_timeshiftFeedGate->close();
    if (m_timeshift)
        m_timeshift->attach(nullptr, nullptr);
}

}  // namespace corvallet
