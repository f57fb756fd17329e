/*
 * Keeps a list of overlay widgets, each with its placement and its own visibility controller, and
 * works out where each one rests inside the host widget. relayout() computes each geometry, sets
 * the size itself and hands the position to the controller. An event filter on the host and on the
 * overlays leads size changes back to relayout() and new host children to restack(). An overlay
 * has to be added before it can be presented; calls for an unknown one do nothing or return an
 * empty result.
 */
#include "OverlayHost.h"

#include "SurfaceWidget.h"

#include <QEvent>
#include <QWidget>

namespace corvallet {

OverlayHost::OverlayHost(QWidget* host) : QObject(host), m_host(host)
{
    if (host)
        host->installEventFilter(this);
}

OverlayHost::~OverlayHost()
{
    for (const Item& item : m_items) {
        if (item.widget)
            item.widget->removeEventFilter(this);
    }
}

AnimatedVisibility* OverlayHost::addOverlay(QWidget* overlay, const Placement& placement,
                                            AnimatedVisibility::Transition transition, const Motion::Animation& animation)
{
    if (!overlay || !m_host)
        return nullptr;
    // Adding an overlay twice returns the first controller; the new placement, transition and
    // animation are ignored.
    if (const Item* existing = find(overlay))
        return existing->visibility;
    // An explicit hide stays in force through the reparenting, so showing the host later does not
    // show the overlay with it.
    overlay->hide();
    overlay->setParent(m_host);
    overlay->installEventFilter(this);
    Item item;
    item.widget = overlay;
    item.placement = placement;
    item.visibility = new AnimatedVisibility(overlay, transition, animation, this);
    // The item must be in the list before relayout(), which gives the overlay its first size and
    // resting position.
    m_items.append(item);
    relayout();
    return item.visibility;
}

void OverlayHost::removeOverlay(QWidget* overlay)
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i].widget == overlay) {
            overlay->removeEventFilter(this);
            // This is the controller addOverlay() returned, so a caller must not use that pointer
            // after the removal.
            delete m_items[i].visibility;
            overlay->setGraphicsEffect(nullptr);
            overlay->hide();
            m_items.removeAt(i);
            return;
        }
    }
}

bool OverlayHost::contains(QWidget* overlay) const
{
    return find(overlay) != nullptr;
}

// The result points into m_items and holds only until the list changes.
const OverlayHost::Item* OverlayHost::find(QWidget* overlay) const
{
    for (const Item& item : m_items) {
        if (item.widget == overlay)
            return &item;
    }
    return nullptr;
}

AnimatedVisibility* OverlayHost::visibility(QWidget* overlay) const
{
    const Item* item = find(overlay);
    return item ? item->visibility : nullptr;
}

void OverlayHost::setPresented(QWidget* overlay, bool presented)
{
    const Item* item = find(overlay);
    if (!item)
        return;
    // Size and resting position are brought up to date before the overlay is shown; a dismissal
    // leaves them as they are.
    if (presented)
        relayout();
    item->visibility->setVisible(presented);
    // Raises the whole list rather than this overlay alone, so a newly presented one does not jump
    // above those added after it.
    restack();
}

bool OverlayHost::isPresented(QWidget* overlay) const
{
    const Item* item = find(overlay);
    return item && item->visibility->isShown();
}

QRect OverlayHost::restingGeometry(QWidget* overlay) const
{
    const Item* item = find(overlay);
    return item ? computeGeometry(*item) : QRect();
}

// Works on the painted shape first and adds the shadow margins at the end. With a host 400 wide, a
// side distance of 16, a wanted width of 500 and 10 points of shadow on each side, the shape is
// cut to 368; centred it starts at 16, so the widget starts at 6 and is 388 wide.
QRect OverlayHost::computeGeometry(const Item& item) const
{
    QWidget* w = item.widget;
    if (!w || !m_host)
        return {};
    QMargins shadow;
    if (auto* surface = qobject_cast<SurfaceWidget*>(w))
        shadow = surface->shadowMargins();
    const Placement& p = item.placement;
    // Never negative, because std::clamp below needs its upper bound to be no less than 0.
    const int available = std::max(0, m_host->width() - 2 * p.sideDistance);
    int shapeWidth = p.width >= 0 ? p.width : w->sizeHint().width() - shadow.left() - shadow.right();
    shapeWidth = std::clamp(shapeWidth, 0, available);
    const int width = shapeWidth + shadow.left() + shadow.right();
    // The height includes the shadow and, unlike the width, is not limited to the host.
    int height = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    height = std::max(height, w->minimumSizeHint().height());

    int shapeX = 0;
    const Qt::Alignment h = p.alignment & Qt::AlignHorizontal_Mask;
    if (h & Qt::AlignLeft)
        shapeX = p.sideDistance;
    else if (h & Qt::AlignRight)
        shapeX = m_host->width() - p.sideDistance - shapeWidth;
    else
        shapeX = (m_host->width() - shapeWidth) / 2;
    const int shapeHeight = height - shadow.top() - shadow.bottom();
    int shapeY = 0;
    // Without a vertical flag the overlay goes to the top; a vertically centred one ignores
    // edgeDistance.
    const Qt::Alignment v = p.alignment & Qt::AlignVertical_Mask;
    if (v & Qt::AlignBottom)
        shapeY = m_host->height() - p.edgeDistance - shapeHeight;
    else if (v & Qt::AlignVCenter)
        shapeY = (m_host->height() - shapeHeight) / 2;
    else
        shapeY = p.edgeDistance;
    return QRect(shapeX - shadow.left(), shapeY - shadow.top(), width, height);
}

void OverlayHost::relayout()
{
    // Resizing an overlay can run code that calls back in here; the flag drops such nested calls.
    if (m_inLayout)
        return;
    m_inLayout = true;
    for (const Item& item : m_items) {
        if (!item.widget)
            continue;
        const QRect g = computeGeometry(item);
        item.widget->resize(g.size());
        item.visibility->setRestingPos(g.topLeft());
    }
    m_inLayout = false;
}

void OverlayHost::restack()
{
    // Adding order is drawing order, above the host's own content.
    for (const Item& item : m_items) {
        if (item.widget)
            item.widget->raise();
    }
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host) {
        if (event->type() == QEvent::Resize)
            relayout();
        else if (event->type() == QEvent::ChildAdded)
            // A child added later would cover the overlays.
            QMetaObject::invokeMethod(this, &OverlayHost::restack, Qt::QueuedConnection);
    } else if (event->type() == QEvent::LayoutRequest) {
        // The filter sees the event before the overlay does, so the new size is read later, from
        // the event loop.
        QMetaObject::invokeMethod(this, &OverlayHost::relayout, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace corvallet
