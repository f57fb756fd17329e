/*
 * Shows a fixed-size widget through a graphics scene and answers a resize by changing the view's
 * transform alone. Touch events are taken at the viewport, before the scene handles them, and sent
 * again to the widget they began on, with positions mapped back through the inverse of that
 * transform. The begin event picks the receiver, and later events of the contact go to it even
 * when the finger has left it.
 */
#include "ui/stagedisplay/RackDisplayScaler.h"

#include "ui/stagedisplay/RackDisplayTexts.h"

#include <QCoreApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QResizeEvent>
#include <QTouchEvent>

namespace corvallet {

RackDisplayScaler::RackDisplayScaler(QWidget* content, QWidget* parent) : QGraphicsView(parent), m_content(content)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setBackgroundBrush(Qt::black);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    auto* scene = new QGraphicsScene(this);
    scene->setBackgroundBrush(Qt::black);
    setScene(scene);
    if (m_content) {
        m_content->setFixedSize(RackDisplayTexts::designSize.toSize());
        m_proxy = scene->addWidget(m_content);
        m_proxy->setPos(0, 0);
    }
    // Without this attribute Qt gives the viewport only mouse events made from the touches, and
    // deliverTouch() would not run.
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
}

QPointF RackDisplayScaler::contentPoint(const QPointF& inViewport) const
{
    // At a scale of 0.5 the viewport point (320, 100) becomes (640, 200) in the layout.
    const QPointF inScene = viewportTransform().inverted().map(inViewport);
    return m_proxy ? m_proxy->mapFromScene(inScene) : inScene;
}

QWidget* RackDisplayScaler::contentWidgetAt(const QPointF& inViewport) const
{
    if (!m_content)
        return nullptr;
    const QPoint at = contentPoint(inViewport).toPoint();
    if (!m_content->rect().contains(at))
        return nullptr;
    QWidget* child = m_content->childAt(at);
    return child ? child : m_content;
}

bool RackDisplayScaler::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return deliverTouch(static_cast<QTouchEvent*>(event));
    default:
        return QGraphicsView::viewportEvent(event);
    }
}

bool RackDisplayScaler::deliverTouch(QTouchEvent* event)
{
    if (event->type() == QEvent::TouchBegin) {
        m_touchReceiver = nullptr;
        QWidget* under = event->points().isEmpty() ? nullptr : contentWidgetAt(event->points().first().position());
        // Climbs from the deepest child to the nearest ancestor that takes touches, and stops at
        // the content so that the search stays inside the layout.
        while (under && !under->testAttribute(Qt::WA_AcceptTouchEvents) && under != m_content)
            under = under->parentWidget();
        if (under && under->testAttribute(Qt::WA_AcceptTouchEvents))
            m_touchReceiver = under;
    }
    QWidget* receiver = m_touchReceiver;
    if (!receiver) {
        // Not on a touch surface: Qt goes on with the mouse events it makes.
        event->ignore();
        return false;
    }
    if (event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel)
        m_touchReceiver = nullptr;
    // The same contact in the layout's coordinates (the receiver's window):
    // a point made here carries its place as its scene position.
    QList<QEventPoint> points;
    for (const QEventPoint& point : event->points()) {
        points.append(QEventPoint(point.id(), point.state(), contentPoint(point.position()), point.globalPosition()));
    }
    QTouchEvent mapped(event->type(), event->pointingDevice(), event->modifiers(), points);
    mapped.setTimestamp(event->timestamp());
    QCoreApplication::sendEvent(receiver, &mapped);
    // Accepted whatever the receiver answered, so that Qt makes no mouse events of a contact
    // already delivered as touch.
    event->accept();
    return true;
}

void RackDisplayScaler::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    // At 640 by 400 the ratios are 0.5 and 1, so the scale is 0.5 and the scene below becomes 1280
    // by 800. scaleToFit() returns a number above 0, which the divisions need.
    m_scale = RackDisplayTexts::scaleToFit(QSizeF(event->size()));
    setTransform(QTransform::fromScale(m_scale, m_scale));
    // The scene covers the whole view, so the layout sits at the top-left.
    setSceneRect(0, 0, width() / m_scale, height() / m_scale);
}

}  // namespace corvallet
