/*
 * Shows the time from a caller-supplied clock as formatted text, refreshed by a 250 ms ticker that
 * is attached to the label itself.
 */
#include "ui/cuepanels/PlayheadLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/kit/Ticker.h"

namespace corvallet {

using namespace std::chrono_literals;

PlayheadLabel::PlayheadLabel(std::function<double()> now, std::function<QString(double)> format, Scheduler* scheduler,
                             QWidget* parent)
    : PlainLabel(parent), m_now(std::move(now)), m_format(std::move(format))
{
    setTextFormat(Qt::PlainText);
    setFont(Typography::monospacedFont(12, Typography::Weight::Semibold));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Palette::secondary());
    setPalette(pal);
    m_ticker = new Ticker(250ms, [this](std::chrono::nanoseconds) { tick(); }, scheduler, this);
    // A label off screen (a lane or tab not shown) reads no clock.
    m_ticker->attach(this);
    m_ticker->start();
    // Fills in the text during construction instead of leaving that to the ticker.
    tick();
}

void PlayheadLabel::tick()
{
    // Calling an empty std::function throws, so with either one missing the text stays as it was.
    if (m_now && m_format)
        setText(m_format(m_now()));
}

}  // namespace corvallet
