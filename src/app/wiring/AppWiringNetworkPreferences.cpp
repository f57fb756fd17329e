/*
 * Reads the state of the network links into one plain snapshot for the preferences tab; no setter
 * of a manager is called here. The tab is handed a callable and a list of objects: the callable
 * runs all the getters again and returns a complete new snapshot, and the list holds the nine
 * objects those values come from. A value from a further manager therefore needs a line in the
 * snapshot and an entry in the list. Both reach the managers by reference, so the managers have to
 * outlive the tab.
 */
#include "app/wiring/AppWiringNetworkPreferences.h"

#include "app/managers/AppManagers.h"
#include "links/CompanionManager.h"
#include "links/QLabManager.h"
#include "links/TheatreMixManager.h"
#include "notesserver/NotesServer.h"
#include "osc/OSCManager.h"
#include "osc/PortRegistry.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "timecode/NetworkTimecodeManager.h"
#include "ui/preferences/NetworkPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"
#include "video/NDIManager.h"

namespace corvallet {

namespace {

NetworkSnapshot snapshotOf(AppManagers& m)
{
    NetworkSnapshot s;
    const OSCManager& osc = m.oscManager();
    s.osc.cueInputPort = osc.cueInputPort();
    s.osc.cueInputListening = osc.isCueInputListening();
    s.osc.detectedConsoleHost = osc.detectedConsoleHost();
    s.osc.lastCueMessageTime = osc.lastCueMessageTime();
    s.osc.cueInputStatusMessage = osc.cueInputStatusMessage();
    s.osc.remoteControlPort = osc.remoteControlPort();
    s.osc.remoteControlListening = osc.isRemoteControlListening();
    s.osc.remoteControlStatusMessage = osc.remoteControlStatusMessage();
    s.osc.lastControlMessageTime = osc.lastControlMessageTime();
    s.osc.consoleOutHost = osc.consoleOutHost();
    s.osc.consoleOutPort = osc.consoleOutPort();
    s.osc.companionFeedbackEnabled = osc.companionFeedbackEnabled();
    s.osc.companionFeedbackHost = osc.companionFeedbackHost();
    s.osc.companionFeedbackPort = osc.companionFeedbackPort();
    const QLabManager& qlab = m.qlab();
    // Filled by position, here and in the braced lists below, so the order must match the member
    // order of the target struct. The reply port stands second and QLab's own port last;
    // exchanging two values of one type would still compile and show each under the other's row.
    s.qlab = {qlab.enabled(), qlab.replyPort(), qlab.isConnected(), qlab.statusMessage(), qlab.host(), qlab.qlabPort()};
    const NotesServer& notes = m.notesServer();
    s.notes = {notes.enabled(), notes.port(), notes.hostAddress(), notes.isListening(), notes.connectedClients(),
               notes.statusMessage(), notes.lastNoteReceivedAt()};
    const CorvalletLiveServer& live = m.stageDisplay();
    // Same order as the notes server above. The last place, which holds the time of the last note
    // there, stays empty here.
    s.stageDisplay = {live.enabled(), live.port(), live.hostAddress(), live.isListening(), live.connectedClients(),
                      live.statusMessage(), std::nullopt};
    const NetworkTimecodeManager& tc = m.networkTimecode();
    s.timecode.sacnEnabled = tc.sacnEnabled();
    s.timecode.sacnError = tc.sacnError();
    s.timecode.sacnReceiving = tc.sacnReceiving();
    s.timecode.sacnListening = tc.sacnListening();
    s.timecode.sacnUniverse = tc.sacnUniverse();
    s.timecode.sacnTimecode = tc.sacnTimecode();
    s.timecode.artnetEnabled = tc.artnetEnabled();
    s.timecode.artnetError = tc.artnetError();
    s.timecode.artnetReceiving = tc.artnetReceiving();
    s.timecode.artnetListening = tc.artnetListening();
    s.timecode.artnetSenderIP = tc.artnetSenderIP();
    s.timecode.artnetTimecode = tc.artnetTimecode();
    const CompanionManager& companion = m.companion();
    s.companion = {companion.enabled(), companion.host(), companion.port(), companion.isConnected(),
                   companion.statusMessage()};
    const TheatreMixManager& mix = m.theatreMix();
    s.theatreMix = {mix.enabled(), mix.host(), mix.port(), mix.isOnline(), mix.statusMessage()};
    s.theatreMixVersion = mix.theatreMixVersion();
    s.ndi.selectedSourceName = m.ndiManager().selectedSourceName();
    s.ndi.connected = m.ndiManager().isConnected();
    // Ports come from the process-wide registry, not from the managers passed in.
    for (const std::uint16_t port : PortRegistry::shared().collisions())
        s.collisions.insert(port);
    for (const std::uint16_t port : PortRegistry::shared().heldElsewhere())
        s.heldElsewhere.insert(port);
    return s;
}

}  // namespace

void addNetworkPreferencesTab(PreferencesWindow& window, AppManagers& managers)
{
    // Built each time the tab is shown, its rows from the managers as they are.
    window.addTabFactory(NetworkPreferencesTab::tabTitle(), NetworkPreferencesTab::tabSymbol(), [&managers](QWidget*) {
        // The parameter is itself a reference, so both lambdas refer to the AppManagers object and
        // stay valid after this function has returned. The parent widget offered to the factory is
        // not passed on to the tab.
        return new NetworkPreferencesTab([&managers] { return snapshotOf(managers); },
                                         {&managers.oscManager(), &managers.qlab(), &managers.notesServer(),
                                          &managers.stageDisplay(), &managers.networkTimecode(), &managers.companion(),
                                          &managers.theatreMix(), &managers.ndiManager(), &PortRegistry::shared()});
    });
}

}  // namespace corvallet
