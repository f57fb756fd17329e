/*
 * Works out which part of a take is visible, converts between time and x within it, and supplies
 * ruler ticks, labels and chip states. DirectorTimelineWindow::of replaces unusable input first,
 * so the span it yields is at least 0.1 s and can be divided by. The ruler cache reuses its ticks
 * while the window's rounded key stays the same.
 */
#include "director/DirectorTimelineRules.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

DirectorTimelineWindow DirectorTimelineWindow::of(double duration, double playhead, double zoom, double width)
{
    const double d = std::isfinite(duration) && duration > 0 ? duration : 0.001;
    double span = std::isfinite(zoom) && zoom >= 1 ? d / zoom : d;
    span = std::max(span, 0.1);
    const double t = std::isfinite(playhead) ? std::clamp(playhead, 0.0, d) : 0.0;
    // With 600 s at zoom 10 the span is 60 s: a playhead at 300 starts the window at 270, while
    // one at 590 wants 560 and is held at 540.
    const double wanted = zoom > 1 ? t - span / 2 : 0.0;
    DirectorTimelineWindow window;
    window.start = std::isfinite(wanted) ? std::min(std::max(d - span, 0.0), std::max(wanted, 0.0)) : 0.0;
    window.span = span;
    window.width = std::isfinite(width) && width >= 0 ? width : 0.0;
    return window;
}

double DirectorTimelineWindow::position(double time) const
{
    if (!std::isfinite(time))
        return 0;
    const double r = (time - start) / span;
    if (!std::isfinite(r) || r < 0)
        return 0;
    const double x = width * std::min(r, 1.0);
    return std::isfinite(x) ? x : 0;
}

double DirectorTimelineWindow::timeAt(double x, double duration) const
{
    const double d = std::isfinite(duration) && duration > 0 ? duration : 0.001;
    // A width of 1 or less counts as 1, which avoids dividing by zero.
    const double w = width > 1 ? width : 1;
    const double t = start + span * (x / w);
    return std::isfinite(t) ? std::clamp(t, 0.0, d) : 0.0;
}

QString DirectorTimelineWindow::rulerKey() const
{
    const auto whole = [](double v) { return std::isfinite(v) ? static_cast<long long>(std::trunc(v)) : 0LL; };
    return QStringLiteral("%1|%2|%3").arg(whole(start * 10)).arg(whole(span * 10)).arg(whole(width));
}

double DirectorRulerCache::step(double span, double width)
{
    static const double steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    // At width 640 at most 10 steps fit: a span of 60 s rejects 5 s (12 steps) and takes 10 s.
    const double most = std::max(width / 64.0, 1.0);
    for (double s : steps)
        if (span / s <= most)
            return s;
    return 3600;
}

const QList<DirectorRulerTick>& DirectorRulerCache::ticks(const DirectorTimelineWindow& window, const Label& label)
{
    const QString key = window.rulerKey();
    if (m_key == key)
        return m_ticks;
    ++m_fills;
    m_ticks.clear();
    const double s = step(window.span, window.width);
    const double end = window.start + window.span;
    // Ticks start on a multiple of the step, so they keep round times as the window scrolls. The
    // first may lie before the window's start.
    double t = s * std::floor(window.start / s);
    for (int i = 0; i < maxTicks && t <= end; ++i, t += s)
        m_ticks.append({t, label ? label(t) : directorRulerTickLabel(t, std::nullopt)});
    m_key = key;
    return m_ticks;
}

QString directorRulerTickLabel(double time, const std::optional<QString>& timecodeText)
{
    if (timecodeText && timecodeText->size() > 7)
        return timecodeText->left(8);
    const long long s = std::isfinite(time) ? std::max(0LL, static_cast<long long>(std::trunc(time))) : 0LL;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

double DirectorZoom::clamp(double zoom)
{
    return std::isfinite(zoom) ? std::clamp(zoom, 1.0, 50.0) : 1.0;
}

QString DirectorZoom::chipText(double zoom)
{
    return QString::asprintf("%.1f", zoom) + QChar(0x00D7);
}

DirectorCuepointState DirectorCuepointState::at(double cuepointTime, double playhead)
{
    const double since = playhead - cuepointTime;
    // The live range excludes its end: a cuepoint at 10 is live at 11.4, but only past at 11.5.
    return {since >= 0 && since < 1.5, cuepointTime <= playhead};
}

}  // namespace corvallet
