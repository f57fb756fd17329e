#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace corvallet {

class AppState;
class AudioSetupManager;
class CompactGainSlider;
class LevelMeterWidget;
struct AudioTrack;

// The "INPUT ROUTING" section of the audio Input page: one row per input
// track (include in recording, name, device, channel, trim, level, mute,
// listen), and under it the warning for a track named as if it carried
// timecode. Every cell writes the track at its position through the audio
// setup at once. Published changes update the rows in place (a name being
// typed, an open menu or a trim drag survive); rows are made again only
// when the tracks come and go. The device and channel menus are locked while
// a take records.
class InputTrackTable : public QWidget {
    Q_OBJECT

public:
    InputTrackTable(AudioSetupManager& audioSetup, AppState& appState, QWidget* parent = nullptr);
    ~InputTrackTable() override;

    // The channel menu's length for row `index`: the larger of the device's
    // inputs (2 when no device resolves, at least 1) and the row number.
    int channelCount(int index) const;

    int rowCount() const { return int(m_rows.size()); }
    QToolButton* recordButton(int row) const;
    QLineEdit* nameField(int row) const;
    QComboBox* deviceMenu(int row) const;
    QComboBox* channelMenu(int row) const;
    CompactGainSlider* trimControl(int row) const;
    LevelMeterWidget* levelMeter(int row) const;
    QCheckBox* muteBox(int row) const;
    QToolButton* monitorButton(int row) const;
    qreal rowOpacity(int row) const;
    // Empty while no track is named for timecode.
    QString timecodeWarning() const;
    int rebuildCount() const { return m_rebuilds; }

private:
    struct Row;

    void sync();
    void rebuild();
    void refreshRow(int index);
    void refreshMeters();
    void editTrack(int index, const std::function<void(AudioTrack&)>& edit);

    AudioSetupManager& m_audio;
    AppState& m_appState;
    QVBoxLayout* m_rowsLayout;
    QList<Row*> m_rows;
    QLabel* m_warning;
    int m_rebuilds = 0;
};

}  // namespace corvallet
