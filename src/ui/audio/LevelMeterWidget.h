#pragma once

#include "audio/LevelMeter.h"

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace corvallet {

class Clock;
class HMeterPeak;

// The horizontal level meter drawn wherever the application shows a level:
// a bar over a dim copy of the green, yellow and red scale, and a thin marker
// holding the recent peak (HMeterPeak). The caller gives the level (0 ... 1
// of the length) and the frame; the toolbar uses 60 x 7, the mixer 26 x 6.
// Level changes slide over 0.05 s (at once while animations are off).
class LevelMeterWidget : public QWidget {
    Q_OBJECT

public:
    // `clock` times the peak hold (the monotonic clock unless a test drives one).
    explicit LevelMeterWidget(QWidget* parent = nullptr);
    LevelMeterWidget(const Clock& clock, QWidget* parent);
    ~LevelMeterWidget() override;

    float level() const { return m_target; }
    // The peak moves with every change, but not for the level the meter is
    // first given.
    void setLevel(float level);
    // The caller's colour; the drawing takes its colours from the zones.
    QColor tint() const { return m_tint; }
    void setTint(const QColor& tint) { m_tint = tint; }
    void setZones(float yellowStart, float redStart);

    float peak() const;
    // The level the bar shows now (differs from level() while sliding).
    float shownLevel() const { return m_meter.level; }

    QSize sizeHint() const override { return {60, 7}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LevelMeter m_meter;
    float m_target = 0;
    bool m_hasLevel = false;
    QColor m_tint;
    HMeterPeak* m_peak;
    QPointer<QVariantAnimation> m_slide;
};

}  // namespace corvallet
