#pragma once

#include "ToolbarPulsingChip.h"

namespace corvallet {

// "AUDIO SILENT 1:05": the programme audio has been silent past the alert's
// threshold for this long. A red capsule pulsing between 70 % and 90 %.
class ToolbarSilentAudioChip : public ToolbarPulsingChip {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kHalfPeriod{1200};

    ToolbarSilentAudioChip(double seconds, Scheduler& scheduler, QWidget* parent = nullptr);

    void setSeconds(double seconds);
    double seconds() const { return m_seconds; }
    QString durationText() const;
    static QString toolTipFor(double seconds);
    // The capsule's red opacity at a pulse phase.
    static double fillOpacity(double pulse);

    QSize sizeHint() const override;

protected:
    void paintChip(QPainter& painter, double pulse) override;

private:
    double m_seconds = 0;
};

}  // namespace corvallet
