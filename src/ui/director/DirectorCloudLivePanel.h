#pragma once

#include "director/CloudLiveTiming.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;

namespace corvallet {

class AppState;
class PlainLabel;
class Ticker;
class TimecodeClock;

// The cloud director's moving strip: the NOW line 30 % from the left, 12 s
// of the past and 28 s ahead at any width, a one-second grid with labels
// every five seconds, and the timed beats as pills on stems. Drawn in one
// pass (also into images: the bench paints it so).
struct CloudDirectorStrip {
    enum class Style { stale, next, past, future };
    struct Inputs {
        QList<CloudLiveTiming::TimedBeat> beats;
        std::optional<double> position;
        std::optional<double> lastLiveSeconds;
        bool stale = false;
    };
    struct Marker {
        int index = 0;
        double x = 0;
        Style style = Style::future;
    };

    static double nowX(double width) { return 0.3 * width; }
    static double scale(double width) { return (width - nowX(width)) / 28.0; }
    static std::optional<double> origin(const Inputs& inputs);
    // The markers built (those within 100 points of the strip), in list order.
    static QList<Marker> markers(const Inputs& inputs, double width);
    static void paint(QPainter& painter, const QSizeF& size, const Inputs& inputs);
};

// The live half of the cloud director: the standing lighting cue, the show
// timecode with the LTC state, the strip, the countdown band and the NOW and
// NEXT cards. It keeps the last readable timecode and when it came, and
// redraws on every display frame while shown (a Ticker) so the position
// moves between readings; each frame is one evaluation of CloudLiveTiming.
class DirectorCloudLivePanel : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    DirectorCloudLivePanel(AppState& state, TimecodeClock& clock, QWidget* parent = nullptr);

    void setBeats(const QList<CloudLiveTiming::Beat>& beats);
    // Replaces the monotonic clock (tests).
    void setClock(Clock clock) { m_now = std::move(clock); }
    // One frame now.
    void redraw();

    const CloudLiveTiming::Frame& lastFrame() const { return m_frame; }
    QString lightingText() const;
    QString statusText() const;
    QString bandText() const;
    QString nowCardText() const;
    QString nextCardText() const;
    QWidget* strip() const { return m_strip; }

private:
    void timecodeChanged(const QString& text);

    QPointer<AppState> m_state;
    QPointer<TimecodeClock> m_clock;
    Clock m_now;
    QList<CloudLiveTiming::TimedBeat> m_timed;
    std::optional<CloudLiveTiming::LastLive> m_lastLive;
    CloudLiveTiming::Frame m_frame;
    CloudDirectorStrip::Inputs m_stripInputs;

    PlainLabel* m_lighting = nullptr;
    PlainLabel* m_lightingName = nullptr;
    PlainLabel* m_status = nullptr;
    PlainLabel* m_readout = nullptr;
    QWidget* m_strip = nullptr;
    PlainLabel* m_band = nullptr;
    PlainLabel* m_nowCard = nullptr;
    PlainLabel* m_nextCard = nullptr;
    Ticker* m_ticker = nullptr;
};

}  // namespace corvallet
