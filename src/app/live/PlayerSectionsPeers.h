#pragma once

#include "ui/sections/TimecodeSectionsPeers.h"

#include <QPointer>

namespace corvallet {

class CueManager;
class PlayerManager;

// The timecode sections panel's view of the playback engine and the cue
// manager of the loaded recording (the playback screen's Timecode tab).
class PlayerSectionsPeers : public TimecodeSectionsPeers {
    Q_OBJECT

public:
    PlayerSectionsPeers(PlayerManager& player, CueManager& cues, QObject* parent = nullptr);

    QList<LTCSection> ltcSections() const override;
    std::optional<QString> loadedURL() const override;
    std::optional<QString> sourceUnavailableMessage() const override;
    double fps() const override;
    CueManager* cueManager() const override;
    double currentTime() const override;
    QString currentTimecode() const override;
    bool isPlaying() const override;
    double playerTime() const override;
    QCoro::Task<int> countAudioTracks(QString moviePath) override;
    QCoro::Task<Expected<QStringList>> exportLTCSections(QList<ExportItem> items, QString folder,
                                                          std::optional<QList<int>> trackSlots, Progress progress,
                                                          double before, double after) override;
    // The cloud client publishes no sections yet.
    void pushTimecodeSections() override {}

private:
    QPointer<PlayerManager> m_player;
    QPointer<CueManager> m_cues;
};

}  // namespace corvallet
