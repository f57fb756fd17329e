#pragma once

#include "ToolbarPulsingChip.h"

namespace corvallet {

// "AUDIO SILENT 1:05": the programme audio has been silent past the alert's
// threshold for this long. A red capsule pulsing between 70 % and 90 %. Where
// the toolbar has no room for the words (a take's controls on a narrow
// window, see ToolbarRowFit), it gives them up before the take's buttons
// lose theirs: the muted speaker and the duration remain, the words stay in
// its tooltip.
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

    // Its size as it is drawn now (without the words while compact).
    QSize sizeHint() const override;
    QSize fullSizeHint() const;
    // Its size without the words.
    QSize compactSizeHint() const;
    // Compact: the symbol and the duration only.
    void setCompact(bool compact);
    bool showsWords() const { return !m_compact; }

protected:
    void paintChip(QPainter& painter, double pulse) override;

private:
    double m_seconds = 0;
    bool m_compact = false;
};

}  // namespace corvallet
