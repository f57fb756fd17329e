#pragma once

#include "ui/kit/Motion.h"

#include <QEasingCurve>
#include <QHash>
#include <QUuid>

namespace corvallet {

// The eased looks of the lanes' items: how far a lighting cue block or a
// media span has come towards its flashing, active or hovered look, and how
// far the zoom badge has faded in. The lanes are painted into one picture,
// so nothing animates by itself: each paint asks for an item's value with the
// state it should now have, a change of that state starts an eased move from
// wherever the value stands, and the widget keeps repainting while
// `isRunning`. Values rest at 0 (the plain look) or 1; an item resting at 0 is
// forgotten, so the table holds only the few items that are lit or moving.
// With the interface's animations off every change lands at once. Main thread.
class TimelineTransitions {
public:
    enum class Channel : quint8 { hover, flash, active, zoomBadge };

    // The value of `channel` of item `id` at `now` (monotonic seconds) while
    // its state is `on`; a change of state eases with `animation`.
    double value(const QUuid& id, Channel channel, bool on, double now, const Motion::Animation& animation);
    // The value as it stands, without a new state; 0 for an unknown item.
    double peek(const QUuid& id, Channel channel, double now) const;
    // Whether some value is still on its way at `now`.
    bool isRunning(double now) const { return now < m_lastEnd; }
    qsizetype size() const { return m_entries.size(); }
    void clear();
    // A paint of everything that may be lit: items it does not ask about are
    // out of sight and forgotten at `endSweep`.
    void beginSweep() { ++m_generation; }
    void endSweep();

private:
    struct Key {
        QUuid id;
        Channel channel;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) noexcept
    {
        return qHashMulti(seed, key.id, quint8(key.channel));
    }
    struct Entry {
        double from = 0;
        double to = 0;
        double start = 0;
        double duration = 0;  // seconds; 0 lands at once
        QEasingCurve curve;
        quint64 generation = 0;
        double at(double now) const;
    };

    QHash<Key, Entry> m_entries;
    double m_lastEnd = -1;
    quint64 m_generation = 0;
};

}  // namespace corvallet
