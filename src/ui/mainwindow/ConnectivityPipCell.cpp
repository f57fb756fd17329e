/*
 * Shows one pip as dot, title and value, and turns a click into a request to copy its link. The
 * cell copies nothing itself: it emits copyRequested, and the strip answers with setCopied, which
 * swaps the value for "Copied!" and fades the new words in. Measuring and drawing both read
 * valueText, so the swap changes the wanted width too. The static functions map a pip to
 * ActivityDot's flags and rules, and ConnectivityPillView shares them.
 */
#include "ui/mainwindow/ConnectivityPipCell.h"
#include "ui/kit/PlainToolTip.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>


namespace corvallet {

namespace {
// sizeHint and paintEvent both build on these three; the words fit only while the two use the same
// sums.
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
    m_dot = new ActivityDot(this, dotFlags(pip));
    m_valueFade = new QVariantAnimation(this);
    // Each step of the fade lands in m_valueShown, which paintEvent takes as the value's opacity.
    connect(m_valueFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_valueShown = value.toDouble();
        update();
    });
}

ActivityDot::Flags ConnectivityPipCell::dotFlags(const ConnectivityPip& pip)
{
    // Matched by position: two bools swapped here would still compile and show the wrong state.
    return {pip.online, pip.warning, pip.caution, pip.activityAt, pip.critical, pip.pulseViewers};
}

bool ConnectivityPipCell::pulses(const ConnectivityPip& pip)
{
    return ActivityDot::pulses(dotFlags(pip));
}

QColor ConnectivityPipCell::valueColor(const ConnectivityPip& pip)
{
    return ActivityDot::fillColor(dotFlags(pip));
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
    // A second change can arrive in mid-fade, so the running fade ends before the new one is set
    // up.
    m_valueFade->stop();
    if (Motion::durationMs(fade) > 0) {
        m_valueFade->setStartValue(0.0);
        m_valueFade->setEndValue(1.0);
        m_valueFade->setDuration(Motion::durationMs(fade));
        m_valueFade->setEasingCurve(Motion::easingCurve(fade));
        m_valueFade->start();
    } else {
        // No step will follow here, and a fade stopped at 0.4 would otherwise leave the value dim.
        m_valueShown = 1.0;
    }
    // "Copied!" and the value can differ in width.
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

// Only a left-button release inside the cell counts, so a press dragged off it copies nothing.
void ConnectivityPipCell::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pip.copyURL && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit copyRequested();
    QWidget::mouseReleaseEvent(event);
}

// While "Copied!" shows, a new value is stored but not seen until setCopied(false).
void ConnectivityPipCell::setPip(const ConnectivityPip& pip)
{
    if (pip == m_pip)
        return;
    const bool resized = pip.title != m_pip.title || pip.value != m_pip.value;
    m_pip = pip;
    m_dot->setFlags(dotFlags(pip));
    setToolTip(plainToolTip(pip.help));
    // The new pip may have gained or lost its link.
    updateCursor();
    if (resized)
        updateGeometry();
    update();
}

double ConnectivityPipCell::dotOpacity(const ConnectivityPip& pip, bool bright, bool pulseOn)
{
    return ActivityDot::dotOpacity(dotFlags(pip), bright, pulseOn);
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
    int x = kPipCellPadX;
    const double midY = height() / 2.0;
    m_dot->paint(painter, QRectF(x, midY - kPipCellDot / 2.0, kPipCellDot, kPipCellDot),
                 Palette::withOpacity(Palette::green(), 0.85));
    x += kPipCellDot + kPipCellSpacing;

    painter.setFont(pipCellTitleFont());
    painter.setPen(Palette::white62());
    const int title = QFontMetrics(pipCellTitleFont()).horizontalAdvance(m_pip.title);
    painter.drawText(QRect(x, 0, title, height()), Qt::AlignVCenter | Qt::AlignLeft, m_pip.title);
    x += title + kPipCellSpacing;

    painter.setFont(pipCellValueFont());
    // Set after the dot and title are drawn, so the value alone fades.
    painter.setOpacity(m_valueShown);
    painter.setPen(valueTextColor());
    // With a title of 40 and a value of 30, sizeHint gives 100 and x is 62 here, which leaves 31:
    // the value and one spare.
    painter.drawText(QRect(x, 0, width() - x - kPipCellPadX + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     valueText());
}

}  // namespace corvallet
