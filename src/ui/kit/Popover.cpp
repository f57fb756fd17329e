#include "Popover.h"

#include "SurfaceWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace corvallet {

namespace {
Surface::Style popoverStyle()
{
    Surface::Style s;
    s.material = Surface::Material::Popover;
    s.cornerRadius = 10;
    s.stroke = QColor(255, 255, 255, 28);
    s.shadow = Surface::Shadow{QColor(0, 0, 0, 90), 12, QPointF(0, 4)};
    return s;
}
}  // namespace

Popover::Popover(QWidget* anchor, QWidget* content, Trigger trigger, QObject* parent)
    : QObject(parent ? parent : anchor), m_anchor(anchor), m_content(content), m_trigger(trigger)
{
    auto* frame = new SurfaceWidget(popoverStyle());
    frame->setPadding(QMargins(12, 12, 12, 12));
    if (trigger == Trigger::Hover)
        frame->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    else
        frame->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    frame->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content)
        layout->addWidget(content);
    m_frame = frame;
    m_frame->installEventFilter(this);

    m_openTimer = new QTimer(this);
    m_openTimer->setSingleShot(true);
    connect(m_openTimer, &QTimer::timeout, this, &Popover::open);
    m_closeTimer = new QTimer(this);
    m_closeTimer->setSingleShot(true);
    connect(m_closeTimer, &QTimer::timeout, this, [this] {
        if (!m_overAnchor && !m_overFrame)
            close();
    });

    if (anchor) {
        anchor->installEventFilter(this);
        if (trigger == Trigger::Click) {
            clickPopovers().append(this);
            if (auto* button = qobject_cast<QAbstractButton*>(anchor))
                connect(button, &QAbstractButton::clicked, this, &Popover::toggle);
        }
    }
}

quint64& Popover::clickTurn()
{
    static quint64 turn = 0;
    return turn;
}

QList<Popover*>& Popover::clickPopovers()
{
    static QList<Popover*> popovers;
    return popovers;
}

Popover* Popover::clickPopoverAt(const QPoint& global) const
{
    QWidget* under = QApplication::widgetAt(global);
    if (!under)
        return nullptr;
    for (Popover* popover : std::as_const(clickPopovers())) {
        QWidget* anchor = popover->m_anchor;
        if (anchor && anchor->isEnabled() && (under == anchor || anchor->isAncestorOf(under)))
            return popover;
    }
    return nullptr;
}

Popover::~Popover()
{
    clickPopovers().removeAll(this);
    followAnchor(false);
    if (m_anchor)
        m_anchor->removeEventFilter(this);
    delete m_frame;
}

void Popover::setHoverDelays(int openMs, int closeMs)
{
    m_openDelay = std::max(0, openMs);
    m_closeDelay = std::max(0, closeMs);
}

void Popover::setSurfaceStyle(const Surface::Style& style)
{
    static_cast<SurfaceWidget*>(m_frame)->setSurfaceStyle(style);
}

void Popover::bind(Binding<bool> isPresented)
{
    m_binding = std::move(isPresented);
    if (!m_binding.isValid())
        return;
    m_binding.observe(this, [this] {
        if (m_binding.value() && !isOpen())
            open();
        else if (!m_binding.value() && isOpen())
            close();
    });
    if (m_binding.value())
        open();
}

bool Popover::isOpen() const
{
    return m_frame && m_frame->isVisible();
}

void Popover::open()
{
    m_openTimer->stop();
    if (!m_anchor || isOpen())
        return;
    if (m_trigger == Trigger::Click)
        ++clickTurn();
    m_frame->adjustSize();
    place();
    m_frame->show();
    m_frame->raise();
    followAnchor(true);
    if (m_binding.isValid() && !m_binding.value())
        m_binding.set(true);
    emit opened();
}

void Popover::close()
{
    m_openTimer->stop();
    m_closeTimer->stop();
    if (isOpen())
        m_frame->hide();  // frameHidden() reports it
}

void Popover::followAnchor(bool follow)
{
    for (const QPointer<QWidget>& widget : std::exchange(m_followed, {}))
        if (widget)
            widget->removeEventFilter(this);
    if (!follow || !m_anchor)
        return;
    // The anchor itself is watched for good; the widgets it lies in, up to
    // its window, while the popover is open.
    for (QWidget* up = m_anchor->isWindow() ? nullptr : m_anchor->parentWidget(); up; up = up->parentWidget()) {
        up->installEventFilter(this);
        m_followed.append(up);
        if (up->isWindow())
            break;
    }
}

void Popover::frameHidden()
{
    followAnchor(false);
    m_overFrame = false;
    if (m_binding.isValid() && m_binding.value())
        m_binding.set(false);
    emit closed();
}

void Popover::pressedOutside(const QMouseEvent& press)
{
    if (m_frame->rect().contains(press.position().toPoint()))
        return;
    // On the anchor of a click popover, this one's or another's, the press
    // is this popup's closing press and nothing else: it is handed to no
    // widget (where the platform would hand it on), so the anchor's click
    // never follows it. On this one's anchor the popup just closes (a click
    // on the button of an open panel closes it); on another's, that one
    // opens once this one is gone, as the next menu of a menu bar does.
    Popover* at = clickPopoverAt(press.globalPosition().toPoint());
    m_frame->setAttribute(Qt::WA_NoMouseReplay, at != nullptr);
    if (at == this) {
        m_closedByAnchorPress = true;
    } else if (at) {
        at->m_closedByAnchorPress = true;
        // Opened only if nothing came between: a press or an opening that
        // the program takes before this one's turn (clicks that came while
        // it was busy) says what stands open instead.
        const quint64 turn = ++clickTurn();
        QMetaObject::invokeMethod(
            at,
            [at, turn] {
                if (clickTurn() == turn)
                    at->open();
            },
            Qt::QueuedConnection);
    }
}

void Popover::handOn(const QMouseEvent& event)
{
    const QPointF global = event.globalPosition();
    QWidget* under = QApplication::widgetAt(global.toPoint());
    if (!under || under->window() == m_frame)
        return;
    const QPointF local = under->mapFromGlobal(global);
    auto* again = new QMouseEvent(event.type(), local, under->window()->mapFromGlobal(global), global, event.button(),
                                  event.buttons(), event.modifiers(), event.pointingDevice());
    again->setTimestamp(event.timestamp());
    QCoreApplication::postEvent(under, again);
}

void Popover::place()
{
    const QRect anchorRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    const QSize size = m_frame->size();
    const QMargins shadow = static_cast<SurfaceWidget*>(m_frame)->shadowMargins();
    QScreen* screen = m_anchor->screen() ? m_anchor->screen() : QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(4096, 4096));

    auto positionFor = [&](Edge edge) {
        QPoint shape;
        const int shapeW = size.width() - shadow.left() - shadow.right();
        const int shapeH = size.height() - shadow.top() - shadow.bottom();
        switch (edge) {
        case Edge::Bottom:
            shape = QPoint(anchorRect.center().x() - shapeW / 2, anchorRect.bottom() + 1 + m_gap);
            break;
        case Edge::Top:
            shape = QPoint(anchorRect.center().x() - shapeW / 2, anchorRect.top() - m_gap - shapeH);
            break;
        case Edge::Leading:
            shape = QPoint(anchorRect.left() - m_gap - shapeW, anchorRect.center().y() - shapeH / 2);
            break;
        case Edge::Trailing:
            shape = QPoint(anchorRect.right() + 1 + m_gap, anchorRect.center().y() - shapeH / 2);
            break;
        }
        return QRect(shape - QPoint(shadow.left(), shadow.top()), size);
    };
    auto fits = [&](const QRect& r) {
        const QRect shape = r.marginsRemoved(shadow);
        return avail.contains(shape);
    };
    auto opposite = [](Edge e) {
        switch (e) {
        case Edge::Bottom: return Edge::Top;
        case Edge::Top: return Edge::Bottom;
        case Edge::Leading: return Edge::Trailing;
        case Edge::Trailing: return Edge::Leading;
        }
        return Edge::Bottom;
    };
    Edge edge = m_edge;
    QRect r = positionFor(edge);
    if (!fits(r) && fits(positionFor(opposite(edge)))) {
        edge = opposite(edge);
        r = positionFor(edge);
    }
    // Keep the shape on screen along the other axis.
    const QRect shape = r.marginsRemoved(shadow);
    int dx = 0, dy = 0;
    if (shape.left() < avail.left())
        dx = avail.left() - shape.left();
    else if (shape.right() > avail.right())
        dx = avail.right() - shape.right();
    if (shape.top() < avail.top())
        dy = avail.top() - shape.top();
    else if (shape.bottom() > avail.bottom())
        dy = avail.bottom() - shape.bottom();
    m_openedEdge = edge;
    m_frame->move(r.topLeft() + QPoint(dx, dy));
}

void Popover::pointerEntered()
{
    m_closeTimer->stop();
    if (m_trigger != Trigger::Hover || isOpen())
        return;
    if (m_openDelay == 0)
        open();
    else
        m_openTimer->start(m_openDelay);
}

void Popover::pointerLeft()
{
    if (m_trigger != Trigger::Hover)
        return;
    if (m_overAnchor || m_overFrame)
        return;
    m_openTimer->stop();
    if (!isOpen())
        return;
    if (m_closeDelay == 0)
        close();
    else
        m_closeTimer->start(m_closeDelay);
}

bool Popover::eventFilter(QObject* watched, QEvent* event)
{
    if (isOpen() && (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        && (watched == m_anchor || m_followed.contains(qobject_cast<QWidget*>(watched)))) {
        place();
        return QObject::eventFilter(watched, event);
    }
    if (watched == m_anchor) {
        switch (event->type()) {
        case QEvent::Enter:
            m_overAnchor = true;
            pointerEntered();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // A press of its own: the release after it is a click again,
            // and no other panel opens for a press that came before it.
            m_closedByAnchorPress = false;
            if (m_trigger == Trigger::Click)
                ++clickTurn();
            break;
        case QEvent::Leave:
            m_overAnchor = false;
            pointerLeft();
            break;
        case QEvent::MouseButtonRelease:
            if (m_trigger == Trigger::Click && !qobject_cast<QAbstractButton*>(m_anchor)
                && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
                && m_anchor->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
                if (!std::exchange(m_closedByAnchorPress, false))
                    toggle();
            }
            break;
        case QEvent::Hide:
            close();
            break;
        default:
            break;
        }
    } else if (watched == m_frame) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            // The X server hands the popup's window what it grabbed before
            // the popup was gone (a quick second click): it goes where it
            // was aimed.
            if (!m_frame->isVisible() && m_trigger != Trigger::Hover) {
                handOn(*static_cast<QMouseEvent*>(event));
                return true;
            }
            // A press outside the popup closes it (the toolkit's popup, for
            // the second press of a double click too).
            if (m_trigger == Trigger::Click && event->type() != QEvent::MouseButtonRelease)
                pressedOutside(*static_cast<QMouseEvent*>(event));
            break;
        case QEvent::Enter:
            m_overFrame = true;
            m_closeTimer->stop();
            break;
        case QEvent::Leave:
            m_overFrame = false;
            pointerLeft();
            break;
        case QEvent::Hide:
            frameHidden();
            break;
        case QEvent::LayoutRequest:
            // What the open popover holds changed (a row handing it a
            // widget, words growing in it): it takes the size that holds
            // it whole and stands again at its anchor, on the screen.
            if (isOpen()) {
                if (QLayout* layout = m_frame->layout())
                    layout->activate();
                m_frame->adjustSize();
                place();
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace corvallet
