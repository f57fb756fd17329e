/*
 * Paints the launcher's icon as a coin and runs the timer, hover spring and mouse drag that turn
 * it. Each frame's angle is worked out afresh in angleAt from the clock, the finished drags and
 * the drag under way, so the timer only asks for repaints and carries no state. Show, window
 * activation, hover and drag events change the members and then call updateTimeline, which alone
 * starts the timer. The face and its edge layers are made once in the constructor, and paintEvent
 * merely places them with transforms.
 */
#include "ui/launcher/RotatingAppIcon.h"

#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>
#include <QTimer>
#include <QTransform>
#include <QVariantAnimation>

#include <cmath>
#include <mutex>
#include <numbers>

namespace corvallet {

namespace {

constexpr double kHoverScale = 1.06;
// How far a flick carries past the pointer: its speed over this time.
constexpr double kFlickSeconds = 0.25;

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

// A turn about the vertical axis seen from `distance` points away (a
// larger distance flattens the perspective).
QTransform spin(double degrees, double distance)
{
    // The third entry makes the divisor depend on x, which gives the perspective: at a positive
    // angle, points right of the axis are divided by less than 1 and drawn larger, those on the
    // left smaller. The axis is x = 0, so the picture has to be centred on the origin first.
    const double a = radians(degrees);
    return QTransform(std::cos(a), 0, -std::sin(a) / distance, 0, 1, 0, 0, 0, 1);
}

// The same turn about the horizontal axis: y shrinks by the cosine and the divisor depends on y
// instead of x.
QTransform tilt(double degrees, double distance)
{
    const double a = radians(degrees);
    return QTransform(1, 0, 0, 0, std::cos(a), -std::sin(a) / distance, 0, 0, 1);
}

// The picture darker and greyer by `k` (0 to 1), as the coin's deeper edge.
QImage edgeLayer(const QImage& face, double k)
{
    // The premultiplied format is needed by the arithmetic below, where no colour channel may
    // exceed the pixel's alpha.
    QImage layer = face.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double brightness = 1.0 - 0.55 * k;
    const double saturation = 1.0 - 0.5 * k;
    for (int y = 0; y < layer.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            const QRgb p = line[x];
            const double grey = 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
            // Pulls the channel towards the pixel's grey, then darkens it. At k = 1 an opaque
            // (255, 82, 82) has a grey of about 133.7, so red becomes (133.7 + 121.3 * 0.5) *
            // 0.45, rounded to 87, and the other two become 49. The clamp to alpha keeps the pixel
            // valid as a premultiplied colour after rounding.
            const auto channel = [&](int c) {
                const double v = (grey + (c - grey) * saturation) * brightness;
                return std::clamp(static_cast<int>(std::lround(v)), 0, qAlpha(p));
            };
            line[x] = qRgba(channel(qRed(p)), channel(qGreen(p)), channel(qBlue(p)), qAlpha(p));
        }
    }
    return layer;
}

// The icon as assistive technologies see it: decoration, so nothing: no
// role, no name or description (not even the tooltip), and never showing.
class DecorationAccessible final : public QAccessibleWidget {
public:
    explicit DecorationAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}

    QAccessible::State state() const override
    {
        // Starts from the widget's real state and overrides just the two flags, so the rest stays
        // as Qt reports it.
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

// Qt offers this factory objects of other classes too; returning null leaves them to the other
// factories.
QAccessibleInterface* decorationAccessible(const QString& className, QObject* object)
{
    if (object && object->isWidgetType() && className == QLatin1String(RotatingAppIcon::staticMetaObject.className()))
        return new DecorationAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

RotatingAppIcon::RotatingAppIcon(QWidget* parent) : RotatingAppIcon(Parameters(), parent) {}

RotatingAppIcon::RotatingAppIcon(Parameters parameters, QWidget* parent)
    : QWidget(parent), m_parameters(parameters), m_now([] { return QDateTime::currentDateTimeUtc(); })
{
    const int side = static_cast<int>(std::ceil(m_parameters.size));
    // Room for the hover growth, the lean and the shadow.
    setFixedSize(sizeHint());
    setToolTip(QStringLiteral("Drag to spin"));
    // The factory is registered for the whole process, so the first icon does it for those that
    // follow.
    static std::once_flag accessibleOnce;
    std::call_once(accessibleOnce, [] { QAccessible::installFactory(&decorationAccessible); });
    // The shadow of the drawn coin itself: blur 20, 6 points down, the
    // accent blue at 38 %.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(59, 110, 246, static_cast<int>(std::lround(0.38 * 255))));
    setGraphicsEffect(shadow);
    setAttribute(Qt::WA_Hover, true);
    setMouseTracking(true);
    // Two pixels per point: the default size of 84 gives a picture of 168 pixels, which paintEvent
    // draws into an 84 point box, leaving detail for dense screens and the hover growth.
    m_face = artwork(side * 2);
    // Depth runs from 1/slabs to 1, so with 8 slabs the first layer gets 0.125 and the last the
    // full darkening. A count of zero or less makes no layers, and the division is then not
    // reached.
    for (int i = 0; i < std::max(0, m_parameters.slabs); ++i)
        m_layers.append(edgeLayer(m_face, static_cast<double>(i + 1) / m_parameters.slabs));
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (!Motion::isEnabled())
            updateTimeline();  // motion reduced meanwhile: the frame stays
        else
            update();
    });
    // The animation writes m_scale, which paintEvent reads, so an interrupted spring leaves the
    // scale at the value last drawn.
    m_scaleAnimation = new QVariantAnimation(this);
    connect(m_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_scale = value.toDouble();
        update();
    });
}

// For the default size, 84 * 1.06 = 89.04 rounds up to 90, and a margin of 14 on both sides makes
// 118. The constructor fixes the widget to this size.
QSize RotatingAppIcon::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_parameters.size * kHoverScale)) + 2 * 14;
    return {side, side};
}

double RotatingAppIcon::referenceSeconds(const QDateTime& at)
{
    // The zero point is in UTC, so the sway does not depend on the local time zone. Moments before
    // it give negative seconds, which the sine takes as well.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return static_cast<double>(reference.msecsTo(at)) / 1000.0;
}

double RotatingAppIcon::swayDegrees(double secondsSinceReference, double period, double swing)
{
    // Written as a negation so that a NaN period is caught along with zero and negative ones.
    if (!(period > 0))
        return 0;
    // With a period of 22 and a swing of 9, the coin stands at 9 degrees after 5.5 seconds, at 0
    // after 11 and at -9 after 16.5.
    return swing * std::sin(2.0 * std::numbers::pi * secondsSinceReference / period);
}

double RotatingAppIcon::angleAt(const QDateTime& at) const
{
    // Reduced motion drops only the sway; turns made by dragging still count. As the sway follows
    // the clock, a paused icon resumes at the angle of the present moment, not at the one where it
    // stopped.
    const double sway =
        Motion::isEnabled() ? swayDegrees(referenceSeconds(at), m_parameters.period, m_parameters.swing) : 0.0;
    return sway + m_userAngle + m_dragAngle;
}

int RotatingAppIcon::mirrorFactor(double degrees)
{
    // fmod keeps the sign of its input, hence the correction: -100 becomes 260 and counts as the
    // back. 450 becomes 90, which still counts as the front because the bounds are strict.
    double reduced = std::fmod(degrees, 360.0);
    if (reduced < 0)
        reduced += 360.0;
    return reduced > 90.0 && reduced < 270.0 ? -1 : 1;
}

double RotatingAppIcon::slabOpacity(double degrees)
{
    return std::abs(std::sin(radians(degrees)));
}

int RotatingAppIcon::redrawIntervalMs() const
{
    // A press alone does not raise the rate; the drag angle has to leave zero first.
    return m_hovering || m_dragAngle != 0 ? 33 : 100;
}

bool RotatingAppIcon::isRedrawing() const
{
    return m_timer->isActive();
}

// To be called after a change to visibility, activation, hover or drag, since the running state
// and the interval both depend on them.
void RotatingAppIcon::updateTimeline()
{
    const bool active = isVisible() && window() && window()->isActiveWindow();
    if (!Motion::isEnabled() || !active) {
        m_timer->stop();
        return;
    }
    m_timer->setInterval(redrawIntervalMs());
    if (!m_timer->isActive())
        m_timer->start();
}

void RotatingAppIcon::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The icon may have been moved to another window since it was last shown, so the filter moves
    // along with it.
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        if (m_watchedWindow && m_watchedWindow != this)
            m_watchedWindow->installEventFilter(this);
    }
    updateTimeline();
}

void RotatingAppIcon::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

bool RotatingAppIcon::eventFilter(QObject* watched, QEvent* event)
{
    // Only observes: the event goes on to the window, whose activation decides whether the coin is
    // redrawn.
    if (watched == m_watchedWindow && event->type() == QEvent::ActivationChange)
        updateTimeline();
    return QWidget::eventFilter(watched, event);
}

void RotatingAppIcon::setHovering(bool hovering)
{
    // A repeated call with the same state must not restart the spring.
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    const double target = hovering ? kHoverScale : 1.0;
    const Motion::Animation spring = Motion::spring(0.35, 0.7);
    m_scaleAnimation->stop();
    // Without a duration to animate over, the scale jumps straight to its target.
    if (Motion::durationMs(spring) <= 0) {
        m_scale = target;
    } else {
        // Starts from the current scale, so a pointer leaving at 1.03 shrinks from there and the
        // coin does not jump to 1.06 first.
        m_scaleAnimation->setStartValue(m_scale);
        m_scaleAnimation->setEndValue(target);
        m_scaleAnimation->setDuration(Motion::durationMs(spring));
        m_scaleAnimation->setEasingCurve(Motion::easingCurve(spring));
        m_scaleAnimation->start();
    }
    // Hovering changes the redraw interval, and paintEvent leans the coin by it, so both are
    // refreshed even when the scale is not animated.
    updateTimeline();
    update();
}

void RotatingAppIcon::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void RotatingAppIcon::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void RotatingAppIcon::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A press only notes the starting point; the angle stays untouched until a move, so a plain
    // click turns nothing.
    m_dragStart = event->position();
    m_lastPosition = event->position();
    m_lastAt = event->timestamp();
    m_velocity = 0;
    event->accept();
}

void RotatingAppIcon::mouseMoveEvent(QMouseEvent* event)
{
    // Mouse tracking is on, so moves arrive without a button held too.
    if (!m_dragStart || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    const double translation = event->position().x() - m_dragStart->x();
    // A drag begins once the pointer moved a point.
    if (m_dragAngle == 0 && std::abs(translation) < 1.0 && std::abs(event->position().y() - m_dragStart->y()) < 1.0)
        return;
    // Two moves may carry the same timestamp; the earlier speed is then kept, which avoids a
    // division by zero. 4 points in 16 ms give 250 points per second.
    const qint64 elapsed = static_cast<qint64>(event->timestamp()) - m_lastAt;
    if (elapsed > 0)
        m_velocity = (event->position().x() - m_lastPosition.x()) * 1000.0 / static_cast<double>(elapsed);
    m_lastPosition = event->position();
    m_lastAt = static_cast<qint64>(event->timestamp());
    // Measured from the press and not added up move by move, so going back to the start undoes the
    // turn. 50 points give 35 degrees.
    m_dragAngle = translation * m_parameters.dragSensitivity;
    updateTimeline();
    update();
    event->accept();
}

void RotatingAppIcon::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragStart || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const double translation = event->position().x() - m_dragStart->x();
    // A flick carries on past where the pointer stopped.
    const double predicted = translation + m_velocity * kFlickSeconds;
    // Released after 40 points at 200 points per second, the prediction is 40 + 50 = 90 points, or
    // 63 degrees. The second condition keeps a drag that ended within a point of its start.
    if (std::abs(translation) >= 1.0 || m_dragAngle != 0)
        m_userAngle += predicted * m_parameters.dragSensitivity;
    // Cleared once the turn is in m_userAngle, or angleAt would count the drag twice.
    m_dragAngle = 0;
    m_dragStart.reset();
    m_velocity = 0;
    updateTimeline();
    update();
    event->accept();
}

void RotatingAppIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The clock is read once per frame so that face and edge share one angle.
    const double theta = angleAt(m_now());
    const double side = m_parameters.size;
    const QPointF centre = QRectF(rect()).center();
    const int m = mirrorFactor(theta);
    const QRectF box(-side / 2, -side / 2, side, side);

    const QTransform place = QTransform::fromTranslate(centre.x(), centre.y());
    // Factors apply from left to right: turn, lean and growth work about the origin, where the box
    // is centred, and the move to the widget's centre has to come last.
    const QTransform view = spin(theta, side / 0.55 * 2.0) * tilt(m_hovering ? -10.0 : -4.0, side / 0.4 * 2.0)
                            * QTransform::fromScale(m_scale, m_scale) * place;
    const double opacity = slabOpacity(theta);
    const int slabs = static_cast<int>(m_layers.size());
    if (opacity > 0.001) {
        for (int i = 0; i < slabs; ++i) {
            const double k = static_cast<double>(i + 1) / slabs;
            // The mirroring comes before the shift, so it flips the picture but not the direction
            // of the edge. At 30 degrees the deepest layer is shifted by 84 * 0.13 * 0.5 = 5.46
            // points to the left before the turn.
            const QTransform layer = QTransform::fromScale(m, 1)
                                     * QTransform::fromTranslate(-std::sin(radians(theta)) * side * 0.13 * k, 0) * view;
            painter.setTransform(layer);
            painter.setOpacity(opacity);
            painter.drawImage(box, m_layers.at(i));
        }
    }
    painter.setOpacity(1.0);
    // The face goes on last and covers the edge layers where they overlap. Past 90 degrees the
    // turn itself reverses the picture, and the mirroring makes it read the right way round again.
    painter.setTransform(QTransform::fromScale(m, 1) * view);
    painter.drawImage(box, m_face);
}

QImage RotatingAppIcon::artwork(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(0, 0, side, side);
    // A rounded square in the accent blue, deeper towards the foot.
    QPainterPath tile;
    // Every measure is a share of `side`, so the drawing looks alike at any size.
    tile.addRoundedRect(whole.adjusted(side * 0.02, side * 0.02, -side * 0.02, -side * 0.02), side * 0.22, side * 0.22);
    QLinearGradient fill(whole.topLeft(), whole.bottomLeft());
    fill.setColorAt(0, Palette::accentBlue().lighter(125));
    fill.setColorAt(1, Palette::accentBlue().darker(140));
    p.fillPath(tile, fill);
    // A recording dot inside an open ring: a take, and the stage around it.
    const QPointF centre = whole.center();
    QPen ring(QColor(255, 255, 255, 235), side * 0.075, Qt::SolidLine, Qt::RoundCap);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    const double radius = side * 0.28;
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
    // runs from 40 to 320 degrees, leaving an opening of 80 degrees to the right, narrowed a
    // little by the round caps.
    p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, radius * 2, radius * 2), 40 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 82, 82));
    p.drawEllipse(centre, side * 0.1, side * 0.1);
    return image;
}

}  // namespace corvallet
