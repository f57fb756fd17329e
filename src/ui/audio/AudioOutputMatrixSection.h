#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvallet {

class AudioSetupManager;
class OutputMixerView;
class PlayerManager;

// The top of the audio Output page: "Add Output", where the playback source
// names come from (the loaded recording, else the input tracks), the full
// output mixer once there is an output, and the identification tone's
// failure, when there is one. Follows the published state; no logic of its own.
class AudioOutputMatrixSection : public QWidget {
    Q_OBJECT

public:
    // `player` may be null (no playback engine): the note then speaks of the input tracks.
    AudioOutputMatrixSection(AudioSetupManager& audioSetup, PlayerManager* player, QWidget* parent = nullptr);

    static QString sourceLabelNote(const PlayerManager* player);

    QPushButton* addButton() const { return m_add; }
    QLabel* note() const { return m_note; }
    QLabel* emptyText() const { return m_empty; }
    QLabel* toneStatus() const { return m_toneStatus; }
    OutputMixerView* mixer() const { return m_mixer; }

private:
    void refresh();

    AudioSetupManager& m_audio;
    QPointer<PlayerManager> m_player;
    QPushButton* m_add;
    QLabel* m_note;
    QLabel* m_empty;
    QLabel* m_toneStatus;
    QVBoxLayout* m_layout;
    QPointer<OutputMixerView> m_mixer;
};

}  // namespace corvallet
