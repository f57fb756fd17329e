#pragma once

#include "app/links/RemoteCommandNeighbours.h"

#include <QPointer>

namespace corvallet {

class PlayerManager;

// The remote commands' view of the playback engine: each call goes to the
// application's player, one to one; once the player is gone every call does
// nothing and reads as stopped with nothing loaded.
class PlayerRemoteControl final : public RemotePlayer {
public:
    explicit PlayerRemoteControl(PlayerManager& player);

    bool isPlaying() const override;
    std::optional<QUrl> loadedURL() const override;
    double currentTime() const override;
    QString timecodeString(double seconds) const override;
    void play() override;
    void pause() override;
    void skip(double seconds) override;
    void seek(double seconds, bool announceNavigation) override;
    bool checkSourceAvailable() override;
    void stepFrames(int frames) override;
    void jumpToNextCue(const QList<CueEvent>& cues) override;
    void jumpToPreviousCue(const QList<CueEvent>& cues) override;
    void jumpToNextNote(const QList<NoteEvent>& notes) override;
    void jumpToPreviousNote(const QList<NoteEvent>& notes) override;
    void jumpToNextTimecodeSegment() override;
    void jumpToPreviousTimecodeSegment() override;
    std::optional<double> loopIn() const override;
    std::optional<double> loopOut() const override;
    void setLoopIn(double seconds) override;
    void setLoopOut(double seconds) override;
    void toggleLoop() override;
    void setLooping(bool looping) override;
    void stopLooping() override;
    void clearLoop() override;

private:
    QPointer<PlayerManager> m_player;
};

}  // namespace corvallet
