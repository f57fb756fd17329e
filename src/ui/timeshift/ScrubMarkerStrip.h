#pragma once

#include "ui/timeshift/ScrubSurfaceView.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

namespace corvallet {

// The strip of cue and note ticks over the scrub-back timeline, placed by
// the wall time of each marker between the timeline's ends; a click on a
// tick asks for its time of the take.
class ScrubMarkerStrip : public QWidget {
    Q_OBJECT

public:
    explicit ScrubMarkerStrip(QWidget* parent = nullptr);

    // The tick's centre in a strip `width` wide for a wall time between
    // `lower` and `upper`.
    static double tickX(double width, double wall, double lower, double upper);

    // Markers with their wall times, and the timeline's ends.
    void setMarkers(QList<ScrubSurfaceView::TimelineMarker> markers, QList<double> walls, double lower, double upper);
    // The marker under a point; -1 when none.
    int markerAt(QPointF point) const;
    // The tooltip over a point: the marker's label as written (cue labels
    // come from consoles, note texts from phones and the cloud); empty
    // where there is no marker.
    QString toolTipAt(QPointF point) const;
    const QList<ScrubSurfaceView::TimelineMarker>& shownMarkers() const { return m_markers; }

    QSize sizeHint() const override { return {200, 14}; }

signals:
    // A marker clicked: its time of the take.
    void markerPicked(double videoTime);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QList<ScrubSurfaceView::TimelineMarker> m_markers;
    QList<double> m_walls;
    double m_lower = 0;
    double m_upper = 1;
};

}  // namespace corvallet
