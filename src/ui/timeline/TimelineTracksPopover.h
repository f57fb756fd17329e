#pragma once

#include "ui/kit/EventMonitor.h"
#include "ui/timeline/TimelineAudioLane.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QVBoxLayout;

namespace corvallet {

// The TRACKS list: a checkbox per audio track that chooses which tracks get
// a lane. It floats over the window above its button as a plain child of the
// window (never a popup that grabs the pointer or the keyboard) and closes on
// a click anywhere outside it, which still reaches its target.
class TimelineTracksPopover : public QWidget {
    Q_OBJECT
public:
    explicit TimelineTracksPopover(QWidget* owner);

    // Rebuilt from the lanes (row 0 is never listed); boxes show `shown`.
    void setLanes(const QList<TimelineAudioLane>& lanes);
    // Opens above `anchor` (in the owner's coordinates), arrow on its bottom edge.
    void present(const QRectF& anchor);
    void dismiss();
    bool isPresented() const { return isVisible(); }
    QList<QCheckBox*> boxes() const { return m_boxes; }

signals:
    // A box was clicked: asks to show or hide the lane of `row`.
    void toggleRequested(int row);
    // The list closed after being presented.
    void dismissed();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPointer<QWidget> m_owner;
    QVBoxLayout* m_layout;
    QList<QCheckBox*> m_boxes;
    QList<TimelineAudioLane> m_lanes;
    QRectF m_anchor;
    EventMonitor::Token m_outsideClicks;
};

}  // namespace corvallet
