#pragma once

#include "audio/AudioTrack.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace corvallet {

class ActivityBar;
class AnimatedVisibility;
class AudioMeters;
class AudioSetupManager;
class DisclosureChevron;

// One row of the "DSP FILTERS" card: the processing of the input track at a
// fixed position of the audio setup's tracks. Closed, a header with the
// track's name and badges of what is switched on; open, the compressor with
// its gain-reduction readout, the noise gate with its open/closed readout and
// the choice of one mains-hum notch. Every control writes the whole track list
// back to the audio setup once per change. The readouts are estimated from the
// track's level meter unless the monitor plays this track through its
// processor, whose measured values they then show.
class DSPTrackRow : public QWidget {
    Q_OBJECT

public:
    // One compressor or gate setting: its label, range and value text.
    struct Setting {
        QString label;
        float AudioDSPFilters::*field;
        float minimum;
        float maximum;
        const char* format;
    };
    static const QList<Setting>& compressorSettings();
    static const Setting& gateSetting();

    DSPTrackRow(AudioSetupManager& audioSetup, AudioMeters& meters, int trackIndex, QWidget* parent = nullptr);

    int trackIndex() const { return m_index; }
    bool isExpanded() const { return m_expanded; }
    // Opens or closes the detail (a short fade).
    void setExpanded(bool expanded);

    // Values derived from the managers at each call.
    std::optional<AudioTrack> track() const;
    float levelDB() const;
    bool isMeasured() const;
    float gainReductionDB() const;
    bool gateIsClosed() const;
    // The filters the controls show: the track's, or the defaults without one.
    AudioDSPFilters filters() const;

    QPushButton* header() const { return m_header; }
    QString nameText() const;
    QStringList badgeTexts() const;
    QCheckBox* compressorBox() const { return m_compressor; }
    QCheckBox* gateBox() const { return m_gate; }
    QCheckBox* notch50Box() const { return m_notch50; }
    QCheckBox* notch60Box() const { return m_notch60; }
    QWidget* compressorDetail() const { return m_compressorDetail; }
    QWidget* gateDetail() const { return m_gateDetail; }
    QWidget* detail() const { return m_detail; }
    // The slider and value text of a compressor setting (0 ... 3) or, at 4,
    // the gate threshold.
    QSlider* settingSlider(int index) const { return m_sliders.value(index); }
    QString settingText(int index) const;
    // Moves a setting's slider to the position nearest `value`, as a drag would.
    void moveSetting(int index, float value);
    QString reductionText() const;
    QLabel* reductionTag() const { return m_reductionTag; }
    ActivityBar* reductionBar() const { return m_reductionBar; }
    ActivityBar* gateBar() const { return m_gateBar; }
    QString gateText() const;

private:
    void refresh();
    void refreshReadouts();
    void write(const std::function<void(AudioDSPFilters&)>& edit);
    void writeNotch(bool fifty, bool on);
    const Setting& setting(int index) const;

    AudioSetupManager& m_audio;
    AudioMeters& m_meters;
    const int m_index;
    bool m_expanded = false;
    QPushButton* m_header;
    DisclosureChevron* m_chevron;
    QLabel* m_name;
    QWidget* m_badges;
    QWidget* m_detail;
    AnimatedVisibility* m_detailMotion;
    QCheckBox* m_compressor;
    QWidget* m_compressorDetail;
    ActivityBar* m_reductionBar;
    QLabel* m_reductionValue;
    QLabel* m_reductionTag;
    QCheckBox* m_gate;
    QWidget* m_gateDetail;
    ActivityBar* m_gateBar;
    QLabel* m_gateValue;
    QCheckBox* m_notch50;
    QCheckBox* m_notch60;
    QList<QSlider*> m_sliders;
    QList<QLabel*> m_values;
};

}  // namespace corvallet
