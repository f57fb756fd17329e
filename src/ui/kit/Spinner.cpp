/*
 * Draws a progress indicator in one of two forms, chosen at paint time: a ring with an arc when a
 * fraction is set, otherwise twelve spokes that fade behind the current step. A repeating timer
 * advances the step and asks for a repaint. Showing, hiding and setting the fraction go through
 * updateTimer(), which decides whether that timer runs.
 */
#include "Spinner.h"

#include "Motion.h"
#include "Palette.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace corvallet {

Spinner::Spinner(QWidget* parent) : Spinner(Size::Small, parent) {}

Spinner::Spinner(Size size, QWidget* parent) : QWidget(parent), m_size(size), m_color(Palette::secondary())
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer = new QTimer(this);
    // Twelve steps of 83 ms take 996 ms, so the bright spoke goes round about once a second.
    m_timer->setInterval(83);  // twelve spokes a second
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
}

void Spinner::setControlSize(Size size)
{
    m_size = size;
    updateGeometry();
    update();
}

void Spinner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void Spinner::setProgress(std::optional<double> fraction)
{
    // An empty value stays empty and means "spin"; 1.3 becomes 1.0 and -0.2 becomes 0.0.
    if (fraction)
        fraction = std::clamp(*fraction, 0.0, 1.0);
    m_progress = fraction;
    updateTimer();
    update();
}

bool Spinner::isSpinning() const
{
    return m_timer->isActive();
}

QSize Spinner::sizeHint() const
{
    const int s = static_cast<int>(m_size);
    return QSize(s, s);
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void Spinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void Spinner::updateTimer()
{
    // Qt has already updated isVisible() when the show and hide events arrive, so both handlers
    // can rely on it here.
    const bool run = isVisible() && !m_progress && Motion::isEnabled();
    // Starting a running timer would restart its interval and delay the next step.
    if (run && !m_timer->isActive())
        m_timer->start();
    else if (!run)
        m_timer->stop();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const QPointF c(width() / 2.0, height() / 2.0);
    if (m_progress) {
        const qreal pen = std::max(2.0, side / 8);
        // Inset by half the pen so the stroke stays inside the square: side 32 gives a pen of 4
        // and a ring 28 wide.
        const QRectF ring(c.x() - side / 2 + pen / 2, c.y() - side / 2 + pen / 2, side - pen, side - pen);
        p.setPen(QPen(Palette::withOpacity(m_color, 0.25), pen));
        p.drawEllipse(ring);
        p.setPen(QPen(m_color, pen, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree from three o'clock, counter-clockwise. The arc
        // starts at the top and a negative span runs clockwise: 0.25 gives -1440, a quarter turn.
        p.drawArc(ring, 90 * 16, -static_cast<int>(std::lround(*m_progress * 360 * 16)));
        return;
    }
    const qreal outer = side / 2;
    const qreal inner = outer * 0.5;
    const qreal width = std::max(1.2, side / 10);
    for (int i = 0; i < 12; ++i) {
        // The spoke at the current step is brightest; the others fade behind it.
        const int age = (m_step - i + 12) % 12;
        // Age 0 is fully opaque and age 11 still keeps 1 - 11/13, about 0.15, so no spoke
        // vanishes.
        QColor col = Palette::withOpacity(m_color, 1.0 - age / 13.0);
        p.setPen(QPen(col, width, Qt::SolidLine, Qt::RoundCap));
        // Spoke 0 points straight up; y grows downwards, so higher indices go clockwise in steps
        // of 30 degrees.
        const qreal a = (i * 30.0 - 90.0) * M_PI / 180.0;
        p.drawLine(QPointF(c.x() + inner * std::cos(a), c.y() + inner * std::sin(a)),
                   QPointF(c.x() + (outer - width / 2) * std::cos(a), c.y() + (outer - width / 2) * std::sin(a)));
    }
}

}  // namespace corvallet
