#pragma once

#include <QObject>

#include <memory>

namespace corvallet {

class AppCommands;
class AppManagers;
class PlayerAudioSource;
class PlayerRemoteControl;
class RemoteCommandActions;
class Subscriptions;
class TimecodeWiring;

// The playback engine's links: the open recording's cue manager and the clip
// export's services, the menu bar's and playback keys' transport, the remote
// commands' player, the timecode output following playback, the project OSC
// events of playing and stopping, the NDI sender's playback picture and
// sound, and the audio setup's routing of the playback sound.
// Holds the remote commands' player and the audio setup's playback source;
// unwirePlayback() takes back what the player holds of them.
class PlaybackWiring : public QObject {
public:
    // `commands` is made here when the wiring comes first; `remoteCommands`
    // gets the player; `timecode` (its playback link) follows the player.
    PlaybackWiring(AppManagers& managers, Subscriptions& subscriptions, std::unique_ptr<AppCommands>& commands,
                   std::shared_ptr<RemoteCommandActions>& remoteCommands, TimecodeWiring& timecode,
                   QObject* parent = nullptr);
    ~PlaybackWiring() override;

    void wirePlayback();
    void unwirePlayback();

private:
    AppManagers& m_managers;
    Subscriptions& m_subscriptions;
    std::unique_ptr<AppCommands>& m_commands;
    std::shared_ptr<RemoteCommandActions>& m_remoteCommands;
    TimecodeWiring& m_timecode;
    std::unique_ptr<PlayerRemoteControl> m_remotePlayer;
    std::unique_ptr<PlayerAudioSource> m_playerAudioSource;
};

}  // namespace corvallet
