#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QTimer;
class QVariantAnimation;

namespace corvallet {

// The application icon as a thick coin: it sways slowly about its vertical
// axis, leans further and grows a little while the pointer rests on it, and
// spins when dragged sideways (the turn stays). With motion reduced it does
// not sway, and it is redrawn neither then nor while its window is inactive
// (10 times a second when idle, 30 while hovered or dragged). The picture is
// drawn here (the application ships no artwork). Decorative: it keeps no
// settings and talks to nothing else.
class RotatingAppIcon : public QWidget {
    Q_OBJECT
public:
    struct Parameters {
        double size = 84;  // edge, in points
        double period = 22;  // seconds of one idle sway
        double swing = 9;  // degrees
        double dragSensitivity = 0.7;  // degrees per point dragged
        int slabs = 8;  // edge layers behind the face
    };

    explicit RotatingAppIcon(QWidget* parent = nullptr);
    explicit RotatingAppIcon(Parameters parameters, QWidget* parent = nullptr);

    const Parameters& parameters() const { return m_parameters; }
    // The clock of the sway; the wall clock unless set.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // Degrees of one frame at `at`: the sway (none with motion reduced),
    // plus every finished drag, plus the drag under way.
    double angleAt(const QDateTime& at) const;
    static double swayDegrees(double secondsSinceReference, double period, double swing);
    // Seconds since 1 January 2001 UTC, the sway's reference.
    static double referenceSeconds(const QDateTime& at);
    // -1 while the coin shows its back (the angle, reduced into [0, 360),
    // strictly between 90 and 270), else +1.
    static int mirrorFactor(double degrees);
    // The edge layers' opacity: none face on, whole edge on.
    static double slabOpacity(double degrees);

    bool isHovering() const { return m_hovering; }
    double userAngle() const { return m_userAngle; }
    double dragAngle() const { return m_dragAngle; }
    double hoverScale() const { return m_scale; }
    // Milliseconds between redraws, and whether they run now.
    int redrawIntervalMs() const;
    bool isRedrawing() const;

    // The picture of the icon, `side` pixels square.
    static QImage artwork(int side);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHovering(bool hovering);
    // Starts, retimes or pauses the redraws by the state now.
    void updateTimeline();

    Parameters m_parameters;
    std::function<QDateTime()> m_now;
    QImage m_face;
    // The edge layers, darker and greyer with depth, made once.
    QList<QImage> m_layers;
    QTimer* m_timer = nullptr;
    QVariantAnimation* m_scaleAnimation = nullptr;
    QPointer<QWidget> m_watchedWindow;
    bool m_hovering = false;
    double m_userAngle = 0;
    double m_dragAngle = 0;
    double m_scale = 1.0;
    // The drag: where it began, and the last two positions with their times
    // for the flick's predicted end.
    std::optional<QPointF> m_dragStart;
    QPointF m_lastPosition;
    qint64 m_lastAt = 0;
    double m_velocity = 0;  // points per second, horizontal
};

}  // namespace corvallet
