#include "Motion.h"

#include "foundation/AppInfo.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <vector>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <cmath>
#include <numbers>

namespace corvallet {

namespace {
std::atomic<bool>& enabledFlag()
{
    // Off under the test programs: a test reads the end state a view moves
    // to and would otherwise wait out every curve. The animated path is the
    // same code with a duration; the tests of transitions turn it on.
    static std::atomic<bool> flag{!AppInfo::isRunningTests()};
    return flag;
}

struct ReduceMotion {
    bool on = false;
    struct Listener {
        QPointer<QObject> context;
        std::function<void(bool)> changed;
    };
    std::vector<Listener> listeners;
};

ReduceMotion& reduceMotionState()
{
    static ReduceMotion state;
    return state;
}

double springSettlingSeconds(double response, double damping)
{
    const double omega = 2.0 * std::numbers::pi / std::max(response, 1e-3);
    const double zeta = std::max(damping, 0.05);
    // Envelope e^(-zeta*omega*t) below 1e-3 (critically or over-damped springs
    // decay with omega; their polynomial factor is covered by the margin).
    const double decay = zeta >= 1.0 ? omega : zeta * omega;
    return std::log(1000.0) / decay * (zeta >= 1.0 ? 1.35 : 1.0);
}
// The platform's timing curves are cubic Beziers from (0, 0) to (1, 1):
// solve x(u) = progress for u, return y(u). (QEasingCurve's own Bezier
// splines are avoided: Qt 6.4 writes past their buffers.)
qreal platformTimingCurve(double x1, double y1, double x2, double y2, qreal progress)
{
    auto bez = [](double a, double b, double u) { return 3 * a * u * (1 - u) * (1 - u) + 3 * b * u * u * (1 - u) + u * u * u; };
    auto dbez = [](double a, double b, double u) {
        return 3 * a * (1 - u) * (1 - u) + 6 * (b - a) * u * (1 - u) + 3 * (1 - b) * u * u;
    };
    const double x = std::clamp(static_cast<double>(progress), 0.0, 1.0);
    double u = x;
    for (int i = 0; i < 8; ++i) {
        const double d = dbez(x1, x2, u);
        if (std::abs(d) < 1e-9)
            break;
        u = std::clamp(u - (bez(x1, x2, u) - x) / d, 0.0, 1.0);
    }
    // Bisection polish where Newton stalls near the flat ends.
    double lo = 0, hi = 1;
    for (int i = 0; i < 30 && std::abs(bez(x1, x2, u) - x) > 1e-7; ++i) {
        (bez(x1, x2, u) < x ? lo : hi) = u;
        u = (lo + hi) / 2;
    }
    return bez(y1, y2, u);
}

// Ease-in-out (0.42, 0, 0.58, 1), ease-in (0.42, 0, 1, 1), ease-out (0, 0, 0.58, 1).
qreal platformEaseInOut(qreal progress) { return platformTimingCurve(0.42, 0.0, 0.58, 1.0, progress); }
qreal platformEaseIn(qreal progress) { return platformTimingCurve(0.42, 0.0, 1.0, 1.0, progress); }
qreal platformEaseOut(qreal progress) { return platformTimingCurve(0.0, 0.0, 0.58, 1.0, progress); }

// Springs as QEasingCurve custom types: a custom type is a plain function
// pointer, so each distinct (response, damping) pair gets one of a fixed set
// of slot functions that read their parameters from a table.
struct SpringSlot {
    double response = 0;
    double damping = 0;
    double total = 0;  // settling time, seconds
};
constexpr int kSpringSlots = 32;
SpringSlot g_springSlots[kSpringSlots];
std::atomic<int> g_springSlotCount{0};
std::mutex g_springSlotMutex;

template <int N>
qreal springSlotFunction(qreal progress)
{
    const SpringSlot& slot = g_springSlots[N];
    if (progress >= 1.0)
        return 1.0;
    return Motion::springValue(slot.response, slot.damping, progress * slot.total);
}

template <int... N>
constexpr std::array<QEasingCurve::EasingFunction, sizeof...(N)> makeSlotFunctions(std::integer_sequence<int, N...>)
{
    return {&springSlotFunction<N>...};
}

constexpr auto kSpringFunctions = makeSlotFunctions(std::make_integer_sequence<int, kSpringSlots>());

QEasingCurve::EasingFunction springFunction(double response, double damping)
{
    std::lock_guard lock(g_springSlotMutex);
    const int count = g_springSlotCount.load();
    for (int i = 0; i < count; ++i) {
        if (g_springSlots[i].response == response && g_springSlots[i].damping == damping)
            return kSpringFunctions[i];
    }
    if (count == kSpringSlots)
        return nullptr;
    g_springSlots[count] = {response, damping, springSettlingSeconds(response, damping)};
    g_springSlotCount.store(count + 1);
    return kSpringFunctions[count];
}

}  // namespace

bool Motion::isEnabled()
{
    return enabledFlag().load(std::memory_order_relaxed);
}

void Motion::setEnabled(bool enabled)
{
    enabledFlag().store(enabled, std::memory_order_relaxed);
}

bool Motion::reduceMotion()
{
    return reduceMotionState().on;
}

void Motion::setReduceMotion(bool reduce)
{
    ReduceMotion& state = reduceMotionState();
    if (state.on == reduce)
        return;
    state.on = reduce;
    std::erase_if(state.listeners, [](const ReduceMotion::Listener& l) { return !l.context; });
    // A listener may add another while it runs: call a copy.
    const std::vector<ReduceMotion::Listener> listeners = state.listeners;
    for (const ReduceMotion::Listener& listener : listeners) {
        if (listener.context)
            listener.changed(reduce);
    }
}

void Motion::onReduceMotionChanged(QObject* context, std::function<void(bool)> changed)
{
    if (context && changed)
        reduceMotionState().listeners.push_back({context, std::move(changed)});
}

int Motion::naturalDurationMs(const Animation& animation)
{
    if (animation.kind == Kind::Spring)
        return static_cast<int>(std::lround(springSettlingSeconds(animation.response, animation.dampingFraction) * 1000.0));
    return static_cast<int>(std::lround(std::max(animation.duration, 0.0) * 1000.0));
}

int Motion::durationMs(const Animation& animation)
{
    return isEnabled() ? naturalDurationMs(animation) : 0;
}

double Motion::springValue(double response, double dampingFraction, double t)
{
    if (t <= 0)
        return 0.0;
    const double omega = 2.0 * std::numbers::pi / std::max(response, 1e-3);
    const double zeta = std::max(dampingFraction, 0.0);
    if (zeta < 1.0) {
        const double wd = omega * std::sqrt(1.0 - zeta * zeta);
        const double envelope = std::exp(-zeta * omega * t);
        return 1.0 - envelope * (std::cos(wd * t) + (zeta * omega / wd) * std::sin(wd * t));
    }
    if (zeta == 1.0)
        return 1.0 - std::exp(-omega * t) * (1.0 + omega * t);
    // Over-damped: two real decay rates.
    const double s = omega * std::sqrt(zeta * zeta - 1.0);
    const double r1 = -zeta * omega + s;
    const double r2 = -zeta * omega - s;
    return 1.0 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

QEasingCurve Motion::easingCurve(const Animation& animation)
{
    switch (animation.kind) {
    case Kind::Linear: return QEasingCurve(QEasingCurve::Linear);
    case Kind::EaseIn:
    case Kind::EaseOut:
    case Kind::EaseInOut: {
        QEasingCurve curve;
        curve.setCustomType(animation.kind == Kind::EaseIn    ? &platformEaseIn
                            : animation.kind == Kind::EaseOut ? &platformEaseOut
                                                              : &platformEaseInOut);
        return curve;
    }
    case Kind::Spring: break;
    }
    QEasingCurve curve;
    if (const QEasingCurve::EasingFunction fn = springFunction(animation.response, animation.dampingFraction))
        curve.setCustomType(fn);
    else
        curve.setType(QEasingCurve::OutBack);  // more distinct springs than slots: a close stand-in
    return curve;
}

}  // namespace corvallet
