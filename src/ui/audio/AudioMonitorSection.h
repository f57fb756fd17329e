#pragma once

#include "audio/AudioDevice.h"
#include "audio/MonitorSettingField.h"

#include <QList>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace corvallet {

class AudioSetupManager;
class CompactGainSlider;
class SegmentedControl;

// The monitor output of the audio Input page: what is being monitored (with
// "Stop"), whether it is heard before or after the track's processing, on
// which output device and channel, and at which volume. Everything lives in
// the audio setup; each setting the user changes here is reported to its
// monitor-setting callback (the open show records it) unless a show's own
// monitor settings are being applied. A change of the output device while
// something is monitored restarts the monitor on the new device.
class AudioMonitorSection : public QWidget {
    Q_OBJECT

public:
    explicit AudioMonitorSection(AudioSetupManager& audioSetup, QWidget* parent = nullptr);

    QPushButton* stopButton() const { return m_stop; }
    SegmentedControl* listenPicker() const { return m_listen; }
    QString listenExplanation() const;
    QComboBox* outputMenu() const { return m_output; }
    QComboBox* channelMenu() const { return m_channel; }
    CompactGainSlider* volumeControl() const { return m_volume; }
    QWidget* monitoringLine() const { return m_monitoringLine; }
    QString monitoringText() const;

    // The user's choices, as the controls make them.
    void chooseListen(bool postDSP);
    void chooseOutput(int entry);
    void chooseChannel(int index);

    // The name the monitoring line gives a source.
    QString sourceName() const;

private:
    void refresh();
    void refreshOutputs();
    void refreshChannels();
    void report(MonitorSettingField field);

    AudioSetupManager& m_audio;
    QPushButton* m_stop;
    SegmentedControl* m_listen;
    QLabel* m_explanation;
    QComboBox* m_output;
    QList<std::optional<AudioDevice>> m_outputChoices;
    QComboBox* m_channel;
    CompactGainSlider* m_volume;
    QWidget* m_monitoringLine;
    QLabel* m_monitoringText;
};

}  // namespace corvallet
