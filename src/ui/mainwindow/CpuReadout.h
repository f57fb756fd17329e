#pragma once

#include "ui/mainwindow/BottomBarFigures.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace corvallet {

class Scheduler;
class Ticker;

// The bottom bar's CPU load: the "cpu" symbol and "CPU 37%", white at 62 %,
// orange above 60 % and red above 80 %. It reads the load every 2 seconds
// while shown (the monitor samples on its own queue; the read here is a
// plain value) and repaints only when the text or colour changed.
class CpuReadout : public QWidget {
    Q_OBJECT

public:
    using Source = std::function<double()>;

    // `source` none reads 0; `scheduler` none: the main thread's.
    explicit CpuReadout(Source source, Scheduler* scheduler = nullptr, QWidget* parent = nullptr);
    ~CpuReadout() override;

    // Reads the load now.
    void refresh();

    QString text() const { return m_text; }
    BottomBarFigures::CpuLevel level() const { return m_level; }
    QColor colour() const;
    const Ticker& ticker() const { return *m_ticker; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Source m_source;
    std::unique_ptr<Ticker> m_ticker;
    QString m_text;
    BottomBarFigures::CpuLevel m_level = BottomBarFigures::CpuLevel::normal;
};

}  // namespace corvallet
