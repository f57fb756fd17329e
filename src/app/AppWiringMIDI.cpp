// MIDI input: MIDI Time Code from any source reaches the timecode input on
// the main thread. The MIDI client is open only while MTC input is switched
// on, so a computer that does not use MIDI never starts one.

#include "app/AppDelegate.h"

#include "app/AppManagers.h"
#include "foundation/Pipelines.h"
#include "foundation/Clock.h"
#include "links/MIDIInputManager.h"
#include "timecode/NetworkTimecodeManager.h"

namespace corvallet {

void AppDelegate::wireMIDI()
{
    MIDIInputManager& midi = m_managers.midiInput();
    NetworkTimecodeManager& input = m_managers.networkTimecode();
    QPointer<NetworkTimecodeManager> weakInput(&input);
    QPointer<MIDIInputManager> weakMIDI(&midi);
    // The scheduler outlives the managers; the MIDI manager closes its
    // clients before this handler goes.
    Scheduler* main = &m_managers.mainScheduler();
    midi.setOnMTC([weakInput, main](int piece, std::uint8_t value) {
        main->post([weakInput, piece, value] {
            if (weakInput)
                weakInput->ingestMTCQuarterFrame(piece, value);
        });
    });

    m_subscriptions += pipeline::observe(&input, &NetworkTimecodeManager::mtcEnabledChanged,
                                         &NetworkTimecodeManager::mtcEnabled, this,
                                         pipeline::removeDuplicates<bool>([weakMIDI](const bool& on) {
                                             if (!weakMIDI)
                                                 return;
                                             if (on)
                                                 weakMIDI->start();
                                             else if (weakMIDI->isListening())
                                                 weakMIDI->stop();
                                         }));
}

}  // namespace corvallet
