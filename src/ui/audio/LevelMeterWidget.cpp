/*
 * Draws the level bar with its peak marker and slides the bar towards each new level. setLevel
 * records the target at once, hands changes to HMeterPeak and animates m_meter.level, which is
 * what paintEvent reads. Slide steps, new zones and peak changes only ask for a repaint, so all
 * drawing stays in paintEvent.
 */
#include "ui/audio/LevelMeterWidget.h"

#include "audio/HMeterPeak.h"
#include "foundation/Clock.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace corvallet {

namespace {

QColor levelMeterColour(const LevelMeter::Colour& c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
}

}  // namespace

LevelMeterWidget::LevelMeterWidget(QWidget* parent) : LevelMeterWidget(SystemClock::shared(), parent) {}

LevelMeterWidget::LevelMeterWidget(const Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_tint(Palette::green())
    , m_peak(new HMeterPeak(clock, this))
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // setLevel repaints for the bar alone; a change of the peak reaches the screen through this
    // connection.
    connect(m_peak, &HMeterPeak::peakChanged, this, qOverload<>(&QWidget::update));
}

LevelMeterWidget::~LevelMeterWidget() = default;

float LevelMeterWidget::peak() const
{
    return m_peak->peak();
}

void LevelMeterWidget::setZones(float yellowStart, float redStart)
{
    m_meter.yellowStart = yellowStart;
    m_meter.redStart = redStart;
    update();
}

void LevelMeterWidget::setLevel(float level)
{
    // A repeated level returns early, so it neither restarts a running slide nor reaches the peak.
    const bool first = !m_hasLevel;
    m_hasLevel = true;
    if (!first && level == m_target)
        return;
    m_target = level;
    if (!first)
        m_peak->update(level);

    if (m_slide)
        m_slide->stop();
    const int ms = Motion::durationMs(Motion::linear(LevelMeter::kLevelAnimationSeconds));
    if (ms <= 0 || first) {
        m_meter.level = level;
        update();
        return;
    }
    auto* slide = new QVariantAnimation(this);
    // The slide starts from the level now shown, not from the old target: interrupted at 0.5 on
    // the way from 0.2 to 0.8, the bar goes on from 0.5 without a jump.
    slide->setStartValue(double(m_meter.level));
    slide->setEndValue(double(level));
    slide->setDuration(ms);
    slide->setEasingCurve(QEasingCurve::Linear);
    connect(slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_meter.level = float(value.toDouble());
        update();
    });
    // The animation deletes itself once stopped. The QPointer then turns null, so a later setLevel
    // does not stop a deleted object.
    m_slide = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void LevelMeterWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const double w = bounds.width();
    const double h = bounds.height();
    QPainterPath clip;
    clip.addRoundedRect(bounds, LevelMeter::kCornerRadius, LevelMeter::kCornerRadius);
    p.setClipPath(clip);

    // The scale as three hard-edged zones, once dim as the background and
    // once in full under the bar's extent.
    const double yellowAt = w * std::clamp(double(m_meter.yellowStart), 0.0, 1.0);
    // Red never starts before yellow ends: with zones 0.9 and 0.5 the yellow part has no width
    // instead of a negative one.
    const double redAt = std::max(yellowAt, w * std::clamp(double(m_meter.redStart), 0.0, 1.0));
    const struct {
        double from, to;
        LevelMeter::Zone zone;
    } zones[] = {{0, yellowAt, LevelMeter::Zone::green},
                 {yellowAt, redAt, LevelMeter::Zone::yellow},
                 {redAt, w, LevelMeter::Zone::red}};
    const double bar = m_meter.barWidth(w);
    // At 60 px with zones 0.7 and 0.85 the borders lie at 42 and 51. A 48 px bar then fills 0 to
    // 42 green and 42 to 48 yellow, and leaves red dim.
    for (const auto& z : zones) {
        const QColor colour = levelMeterColour(LevelMeter::barColour(z.zone));
        p.fillRect(QRectF(z.from, 0, z.to - z.from, h), Palette::withOpacity(colour, LevelMeter::kScaleOpacity));
        const double end = std::min(z.to, bar);
        if (end > z.from) {
            // The dim layer stays beneath, as in the layered drawing.
            p.fillRect(QRectF(z.from, 0, end - z.from, h), colour);
        }
    }

    const float peak = m_peak->peak();
    if (LevelMeter::showsMarker(peak)) {
        const QColor marker = levelMeterColour(LevelMeter::markerColour(m_meter.zone(peak)));
        p.fillRect(QRectF(LevelMeter::markerOffset(w, peak), 0, LevelMeter::kMarkerWidth, h), marker);
    }
}

}  // namespace corvallet
