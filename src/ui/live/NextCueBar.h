#pragma once

#include "ui/live/NextCueBarModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace corvallet {

class AppState;
class Scheduler;
class Ticker;
class TimecodeClock;

// A one-line strip counting down to the next live cuepoint against the
// incoming LTC: its name, its time, STANDBY turning to GO in the last half
// second, and the time left. Redrawn every 0.25 s and when LTC or its status
// changes; hidden (taking no space) whenever there is nothing to show. The
// cuepoints are read through `cuepoints` (the cloud show's, in time order).
// Main thread.
class NextCueBar : public QWidget {
    Q_OBJECT

public:
    NextCueBar(AppState& state, TimecodeClock& clock, Scheduler* scheduler = nullptr, QWidget* parent = nullptr);

    void setCuepointSource(std::function<QList<NextCueBarModel::Cuepoint>()> source);
    const std::optional<NextCueBarModel::Shown>& current() const { return m_shown; }
    // Recomputes what shows now; hides the bar when nothing does.
    void refresh();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<AppState> m_state;
    QPointer<TimecodeClock> m_clock;
    std::function<QList<NextCueBarModel::Cuepoint>()> m_source;
    std::optional<NextCueBarModel::Shown> m_shown;
    Ticker* m_ticker = nullptr;
};

}  // namespace corvallet
