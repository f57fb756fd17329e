#pragma once

#include "model/AppStateTypes.h"

#include <QColor>
#include <QString>

namespace corvallet {

// The TimeWarp button apart from its pixels: when it is offered, its three
// looks (hidden, ready, scrubbed back) and what a click does.
class TimeWarpButtonModel {
public:
    struct Inputs {
        bool isRecording = false;
        bool timeWarpArmed = false;
        bool scrubbing = false;
        bool offForThisTake = false;
        int pendingNotes = 0;
    };

    enum class Look { hidden, ready, scrubbing };

    struct Click {
        bool clearsNotes = false;
        enum class Step { none, endScrub, requestEntryInLive, beginScrub } step = Step::none;
    };

    struct Style {
        int width;
        QColor top;
        QColor bottom;
        QColor border;
        double borderWidth;
        double glowOpacity;
        double glowRadius;
    };

    explicit TimeWarpButtonModel(const Inputs& inputs) : m_in(inputs) {}

    // Recording, with the ring buffering or a scrub under way, and time-shift
    // not switched off for this take.
    bool isAvailable() const;
    Look look() const;
    QString title() const;
    QString toolTip() const;
    Style style() const;
    bool showsBadge() const { return isAvailable() && m_in.pendingNotes > 0; }
    QString badgeText() const { return QString::number(m_in.pendingNotes); }
    // What a click does in `mode`; nothing while not available.
    Click click(AppMode mode) const;

private:
    Inputs m_in;
};

}  // namespace corvallet
