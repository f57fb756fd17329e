// MIDI input: MIDI Time Code from any source reaches the timecode input on
// the main thread, a MIDI Show Control GO becomes the current lighting cue
// (and a cue of the take), a note-on a quick note of the take. The MIDI
// client is open only while MTC input is switched on, so a computer that
// does not use MIDI never starts one.

#include "app/wiring/AppWiringMIDI.h"

#include "app/managers/AppManagers.h"
#include "foundation/Subscriptions.h"
#include "app/links/MIDIShowLinks.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/UserDefaults.h"
#include "foundation/Pipelines.h"
#include "foundation/Clock.h"
#include "links/MIDIInputManager.h"
#include "project/ProjectManager.h"
#include "timecode/NetworkTimecodeManager.h"

namespace corvallet {

void wireMIDI(AppManagers& managers, Subscriptions& subscriptions, QObject* context)
{
    MIDIInputManager& midi = managers.midiInput();
    NetworkTimecodeManager& input = managers.networkTimecode();
    QPointer<NetworkTimecodeManager> weakInput(&input);
    QPointer<MIDIInputManager> weakMIDI(&midi);
    // The scheduler outlives the managers; the MIDI manager closes its
    // clients before this handler goes.
    Scheduler* main = &managers.mainScheduler();
    midi.setOnMTC([weakInput, main](int piece, std::uint8_t value) {
        main->post([weakInput, piece, value] {
            if (weakInput)
                weakInput->ingestMTCQuarterFrame(piece, value);
        });
    });

    // Show Control and notes arrive on the MIDI thread; each continues on the
    // main queue in arrival order, stamped with the take's time of its
    // arrival (taken here, on the MIDI thread).
    QPointer<AppState> weakState(&managers.appState());
    QPointer<CueManager> weakCues(&managers.cueManager());
    QPointer<ProjectManager> weakProject(&managers.projectManager());
    UserDefaults* defaults = &managers.defaults();
    midi.setOnCue([weakState, weakCues, main](const LXCue& cue) {
        const std::chrono::nanoseconds arrivedAt = monotonicNow();
        main->post([weakState, weakCues, cue, arrivedAt] {
            if (weakState)
                MIDIShowLinks::applyCue(*weakState, weakCues.data(), cue, arrivedAt);
        });
    });
    midi.setOnMIDINote([weakState, weakCues, weakProject, defaults, main](int, int note, int) {
        const std::chrono::nanoseconds arrivedAt = monotonicNow();
        main->post([weakState, weakCues, weakProject, defaults, note, arrivedAt] {
            if (weakState)
                MIDIShowLinks::applyNote(*weakState, weakCues.data(), weakProject.data(), *defaults, note, arrivedAt);
        });
    });

    subscriptions += pipeline::observe(&input, &NetworkTimecodeManager::mtcEnabledChanged,
                                         &NetworkTimecodeManager::mtcEnabled, context,
                                         pipeline::removeDuplicates<bool>([weakMIDI](const bool& on) {
                                             if (!weakMIDI)
                                                 return;
                                             if (on)
                                                 weakMIDI->start();
                                             else
                                                 weakMIDI->stop();
                                         }));
}

}  // namespace corvallet
