#pragma once

#include "diagnostics/ConnectivityPips.h"
#include "ui/kit/ActivityDot.h"
#include "ui/kit/Motion.h"

#include <QColor>
#include <QWidget>

#include <chrono>

class QVariantAnimation;

namespace corvallet {

// One indicator of the connectivity strip: a 6-point dot in the indicator's
// colour, its title in grey and its value in the indicator's colour, with
// the indicator's sentence as the tooltip. An indicator with a link to copy
// shows the pointing hand and reports a click over its whole cell.
class ConnectivityPipCell : public QWidget {
    Q_OBJECT

public:
    explicit ConnectivityPipCell(const ConnectivityPip& pip, QWidget* parent = nullptr);

    const ConnectivityPip& pip() const { return m_pip; }
    // Repaints only when something drawn changed.
    void setPip(const ConnectivityPip& pip);
    // The value reads "Copied!" in green while set.
    void setCopied(bool copied);
    bool isCopied() const { return m_copied; }
    // The value as drawn now.
    QString valueText() const;
    QColor valueTextColor() const;

    // The dot's flags of an indicator.
    static ActivityDot::Flags dotFlags(const ConnectivityPip& pip);
    // The dot's colour rule (ActivityDot::fillColor) on the indicator.
    static QColor valueColor(const ConnectivityPip& pip);
    // The dot's opacity rule (ActivityDot::dotOpacity) on the indicator.
    static double dotOpacity(const ConnectivityPip& pip, bool bright = false, bool pulseOn = false);
    static bool pulses(const ConnectivityPip& pip);
    static std::chrono::milliseconds pulseHalfPeriod(int viewers) { return ActivityDot::pulseHalfPeriod(viewers); }
    static constexpr std::chrono::milliseconds flashFor = ActivityDot::flashFor;
    bool isBright() const { return m_dot->isBright(); }
    bool isPulseOn() const { return m_dot->isPulseOn(); }
    // The dot's opacity as drawn now: a flash ends with a 0.28 s ease-out
    // fade, a pulse eases in and out over its half period; with motion off
    // (Motion::isEnabled) each change lands at once.
    double shownDotOpacity() const { return m_dot->shownOpacity(); }
    static constexpr std::chrono::milliseconds flashFadeFor = ActivityDot::flashFadeFor;
    // The value's opacity as drawn now: "Copied!" fades in over 0.15 s and
    // the value back in over 0.3 s, each eased out.
    double shownValueOpacity() const { return m_valueShown; }
    // The fades, for tests that follow them.
    QVariantAnimation* dotFade() const { return m_dot->fade(); }
    QVariantAnimation* valueFade() const { return m_valueFade; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // A click on an indicator that has a link to copy.
    void copyRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateCursor();

    ConnectivityPip m_pip;
    bool m_copied = false;
    ActivityDot* m_dot = nullptr;
    QVariantAnimation* m_valueFade = nullptr;
    double m_valueShown = 1.0;
};

}  // namespace corvallet
