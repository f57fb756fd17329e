#pragma once

#include "model/AppStateTypes.h"
#include "ui/kit/Binding.h"

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QSlider;

namespace corvallet {

class SegmentedControl;

// The quality preset of a take's video with, for "Custom", its own bitrate:
// a segment per preset, then either the preset's bitrate or the custom panel
// (the bitrate, a 5 to 80 megabit slider and quick-choice chips). Choosing a
// preset also sets the custom bitrate to that preset's figure, so "Custom"
// starts from the last preset chosen.
class QualityPicker : public QWidget {
    Q_OBJECT

public:
    static constexpr int kChipMegabits[] = {8, 12, 25, 45, 60};

    QualityPicker(Binding<VideoQuality> quality, Binding<double> customMbps, QWidget* parent = nullptr);

    // What the user does, for the segments, the slider and the chips.
    void choose(VideoQuality quality);
    void chooseCustomMbps(double megabits);

private:
    void refresh();

    Binding<VideoQuality> m_quality;
    Binding<double> m_customMbps;
    SegmentedControl* m_segments = nullptr;
    QWidget* m_presetLine = nullptr;
    QLabel* m_presetBitrate = nullptr;
    QWidget* m_customPanel = nullptr;
    QLabel* m_customBitrate = nullptr;
    QSlider* m_slider = nullptr;
    QList<QPushButton*> m_chips;
};

}  // namespace corvallet
