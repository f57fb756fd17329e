// The playback engine's links: the open recording's cue manager and the clip
// export's services, the menu bar's and playback keys' transport, the remote
// commands' player, the timecode output following playback, the project OSC
// events of playing and stopping, the NDI sender's playback picture and
// sound, and the audio setup's routing of the playback sound.

#include "app/wiring/AppWiringPlayback.h"

#include "app/menus/AppCommands.h"
#include "app/managers/AppManagers.h"
#include "app/wiring/AppWiringTimecode.h"
#include "foundation/Subscriptions.h"
#include "app/menus/AppPlaybackCommands.h"
#include "app/links/PlayerAudioSource.h"
#include "app/links/PlayerRemoteControl.h"
#include "app/links/RemoteCommandActions.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "cues/CueMetadataReader.h"
#include "cues/ExportCueMetadata.h"
#include "foundation/Pipelines.h"
#include "osc/ProjectOSCEventRouter.h"
#include "playback/PlayerManager.h"
#include "timecode/TimecodeOutputPlaybackLink.h"
#include "ui/kit/FilePanels.h"
#include "video/NDISendManager.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPointer>
#include <QPromise>

namespace corvallet {

namespace {

// What the menu bar and the playback keys ask of the player.
PlaybackTransport playbackTransportFor(PlayerManager& manager)
{
    const QPointer<PlayerManager> player(&manager);
    PlaybackTransport transport;
    transport.isPlaying = [player] { return player && player->isPlaying(); };
    transport.playFromHere = [player] {
        if (player)
            player->play(false);
    };
    transport.pause = [player] {
        if (player)
            player->pause();
    };
    transport.setShuttleRate = [player](float rate) {
        if (player)
            player->setShuttleRate(rate);
    };
    transport.returnToLastPlayStart = [player] {
        if (player)
            player->returnToLastPlayStart();
    };
    transport.skip = [player](double seconds) {
        if (player)
            player->skip(seconds);
    };
    transport.jumpToPreviousCue = [player](const QList<CueEvent>& cues) {
        if (player)
            player->jumpToPreviousCue(cues);
    };
    transport.jumpToNextCue = [player](const QList<CueEvent>& cues) {
        if (player)
            player->jumpToNextCue(cues);
    };
    transport.stepFrames = [player](int frames) {
        if (player)
            player->stepFrames(frames);
    };
    // setLooping rebuilds the loop boundary watch, which removes it.
    transport.stopLoop = [player] {
        if (player)
            player->setLooping(false);
    };
    transport.loadedURL = [player]() -> std::optional<QUrl> {
        return player ? player->loadedURL() : std::nullopt;
    };
    return transport;
}

// The save panel of a section clip: the proposed name, the take's own file
// type; none when cancelled.
QCoro::Task<std::optional<QString>> playbackSectionDestination(QString proposedName, MovieFileType type)
{
    auto chosen = std::make_shared<QPromise<std::optional<QString>>>();
    chosen->start();
    QFuture<std::optional<QString>> answer = chosen->future();
    FilePanels::SaveOptions options;
    options.title = QStringLiteral("Export Section");
    options.prompt = QStringLiteral("Export");
    options.suggestedName = proposedName;
    options.allowedExtensions = {movieFileExtension(type)};
    FilePanels::shared().beginSavePanel(options, nullptr, [chosen](const FilePanels::SaveResult& result) {
        chosen->addResult(result && !result->isEmpty() ? std::optional<QString>(*result) : std::nullopt);
        chosen->finish();
    });
    const std::optional<QString> destination = co_await answer;
    co_return destination;
}

}  // namespace

PlaybackWiring::PlaybackWiring(AppManagers& managers, Subscriptions& subscriptions,
                               std::unique_ptr<AppCommands>& commands,
                               std::shared_ptr<RemoteCommandActions>& remoteCommands, TimecodeWiring& timecode,
                               QObject* parent)
    : QObject(parent), m_managers(managers), m_subscriptions(subscriptions), m_commands(commands),
      m_remoteCommands(remoteCommands), m_timecode(timecode)
{
}

PlaybackWiring::~PlaybackWiring() = default;

void PlaybackWiring::wirePlayback()
{
    PlayerManager& player = m_managers.player();
    const QPointer<PlayerManager> weakPlayer(&player);

    // The open recording's cue manager: playhead, lighting cues, sections and
    // scanned timecode, the metadata's tracks and channel map, the waveform cache.
    player.setCueManager(PlaybackCueManager::of(&m_managers.cueManager()));
    // Section clips carry the recording's cues: read from its files on the
    // export's worker, embedded into MP4 clips. A take's section exported
    // from the recordings list asks where to write it in the save panel.
    LTCSectionClipExporter::Host clips;
    clips.loadSidecar = [](const QString& path) { return CueMetadataReader::metadataOnDisk(path); };
    clips.attachCueMetadata = [](const SidecarData& sidecar, const QString& movie) {
        ExportCueMetadata::attachCueMetadataToExport(sidecar, movie);
    };
    clips.chooseDestination = [](QString proposedName, MovieFileType type) {
        return playbackSectionDestination(std::move(proposedName), type);
    };
    player.setClipExportHost(clips);

    // The menu bar and the playback keys.
    if (!m_commands)
        m_commands = std::make_unique<AppCommands>(m_managers);
    m_commands->playbackCommands().setTransport(playbackTransportFor(player));

    // The remote commands; the time-shift buffer and the stage display plug
    // in beside it.
    m_remotePlayer = std::make_unique<PlayerRemoteControl>(player);
    if (m_remoteCommands)
        m_remoteCommands->player = m_remotePlayer.get();

    // Playing and stopping after launch fire the project's OSC event actions;
    // the state at launch fires none.
    m_subscriptions += pipeline::observe(
        &player, &PlayerManager::isPlayingChanged, &PlayerManager::isPlaying, this,
        pipeline::removeDuplicates<bool>(pipeline::dropFirst<bool>(pipeline::deliverOnMain<bool>(
            [](const bool& playing) {
                ProjectOSCEventRouter::shared().fire(playing ? ProjectOSCEvent::playbackStart
                                                             : ProjectOSCEvent::playbackStop);
            },
            this))));

    // The timecode output follows the player: it runs while it plays in
    // playback mode, is fed its timecode frame by frame and told of every move.
    if (m_timecode.playbackLink()) {
        TimecodeOutputPlaybackLink* follow = m_timecode.playbackLink();
        TimecodeOutputPlaybackLink::Player followed;
        followed.isPlaying = [weakPlayer] { return weakPlayer && weakPlayer->isPlaying(); };
        followed.currentTime = [weakPlayer] { return weakPlayer ? weakPlayer->currentTime() : 0.0; };
        followed.fps = [weakPlayer] { return weakPlayer ? weakPlayer->fps() : 25.0; };
        followed.timecodeString = [weakPlayer](double time) {
            return weakPlayer ? weakPlayer->timecodeString(time) : QString::fromLatin1(PlayerManager::kNoTimecode);
        };
        follow->setPlayer(followed);
        m_subscriptions += pipeline::observe(
            &player, &PlayerManager::isPlayingChanged, &PlayerManager::isPlaying, this,
            pipeline::deliverOnMain<bool>([follow](const bool&) { follow->syncToPlayback(); }, this));
        m_subscriptions += pipeline::observe(
            &player, &PlayerManager::currentTimecodeChanged, &PlayerManager::currentTimecode, this,
            pipeline::deliverOnMain<QString>([follow](const QString& text) { follow->feedPlaybackTimecode(text); },
                                             this));
        connect(&player, &PlayerManager::navigated, this,
                [follow](double time, bool committed) { follow->navigate(time, committed); });
    }

    // The NDI sender: the playback picture while its pump runs (switched by
    // the NDI follower, AppWiringNDIOutput.cpp), the playback sound while the
    // mirror sends it, always at 48 kHz. The feed outlives the sender safely.
    const NDISendManager::Feed feed = m_managers.ndiSendManager().feed();
    player.setOnNDIPlaybackFrame([feed](const VideoFrame& frame) { feed.sendVideo(frame); });
    player.setOnPlaybackAudioChunk([feed](const PlaybackAudioSource::Chunk& chunk) {
        if (feed.wantsPlaybackAudio())
            feed.sendPlaybackAudio(chunk, 48000);
    });

    // The audio setup routes the playback sound to the output buses and the
    // LTC output, after the NDI sender's handler.
    m_playerAudioSource = std::make_unique<PlayerAudioSource>(player);
    m_managers.audioSetup().wirePlayer(*m_playerAudioSource);
}

void PlaybackWiring::unwirePlayback()
{
    // The player outlives this wiring: nothing it calls may reach the
    // links and adapters that go with it.
    PlayerManager& player = m_managers.player();
    disconnect(&player, &PlayerManager::navigated, this, nullptr);
    if (m_remoteCommands)
        m_remoteCommands->player = nullptr;
    m_remotePlayer.reset();
    m_playerAudioSource.reset();
}

}  // namespace corvallet
