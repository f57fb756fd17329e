#pragma once

#include "audio/AudioTrack.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace corvallet {

class AudioSetupManager;
class LevelMeterWidget;
class ToggleSwitch;

// The panel of an input track's toolbar meter: its live level, the device
// and channel it is captured from, the switch that sends it to the monitoring
// output, and the output buses it is routed to. It follows the audio setup
// while open.
class TrackInfoPopover : public QWidget {
public:
    TrackInfoPopover(AudioSetupManager& audioSetup, const AudioTrack& track, int trackIndex, QWidget* parent = nullptr);

    bool isMonitoring() const;
    // The monitor switch's setter: toggles the monitor when the value differs.
    void setMonitoring(bool on);

    QString inputLine() const;
    QString monitorLine() const;
    // "Out 1 → Studio Ch 1" per routed bus, or "No output routing".
    QStringList routingLines() const;
    ToggleSwitch* monitorSwitch() const { return m_switch; }
    LevelMeterWidget* meter() const { return m_meter; }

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
    QStringList m_routingLines;
};

}  // namespace corvallet
