#pragma once

#include "ToolbarPulsingChip.h"

#include <QColor>

namespace corvallet {

// "NOT RECORDING" in red, or "RESTARTING" in orange while the encoder starts
// again after a fault: a glowing dot and the word on a tinted capsule, all
// pulsing together.
class ToolbarNotRecordingChip : public ToolbarPulsingChip {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kHalfPeriod{700};

    // The look at a pulse phase.
    struct Look {
        double fill;
        double stroke;
        double glowOpacity;
        double glowRadius;
        double dotGlowRadius;
        double opacity;
    };
    static Look lookAt(double pulse);

    ToolbarNotRecordingChip(const QString& label, const QColor& tint, Scheduler& scheduler, QWidget* parent = nullptr);

    void setLabel(const QString& label, const QColor& tint);
    QString label() const { return m_label; }
    QColor tint() const { return m_tint; }

    QSize sizeHint() const override;

protected:
    void paintChip(QPainter& painter, double pulse) override;

private:
    QString m_label;
    QColor m_tint;
};

}  // namespace corvallet
