#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace corvallet {

class Ticker;

// The playhead on its own transparent layer over the lanes, so the display
// rate redraws only the playhead's strip (the lanes underneath come from the
// scrubber's cached picture). Its ticker runs only while playing with no
// seek drag; otherwise the layer redraws once per change.
class TimelinePlayheadLayer : public QWidget {
    Q_OBJECT
public:
    TimelinePlayheadLayer(Ticker* ticker, QWidget* parent);

    // The playhead time for a display moment (monotonic seconds), the map of
    // a time onto the layer, and the display moment now; the layer draws no
    // line until all three are set.
    void setTimeAt(std::function<double(double now)> timeAt) { m_timeAt = std::move(timeAt); }
    void setXForTime(std::function<double(double t)> xForTime) { m_xForTime = std::move(xForTime); }
    void setClock(std::function<double()> now) { m_now = std::move(now); }

    void setRunning(bool running);
    bool isRunning() const;
    // Redraws the strips of the old and new playhead.
    void refresh();
    // x of the line's centre last drawn; none when hidden.
    std::optional<double> lastX() const { return m_lastX; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QRect stripAt(double x) const;
    Ticker* m_ticker;
    std::function<double(double now)> m_timeAt;
    std::function<double(double t)> m_xForTime;
    std::function<double()> m_now;
    std::optional<double> m_lastX;
};

}  // namespace corvallet
