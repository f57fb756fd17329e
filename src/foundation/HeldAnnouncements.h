#pragma once

#include <QList>
#include <QPointer>

#include <utility>

namespace corvallet {

// The change signals of an object that a burst of changes holds back: while
// a hold is open each signal is kept once, in the order it first came; when
// the last hold ends they are emitted, while the object lives. Main thread.
template <typename Owner>
class HeldAnnouncements {
public:
    using Signal = void (Owner::*)();

    void hold() { ++m_depth; }
    // Emits `signal` from `owner` now, or keeps it for the end of the hold.
    void announce(Owner& owner, Signal signal)
    {
        if (m_depth == 0) {
            (owner.*signal)();
            return;
        }
        if (!m_held.contains(signal))
            m_held.append(signal);
    }
    // Ends one hold; the last emits what was kept.
    static void release(const QPointer<Owner>& owner, HeldAnnouncements Owner::*member)
    {
        if (!owner || --((*owner).*member).m_depth > 0)
            return;
        const QList<Signal> due = std::exchange(((*owner).*member).m_held, {});
        for (const Signal signal : due) {
            if (!owner)
                return;
            ((*owner).*signal)();
        }
    }

private:
    int m_depth = 0;
    QList<Signal> m_held;
};

}  // namespace corvallet
