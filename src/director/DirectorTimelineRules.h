#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// The part of a take the director's timeline shows: `span` seconds from
// `start` across `width` points. At zoom 1 it is the whole take; zoomed, it
// keeps the playhead in its middle until it meets either end of the take.
struct DirectorTimelineWindow {
    double start = 0;
    double span = 0.1;
    double width = 0;

    // A duration that is not a positive finite number counts as 0.001 s; a
    // playhead that is not finite as 0; a zoom below 1 or not finite as 1.
    static DirectorTimelineWindow of(double duration, double playhead, double zoom, double width);
    // x of a time: before the window on the left edge, after it on the
    // right edge; 0 for a time (or window) that gives no finite number.
    double position(double time) const;
    // The time under x, clamped to 0 ... duration.
    double timeAt(double x, double duration) const;
    // The window as the ruler cache keys it: start and span to a tenth of a
    // second and the width to a point ("123|600|812").
    QString rulerKey() const;
};

// One tick of the ruler.
struct DirectorRulerTick {
    double time = 0;
    QString label;
    bool operator==(const DirectorRulerTick&) const = default;
};

// The ruler's ticks of the last window asked for: a second question with the
// same key gives the same list without labelling anything again. Owned by
// the director screen; one entry only.
class DirectorRulerCache {
public:
    static constexpr int maxTicks = 200;
    using Label = std::function<QString(double time)>;

    // One tick per 64 points at most, on the first round step (1 s ... 1 h)
    // that keeps to that, from the step at or before the window's start.
    static double step(double span, double width);
    const QList<DirectorRulerTick>& ticks(const DirectorTimelineWindow& window, const Label& label);
    // How often ticks were made rather than reused.
    int fills() const { return m_fills; }
    std::optional<QString> key() const { return m_key; }

private:
    std::optional<QString> m_key;
    QList<DirectorRulerTick> m_ticks;
    int m_fills = 0;
};

// The label of a ruler tick: the show timecode's hours, minutes and seconds
// when the take recorded timecode there (`timecodeText` gives the full text
// or none), else whole minutes and seconds ("1:15", "62:05").
QString directorRulerTickLabel(double time, const std::optional<QString>& timecodeText);

// The timeline zoom: a pinch multiplies the zoom it began with, kept to
// 1 ... 50; the chip that resets it shows only above 1.05.
struct DirectorZoom {
    static double clamp(double zoom);
    static bool showsChip(double zoom) { return zoom > 1.05; }
    // "2.5×"
    static QString chipText(double zoom);
};

// A cuepoint chip's state at the playhead: live for 1.5 s from its time,
// past from its time on (live included).
struct DirectorCuepointState {
    bool live = false;
    bool past = false;
    static DirectorCuepointState at(double cuepointTime, double playhead);
};

}  // namespace corvallet
