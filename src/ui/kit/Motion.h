#pragma once

#include <QEasingCurve>
#include <QMetaObject>

#include <functional>

class QObject;

namespace corvallet {

// Animations of the interface: durations, eased and spring curves, and one
// switch that turns every animation off. The switch starts off under the test
// programs (CORVALLET_TESTING), so widgets reach their end state at once and no
// test waits for an animation; a test that checks a transition turns it on.
class Motion {
public:
    enum class Kind { Linear, EaseIn, EaseOut, EaseInOut, Spring };

    struct Animation {
        Kind kind = Kind::EaseInOut;
        double duration = 0.2;          // seconds, for the eased kinds
        double response = 0.55;         // seconds, for springs: period of the undamped oscillation
        double dampingFraction = 0.825; // springs: 1 is critically damped
        bool operator==(const Animation&) const = default;
    };

    // The shared animations of the interface.
    static Animation easeInOut012() { return {Kind::EaseInOut, 0.12}; }
    static Animation easeInOut018() { return {Kind::EaseInOut, 0.18}; }
    static Animation easeInOut020() { return {Kind::EaseInOut, 0.20}; }
    static Animation easeIn018() { return {Kind::EaseIn, 0.18}; }
    static Animation spring028() { return spring(0.28, 0.86); }
    static Animation spring035() { return spring(0.35, 0.80); }

    static Animation linear(double seconds) { return {Kind::Linear, seconds}; }
    static Animation easeIn(double seconds) { return {Kind::EaseIn, seconds}; }
    static Animation easeOut(double seconds) { return {Kind::EaseOut, seconds}; }
    static Animation easeInOut(double seconds) { return {Kind::EaseInOut, seconds}; }
    static Animation spring(double response, double dampingFraction)
    {
        return {Kind::Spring, 0.0, response, dampingFraction};
    }
    // The platform's default animation (ease-in-out, 0.35 s) and default spring.
    static Animation standard() { return {Kind::EaseInOut, 0.35}; }
    static Animation defaultSpring() { return spring(0.55, 0.825); }

    // The global switch. Off: every kit animation jumps to its end value.
    static bool isEnabled();
    static void setEnabled(bool enabled);

    // Whether the user asked the desktop for less motion (the application
    // reads it from the desktop): views then fade instead of moving and skip
    // arrival flashes; the switch above still turns every animation off.
    // Off until the desktop says otherwise. Main thread.
    static bool reduceMotion();
    static void setReduceMotion(bool reduce);
    // `changed` runs on each change of reduceMotion while `context` lives.
    static void onReduceMotionChanged(QObject* context, std::function<void(bool)> changed);

    // Milliseconds an animation runs: the duration of an eased one; for a spring
    // the time until the remaining swing stays below 0.1 % of the distance.
    // 0 when animations are off.
    static int durationMs(const Animation& animation);
    static int naturalDurationMs(const Animation& animation);

    // The curve to give a QVariantAnimation. Springs are sampled from the
    // closed-form damped oscillator over their settling time (they may
    // overshoot 1 when under-damped).
    static QEasingCurve easingCurve(const Animation& animation);

    // Position (0 at start, 1 at rest) of a spring at `t` seconds.
    static double springValue(double response, double dampingFraction, double t);
};

}  // namespace corvallet
