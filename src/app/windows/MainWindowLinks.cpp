/*
 * Feeds the connectivity strip with the state of the application's links. Each link gets a closure
 * that reads its manager when called and builds an indicator from it, or answers nothing when the
 * manager is gone or, for most links, switched off. These closures are bundled with the OSC and
 * RTMP readings, and for the main window with the recorder's state, into one function given to the
 * strip. The managers' change signals then only ask the strip to refresh; they carry no values to
 * it.
 */
#include "app/windows/MainWindowLinks.h"

#include "app/managers/AppManagers.h"
#include "cloudnotes/NotesCloudClient.h"
#include "diagnostics/LinkPips.h"
#include "links/AudioConsoleManager.h"
#include "links/CompanionManager.h"
#include "links/DisguiseManager.h"
#include "links/MilluminManager.h"
#include "links/PixeraManager.h"
#include "links/QLabManager.h"
#include "links/TheatreMixManager.h"
#include "notesserver/NotesServer.h"
#include "osc/OSCManager.h"
#include "recorder/RecordingManager.h"
#include "shared-client/CloudService.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "streaming/RTMPStreamingManager.h"
#include "streaming/SRTStreamingManager.h"
#include "tracking/PSNManager.h"
#include "tracking/RTTrPManager.h"
#include "tracking/TrackingLinkStatus.h"
#include "ui/mainwindow/ConnectivityStrip.h"
#include "ui/mainwindow/ContentView.h"

#include <QPointer>

namespace corvallet {

namespace {

using Source = ConnectivityPips::Source;

// The links that keep their activity on the main scheduler's clock: the
// moment as a date, fixed to the clock when the strip was linked, so the
// same moment always reads as the same date (the dot flashes on a change).
struct ActivityDates {
    // The date at which the scheduler's clock read zero. With 12:00:00 here, a moment of 90 s on
    // that clock becomes 12:01:30.
    QDateTime atZero;
    std::optional<QDateTime> operator()(std::optional<std::chrono::nanoseconds> at) const
    {
        // A link with no activity yet stays without a date, rather than showing the date of the
        // clock's zero.
        if (!at)
            return std::nullopt;
        // The cast drops what is below a millisecond: 1,500,900,000 ns adds 1500 ms.
        return atZero.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(*at).count());
    }
};

// A source that answers while `manager` is there and `on` says so.
template <typename Manager, typename Build>
Source linkSource(Manager* manager, Build build)
{
    // The closure keeps a weak pointer and asks enabled() at each call, so a link switched on or
    // off later is followed without building the sources again. `build` runs only with a live,
    // enabled manager and can take it by reference.
    const QPointer<Manager> link(manager);
    return [link, build]() -> std::optional<ConnectivityPip> {
        if (!link || !link->enabled())
            return std::nullopt;
        return build(*link);
    };
}

// The values are matched to the fields of LinkPips::Listener by position, so their order here must
// follow that type.
LinkPips::Listener listener(bool listening, int port, const QString& status, std::optional<QDateTime> activity)
{
    return {listening, port, status, std::move(activity)};
}

// Builds the closures once, keyed by the link's short code. `managers` is used only during this
// call: what the closures need later they hold themselves, as weak pointers or copies. Two links
// under one key would leave only the later one.
std::map<QString, Source> linkSources(AppManagers& managers)
{
    const Scheduler& clock = managers.mainScheduler();
    // The wall time less the clock's reading: at 12:00:05 with the clock at 5000 ms, zero falls on
    // 12:00:00. It is worked out once and copied into the closures that need it; taking both
    // readings anew at each call could shift the result by a millisecond or so.
    const ActivityDates dates{
        QDateTime::currentDateTime().addMSecs(
            -std::chrono::duration_cast<std::chrono::milliseconds>(clock.clock().now()).count())};
    std::map<QString, Source> sources;
    // The activity time is handed on as it is, without `dates`, as for the other links whose times
    // are not kept on the scheduler's clock.
    sources[QStringLiteral("QLAB")] = linkSource(&managers.qlab(), [](QLabManager& qlab) {
        return LinkPips::qlab({qlab.isConnected(), qlab.workspaceName(), qlab.accessSummary(), qlab.lastActivityAt()});
    });
    sources[QStringLiteral("MILY")] = linkSource(&managers.millumin(), [dates](MilluminManager& link) {
        return LinkPips::millumin(
            listener(link.isListening(), link.listenPort(), link.statusMessage(), dates(link.lastActivityAt())));
    });
    sources[QStringLiteral("PIX")] = linkSource(&managers.pixera(), [dates](PixeraManager& link) {
        // The listener and the API connection are filled in separately, since one can be up while
        // the other is down.
        LinkPips::Pixera pixera;
        pixera.osc = listener(link.isListening(), link.listenPort(), link.statusMessage(), dates(link.lastActivityAt()));
        pixera.pollEnabled = link.pollEnabled();
        pixera.apiConnected = link.isApiConnected();
        pixera.timelinePlaying = link.isTimelinePlaying();
        return LinkPips::pixera(pixera);
    });
    sources[QStringLiteral("D3")] = linkSource(&managers.disguise(), [dates](DisguiseManager& link) {
        LinkPips::Disguise disguise;
        disguise.osc =
            listener(link.isListening(), link.listenPort(), link.statusMessage(), dates(link.lastActivityAt()));
        disguise.connected = link.isConnected();
        disguise.currentSection = link.currentSection();
        // The beat is a moment on the scheduler's clock as well, so it goes through the same
        // conversion as the activity.
        disguise.lastBeat = dates(link.lastBeat());
        return LinkPips::disguise(disguise);
    });
    sources[QStringLiteral("AUDIO")] = linkSource(&managers.audioConsole(), [dates](AudioConsoleManager& link) {
        return LinkPips::audioConsole({link.isConnected(), AudioConsoleManager::consoleTypeName(link.consoleType()),
                                       dates(link.lastActivityAt())});
    });
    sources[QStringLiteral("TMIX")] = linkSource(&managers.theatreMix(), [](TheatreMixManager& link) {
        return LinkPips::theatreMix({link.isOnline(), link.lastEventAt()});
    });
    // The servers show the port their listener holds, which differs from the
    // setting when that asks for any free port.
    sources[QStringLiteral("LIVE")] = linkSource(&managers.stageDisplay(), [](CorvalletLiveServer& server) {
        // With a setting of 0 and a listener bound to 50312, this shows 50312; with nothing bound
        // it falls back to the setting.
        const int port = server.boundPort() ? int(*server.boundPort()) : server.port();
        return LinkPips::stageDisplay(
            {listener(server.isListening(), port, server.statusMessage(), server.lastActivityAt()),
             server.connectedClients(),
             {}});
    });
    sources[QStringLiteral("NOTES")] = linkSource(&managers.notesServer(), [](NotesServer& server) {
        // Here the bound port is a plain number in which 0 counts as none, and it is used only
        // while the server listens. Otherwise the port of the setting is shown.
        const int port = server.isListening() && server.boundPort() ? int(server.boundPort()) : server.port();
        return LinkPips::liveNotes(
            {listener(server.isListening(), port, server.statusMessage(), server.lastActivityAt()),
             server.connectedClients(), server.activeViewerNames()});
    });
    sources[QStringLiteral("CLOUD")] = linkSource(&managers.notesCloudClient(), [](NotesCloudClient& client) {
        LinkPips::Cloud cloud;
        cloud.online = client.isOnline();
        cloud.sessionCode = client.sessionCode();
        cloud.webHost = CorvalletKit::CloudService::hosts().webHost;
        cloud.presenceNames = client.cloudPresenceNames();
        // Entries are copied with their end time, and none is left out here for being past it.
        for (const NotesCloudClient::RecentlyLeft& left : client.cloudRecentlyLeft())
            cloud.recentlyLeft.append({left.name, left.until});
        cloud.statusMessage = client.statusMessage();
        cloud.activityAt = client.lastActivityAt();
        return LinkPips::cloud(cloud);
    });
    const QPointer<SRTStreamingManager> srt(&managers.srtStreaming());
    // Written out rather than made with linkSource because there is no enabled() test: while the
    // manager exists the source hands on its state, idle included, and LinkPips::srt decides what
    // that shows.
    sources[QStringLiteral("SRT")] = [srt]() -> std::optional<ConnectivityPip> {
        if (!srt)
            return std::nullopt;
        LinkPips::SRT stream;
        // Translates the manager's state into the indicator's own type. There is no default
        // branch: a state added to the manager needs a case here, or stream.state keeps its
        // initial value.
        switch (srt->state()) {
        case SRTStreamingManager::State::idle: stream.state = LinkPips::SRT::State::idle; break;
        case SRTStreamingManager::State::listening: stream.state = LinkPips::SRT::State::listening; break;
        case SRTStreamingManager::State::streaming: stream.state = LinkPips::SRT::State::streaming; break;
        }
        stream.error = srt->streamError();
        stream.boundPort = srt->boundPort();
        stream.bitrate = static_cast<double>(srt->videoConfig().bitrate);
        return LinkPips::srt(stream);
    };
    const QPointer<PSNManager> psn(&managers.psnManager());
    const QPointer<RTTrPManager> rttrp(&managers.rttrpManager());
    // Two protocols share this one indicator. The closure has no early exit: a manager that is
    // gone counts as switched off with port 0, and LinkPips::tracking settles what is shown. With
    // only RTTrP on, for instance, psnEnabled is false while psnPort still carries its setting.
    sources[QStringLiteral("PSN")] = [psn, rttrp]() -> std::optional<ConnectivityPip> {
        // Listening, reception and activity are kept in this shared object, not in the two
        // managers, so they are read even when a manager is gone.
        const TrackingLinkStatus& status = TrackingLinkStatus::shared();
        LinkPips::Tracking tracking;
        tracking.psnEnabled = psn && psn->enabled();
        tracking.rttrpEnabled = rttrp && rttrp->enabled();
        tracking.psnPort = psn ? psn->port() : 0;
        tracking.rttrpPort = rttrp ? rttrp->port() : 0;
        tracking.psnListening = status.psnListening();
        tracking.rttrpListening = status.rttrpListening();
        tracking.hasReceived = status.hasReceived();
        tracking.activityAt = status.lastActivityAt();
        return LinkPips::tracking(tracking);
    };
    sources[QStringLiteral("COMP")] = linkSource(&managers.companion(), [dates](CompanionManager& link) {
        return LinkPips::companion({link.isConnected(), link.port(), static_cast<int>(link.knownIDs().size()),
                                    link.statusMessage(), dates(link.lastActivityAt())});
    });
    return sources;
}

}  // namespace

// The returned function owns its weak pointers and its copy of the sources, so it can be kept and
// called after `managers` is gone. OSC and RTMP are read at each call.
std::function<ConnectivityPips::Inputs()> connectivityLinkInputs(AppManagers& managers)
{
    // Held weakly: a window may outlive the managers at teardown.
    const QPointer<OSCManager> osc(&managers.oscManager());
    const QPointer<RTMPStreamingManager> rtmp(&managers.rtmpStreaming());
    const std::map<QString, Source> sources = linkSources(managers);
    return [osc, rtmp, sources] {
        ConnectivityPips::Inputs inputs;
        if (osc) {
            inputs.osc.cueInputPort = osc->cueInputPort();
            inputs.osc.cueInputListening = osc->isCueInputListening();
            inputs.osc.lastCueMessageTime = osc->lastCueMessageTime();
            inputs.osc.remoteControlPort = osc->remoteControlPort();
            inputs.osc.remoteControlListening = osc->isRemoteControlListening();
            inputs.osc.lastControlMessageTime = osc->lastControlMessageTime();
        }
        // Without the manager inputs.rtmp is left untouched, which differs from a stream link that
        // is present but not streaming.
        if (rtmp) {
            ConnectivityPips::StreamLink stream;
            stream.streaming = rtmp->isStreaming();
            stream.error = rtmp->streamError();
            stream.bitrate = static_cast<double>(rtmp->videoConfig().bitrate);
            inputs.rtmp = stream;
        }
        // The closures themselves are passed on, not their results, so a link is read only when
        // the receiver calls its source.
        inputs.sources = sources;
        return inputs;
    };
}

// Gives the strip its reading function first and the refresh connections after it. Nothing here
// removes or reuses earlier connections, so a second call would add a second set and refresh the
// strip twice for each change.
void connectMainWindowLinks(ContentView& content, AppManagers& managers)
{
    ConnectivityStrip* strip = content.connectivityStrip();
    if (!strip)
        return;
    // Held weakly: the window may outlive the managers at teardown.
    const QPointer<OSCManager> osc(&managers.oscManager());
    const QPointer<RTMPStreamingManager> rtmp(&managers.rtmpStreaming());
    const QPointer<RecordingManager> recorder(&managers.recordingManager());
    // The links and the recorder pointer are held by value, as the strip calls this long after the
    // present function has returned. With the recorder gone, inputs.drive is left unset.
    strip->setLinks([links = connectivityLinkInputs(managers), recorder] {
        ConnectivityPips::Inputs inputs = links();
        if (recorder) {
            // The strip adds its cached drive figures.
            ConnectivityPips::Drive drive;
            drive.recording = recorder->isRecording();
            drive.finalizing = recorder->isFinalizing();
            inputs.drive = drive;
        }
        return inputs;
    });
    // The bare strip pointer is sound because the strip is also the context object of each
    // connection: Qt drops the connection when the strip is destroyed, so the lambda does not run
    // after that.
    const auto refresh = [strip] { strip->refreshLinks(); };
    // A braced list in such a loop needs signals of one and the same member pointer type; a signal
    // with other parameters has to be connected on its own.
    for (auto signal : {&OSCManager::cueInputListeningChanged, &OSCManager::remoteControlListeningChanged,
                        &OSCManager::settingsChanged, &OSCManager::lastMessagesChanged})
        QObject::connect(osc.data(), signal, strip, refresh);
    QObject::connect(rtmp.data(), &RTMPStreamingManager::isStreamingChanged, strip, refresh);
    QObject::connect(rtmp.data(), &RTMPStreamingManager::streamErrorChanged, strip, refresh);
    QObject::connect(rtmp.data(), &RTMPStreamingManager::videoConfigChanged, strip, refresh);
    // The other links redraw the strip when they publish a change; what
    // they do not publish (a switch turned on) shows at the strip's tick.
    QObject::connect(&managers.qlab(), &QLabManager::changed, strip, refresh);
    for (auto signal : {&MilluminManager::statusChanged, &MilluminManager::lastMessageChanged})
        QObject::connect(&managers.millumin(), signal, strip, refresh);
    for (auto signal : {&PixeraManager::statusChanged, &PixeraManager::apiChanged, &PixeraManager::lastMessageChanged})
        QObject::connect(&managers.pixera(), signal, strip, refresh);
    for (auto signal : {&DisguiseManager::statusChanged, &DisguiseManager::sectionChanged,
                        &DisguiseManager::lastMessageChanged})
        QObject::connect(&managers.disguise(), signal, strip, refresh);
    for (auto signal : {&AudioConsoleManager::connectedChanged, &AudioConsoleManager::lastMessageChanged})
        QObject::connect(&managers.audioConsole(), signal, strip, refresh);
    for (auto signal : {&TheatreMixManager::statusChanged, &TheatreMixManager::cueChanged})
        QObject::connect(&managers.theatreMix(), signal, strip, refresh);
    QObject::connect(&managers.stageDisplay(), &CorvalletLiveServer::changed, strip, refresh);
    for (auto signal : {&NotesServer::enabledChanged, &NotesServer::isListeningChanged, &NotesServer::portChanged,
                        &NotesServer::statusMessageChanged, &NotesServer::lastActivityAtChanged,
                        &NotesServer::connectedClientsChanged, &NotesServer::activeViewerNamesChanged})
        QObject::connect(&managers.notesServer(), signal, strip, refresh);
    for (auto signal : {&NotesCloudClient::enabledChanged, &NotesCloudClient::sessionCodeChanged,
                        &NotesCloudClient::isOnlineChanged, &NotesCloudClient::statusMessageChanged,
                        &NotesCloudClient::presenceChanged})
        QObject::connect(&managers.notesCloudClient(), signal, strip, refresh);
    QObject::connect(&managers.srtStreaming(), &SRTStreamingManager::stateChanged, strip, refresh);
    for (auto signal : {&SRTStreamingManager::streamErrorChanged, &SRTStreamingManager::boundPortChanged,
                        &SRTStreamingManager::videoConfigChanged})
        QObject::connect(&managers.srtStreaming(), signal, strip, refresh);
    for (auto signal : {&PSNManager::settingsChanged, &PSNManager::statusChanged})
        QObject::connect(&managers.psnManager(), signal, strip, refresh);
    // Both tracking managers feed the same indicator, so either one's settings refresh it.
    QObject::connect(&managers.rttrpManager(), &RTTrPManager::settingsChanged, strip, refresh);
    // The managers' signals do not stand in for these: the indicator's listening and activity
    // values come from the shared status.
    const TrackingLinkStatus* tracking = &TrackingLinkStatus::shared();
    for (auto signal : {&TrackingLinkStatus::psnListeningChanged, &TrackingLinkStatus::rttrpListeningChanged,
                        &TrackingLinkStatus::hasReceivedChanged, &TrackingLinkStatus::lastActivityAtChanged})
        QObject::connect(tracking, signal, strip, refresh);
    for (auto signal : {&CompanionManager::statusChanged, &CompanionManager::valuesChanged,
                        &CompanionManager::knownIDsChanged})
        QObject::connect(&managers.companion(), signal, strip, refresh);
    // A take starting or ending reads the drive again at once.
    const auto reread = [strip] { strip->refresh(); strip->refreshLinks(); };
    // Both flags are needed: the drive's inputs carry recording and finalizing separately, and a
    // take may still be finalizing once recording has stopped.
    QObject::connect(recorder.data(), &RecordingManager::isRecordingChanged, strip, reread);
    QObject::connect(recorder.data(), &RecordingManager::isFinalizingChanged, strip, reread);
}

}  // namespace corvallet
