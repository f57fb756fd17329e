/*
 * Keeps one eased move per item and channel and computes its value from the caller's clock, so no
 * timer runs here. value() creates, retargets and drops entries, while peek() only reads. Between
 * beginSweep() and endSweep(), value() stamps what it touches with the current generation, and
 * endSweep() drops the rest.
 */
#include "ui/timeline/TimelineTransitions.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

double TimelineTransitions::Entry::at(double now) const
{
    if (duration <= 0 || now >= start + duration)
        return to;
    if (now <= start)
        return from;
    return from + (to - from) * curve.valueForProgress((now - start) / duration);
}

double TimelineTransitions::value(const QUuid& id, Channel channel, bool on, double now,
                                  const Motion::Animation& animation)
{
    const double target = on ? 1.0 : 0.0;
    const Key key{id, channel};
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        // Every item starts from its plain look.
        if (!on)
            return 0;
        it = m_entries.insert(key, Entry{});
    }
    Entry& e = it.value();
    e.generation = m_generation;
    if (e.to != target) {
        // Read before the fields below are overwritten: a move turned off at 0.6 runs from 0.6 to
        // 0 over the full new duration, without a jump.
        const double current = e.at(now);
        e.from = current;
        e.to = target;
        e.start = now;
        e.duration = Motion::durationMs(animation) / 1000.0;
        e.curve = Motion::easingCurve(animation);
        if (e.duration > 0)
            m_lastEnd = std::max(m_lastEnd, e.start + e.duration);
    }
    const double v = e.at(now);
    // Also catches a switch-off of zero duration, which lands at once.
    if (!on && v == 0) {
        m_entries.erase(it);
        return 0;
    }
    return v;
}

double TimelineTransitions::peek(const QUuid& id, Channel channel, double now) const
{
    const auto it = m_entries.constFind(Key{id, channel});
    return it == m_entries.cend() ? 0 : it->at(now);
}

void TimelineTransitions::endSweep()
{
    m_entries.removeIf([this](const auto& it) { return it.value().generation != m_generation; });
}

void TimelineTransitions::clear()
{
    m_entries.clear();
    m_lastEnd = -1;
}

}  // namespace corvallet
