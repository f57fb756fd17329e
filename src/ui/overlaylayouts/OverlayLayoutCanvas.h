#pragma once

#include "ui/kit/Motion.h"
#include "ui/overlaylayouts/OverlayLayoutCanvasViews.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;
class QVBoxLayout;

namespace corvallet {

class AppState;
class CameraManager;
class LivePreview;
class NDIManager;

// The programme picture behind the editor's canvas, filling it (cropped,
// never letterboxed) with zoom 1, no flip and no image adjustment, under a
// darkening gradient; while a take is recorded, a dark placeholder saying
// the preview is paused instead (no preview exists then). Takes no input.
class CanvasLivePreviewBackdrop : public QWidget {
    Q_OBJECT
public:
    CanvasLivePreviewBackdrop(AppState& state, CameraManager* camera, NDIManager* ndi, QWidget* parent = nullptr);
    ~CanvasLivePreviewBackdrop() override;

    bool showsPlaceholder() const { return m_preview == nullptr; }
    LivePreview* preview() const { return m_preview; }
    // What the editor says under the canvas while the field stands in.
    static QString pausedText();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();

    QPointer<AppState> m_state;
    CameraManager* m_camera;
    NDIManager* m_ndi;
    LivePreview* m_preview = nullptr;
    QWidget* m_shade = nullptr;
};

// The editor's canvas: the picture, the grid, the widgets of the selected
// preset with their selection boxes, the selected widget's guides and resize
// chrome, and the locked hint. The canvas keeps no copy of the layout: the
// tab hands it the scene after every change of the library; views are kept
// by widget id, so a running drag survives the redraws it causes. A widget
// whose frame a library change moved (the inspector, a nudge, undo; not a
// drag or a resize, which follow the pointer) glides there over 0.15 s,
// eased in and out, its box and chrome with it; at once with motion off or
// reduced.
class OverlayLayoutCanvas : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const QUuid&)> select;
        std::function<void()> clearSelection;
        // The widget as it was when the drag began, and its new frame.
        std::function<void(const OverlayWidgetConfig&, const NormalizedRect&)> move;
        std::function<void(const OverlayWidgetConfig&, const NormalizedRect&)> resize;
        std::function<void(QSizeF)> sizeChanged;
    };
    struct Scene {
        QList<OverlayWidgetConfig> widgets;  // in drawing order
        std::optional<QUuid> selected;
        bool locked = false;
        bool grid = true;
        OverlayState values;
        std::function<std::optional<QRectF>(const OverlayWidgetConfig&, QSizeF)> displayRect;
    };

    OverlayLayoutCanvas(const OverlayWidgetContentView& content, QWidget* backdrop, Callbacks callbacks,
                        QWidget* parent = nullptr);

    void setScene(Scene scene);
    QSizeF canvasSize() const { return QSizeF(size()); }
    // The grid's lines in canvas points (none while it is off).
    QList<QLineF> gridLines() const;

    OverlayLayoutEditorWidget* editorWidget(const QUuid& id) const { return m_editorWidgets.value(id); }
    OverlayLayoutSelectionBox* selectionBox(const QUuid& id) const { return m_boxes.value(id); }
    OverlayLayoutEditorChrome* chrome() const { return m_chrome; }
    OverlayLayoutAlignmentGuides* guides() const { return m_guides; }
    bool showsLockedHint() const { return m_scene.locked; }
    // Where the widget is drawn now: its frame, or on its way there.
    std::optional<NormalizedRect> shownFrame(const QUuid& id) const;
    static Motion::Animation libraryChangeAnimation() { return Motion::easeInOut(0.15); }
    static QString lockedHintText();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void layoutScene();
    void glideToScene(const QHash<QUuid, NormalizedRect>& shownBefore);
    OverlayWidgetConfig shown(const OverlayWidgetConfig& widget) const;
    std::optional<OverlayWidgetConfig> widgetById(const QUuid& id) const;

    const OverlayWidgetContentView& m_content;
    Callbacks m_callbacks;
    QWidget* m_backdrop;
    QWidget* m_gridLayer = nullptr;
    QWidget* m_topLayer = nullptr;
    Scene m_scene;
    QHash<QUuid, OverlayLayoutEditorWidget*> m_editorWidgets;
    QHash<QUuid, OverlayLayoutSelectionBox*> m_boxes;
    QList<QUuid> m_order;
    OverlayLayoutAlignmentGuides* m_guides = nullptr;
    OverlayLayoutEditorChrome* m_chrome = nullptr;
    struct Glide {
        NormalizedRect from;
        NormalizedRect to;
    };
    QHash<QUuid, Glide> m_glides;
    double m_glideProgress = 1;
    QVariantAnimation* m_glide = nullptr;  // "libraryChange" while widgets glide
};

}  // namespace corvallet
