#pragma once

#include "ui/environment/Environment.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QSlider;

namespace corvallet {

class Deinterlacer;
class RecordingDiskWatch;
class SegmentedControl;
class ToggleSwitch;

// The de-interlace, TimeWarp, performance and show metadata rows of the video
// preferences' "Recording" section. The de-interlace mode goes to the shared
// deinterlacer (next frame); TimeWarp and low-power mode to the application
// state (next take); the show metadata row opens the project settings.
// While the section is on screen the temporary folder's disk is read off the
// main thread every 5 seconds, to warn when it cannot hold the TimeWarp ring.
class DeinterlacePerformanceSection : public QWidget {
    Q_OBJECT

public:
    explicit DeinterlacePerformanceSection(Environment env, QWidget* parent = nullptr);
    ~DeinterlacePerformanceSection() override;

    // Places `row` between the de-interlace and TimeWarp rows: where the
    // video tab shows the quality row (CodecQualitySection::qualityRow).
    void insertAfterDeinterlace(QWidget* row);

    RecordingDiskWatch& diskWatch() const { return *m_watch; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    Environment m_env;
    Deinterlacer* m_deinterlacer = nullptr;
    QWidget* m_deinterlaceRow = nullptr;
    SegmentedControl* m_deinterlace = nullptr;
    QLabel* m_deinterlaceStatus = nullptr;
    ToggleSwitch* m_timeWarp = nullptr;
    QWidget* m_ringRow = nullptr;
    QSlider* m_ring = nullptr;
    QLabel* m_ringLabel = nullptr;
    QLabel* m_timeWarpHelp = nullptr;
    QLabel* m_timeWarpWarning = nullptr;
    SegmentedControl* m_lowPower = nullptr;
    QLabel* m_lowPowerHelp = nullptr;
    QLabel* m_lowPowerAutomatic = nullptr;
    QPushButton* m_openProjectSettings = nullptr;
    RecordingDiskWatch* m_watch = nullptr;
};

}  // namespace corvallet
