/*
 * Presents the player and the cue manager to the timecode sections panel as one source. Their
 * change signals are relayed as the panel's own, and the getters read the current value straight
 * from the player, with nothing cached here. Both objects are held weakly, and each getter has a
 * fallback for when its object is gone. Counting tracks and exporting sections are coroutines, so
 * the panel awaits their results.
 */
#include "app/live/PlayerSectionsPeers.h"
#include "foundation/FolderQueues.h"

#include "cues/CueManager.h"
#include "platform/media/MoviePlayer.h"
#include "playback/PlayerManager.h"


#include <QCoro/QCoroFuture>

#include <cmath>

namespace corvallet {

namespace {

// Returns 0 both for a movie that cannot be read and for one without sound, so callers cannot tell
// the two apart. One video and two audio tracks give 2.
int playerSectionsAudioTrackCount(const QString& path)
{
    const Expected<MovieItemInfo> info = MoviePlayer::loadItemInfo(path);
    if (!info)
        return 0;
    int count = 0;
    for (const MovieTrack& track : info->tracks)
        if (track.kind == MovieTrack::Kind::audio)
            ++count;
    return count;
}

}  // namespace

PlayerSectionsPeers::PlayerSectionsPeers(PlayerManager& player, CueManager& cues, QObject* parent)
    : TimecodeSectionsPeers(parent), m_player(&player), m_cues(&cues)
{
    // The loop needs signals of one identical member-pointer type; a signal with a different
    // signature has to be connected on its own.
    for (auto signal : {&PlayerManager::ltcSectionsChanged, &PlayerManager::loadedURLChanged,
                        &PlayerManager::sourceUnavailableMessageChanged, &PlayerManager::fpsChanged})
        connect(&player, signal, this, &TimecodeSectionsPeers::recordingChanged);
    // A new cue load counts as a changed recording too, even when the player's file stays the
    // same.
    connect(&cues, &CueManager::cueLoadRevisionChanged, this, &TimecodeSectionsPeers::recordingChanged);
    connect(&player, &PlayerManager::currentTimeChanged, this, &TimecodeSectionsPeers::currentTimeChanged);
    connect(&player, &PlayerManager::currentTimecodeChanged, this, &TimecodeSectionsPeers::currentTimecodeChanged);
    connect(&player, &PlayerManager::isPlayingChanged, this, &TimecodeSectionsPeers::isPlayingChanged);
}

QList<LTCSection> PlayerSectionsPeers::ltcSections() const
{
    return m_player ? m_player->ltcSections() : QList<LTCSection>();
}

std::optional<QString> PlayerSectionsPeers::loadedURL() const
{
    if (!m_player || !m_player->loadedURL())
        return std::nullopt;
    return m_player->loadedURL()->toLocalFile();
}

std::optional<QString> PlayerSectionsPeers::sourceUnavailableMessage() const
{
    return m_player ? m_player->sourceUnavailableMessage() : std::nullopt;
}

double PlayerSectionsPeers::fps() const
{
    return m_player ? m_player->fps() : 25.0;
}

CueManager* PlayerSectionsPeers::cueManager() const
{
    return m_cues;
}

double PlayerSectionsPeers::currentTime() const
{
    return m_player ? m_player->currentTime() : 0.0;
}

QString PlayerSectionsPeers::currentTimecode() const
{
    return m_player ? m_player->currentTimecode() : QString::fromLatin1(PlayerManager::kNoTimecode);
}

bool PlayerSectionsPeers::isPlaying() const
{
    return m_player && m_player->isPlaying();
}

double PlayerSectionsPeers::playerTime() const
{
    // NaN marks a missing player, where 0.0 would read as the start of the file. It compares
    // unequal even to itself, so test it with std::isnan.
    return m_player ? m_player->playerTimeSeconds() : std::nan("");
}

QCoro::Task<int> PlayerSectionsPeers::countAudioTracks(QString moviePath)
{
    // The file is opened on its folder's queue, never on the main thread.
    QFuture<int> counting =
        FolderQueues::future(FolderQueues::folderOf(moviePath), [moviePath] { return playerSectionsAudioTrackCount(moviePath); });
    // Suspends here until the count is ready, leaving the calling thread free meanwhile. The
    // worker lambda has its own copy of the path and does not touch this object.
    const int tracks = co_await counting;
    co_return tracks;
}

QCoro::Task<Expected<QStringList>> PlayerSectionsPeers::exportLTCSections(QList<ExportItem> items, QString folder,
                                                                           std::optional<QList<int>> trackSlots,
                                                                           Progress progress, double before,
                                                                           double after)
{
    // A QCoro task starts running as soon as it is called, so nothing suspends between this check
    // and the call on the player. After this line the coroutine uses no members of this object.
    QPointer<PlayerManager> player = m_player;
    if (!player)
        co_return Error{QStringLiteral("playback"), 1, QStringLiteral("No recording is loaded.")};
    co_return co_await player->exportLTCSections(std::move(items), folder, trackSlots, std::move(progress), before,
                                                 after);
}

}  // namespace corvallet
