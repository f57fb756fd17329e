/*
 * Fills a floating list with one check box per lane whose row is not 0 and places it over the
 * window that holds its owner. setLanes() rebuilds the boxes, present() positions and shows the
 * list and starts watching mouse presses, and dismiss() ends both. A click on a box only goes out
 * as toggleRequested(); its mark changes when setLanes() brings a changed lane.
 */
#include "ui/timeline/TimelineTracksPopover.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/timeline/TimelinePaint.h"

#include <QCheckBox>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

TimelineTracksPopover::TimelineTracksPopover(QWidget* owner) : QWidget(owner), m_owner(owner)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(12, 12, 12, 12);
    m_layout->setSpacing(6);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

void TimelineTracksPopover::setLanes(const QList<TimelineAudioLane>& lanes)
{
    if (lanes == m_lanes && !m_boxes.isEmpty())
        return;
    m_lanes = lanes;
    // Later: the click of an old box may be what brought the new lanes.
    for (QCheckBox* old : std::as_const(m_boxes)) {
        // deleteLater() acts only back in the event loop, so the old box must leave the layout and
        // the screen now, or it would stand beside its successor until then.
        m_layout->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    m_boxes.clear();
    for (const TimelineAudioLane& lane : lanes) {
        if (lane.row == 0)
            continue;
        auto* box = new QCheckBox(plainButtonText(lane.name), this);
        box->setChecked(lane.shown);
        box->setFocusPolicy(Qt::NoFocus);
        const int row = lane.row;
        const bool shown = lane.shown;
        // The box follows the host: the click only asks, and the next lanes
        // handed in say what became of it.
        connect(box, &QCheckBox::clicked, this, [this, box, row, shown] {
            // Qt has already flipped the box when clicked arrives. setChecked() does not emit
            // clicked, so putting it back cannot loop.
            box->setChecked(shown);
            emit toggleRequested(row);
        });
        m_layout->addWidget(box);
        m_boxes.append(box);
    }
    adjustSize();
}

void TimelineTracksPopover::present(const QRectF& anchor)
{
    if (!m_owner)
        return;
    m_anchor = anchor;
    QWidget* host = m_owner->window();
    // A child of the top-level window is not clipped to the owner's bounds. setParent() hides the
    // widget, hence the show() further down.
    if (parentWidget() != host)
        setParent(host);
    adjustSize();
    const QSize s = sizeHint().expandedTo(QSize(120, 40));
    const QPointF above(anchor.center().x() - s.width() / 2.0, anchor.top() - 6 - s.height());
    QRect frame(m_owner->mapTo(host, above.toPoint()), s);
    // Below the button when the window has no room above it; always inside
    // the window's width.
    if (frame.top() < 0)
        frame.moveTop(m_owner->mapTo(host, anchor.bottomLeft().toPoint()).y() + 6);
    // In a 300 wide window a 120 wide list with its left edge at 250 moves to 180. The inner max
    // keeps the upper bound at 0 when the list is wider than the window, since std::clamp needs
    // low <= high.
    frame.moveLeft(std::clamp(frame.left(), 0, std::max(0, host->width() - frame.width())));
    setGeometry(frame);
    raise();
    show();
    QPointer<TimelineTracksPopover> self(this);
    m_outsideClicks = EventMonitor::addLocalMonitor(
        EventMonitor::LeftMouseDown | EventMonitor::RightMouseDown | EventMonitor::OtherMouseDown,
        [self](const EventMonitor::Event& e) {
            if (!self || !self->isVisible())
                return false;
            const QPoint local = self->mapFromGlobal(e.globalPosition).toPoint();
            // A click on the button itself is the button's toggle.
            const bool onAnchor = self->m_owner
                && self->m_anchor.contains(self->m_owner->mapFromGlobal(e.globalPosition));
            if (!self->rect().contains(local) && !onAnchor)
                self->dismiss();
            return false;
        });
}

void TimelineTracksPopover::dismiss()
{
    // Comes before the visibility test so that the monitor also goes when the list was hidden some
    // other way.
    m_outsideClicks.remove();
    if (!isVisible())
        return;
    hide();
    emit dismissed();
}

void TimelineTracksPopover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(TimelinePaint::white(0.12), 1));
    p.setBrush(TimelinePaint::withOpacity(Palette::windowBackground(), 0.98));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}  // namespace corvallet
