#pragma once

#include "model/ShowStateDisplay.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace corvallet {

class Scheduler;
class Ticker;

// The show-state widget as a view of its own: it works the display out
// again once a second (the countdown to the curtain, the act or interval
// running, the total at the end) from `source` and draws it with
// ShowStateWidgetView inside its padding. Nothing shows while the display is
// hidden. The rack's front panel shows it in a 150 by 72 point box with 16
// points around it.
class ShowStateWidgetRenderView : public QWidget {
    Q_OBJECT
public:
    using Source = std::function<ShowStateDisplay()>;

    struct Options {
        double fontScale = 1;
        std::optional<QString> fontFamily;
        // Around the drawn box.
        int padding = 16;
        // The drawn box's size; the view is that size plus the padding.
        QSize box{150, 72};
    };

    // `scheduler`: where the one-second tick runs; the main thread's when null.
    explicit ShowStateWidgetRenderView(Source source, Scheduler* scheduler = nullptr, QWidget* parent = nullptr);
    ShowStateWidgetRenderView(Source source, const Options& options, Scheduler* scheduler = nullptr,
                              QWidget* parent = nullptr);

    const ShowStateDisplay& display() const { return m_display; }
    const Options& options() const { return m_options; }
    // Works the display out again (the tick does this every second).
    void refresh();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Source m_source;
    Options m_options;
    ShowStateDisplay m_display;
    Ticker* m_ticker = nullptr;
};

}  // namespace corvallet
