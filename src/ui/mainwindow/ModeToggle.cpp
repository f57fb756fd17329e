#include "ModeToggle.h"
#include "ui/kit/PlainToolTip.h"

#include "appstate/AppState.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace corvallet {

namespace {
constexpr int kModeTogglePadY = 6;
constexpr std::chrono::nanoseconds kModeToggleFrame{16'666'667};

int modeToggleIndex(AppMode mode)
{
    return mode == AppMode::live ? 0 : mode == AppMode::playback ? 1 : 2;
}

QColor modeToggleMix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QFont modeToggleFont()
{
    return Typography::systemFont(12, Typography::Weight::Semibold);
}
}  // namespace

ModeToggle::ModeToggle(Binding<AppMode> mode, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent),
      m_mode(std::move(mode)),
      m_scheduler(scheduler),
      m_ticker(new Ticker(kModeToggleFrame, {}, &scheduler, this))
{
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_ticker->attach(this);
    connect(m_ticker, &Ticker::ticked, this, [this] {
        if (!isFading())
            m_ticker->stop();
    });
    for (int i = 0; i < 3; ++i) {
        m_fade.selectedFrom[i] = m_fade.selectedTo[i] = targetSelected(i);
        m_fade.hoveredFrom[i] = m_fade.hoveredTo[i] = targetHovered(i);
    }
    m_mode.observe(this, [this] { startFade(); });
}

ModeToggle::ModeToggle(AppState& appState, QWidget* parent)
    : ModeToggle(appModeBinding(appState), appState.scheduler(), parent)
{
}

double ModeToggle::targetSelected(int index) const
{
    return modeToggleIndex(m_mode.value()) == index ? 1.0 : 0.0;
}

double ModeToggle::targetHovered(int index) const
{
    return m_model.look(ModeToggleModel::segments()[index], m_mode.value()) == ModeToggleModel::Look::hovered ? 1.0
                                                                                                            : 0.0;
}

double ModeToggle::fadeProgress() const
{
    const int ms = Motion::durationMs(Motion::easeInOut012());
    if (ms <= 0)
        return 1.0;
    const double t = std::chrono::duration<double, std::milli>(m_scheduler.clock().now() - m_fade.startedAt).count() / ms;
    if (t >= 1.0)
        return 1.0;
    return Motion::easingCurve(Motion::easeInOut012()).valueForProgress(std::max(0.0, t));
}

bool ModeToggle::isFading() const
{
    return fadeProgress() < 1.0;
}

double ModeToggle::selectedAmount(AppMode segment) const
{
    const int i = modeToggleIndex(segment);
    return m_fade.selectedFrom[i] + (m_fade.selectedTo[i] - m_fade.selectedFrom[i]) * fadeProgress();
}

double ModeToggle::hoveredAmount(AppMode segment) const
{
    const int i = modeToggleIndex(segment);
    return m_fade.hoveredFrom[i] + (m_fade.hoveredTo[i] - m_fade.hoveredFrom[i]) * fadeProgress();
}

void ModeToggle::startFade()
{
    // From wherever the looks are now, so a change during a fade does not jump.
    Fade next;
    for (AppMode segment : ModeToggleModel::segments()) {
        const int i = modeToggleIndex(segment);
        next.selectedFrom[i] = selectedAmount(segment);
        next.hoveredFrom[i] = hoveredAmount(segment);
        next.selectedTo[i] = targetSelected(i);
        next.hoveredTo[i] = targetHovered(i);
    }
    next.startedAt = m_scheduler.clock().now();
    m_fade = next;
    if (isFading() && !m_ticker->isRunning())
        m_ticker->start();
    update();
}

Binding<AppMode> ModeToggle::appModeBinding(AppState& appState)
{
    return Binding<AppMode>::property(&appState, &AppState::modeState, &AppState::switchMode,
                                      &AppState::modeStateChanged);
}

QSize ModeToggle::sizeHint() const
{
    int width = 0;
    for (AppMode segment : ModeToggleModel::segments())
        width += ModeToggleModel::width(segment);
    return {width, kModeTogglePadY * 2 + QFontMetrics(modeToggleFont()).height()};
}

QRect ModeToggle::segmentRect(AppMode segment) const
{
    int left = std::max(0, (width() - sizeHint().width()) / 2);
    for (AppMode each : ModeToggleModel::segments()) {
        if (each == segment)
            return {left, 0, ModeToggleModel::width(each), height()};
        left += ModeToggleModel::width(each);
    }
    return {};
}

std::optional<AppMode> ModeToggle::segmentAt(const QPoint& point) const
{
    for (AppMode segment : ModeToggleModel::segments()) {
        if (segmentRect(segment).contains(point))
            return segment;
    }
    return std::nullopt;
}

void ModeToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = bounds.height() / 2;
    QPainterPath track;
    track.addRoundedRect(bounds, radius, radius);
    painter.fillPath(track, Palette::withOpacity(Palette::gray10(), 0.55));
    painter.setClipPath(track);

    painter.setFont(modeToggleFont());
    for (AppMode segment : ModeToggleModel::segments()) {
        const QRectF area = segmentRect(segment);
        const double selected = selectedAmount(segment);
        // The hover look never shows on the selected segment.
        const double hovered = hoveredAmount(segment) * (1.0 - selected);
        const QColor fill = modeToggleMix(Palette::withOpacity(Palette::white(), 0.1 * hovered), Palette::accent(), selected);
        if (fill.alphaF() > 0.001) {
            QPainterPath capsule;
            capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
            painter.fillPath(capsule, fill);
        }
        painter.setPen(modeToggleMix(Palette::secondary(), QColor(Qt::black), selected));
        const QString text = QFontMetrics(painter.font()).elidedText(ModeToggleModel::title(segment),
                                                                    Qt::ElideRight, int(area.width()) - 4);
        painter.drawText(area, Qt::AlignCenter, text);
    }
    painter.setClipping(false);
    painter.setPen(QPen(Palette::white10(), 1));
    painter.drawPath(track);
}

bool ModeToggle::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto segment = segmentAt(help->pos()))
            QToolTip::showText(help->globalPos(), plainToolTip(ModeToggleModel::toolTip(*segment)), this, segmentRect(*segment));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void ModeToggle::mousePressEvent(QMouseEvent* event)
{
    event->setAccepted(event->button() == Qt::LeftButton);
}

void ModeToggle::mouseMoveEvent(QMouseEvent* event)
{
    pointerAt(segmentAt(event->position().toPoint()));
}

void ModeToggle::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    pointerAt(std::nullopt);
}

void ModeToggle::pointerAt(std::optional<AppMode> segment)
{
    if (segment == m_pointer)
        return;
    if (m_pointer)
        m_model.pointerLeft(*m_pointer);
    m_pointer = segment;
    if (segment)
        m_model.pointerEntered(*segment);
    startFade();
}

void ModeToggle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (const auto segment = segmentAt(event->position().toPoint()))
        m_mode.set(*segment);
    update();
}

}  // namespace corvallet
