#include "ui/stagedisplay/RackHostingView.h"

#include "log/AppLog.h"
#include "ui/kit/TouchTarget.h"
#include "ui/stagedisplay/RackDisplayScaler.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Whether a press goes to a touch target, which logs its own line for it:
// a left press or a pen touching down on it, directly or through the
// scaler's view of the layout.
bool pressLoggedByTouchTarget(QWidget* widget, const QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (static_cast<const QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
    } else if (event->type() != QEvent::TabletPress) {
        return false;
    }
    if (auto* scaler = qobject_cast<RackDisplayScaler*>(widget->parentWidget()); scaler && widget == scaler->viewport()) {
        const auto* pointer = static_cast<const QPointerEvent*>(event);
        widget = pointer->points().isEmpty() ? nullptr : scaler->contentWidgetAt(pointer->points().first().position());
    }
    for (; widget; widget = widget->parentWidget())
        if (qobject_cast<TouchTarget*>(widget))
            return true;
    return false;
}

}  // namespace

RackHostingView::RackHostingView(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_content)
        layout->addWidget(m_content);
    // Presses go to the innermost widget first, so they are watched where
    // the application hands them out, for this window only.
    qApp->installEventFilter(this);
}

RackHostingView::~RackHostingView()
{
    qApp->removeEventFilter(this);
}

bool RackHostingView::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::TabletPress && type != QEvent::TabletMove)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window())
        return false;
    const auto* pointer = static_cast<const QPointerEvent*>(event);
    const QPointF global = pointer->points().isEmpty() ? QPointF() : pointer->points().first().globalPosition();
    if (pointer->timestamp() == m_lastTimestamp && global == m_lastGlobal)
        return false;
    m_lastTimestamp = pointer->timestamp();
    m_lastGlobal = global;
    // One line per press: the touch target writes its own.
    if (pressLoggedByTouchTarget(widget, event))
        return false;
    if (type == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        const QPointF at = mouse->scenePosition();
        const int subtype = mouse->pointingDevice() ? int(mouse->pointingDevice()->type()) : 0;
        applog::info(QStringLiteral("rack.touch"), QStringLiteral("panel mouseDown type=%1 subtype=%2 at %3,%4")
                                                       .arg(int(type))
                                                       .arg(subtype)
                                                       .arg(int(at.x()))
                                                       .arg(int(at.y())));
    } else {
        applog::info(QStringLiteral("rack.touch"), QStringLiteral("panel tabletPoint"));
    }
    return false;
}

}  // namespace corvallet
