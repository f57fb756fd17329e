#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace corvallet {

class ScheduledRecordingManager;
class Ticker;

// The toolbar's chip naming the next scheduled session ("Next: Today 19:30,
// Show"), present only while the recording schedule is on and has one. It
// reads the schedule again when it changes and every 30 seconds while shown.
class NextSessionChip : public QWidget {
    Q_OBJECT

public:
    // The summary, none when the chip is absent.
    using Summary = std::function<std::optional<QString>()>;

    NextSessionChip(ScheduledRecordingManager& schedule, class Scheduler& scheduler, QWidget* parent = nullptr);
    NextSessionChip(Summary summary, class Scheduler& scheduler, QWidget* parent = nullptr);

    // The schedule's summary while it is switched on; none otherwise.
    static std::optional<QString> summaryOf(const ScheduledRecordingManager& schedule);

    std::optional<QString> text() const { return m_text; }
    void refresh();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Summary m_summary;
    Ticker* m_ticker;
    std::optional<QString> m_text;
};

}  // namespace corvallet
