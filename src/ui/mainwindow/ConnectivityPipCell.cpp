#include "ui/mainwindow/ConnectivityPipCell.h"
#include "ui/kit/PlainToolTip.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

namespace corvallet {

namespace {
constexpr int kPipCellPadX = 8;
constexpr int kPipCellDot = 6;
constexpr int kPipCellSpacing = 4;

QFont pipCellTitleFont()
{
    return Typography::systemFont(10, Typography::Weight::Semibold);
}

QFont pipCellValueFont()
{
    return Typography::monospacedFont(10, Typography::Weight::Semibold);
}
}  // namespace

ConnectivityPipCell::ConnectivityPipCell(const ConnectivityPip& pip, QWidget* parent) : QWidget(parent), m_pip(pip)
{
    setObjectName(QStringLiteral("pip.") + pip.id);
    setToolTip(plainToolTip(pip.help));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    updateCursor();
    m_dotFade = new QVariantAnimation(this);
    connect(m_dotFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_dotShown = value.toDouble();
        update();
    });
    m_valueFade = new QVariantAnimation(this);
    connect(m_valueFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_valueShown = value.toDouble();
        update();
    });
    m_pulse = new QTimer(this);
    connect(m_pulse, &QTimer::timeout, this, [this] {
        m_pulseOn = !m_pulseOn;
        // Each half of the pulse eases in and out over its own length.
        fadeDot(Motion::easeInOut(static_cast<double>(m_pulse->interval()) / 1000.0));
    });
    restartPulse();
    m_dotShown = dotOpacity(m_pip, m_bright, m_pulseOn);
}

void ConnectivityPipCell::fadeDot(const Motion::Animation& over)
{
    const double target = dotOpacity(m_pip, m_bright, m_pulseOn);
    m_dotFade->stop();
    const int ms = Motion::durationMs(over);
    if (ms <= 0 || target == m_dotShown) {
        m_dotShown = target;
        update();
        return;
    }
    m_dotFade->setStartValue(m_dotShown);
    m_dotFade->setEndValue(target);
    m_dotFade->setDuration(ms);
    m_dotFade->setEasingCurve(Motion::easingCurve(over));
    m_dotFade->start();
}

bool ConnectivityPipCell::pulses(const ConnectivityPip& pip)
{
    return pip.pulseViewers > 0 && pip.online && !pip.warning;
}

std::chrono::milliseconds ConnectivityPipCell::pulseHalfPeriod(int viewers)
{
    const int counted = std::clamp(viewers, 1, 10);
    return std::chrono::milliseconds(qRound(1300.0 - 950.0 * (counted - 1) / 9.0));
}

void ConnectivityPipCell::restartPulse()
{
    m_pulseOn = false;
    m_pulse->stop();
    if (pulses(m_pip)) {
        m_pulse->setInterval(pulseHalfPeriod(m_pip.pulseViewers));
        m_pulse->start();
    }
    fadeDot(Motion::linear(0));
}

void ConnectivityPipCell::flash()
{
    // Each flash ends its own; a later one keeps the dot bright for its time.
    m_bright = true;
    fadeDot(Motion::linear(0));  // bright at once
    const int flash = ++m_flashes;
    QTimer::singleShot(flashFor, this, [this, flash] {
        if (flash != m_flashes)
            return;
        m_bright = false;
        fadeDot(Motion::easeOut(flashFadeFor.count() / 1000.0));
    });
}

QColor ConnectivityPipCell::valueColor(const ConnectivityPip& pip)
{
    if (pip.warning)
        return Palette::orange();
    if (pip.caution)
        return Palette::yellow();
    if (pip.online)
        return Palette::green();
    if (pip.critical)
        return Palette::red();
    return Palette::secondary45();
}

QString ConnectivityPipCell::valueText() const
{
    return m_copied ? QStringLiteral("Copied!") : m_pip.value;
}

QColor ConnectivityPipCell::valueTextColor() const
{
    return m_copied ? Palette::green() : valueColor(m_pip);
}

void ConnectivityPipCell::setCopied(bool copied)
{
    if (copied == m_copied)
        return;
    m_copied = copied;
    // The new text fades in: "Copied!" quickly, the value back more slowly.
    const Motion::Animation fade = Motion::easeOut(copied ? 0.15 : 0.3);
    m_valueFade->stop();
    if (Motion::durationMs(fade) > 0) {
        m_valueFade->setStartValue(0.0);
        m_valueFade->setEndValue(1.0);
        m_valueFade->setDuration(Motion::durationMs(fade));
        m_valueFade->setEasingCurve(Motion::easingCurve(fade));
        m_valueFade->start();
    } else {
        m_valueShown = 1.0;
    }
    updateGeometry();
    update();
}

void ConnectivityPipCell::updateCursor()
{
    // Only a cell with something to copy looks clickable.
    if (m_pip.copyURL)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void ConnectivityPipCell::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pip.copyURL && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit copyRequested();
    QWidget::mouseReleaseEvent(event);
}

void ConnectivityPipCell::setPip(const ConnectivityPip& pip)
{
    if (pip == m_pip)
        return;
    const bool resized = pip.title != m_pip.title || pip.value != m_pip.value;
    const bool moved = pip.activityAt && pip.activityAt != m_pip.activityAt;
    const bool pulseChanged = pulses(pip) != pulses(m_pip) || pip.pulseViewers != m_pip.pulseViewers;
    m_pip = pip;
    if (moved)
        flash();
    if (pulseChanged)
        restartPulse();
    // A new colour state lands at once, unless a fade already goes there.
    const double target = dotOpacity(m_pip, m_bright, m_pulseOn);
    const bool fadingThere =
        m_dotFade->state() == QAbstractAnimation::Running && m_dotFade->endValue().toDouble() == target;
    if (!fadingThere && target != m_dotShown)
        fadeDot(Motion::linear(0));
    setToolTip(plainToolTip(pip.help));
    updateCursor();
    if (resized)
        updateGeometry();
    update();
}

double ConnectivityPipCell::dotOpacity(const ConnectivityPip& pip, bool bright, bool pulseOn)
{
    if (!pip.online || pip.warning || bright)
        return 1.0;
    if (pip.pulseViewers < 1)
        return 0.4;
    return pulseOn ? 1.0 : 0.4;
}

QSize ConnectivityPipCell::sizeHint() const
{
    const int title = QFontMetrics(pipCellTitleFont()).horizontalAdvance(m_pip.title);
    const int value = QFontMetrics(pipCellValueFont()).horizontalAdvance(valueText());
    return {kPipCellPadX * 2 + kPipCellDot + kPipCellSpacing * 2 + title + value, 24};
}

void ConnectivityPipCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = valueColor(m_pip);
    int x = kPipCellPadX;
    const double midY = height() / 2.0;
    painter.setPen(Qt::NoPen);
    const QRectF dot(x, midY - kPipCellDot / 2.0, kPipCellDot, kPipCellDot);
    // The glow while flashing or at the bright end of a pulse.
    if (m_bright || (pulses(m_pip) && m_pulseOn)) {
        painter.setBrush(Palette::withOpacity(Palette::green(), 0.85 * 0.35));
        painter.drawEllipse(dot.adjusted(-3, -3, 3, 3));
    }
    painter.setBrush(Palette::withOpacity(colour, colour.alphaF() * m_dotShown));
    painter.drawEllipse(dot);
    x += kPipCellDot + kPipCellSpacing;

    painter.setFont(pipCellTitleFont());
    painter.setPen(Palette::white62());
    const int title = QFontMetrics(pipCellTitleFont()).horizontalAdvance(m_pip.title);
    painter.drawText(QRect(x, 0, title, height()), Qt::AlignVCenter | Qt::AlignLeft, m_pip.title);
    x += title + kPipCellSpacing;

    painter.setFont(pipCellValueFont());
    painter.setOpacity(m_valueShown);
    painter.setPen(valueTextColor());
    painter.drawText(QRect(x, 0, width() - x - kPipCellPadX + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     valueText());
}

}  // namespace corvallet
