#include "ModeToggle.h"

#include "appstate/AppState.h"
#include "ui/kit/Palette.h"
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

QFont modeToggleFont()
{
    return Typography::systemFont(12, Typography::Weight::Semibold);
}
}  // namespace

ModeToggle::ModeToggle(Binding<AppMode> mode, QWidget* parent) : QWidget(parent), m_mode(std::move(mode))
{
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_mode.observe(this, [this] { update(); });
}

ModeToggle::ModeToggle(AppState& appState, QWidget* parent) : ModeToggle(appModeBinding(appState), parent) {}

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

    const AppMode current = m_mode.value();
    painter.setFont(modeToggleFont());
    for (AppMode segment : ModeToggleModel::segments()) {
        const QRectF area = segmentRect(segment);
        const ModeToggleModel::Look look = m_model.look(segment, current);
        if (look != ModeToggleModel::Look::plain) {
            QPainterPath capsule;
            capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
            painter.fillPath(capsule, look == ModeToggleModel::Look::selected
                                          ? Palette::accent()
                                          : Palette::withOpacity(Palette::white(), 0.1));
        }
        painter.setPen(look == ModeToggleModel::Look::selected ? QColor(Qt::black) : Palette::secondary());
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
            QToolTip::showText(help->globalPos(), ModeToggleModel::toolTip(*segment), this, segmentRect(*segment));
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
    update();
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
