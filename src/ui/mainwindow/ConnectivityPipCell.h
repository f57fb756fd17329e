#pragma once

#include "diagnostics/ConnectivityPips.h"
#include "ui/kit/Motion.h"

#include <QColor>
#include <QWidget>

#include <chrono>

class QTimer;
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

    // Warning orange, then caution yellow, then online green, then critical
    // red, else the idle grey.
    static QColor valueColor(const ConnectivityPip& pip);
    // The dot's opacity: full while offline or warning, or while flashing;
    // dim while quietly online; a pulsing dot alternates full and dim.
    static double dotOpacity(const ConnectivityPip& pip, bool bright = false, bool pulseOn = false);
    // The dot pulses while online, not warning, with viewers.
    static bool pulses(const ConnectivityPip& pip);
    // Half a pulse: 1.3 s for one viewer, evenly down to 0.35 s for ten or more.
    static std::chrono::milliseconds pulseHalfPeriod(int viewers);
    // The dot flashes bright for this long when the activity time moves.
    static constexpr std::chrono::milliseconds flashFor{180};
    bool isBright() const { return m_bright; }
    bool isPulseOn() const { return m_pulseOn; }
    // The dot's opacity as drawn now: a flash ends with a 0.28 s ease-out
    // fade, a pulse eases in and out over its half period; with motion off
    // (Motion::isEnabled) each change lands at once.
    double shownDotOpacity() const { return m_dotShown; }
    static constexpr std::chrono::milliseconds flashFadeFor{280};
    // The value's opacity as drawn now: "Copied!" fades in over 0.15 s and
    // the value back in over 0.3 s, each eased out.
    double shownValueOpacity() const { return m_valueShown; }
    // The fades, for tests that follow them.
    QVariantAnimation* dotFade() const { return m_dotFade; }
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
    void flash();
    void restartPulse();
    // Moves the drawn dot to its opacity now, eased over `over` (at once
    // when zero or with motion off).
    void fadeDot(const Motion::Animation& over);

    ConnectivityPip m_pip;
    bool m_copied = false;
    bool m_bright = false;
    bool m_pulseOn = false;
    QTimer* m_pulse = nullptr;
    int m_flashes = 0;
    QVariantAnimation* m_dotFade = nullptr;
    QVariantAnimation* m_valueFade = nullptr;
    double m_dotShown = 1.0;
    double m_valueShown = 1.0;
};

}  // namespace corvallet
