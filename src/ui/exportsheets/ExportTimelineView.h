#pragma once

#include "export/ExportSheetModel.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QWidget>

#include <optional>
#include <utility>

namespace corvallet {

// The strip of the clip export sheet: 14 thumbnails across the visible
// window, act bands, cue and note markers, the chosen range with its green in
// and red out handles, and the playhead. It owns only the drag in progress;
// every value is the sheet's, given with set… and handed back through the
// …Edited signals. Wheel and pinch over the strip zoom and pan it and are
// accepted, so an enclosing scroll area never moves.
class ExportTimelineView : public QWidget {
    Q_OBJECT

public:
    enum class Handle { inPoint, outPoint, playhead };
    using Marker = ExportSheetModel::Marker;
    using Band = ExportSheetModel::Band;

    explicit ExportTimelineView(QWidget* parent = nullptr);

    void setDuration(double seconds);
    void setMarkers(const QList<Marker>& markers);
    void setBands(const QList<Band>& bands);
    void setPoints(double in, double out, double playhead);
    void setWindow(double lower, double upper);
    void setFrames(const QHash<int, QImage>& frames);
    void setMinLength(double seconds) { m_minLength = seconds; }
    void setTrackHeight(int points);
    void setHandleWidth(int points) { m_handleWidth = points; update(); }

    double duration() const { return m_duration; }
    std::pair<double, double> window() const { return m_window; }
    double inPoint() const { return m_in; }
    double outPoint() const { return m_out; }
    double playhead() const { return m_playhead; }
    std::optional<Handle> dragging() const { return m_dragging; }

    // Geometry over a strip `w` points wide.
    double xPosition(double time, double w) const;
    double timeAtX(double x, double w) const;
    static QList<double> thumbnailTimes(double lower, double upper);
    // The picture for a cell: at its quarter second, else the nearest within
    // three quarter seconds (the earlier on a tie).
    std::optional<QImage> thumbnailImage(double time) const;
    // The window after a pinch of `magnification` anchored at a fraction of the width.
    std::pair<double, double> zoomedWindow(double magnification, double anchor) const;
    std::pair<double, double> scrolledWindow(double dx, double dy, double anchor, double w) const;
    QString accessibleValue() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void inPointEdited(double seconds);
    void outPointEdited(double seconds);
    void playheadEdited(double seconds);
    void windowEdited(double lower, double upper);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    static constexpr int kOverhang = 5;  // the playhead's reach above and below the track
    double stripWidth() const;
    void dragChanged(double startX, double x, bool snapSuppressed);
    void applyWindow(std::pair<double, double> window);

    double m_duration = 0;
    QList<Marker> m_markers;
    QList<Band> m_bands;
    double m_in = 0;
    double m_out = 0;
    double m_playhead = 0;
    std::pair<double, double> m_window{0, 1};
    QHash<int, QImage> m_frames;
    double m_minLength = 0.5;
    int m_height = 64;
    int m_handleWidth = 10;
    std::optional<Handle> m_dragging;
    double m_dragStartX = 0;
    bool m_pressed = false;
};

}  // namespace corvallet
