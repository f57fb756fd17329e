#pragma once

#include "audio/AudioTrack.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace corvallet {

class AudioSetupManager;
class LevelMeterWidget;
class LiveOutputMixerButton;
class ToggleSwitch;

// The panel of an input track's toolbar meter: its live level, the device
// and channel it is captured from, the switch that sends it to the monitoring
// output, and the output buses it is routed to. It follows the audio setup
// while open.
class TrackInfoPopover : public QWidget {
public:
    // `outputMixer` makes the output mixer the OUTPUT header's button opens;
    // none: the header has no button.
    TrackInfoPopover(AudioSetupManager& audioSetup, const AudioTrack& track, int trackIndex, QWidget* parent = nullptr,
                     std::function<QWidget*()> outputMixer = {});

    bool isMonitoring() const;
    // The monitor switch's setter: toggles the monitor when the value differs.
    void setMonitoring(bool on);

    QString inputLine() const;
    QString monitorLine() const;
    // "Out 1 → Studio Ch 1" per routed bus, or "No output routing".
    QStringList routingLines() const;
    ToggleSwitch* monitorSwitch() const { return m_switch; }
    LevelMeterWidget* meter() const { return m_meter; }
    // The OUTPUT header's mixer button; it lives as long as the panel, so a
    // routing change made in the mixer does not close the mixer.
    LiveOutputMixerButton* outputMixerButton() const { return m_mixerButton; }

private:
    void refresh();

    QPointer<AudioSetupManager> m_audioSetup;
    AudioTrack m_track;
    int m_trackIndex;
    LevelMeterWidget* m_meter;
    QLabel* m_input;
    ToggleSwitch* m_switch;
    QLabel* m_monitor;
    QWidget* m_routing;
    QVBoxLayout* m_routingLayout;
    QWidget* m_outputHeader;
    LiveOutputMixerButton* m_mixerButton;
    QStringList m_routingLines;
};

}  // namespace corvallet
