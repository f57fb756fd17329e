/*
 * Shows the layout editor's canvas as a stack of child widgets over a backdrop that holds the live
 * preview or, while recording, a dark field. setScene() takes a new scene, creates and deletes
 * views by widget id, starts a glide for frames that moved and calls layoutScene(), which places
 * and stacks everything. Resizes and glide ticks call layoutScene() as well. During a glide the
 * scene already holds the final frames, and shown() supplies the ones in between. Pointer edits
 * leave through the callbacks and do not alter the scene here.
 */
#include "ui/overlaylayouts/OverlayLayoutCanvas.h"

#include "appstate/AppState.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/VideoView.h"
#include "ui/live/LivePreview.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QPainterPath>

#include <functional>

namespace corvallet {

namespace {

// A layer of the canvas that only draws.
class PaintLayer : public QWidget {
public:
    PaintLayer(std::function<void(QPainter&, QSizeF)> paint, QWidget* parent) : QWidget(parent), m_paint(std::move(paint))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // No background is filled, so the widgets beneath show wherever the paint function draws
        // nothing.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_paint(painter, QSizeF(size()));
    }

private:
    std::function<void(QPainter&, QSizeF)> m_paint;
};

// Gives both the canvas fill and the backdrop's mask their shape. The outline in the top layer
// repeats the radius of 12, so the numbers must change together.
QPainterPath canvasShape(QSizeF size)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), size), 12, 12);
    return path;
}

}  // namespace

// ---- CanvasLivePreviewBackdrop ----

CanvasLivePreviewBackdrop::CanvasLivePreviewBackdrop(AppState& state, CameraManager* camera, NDIManager* ndi,
                                                     QWidget* parent)
    : QWidget(parent), m_state(&state), m_camera(camera), m_ndi(ndi)
{
    setObjectName(QStringLiteral("canvasLivePreviewBackdrop"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&state, &AppState::isRecordingChanged, this, &CanvasLivePreviewBackdrop::follow);
    connect(&state, &AppState::videoSourceModeChanged, this, &CanvasLivePreviewBackdrop::follow);
    // The signals report only later changes, so the present state is applied here.
    follow();
}

CanvasLivePreviewBackdrop::~CanvasLivePreviewBackdrop() = default;

QString CanvasLivePreviewBackdrop::pausedText()
{
    return QStringLiteral("Live preview is paused while recording. Stop recording to see the live feed.");
}

// Brings the preview in line with the recording state and the source mode. It can run repeatedly,
// as it builds a preview only when there is none. For a take the preview is deleted, not just
// hidden, and paintEvent() then draws the dark field.
void CanvasLivePreviewBackdrop::follow()
{
    const bool recording = m_state && m_state->isRecording();
    if (recording) {
        delete m_shade;
        // The null pointers matter: the event handlers and showsPlaceholder() tell from them
        // whether a preview exists.
        m_shade = nullptr;
        delete m_preview;
        m_preview = nullptr;
        update();
        return;
    }
    if (!m_preview) {
        m_preview = new LivePreview(this);
        m_preview->setObjectName(QStringLiteral("canvasLivePreview"));
        m_preview->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_preview->setSources(LivePreview::cameraSource(m_camera), LivePreview::ndiSource(m_ndi));
        m_preview->videoView()->setContentMode(VideoView::ContentMode::Fill);
        m_shade = new PaintLayer(
            [](QPainter& painter, QSizeF size) {
                QLinearGradient shade(0, 0, 0, size.height());
                // The alpha is cut to a whole number: 0.18 * 255 = 45.9 gives 45 at the top, and
                // 0.34 * 255 = 86.7 gives 86 at the bottom.
                shade.setColorAt(0, QColor(0, 0, 0, int(0.18 * 255)));
                shade.setColorAt(1, QColor(0, 0, 0, int(0.34 * 255)));
                painter.fillRect(QRectF(QPointF(0, 0), size), shade);
            },
            this);
        // A preview built after the backdrop got its size would see no resize event, so both
        // children are sized here. They also need an explicit show(), since children added to a
        // visible parent stay hidden. The shade is created second and so lies above the preview.
        m_preview->setGeometry(rect());
        m_shade->setGeometry(rect());
        m_preview->show();
        m_shade->show();
    }
    if (m_state)
        m_preview->setMode(m_state->videoSourceMode());
    // Covers a preview built while the backdrop is already on screen, when no show event follows.
    // Later changes of visibility come through showEvent() and hideEvent().
    m_preview->setActive(isVisible());
    update();
}

void CanvasLivePreviewBackdrop::resizeEvent(QResizeEvent*)
{
    if (m_preview)
        m_preview->setGeometry(rect());
    if (m_shade)
        m_shade->setGeometry(rect());
}

void CanvasLivePreviewBackdrop::showEvent(QShowEvent*)
{
    if (m_preview)
        m_preview->setActive(true);
}

void CanvasLivePreviewBackdrop::hideEvent(QHideEvent*)
{
    if (m_preview)
        m_preview->setActive(false);
}

void CanvasLivePreviewBackdrop::paintEvent(QPaintEvent*)
{
    if (m_preview)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient field(0, 0, 0, height());
    field.setColorAt(0, QColor::fromRgbF(0.14f, 0.14f, 0.14f));
    field.setColorAt(1, QColor::fromRgbF(0.03f, 0.03f, 0.03f));
    painter.fillRect(rect(), field);
    // What the pause means is said beside the canvas (the editor's note
    // under it), never over the widgets drawn on this field.
}

// ---- OverlayLayoutCanvas ----

OverlayLayoutCanvas::OverlayLayoutCanvas(const OverlayWidgetContentView& content, QWidget* backdrop,
                                         Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_content(content), m_callbacks(std::move(callbacks)), m_backdrop(backdrop)
{
    setObjectName(QStringLiteral("overlayLayoutCanvas"));
    if (m_backdrop) {
        // Makes the canvas the backdrop's owner, so the backdrop is deleted with it.
        m_backdrop->setParent(this);
        m_backdrop->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_gridLayer = new PaintLayer(
        [this](QPainter& painter, QSizeF) {
            painter.setPen(QPen(QColor(255, 255, 255, int(0.07 * 255)), 1));
            for (const QLineF& line : gridLines())
                painter.drawLine(line);
        },
        this);
    m_guides = new OverlayLayoutAlignmentGuides(this);
    m_guides->hide();
    // The chrome reports only a frame, so the widget is looked up by the selected id at the time
    // of the call. With no selection the null id is looked up, and nothing is sent unless a widget
    // has that id. The m_chrome test covers a call made before the constructor has returned.
    m_chrome = new OverlayLayoutEditorChrome(
        [this](const NormalizedRect& frame) {
            if (m_callbacks.resize && m_chrome)
                if (const std::optional<OverlayWidgetConfig> widget = widgetById(m_scene.selected.value_or(QUuid())))
                    m_callbacks.resize(*widget, frame);
        },
        this);
    m_chrome->hide();
    m_topLayer = new PaintLayer(
        [this](QPainter& painter, QSizeF size) {
            if (m_scene.locked) {
                QFont symbolFont = painter.font();
                QFont font = painter.font();
                font.setPointSizeF(12);
                font.setWeight(QFont::DemiBold);
                const QFontMetricsF metrics(font);
                const QString text = lockedHintText();
                const double textWidth = metrics.horizontalAdvance(text);
                // Width is the text plus 14 on each side. Height is 10 above, the 22-point symbol,
                // a gap of 6, the text line and 10 below; the symbol and text rectangles further
                // down use the same numbers.
                const QSizeF box(textWidth + 28, 22 + 6 + metrics.height() + 20);
                const QRectF hint((size.width() - box.width()) / 2, (size.height() - box.height()) / 2, box.width(),
                                  box.height());
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(0, 0, 0, int(0.45 * 255)));
                painter.drawRoundedRect(hint, 10, 10);
                const QColor ink(255, 255, 255, int(0.7 * 255));
                SymbolIcon::paint(painter, QRectF(hint.center().x() - 11, hint.top() + 10, 22, 22),
                                  QStringLiteral("lock.fill"), ink);
                painter.setFont(font);
                painter.setPen(ink);
                painter.drawText(QRectF(hint.left(), hint.top() + 10 + 22 + 6, hint.width(), metrics.height()),
                                 Qt::AlignCenter, text);
            }
            painter.setPen(QPen(QColor(255, 255, 255, int(0.12 * 255)), 1));
            painter.setBrush(Qt::NoBrush);
            // Inset by half a point so that the 1-point line lies wholly inside the widget and is
            // not cut at the edge.
            painter.drawRoundedRect(QRectF(QPointF(0.5, 0.5), size - QSizeF(1, 1)), 12, 12);
        },
        this);
}

QString OverlayLayoutCanvas::lockedHintText()
{
    return QStringLiteral("Duplicate the default layout to edit it.");
}

QList<QLineF> OverlayLayoutCanvas::gridLines() const
{
    QList<QLineF> lines;
    if (!m_scene.grid)
        return lines;
    const double W = width();
    const double H = height();
    // Only inner lines are made, dividing the canvas into 16 columns and 9 rows. At 1600 x 900
    // they stand 100 points apart, from 100 to 1500 across and from 100 to 800 down.
    for (int i = 1; i <= 15; ++i)
        lines.append(QLineF(W * i / 16, 0, W * i / 16, H));
    for (int k = 1; k <= 8; ++k)
        lines.append(QLineF(0, H * k / 9, W, H * k / 9));
    return lines;
}

// Returns a copy that carries the scene's final frame, even in the middle of a glide; pass it
// through shown() for the frame on screen.
std::optional<OverlayWidgetConfig> OverlayLayoutCanvas::widgetById(const QUuid& id) const
{
    for (const OverlayWidgetConfig& widget : m_scene.widgets) {
        if (widget.id == id)
            return widget;
    }
    return std::nullopt;
}

std::optional<NormalizedRect> OverlayLayoutCanvas::shownFrame(const QUuid& id) const
{
    if (const std::optional<OverlayWidgetConfig> widget = widgetById(id))
        return shown(*widget).frame;
    return std::nullopt;
}

// Returns the widget unchanged unless it is gliding; otherwise a copy with each part of the frame
// interpolated. From x 0.2 to 0.6 at progress 0.25, x is 0.2 + 0.4 * 0.25 = 0.3.
OverlayWidgetConfig OverlayLayoutCanvas::shown(const OverlayWidgetConfig& widget) const
{
    const auto glide = m_glides.constFind(widget.id);
    if (glide == m_glides.cend())
        return widget;
    const double p = m_glideProgress;
    const auto mix = [p](double a, double b) { return a + (b - a) * p; };
    OverlayWidgetConfig moving = widget;
    moving.frame = NormalizedRect{mix(glide->from.x, glide->to.x), mix(glide->from.y, glide->to.y),
                                  mix(glide->from.width, glide->to.width), mix(glide->from.height, glide->to.height)};
    return moving;
}

// Replaces any running glide with one from the frames in shownBefore to those of m_scene, so the
// new scene must already be in place.
void OverlayLayoutCanvas::glideToScene(const QHash<QUuid, NormalizedRect>& shownBefore)
{
    const Motion::Animation animation = libraryChangeAnimation();
    const int ms = Motion::durationMs(animation);
    // One drag or resize in progress rules out the glide for every widget, since an animated frame
    // would lag behind the pointer.
    bool pointerEdits = m_chrome->isResizing();
    for (const OverlayLayoutSelectionBox* box : std::as_const(m_boxes))
        pointerEdits = pointerEdits || box->isDragging();
    QHash<QUuid, Glide> glides;
    if (ms > 0 && !Motion::reduceMotion() && !pointerEdits) {
        for (const OverlayWidgetConfig& widget : m_scene.widgets) {
            // A widget that was not in the previous scene has no starting frame and appears in
            // place.
            const auto before = shownBefore.constFind(widget.id);
            if (before != shownBefore.cend() && !(*before == widget.frame))
                glides.insert(widget.id, Glide{*before, widget.frame});
        }
    }
    // Deleting a running animation does not emit finished, so the old handler cannot clear the
    // glides set below.
    delete m_glide;  // widgets under way go on from where they show
    m_glide = nullptr;
    m_glides = glides;
    m_glideProgress = 1;
    if (m_glides.isEmpty())
        return;
    m_glideProgress = 0;
    m_glide = new QVariantAnimation(this);
    m_glide->setObjectName(QStringLiteral("libraryChange"));
    m_glide->setStartValue(0.0);
    m_glide->setEndValue(1.0);
    m_glide->setDuration(ms);
    m_glide->setEasingCurve(Motion::easingCurve(animation));
    connect(m_glide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_glideProgress = value.toDouble();
        layoutScene();
    });
    connect(m_glide, &QVariantAnimation::finished, this, [this] {
        // The animation is still emitting its signal, so it is deleted later rather than here.
        // Clearing m_glide first keeps the next glideToScene() from deleting it a second time, and
        // without a parent it is no longer found among the canvas's children.
        QVariantAnimation* done = m_glide;
        m_glide = nullptr;
        m_glides.clear();
        m_glideProgress = 1;
        done->setParent(nullptr);
        done->deleteLater();
        // A last pass with no glides left puts the widgets at the scene's exact frames.
        layoutScene();
    });
    m_glide->start();
}

void OverlayLayoutCanvas::setScene(Scene scene)
{
    // Must be taken before m_scene is replaced. Going through shown() records where a gliding
    // widget is at this moment, not where it was heading.
    QHash<QUuid, NormalizedRect> shownBefore;
    for (const OverlayWidgetConfig& widget : m_scene.widgets)
        shownBefore.insert(widget.id, shown(widget).frame);
    m_scene = std::move(scene);
    QList<QUuid> order;
    for (const OverlayWidgetConfig& widget : m_scene.widgets)
        order.append(widget.id);
    // Compares ids and their order, so a change of frames or selection alone leaves the views
    // untouched. A mere reordering enters this block but creates and deletes nothing;
    // layoutScene() restacks the views.
    if (order != m_order) {
        // Views of widgets that are gone go; new ones come; the rest stay
        // (a drag in progress keeps its box).
        for (auto it = m_boxes.begin(); it != m_boxes.end();) {
            // m_boxes and m_editorWidgets must keep the same keys. layoutScene() uses the pointers
            // it looks up for each scene widget without a null test.
            if (!order.contains(it.key())) {
                delete m_editorWidgets.take(it.key());
                delete it.value();
                it = m_boxes.erase(it);
            } else {
                ++it;
            }
        }
        for (const OverlayWidgetConfig& widget : m_scene.widgets) {
            if (m_boxes.contains(widget.id))
                continue;
            // The view is given m_content, which the canvas holds only by reference, so that
            // object must outlive the canvas.
            m_editorWidgets.insert(widget.id, new OverlayLayoutEditorWidget(m_content, this));
            // The callbacks capture a copy of the id, because the loop's widget belongs to a scene
            // that the next setScene() replaces.
            const QUuid id = widget.id;
            OverlayLayoutSelectionBox::Callbacks callbacks;
            callbacks.onSelect = [this, id] {
                if (m_callbacks.select)
                    m_callbacks.select(id);
            };
            // The widget is looked up when the move arrives, so it comes from the scene of that
            // moment; if it is no longer there, nothing is sent.
            callbacks.onMove = [this, id](const NormalizedRect& frame) {
                if (m_callbacks.move)
                    if (const std::optional<OverlayWidgetConfig> moved = widgetById(id))
                        m_callbacks.move(*moved, frame);
            };
            m_boxes.insert(widget.id, new OverlayLayoutSelectionBox(std::move(callbacks), this));
        }
        m_order = order;
    }
    // Comes before the layout so that the first pass already draws gliding widgets at their
    // starting frames. The other way round they would jump to the end and back.
    glideToScene(shownBefore);
    layoutScene();
}

// Places every child for the current scene, size and glide progress. Stacking is built by
// successive raise() calls, so the order of the blocks here is the drawing order from bottom to
// top.
void OverlayLayoutCanvas::layoutScene()
{
    const QSizeF size = canvasSize();
    if (m_backdrop) {
        m_backdrop->setGeometry(rect());
        m_backdrop->lower();
    }
    m_gridLayer->setGeometry(rect());
    m_gridLayer->raise();
    m_gridLayer->update();
    const bool editing = !m_scene.locked;
    const auto displayRect = [this, size](const OverlayWidgetConfig& widget) -> std::optional<QRectF> {
        // Calling an empty std::function would throw, so a scene without this function gives no
        // rectangle.
        return m_scene.displayRect ? m_scene.displayRect(widget, size) : std::nullopt;
    };
    // Drawing order: every widget, then every box (the selected one on top of
    // the boxes), then guides, chrome and the hint; each where it shows now.
    QList<OverlayWidgetConfig> widgets;
    widgets.reserve(m_scene.widgets.size());
    // Copies with the frames shown now, so views, boxes, guides and chrome agree on positions
    // throughout a glide.
    for (const OverlayWidgetConfig& widget : m_scene.widgets)
        widgets.append(shown(widget));
    for (const OverlayWidgetConfig& widget : widgets) {
        OverlayLayoutEditorWidget* view = m_editorWidgets.value(widget.id);
        view->set(widget, size, m_scene.selected == widget.id, m_scene.values);
        view->show();
        view->raise();
    }
    OverlayLayoutSelectionBox* selectedBox = nullptr;
    for (const OverlayWidgetConfig& widget : widgets) {
        OverlayLayoutSelectionBox* box = m_boxes.value(widget.id);
        const bool selected = m_scene.selected == widget.id;
        box->set(widget, size, selected, editing, displayRect(widget));
        box->show();
        box->raise();
        if (selected)
            selectedBox = box;
    }
    // Raised after all the other boxes, so that where boxes overlap the selected one gets the
    // pointer.
    if (selectedBox)
        selectedBox->raise();
    // The selected id may name a widget that is not in the scene. The lookup then gives nothing,
    // and guides and chrome are hidden as if there were no selection.
    std::optional<OverlayWidgetConfig> selected =
        m_scene.selected ? widgetById(*m_scene.selected) : std::optional<OverlayWidgetConfig>{};
    if (selected)
        selected = shown(*selected);
    if (selected) {
        m_guides->set(*selected, widgets, size);
        m_guides->show();
        m_guides->raise();
        m_chrome->show();
        m_chrome->set(*selected, size, editing, displayRect(*selected));
        m_chrome->raiseAll();
    } else {
        m_guides->hide();
        m_chrome->hide();
        m_chrome->set(OverlayWidgetConfig{}, size, false, std::nullopt);
    }
    m_topLayer->setGeometry(rect());
    // Lies above the chrome but lets the mouse through, so the handles under it can still be used.
    m_topLayer->raise();
    m_topLayer->update();
    update();
}

void OverlayLayoutCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The dark base, visible wherever the backdrop and the views leave the canvas uncovered.
    painter.fillPath(canvasShape(canvasSize()), QColor(0, 0, 0, int(0.7 * 255)));
}

void OverlayLayoutCanvas::resizeEvent(QResizeEvent*)
{
    // The picture keeps the canvas's rounded shape.
    if (m_backdrop)
        m_backdrop->setMask(QRegion(canvasShape(canvasSize()).toFillPolygon().toPolygon()));
    // Frames are normalized, so a new size moves every view. A running glide keeps its progress
    // and goes on at the new size.
    layoutScene();
    if (m_callbacks.sizeChanged)
        m_callbacks.sizeChanged(canvasSize());
}

// The backdrop and the paint layers are transparent to the mouse, so a press on bare canvas
// arrives here. The event stays accepted and does not travel on to the parent.
void OverlayLayoutCanvas::mousePressEvent(QMouseEvent* event)
{
    // A tap where no widget's box takes it clears the selection.
    if (event->button() == Qt::LeftButton && m_callbacks.clearSelection)
        m_callbacks.clearSelection();
}

}  // namespace corvallet
