#pragma once

#include "appstate/OverlayLayoutEditorRules.h"
#include "overlays/OverlayState.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace corvallet {

class OverlayWidgetContentView;

// The views the layout editor's canvas stacks per widget. Each is a child of
// the canvas placed over the widget's rectangle (frame × canvas size), and
// reports frames through callbacks; none changes the layout itself.

// The widget as it will look, with the selection outline; takes no input.
class OverlayLayoutEditorWidget : public QWidget {
    Q_OBJECT
public:
    OverlayLayoutEditorWidget(const OverlayWidgetContentView& content, QWidget* parent);
    void set(const OverlayWidgetConfig& widget, QSizeF canvasSize, bool isSelected, const OverlayState& values);
    const OverlayWidgetConfig& widget() const { return m_widget; }
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const OverlayWidgetContentView& m_content;
    OverlayWidgetConfig m_widget;
    QSizeF m_canvas;
    bool m_selected = false;
    OverlayState m_values;
};

// An invisible hit area: a click selects the widget, a drag of 1 point or
// more selects and moves it. A move is the frame at the drag's start plus
// the whole translation, so it never drifts.
class OverlayLayoutSelectionBox : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onSelect;
        std::function<void(const NormalizedRect&)> onMove;
    };
    OverlayLayoutSelectionBox(Callbacks callbacks, QWidget* parent);
    void set(const OverlayWidgetConfig& widget, QSizeF canvasSize, bool isSelected, bool isEditing,
             const std::optional<QRectF>& displayRect);
    const OverlayWidgetConfig& widget() const { return m_widget; }
    bool isDragging() const { return m_dragOrigin.has_value(); }
    // The stacking order of the kind's boxes: 2000 while selected, else 1500 + layer.
    static int stackingOrder(OverlayWidgetKind kind, bool isSelected);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Callbacks m_callbacks;
    OverlayWidgetConfig m_widget;
    QSizeF m_canvas;
    bool m_editing = true;
    std::optional<QPointF> m_pressAt;  // global position
    std::optional<NormalizedRect> m_dragOrigin;
};

// The selected widget's outline, four corner handles and resize badge. Its
// view is the widget's rectangle grown to hold the handles and the badge and
// lets the pointer through; each handle's hit square (27 × 27 points) is a
// sibling view of its own over the canvas, so the rest of the chrome never
// takes a click meant for the widgets under it.
class OverlayLayoutEditorChrome : public QWidget {
    Q_OBJECT
public:
    static constexpr double kHandleSize = 11;
    static constexpr double kHandleHitGrowth = 8;
    // Room around the rectangle for the handles and the badge.
    static constexpr int kMargin = 24;

    OverlayLayoutEditorChrome(std::function<void(const NormalizedRect&)> onResize, QWidget* canvas);
    ~OverlayLayoutEditorChrome() override;
    void set(const OverlayWidgetConfig& widget, QSizeF canvasSize, bool isEditing,
             const std::optional<QRectF>& displayRect);
    // Above the widgets' boxes (the handles with it).
    void raiseAll();
    // The outlined rectangle in canvas points.
    QRectF outlinedRect() const { return m_rect; }
    // The handle's hit square in canvas points, corner 0 top-left … 3 bottom-right.
    QRectF handleHitRect(int corner) const;
    QWidget* handle(int corner) const { return m_handles.value(corner); }
    bool isResizing() const { return m_resizeOrigin.has_value(); }

    // A handle's drag (from the handle views).
    void pressHandle(int corner, QPointF globalPosition);
    void dragHandle(QPointF globalPosition);
    void releaseHandle();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointF handleCentre(int corner) const;

    std::function<void(const NormalizedRect&)> m_onResize;
    QList<QWidget*> m_handles;
    OverlayWidgetConfig m_widget;
    QSizeF m_canvas;
    QRectF m_rect;
    bool m_editing = true;
    int m_corner = -1;
    std::optional<QPointF> m_pressAt;
    std::optional<NormalizedRect> m_resizeOrigin;
};

// Guide lines and coordinate labels for the selected widget over the whole
// canvas; takes no input.
class OverlayLayoutAlignmentGuides : public QWidget {
    Q_OBJECT
public:
    explicit OverlayLayoutAlignmentGuides(QWidget* parent);
    void set(const OverlayWidgetConfig& selected, const QList<OverlayWidgetConfig>& widgets, QSizeF canvasSize);
    const AlignmentGuides& guides() const { return m_guides; }
    // Where each coordinate label's capsule is drawn, in the labels' order:
    // at its place (moved right past a label drawn before it), unless any
    // would lie on the selected widget or off the canvas: then all beside
    // the widget, clear of the other widgets where the canvas has room.
    QList<QRectF> labelBoxes() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QFont labelFont();

    AlignmentGuides m_guides;
    QRectF m_selectedRect;
    QList<QRectF> m_otherRects;  // the other widgets shown
};

}  // namespace corvallet
