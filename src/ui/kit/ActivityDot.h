#pragma once

#include "ui/kit/Motion.h"

#include <QColor>
#include <QDateTime>
#include <QObject>

#include <chrono>
#include <optional>

class QPainter;
class QRectF;
class QTimer;
class QVariantAnimation;
class QWidget;

namespace corvallet {

// The status dot of a link indicator, drawn by the widget that owns it (the
// connectivity strip's cells and the rack display's pills): filled in the
// state's colour, dim while quietly online, flashing bright with a glow when
// the link's activity time moves, and pulsing between dim and full while
// viewers watch, faster with more of them. With reduced motion the dot
// neither flashes nor pulses: a watched dot rests at full opacity. Each
// change repaints the owning widget. Main thread.
class ActivityDot : public QObject {
    Q_OBJECT

public:
    struct Flags {
        bool online = false;
        bool warning = false;
        bool caution = false;
        std::optional<QDateTime> activityAt;
        bool critical = false;
        int pulseViewers = 0;
        bool operator==(const Flags&) const = default;
    };

    ActivityDot(QWidget* owner, const Flags& flags);

    const Flags& flags() const { return m_flags; }
    // A moved activity time flashes; a changed pulse condition or viewer
    // count restarts the pulse; a new colour state lands at once.
    void setFlags(const Flags& flags);

    // Warning orange, then caution yellow, then online green, then critical
    // red, else the idle grey.
    static QColor fillColor(const Flags& flags);
    // Full while offline or warning, or while flashing; dim while quietly
    // online; a pulsing dot alternates full and dim.
    static double dotOpacity(const Flags& flags, bool bright = false, bool pulseOn = false);
    // The dot pulses while online, not warning, with viewers.
    static bool pulses(const Flags& flags);
    // Half a pulse: 1.3 s for one viewer, evenly down to 0.35 s for ten or more.
    static std::chrono::milliseconds pulseHalfPeriod(int viewers);
    // The dot stays bright this long when the activity time moves, then fades.
    static constexpr std::chrono::milliseconds flashFor{180};
    static constexpr std::chrono::milliseconds flashFadeFor{280};

    bool isBright() const { return m_bright; }
    bool isPulseOn() const { return m_pulseOn; }
    // Glowing: flashing, or at the bright end of a pulse.
    bool isGlowing() const;
    // The opacity as drawn now: a flash ends with an eased-out fade, a pulse
    // eases in and out over its half period; with motion off each change
    // lands at once.
    double shownOpacity() const { return m_shown; }
    QVariantAnimation* fade() const { return m_fade; }

    // Paints the dot into `dot` with its glow (a halo `glowRadius` wide).
    void paint(QPainter& painter, const QRectF& dot, const QColor& glow, double glowRadius = 3) const;

private:
    void flash();
    void restartPulse();
    void fadeTo(const Motion::Animation& over);

    QWidget* m_owner;
    Flags m_flags;
    bool m_bright = false;
    bool m_pulseOn = false;
    QTimer* m_pulse = nullptr;
    int m_flashes = 0;
    QVariantAnimation* m_fade = nullptr;
    double m_shown = 1.0;
};

}  // namespace corvallet
