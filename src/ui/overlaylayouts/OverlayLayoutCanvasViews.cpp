/*
 * Draws and drives what lies over the layout editor's canvas: each widget's picture, its hit area,
 * the selected widget's outline with its corner handles, and the alignment guides. Every view gets
 * its data through set(), which stores copies and places the view in canvas points, and painting
 * reads only that. Gestures run the other way: a press is remembered, movement past the threshold
 * latches the frame the gesture began with, and each later move reports a new frame through a
 * callback. The picture changes only when set() is called again. Turning editing off in set()
 * drops a gesture under way.
 */
#include "ui/overlaylayouts/OverlayLayoutCanvasViews.h"

#include "overlays/OverlayLayerOrder.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/overlays/OverlayWidgetContentView.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// A drag starts after 1 point of movement (not the platform's drag distance).
constexpr double kDragThreshold = 1.0;
// The picture height the canvas's widgets are drawn at before they are
// scaled to it: a recording's.
constexpr double kEditorReferenceHeight = 1080;

// Turns fractions of the canvas into canvas points: x 0.25 on a canvas 1280 wide gives 320.
// Nothing is clamped, so a frame reaching past 1 gives a rectangle reaching past the canvas.
QRectF frameRect(const NormalizedRect& frame, QSizeF canvas)
{
    return {frame.x * canvas.width(), frame.y * canvas.height(), frame.width * canvas.width(),
            frame.height * canvas.height()};
}

// Widget geometry is in whole points, so the rectangle is grown outwards and never cut: a span
// from 10.4 to 20.2 becomes 10 to 21.
QRect enclosing(const QRectF& rect)
{
    return rect.toAlignedRect();
}

// The 2 point pen is centred on its path, so the path is drawn 1 point inside the rectangle. On
// the edge itself, the outer half would be clipped wherever the rectangle fills the whole view.
void strokeOutline(QPainter& painter, const QRectF& rect)
{
    QPen pen(Palette::accentBlue(), 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), 8, 8);
}

}  // namespace

// ---- OverlayLayoutEditorWidget ----

OverlayLayoutEditorWidget::OverlayLayoutEditorWidget(const OverlayWidgetContentView& content, QWidget* parent)
    : QWidget(parent), m_content(content)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("overlayLayoutEditorWidget"));
}

// The widget, canvas size and values are copied, so a repaint between two calls shows one
// consistent state. The content view is held by reference and has to outlive this widget.
void OverlayLayoutEditorWidget::set(const OverlayWidgetConfig& widget, QSizeF canvasSize, bool isSelected,
                                    const OverlayState& values)
{
    m_widget = widget;
    m_canvas = canvasSize;
    m_selected = isSelected;
    m_values = values;
    setGeometry(enclosing(overlayWidgetRect(widget.frame, canvasSize)));
    update();
}

void OverlayLayoutEditorWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF local(QPointF(0, 0), QSizeF(size()));
    // Drawn as on the full-size picture and scaled down to the canvas: on a
    // smaller picture the texts' and their pads' least sizes would outgrow
    // the frames, and each widget here is cut at its frame.
    const double scale = m_canvas.height() > 0 ? std::min(1.0, m_canvas.height() / kEditorReferenceHeight) : 1.0;
    // On a canvas 540 high the scale is 0.5, so a frame 200 by 100 is handed over as 400 by 200 on
    // a canvas 1080 high and shrinks back when painted. A canvas taller than 1080 keeps scale 1,
    // and so does one of height 0, which avoids dividing by zero below.
    painter.save();
    painter.scale(scale, scale);
    m_content.paint(painter, m_widget, QRectF(QPointF(0, 0), local.size() / scale), m_canvas / scale, m_values);
    // Back to unscaled points first, so the outline stays 2 points wide however small the canvas
    // is.
    painter.restore();
    // The video source gets no outline here, even when selected.
    if (m_selected && m_widget.kind != OverlayWidgetKind::videoSource)
        strokeOutline(painter, local);
}

// ---- OverlayLayoutSelectionBox ----

OverlayLayoutSelectionBox::OverlayLayoutSelectionBox(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("overlayLayoutSelectionBox"));
    // Nothing is painted for this view, so what lies beneath it on the canvas stays visible.
    setAttribute(Qt::WA_NoSystemBackground);
}

// With layer orders below 500 a selected box sorts above every unselected one, so a widget lying
// under others can still be dragged once it is selected.
int OverlayLayoutSelectionBox::stackingOrder(OverlayWidgetKind kind, bool isSelected)
{
    return isSelected ? 2000 : 1500 + int(overlayWidgetLayerOrder(kind));
}

void OverlayLayoutSelectionBox::set(const OverlayWidgetConfig& widget, QSizeF canvasSize, bool isSelected,
                                    bool isEditing, const std::optional<QRectF>& displayRect)
{
    Q_UNUSED(isSelected);
    // This may run in the middle of a drag with the frame just moved. m_dragOrigin is left alone
    // then, so the next move still counts from where the drag began.
    m_widget = widget;
    m_canvas = canvasSize;
    m_editing = isEditing;
    setAttribute(Qt::WA_TransparentForMouseEvents, !isEditing);
    // Without an open press the move and release handlers do nothing, so a gesture cut off here
    // cannot resume when editing comes back.
    if (!isEditing) {
        m_pressAt.reset();
        m_dragOrigin.reset();
    }
    // A given display rectangle takes precedence over the one worked out from the widget's frame.
    setGeometry(enclosing(displayRect.value_or(overlayWidgetRect(widget.frame, canvasSize))));
}

void OverlayLayoutSelectionBox::mousePressEvent(QMouseEvent* event)
{
    if (!m_editing || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Kept in global coordinates because the box itself moves under the pointer during the drag,
    // which would shift local ones. Nothing is selected yet: that waits for the drag's start or
    // the release.
    m_pressAt = event->globalPosition();
    event->accept();
}

void OverlayLayoutSelectionBox::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF translation = event->globalPosition() - *m_pressAt;
    if (!m_dragOrigin) {
        // From a press at (100, 100), a move to (100.5, 100.5) is about 0.71 points and still
        // counts as a click, while (101, 100) starts the drag. The threshold is not subtracted
        // afterwards, so the first reported frame already holds the whole movement.
        if (std::hypot(translation.x(), translation.y()) < kDragThreshold)
            return;
        // Latched once per drag. Adding the whole translation to m_widget.frame instead would
        // count earlier movement again, as set() may have refreshed that frame meanwhile.
        m_dragOrigin = m_widget.frame;
        // The selection is reported once per drag and ahead of the first onMove, so the receiver
        // knows which widget is meant before its frame changes.
        if (m_callbacks.onSelect)
            m_callbacks.onSelect();
    }
    if (m_callbacks.onMove)
        m_callbacks.onMove(movedWidgetFrame(*m_dragOrigin, translation, m_canvas,
                                            m_widget.kind == OverlayWidgetKind::videoSource));
}

void OverlayLayoutSelectionBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Both answers are read before the resets wipe them, and the resets come before the callback,
    // so isDragging() is already false if the callback asks.
    const bool dragged = m_dragOrigin.has_value();
    const bool pressed = m_pressAt.has_value();
    m_pressAt.reset();
    m_dragOrigin.reset();
    // Only a press that never became a drag selects here, since a drag reported its selection when
    // it started.
    if (pressed && !dragged && m_callbacks.onSelect)
        m_callbacks.onSelect();
}

// ---- OverlayLayoutEditorChrome ----

namespace {

// One corner's hit square: hands its drag to the chrome.
class ChromeHandle : public QWidget {
public:
    // The parent is the canvas, not the chrome: a child of the chrome would be shut off from the
    // mouse along with it. The chrome is held by reference and must outlive the handle.
    ChromeHandle(OverlayLayoutEditorChrome& chrome, int corner, QWidget* parent)
        : QWidget(parent), m_chrome(chrome), m_corner(corner)
    {
        setObjectName(QStringLiteral("overlayLayoutResizeHandle%1").arg(corner));
        setAttribute(Qt::WA_NoSystemBackground);
        // Corners 0 and 3 are the ends of the diagonal from top left to bottom right, 1 and 2 the
        // ends of the other.
        setCursor((corner == 0 || corner == 3) ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        // A global position, as the handle moves with the corner it is dragging.
        m_chrome.pressHandle(m_corner, event->globalPosition());
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() & Qt::LeftButton)
            m_chrome.dragHandle(event->globalPosition());
    }
    // Any button's release ends the resize. Without a press before it, this only clears what is
    // already clear.
    void mouseReleaseEvent(QMouseEvent*) override { m_chrome.releaseHandle(); }

private:
    OverlayLayoutEditorChrome& m_chrome;
    int m_corner;
};

}  // namespace

OverlayLayoutEditorChrome::OverlayLayoutEditorChrome(std::function<void(const NormalizedRect&)> onResize,
                                                     QWidget* canvas)
    : QWidget(canvas), m_onResize(std::move(onResize))
{
    setObjectName(QStringLiteral("overlayLayoutEditorChrome"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The index in m_handles is the corner number, which set() relies on when it places the
    // handles.
    for (int corner = 0; corner < 4; ++corner)
        m_handles.append(new ChromeHandle(*this, corner, canvas));
}

OverlayLayoutEditorChrome::~OverlayLayoutEditorChrome()
{
    // The handles are the canvas's children, so they would outlast a chrome deleted alone and keep
    // a reference to it. Deleting them also takes them off the canvas's list of children, so it
    // does not delete them again.
    qDeleteAll(m_handles);
}

void OverlayLayoutEditorChrome::set(const OverlayWidgetConfig& widget, QSizeF canvasSize, bool isEditing,
                                    const std::optional<QRectF>& displayRect)
{
    m_widget = widget;
    m_canvas = canvasSize;
    m_editing = isEditing;
    m_rect = displayRect.value_or(frameRect(widget.frame, canvasSize));
    if (!isEditing) {
        m_pressAt.reset();
        m_resizeOrigin.reset();
    }
    // The badge needs the most room: its centre is 8 points out from the corner and its radius is
    // 10, so it reaches 18 points out, within the margin of 24. Anything drawn beyond the geometry
    // would be clipped.
    setGeometry(enclosing(m_rect.adjusted(-kMargin, -kMargin, kMargin, kMargin)));
    for (int corner = 0; corner < 4; ++corner) {
        // As siblings of the chrome, the handles are placed in canvas coordinates too, with no
        // offset for the chrome's own position.
        m_handles[corner]->setGeometry(enclosing(handleHitRect(corner)));
        // Hiding the chrome does not hide its siblings, so their visibility is settled here at
        // each set(). While the chrome is hidden they are hidden as well, and raiseAll() is what
        // brings them back.
        m_handles[corner]->setVisible(isEditing && isVisible());
    }
    update();
}

void OverlayLayoutEditorChrome::raiseAll()
{
    // The chrome goes first and the handles after it, which leaves them on top. Their visibility
    // here follows editing alone, whether or not the chrome is shown.
    raise();
    for (QWidget* handle : std::as_const(m_handles)) {
        handle->setVisible(m_editing);
        handle->raise();
    }
}

// Even corners are on the left, and 0 and 1 are at the top. For a rectangle at (100, 50) sized 200
// by 80, corner 3 is at (300, 130).
QPointF OverlayLayoutEditorChrome::handleCentre(int corner) const
{
    const double x = (corner == 0 || corner == 2) ? m_rect.left() : m_rect.left() + m_rect.width();
    const double y = (corner == 0 || corner == 1) ? m_rect.top() : m_rect.top() + m_rect.height();
    return {x, y};
}

QRectF OverlayLayoutEditorChrome::handleHitRect(int corner) const
{
    // 11 / 2 + 8 is 13.5 each way. Around a centre at 100 that spans 86.5 to 113.5, which
    // enclosing() turns into a view 28 points wide.
    const double half = kHandleSize / 2 + kHandleHitGrowth;
    const QPointF c = handleCentre(corner);
    return {c.x() - half, c.y() - half, 2 * half, 2 * half};
}

void OverlayLayoutEditorChrome::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // m_rect and the handle centres are in canvas points, so the origin is moved from this view's
    // corner to the canvas's.
    painter.translate(-QPointF(pos()));
    strokeOutline(painter, m_rect);
    for (int corner = 0; corner < 4; ++corner) {
        const QPointF c = handleCentre(corner);
        const QRectF handle(c.x() - kHandleSize / 2, c.y() - kHandleSize / 2, kHandleSize, kHandleSize);
        painter.setPen(Qt::NoPen);
        // The shadow is 1 point lower and 1 point larger all round than the handle, and has to be
        // drawn first to show only as a rim.
        painter.setBrush(QColor(0, 0, 0, int(0.35 * 255)));
        painter.drawEllipse(handle.translated(0, 1).adjusted(-1, -1, 1, 1));
        painter.setBrush(QColor(0, 0, 0, int(0.85 * 255)));
        painter.setPen(QPen(Palette::accentBlue(), 1.5));
        painter.drawEllipse(handle);
    }
    // The badge: top-right corner, 8 points right and up.
    const double side = 10 + 2 * 5;
    // The badge's side of 20 is a symbol of 10 with 5 points of padding on each side, and the
    // inset of 5 further down gives the symbol its 10 again.
    const QPointF corner(m_rect.left() + m_rect.width() + 8, m_rect.top() - 8);
    const QRectF badge(corner.x() - side / 2, corner.y() - side / 2, side, side);
    QColor disc = Palette::accentBlue();
    disc.setAlphaF(0.9f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(badge);
    SymbolIcon::paint(painter, badge.adjusted(5, 5, -5, -5), QStringLiteral("arrow.up.left.and.arrow.down.right"),
                      Qt::white);
}

void OverlayLayoutEditorChrome::pressHandle(int corner, QPointF globalPosition)
{
    if (!m_editing)
        return;
    // Only notes where the gesture began. isResizing() stays false until dragHandle() sees enough
    // movement.
    m_corner = corner;
    m_pressAt = globalPosition;
}

void OverlayLayoutEditorChrome::dragHandle(QPointF globalPosition)
{
    if (!m_pressAt)
        return;
    const QPointF translation = globalPosition - *m_pressAt;
    if (!m_resizeOrigin) {
        if (std::hypot(translation.x(), translation.y()) < kDragThreshold)
            return;
        // As with moving, each new frame is worked out from the frame at the start and the whole
        // translation, so rounding or limits met on the way do not add up.
        m_resizeOrigin = m_widget.frame;
    }
    if (m_onResize)
        m_onResize(resizedWidgetFrame(m_corner, *m_resizeOrigin, translation, m_canvas));
}

void OverlayLayoutEditorChrome::releaseHandle()
{
    m_pressAt.reset();
    m_resizeOrigin.reset();
    m_corner = -1;
}

// ---- OverlayLayoutAlignmentGuides ----

OverlayLayoutAlignmentGuides::OverlayLayoutAlignmentGuides(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("overlayLayoutAlignmentGuides"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void OverlayLayoutAlignmentGuides::set(const OverlayWidgetConfig& selected, const QList<OverlayWidgetConfig>& widgets,
                                       QSizeF canvasSize)
{
    // The guides are worked out from the whole list, whereas the rectangles kept below for placing
    // labels leave out hidden widgets and the selected one.
    m_guides = alignmentGuides(selected, widgets, canvasSize);
    m_selectedRect = overlayWidgetRect(selected.frame, canvasSize);
    m_otherRects.clear();
    for (const OverlayWidgetConfig& widget : widgets) {
        if (widget.id != selected.id && widget.isVisible)
            m_otherRects.append(overlayWidgetRect(widget.frame, canvasSize));
    }
    // The view covers the canvas from its origin, so guide positions and label boxes in canvas
    // points can be drawn without an offset.
    setGeometry(QRect(QPoint(0, 0), canvasSize.toSize()));
    update();
}

void OverlayLayoutAlignmentGuides::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto penFor = [](const AlignmentGuide& guide) {
        QColor colour = QColor(255, 255, 255, int(0.25 * 255));
        if (guide.tone == AlignmentGuide::Tone::centre)
            colour = Palette::green();
        else if (guide.tone == AlignmentGuide::Tone::aligned)
            colour = Palette::accentBlue();
        QPen pen(colour, guide.emphasized() ? 1.6 : 1.0);
        // A square cap would add half the pen's width to both ends of each dash, making the gaps
        // of 6 only 5 at width 1.
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        // Dash lengths are counted in pen widths, so at width 1 they are 6 points on and 6 off.
        // Emphasised guides stay solid.
        if (!guide.emphasized())
            pen.setDashPattern({6.0, 6.0});
        return pen;
    };
    const double W = width();
    const double H = height();
    for (const AlignmentGuide& guide : m_guides.vertical) {
        painter.setPen(penFor(guide));
        painter.drawLine(QPointF(guide.position, 0), QPointF(guide.position, H));
    }
    for (const AlignmentGuide& guide : m_guides.horizontal) {
        painter.setPen(penFor(guide));
        painter.drawLine(QPointF(0, guide.position), QPointF(W, guide.position));
    }
    // This must be the font labelBoxes() measures with, or the texts would not fit their capsules.
    painter.setFont(labelFont());
    const QList<QRectF> boxes = labelBoxes();
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const QRectF& box = boxes[i];
        painter.setPen(QPen(QColor(255, 255, 255, int(0.14 * 255)), 1));
        painter.setBrush(QColor(0, 0, 0, int(0.72 * 255)));
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.setPen(QColor(255, 255, 255, int(0.95 * 255)));
        // Boxes and labels share their order, so one index serves both.
        painter.drawText(box, Qt::AlignCenter, m_guides.labels[i].text);
    }
}

QFont OverlayLayoutAlignmentGuides::labelFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(9);
    font.setWeight(QFont::DemiBold);
    return font;
}

QList<QRectF> OverlayLayoutAlignmentGuides::labelBoxes() const
{
    constexpr double kApart = 4;
    const QFontMetricsF metrics(labelFont());
    QList<QRectF> boxes;
    for (const AlignmentLabel& label : m_guides.labels) {
        const QSizeF text(metrics.horizontalAdvance(label.text), metrics.height());
        // Padding is 5 points at each side and 3 above and below: a text of 40 by 12 gets a box of
        // 50 by 18 about the same centre.
        QRectF box(label.centre.x() - text.width() / 2 - 5, label.centre.y() - text.height() / 2 - 3,
                   text.width() + 10, text.height() + 6);
        for (bool moved = true; moved;) {
            moved = false;
            for (const QRectF& drawn : std::as_const(boxes)) {
                if (box.intersects(drawn.adjusted(-kApart / 2, 0, kApart / 2, 0))) {
                    // With a box drawn from 100 to 150, one starting at 120 in the same line moves
                    // to 154. The move may land it on a box already checked, so the scan is
                    // repeated until nothing moves. It ends because each move goes right, past one
                    // of a fixed number of boxes.
                    box.moveLeft(drawn.right() + kApart);
                    moved = true;
                }
            }
        }
        boxes.append(box);
    }
    // The labels never lie on the selected widget (its centre label would
    // cover its text): they go beside it, as a row below or above it or a
    // column right or left of it, the first of those on the canvas that
    // leaves every other widget clear too, else the first on the canvas.
    const QRectF canvas(QPointF(0, 0), QSizeF(size()));
    const QRectF selected = m_selectedRect;
    const auto fits = [&](const QList<QRectF>& placed, bool clearOfOthers) {
        for (const QRectF& box : placed) {
            if (!canvas.contains(box) || box.intersects(selected))
                return false;
            if (clearOfOthers && std::any_of(m_otherRects.begin(), m_otherRects.end(),
                                             [&](const QRectF& other) { return box.intersects(other); }))
                return false;
        }
        return true;
    };
    // The empty case must leave here, since the helpers below take the first and last box.
    if (boxes.isEmpty() || fits(boxes, true))
        return boxes;
    const auto row = [&](double top) {
        QList<QRectF> placed;
        double left = std::clamp(selected.left(), 0.0, canvas.width());
        for (const QRectF& box : boxes) {
            placed.append(QRectF(QPointF(left, top), box.size()));
            left += box.width() + kApart;
        }
        if (placed.last().right() > canvas.right()) {
            // Slides the row left, but not past the canvas's left edge. On a canvas 300 wide, a
            // row from 200 to 340 moves by -40. One from 200 to 520 moves by -200 rather than
            // -220, still sticks out, and is turned down by fits().
            const double shift = std::max(-placed.first().left(), canvas.right() - placed.last().right());
            for (QRectF& box : placed)
                box.translate(shift, 0);
        }
        return placed;
    };
    const auto column = [&](double left, bool atRight) {
        QList<QRectF> placed;
        double top = std::clamp(selected.top(), 0.0, canvas.height());
        for (const QRectF& box : boxes) {
            // On the left side, the given coordinate is the boxes' right edge, so boxes of
            // different widths line up against the widget.
            const double x = atRight ? left : left - box.width();
            placed.append(QRectF(QPointF(x, top), box.size()));
            top += box.height() + kApart / 2;
        }
        if (placed.last().bottom() > canvas.bottom()) {
            const double shift = std::max(-placed.first().top(), canvas.bottom() - placed.last().bottom());
            for (QRectF& box : placed)
                box.translate(0, shift);
        }
        return placed;
    };
    // All boxes are equally high, as they share one font and padding, so the first stands for the
    // row.
    const double height = boxes.first().height();
    const QList<QList<QRectF>> beside{row(selected.bottom() + kApart), row(selected.top() - kApart - height),
                                      column(selected.right() + kApart, true), column(selected.left() - kApart, false)};
    // All four places are tried with the strict test before any is tried with the loose one, so a
    // clear column on the left wins over a row below that covers another widget.
    for (const bool clearOfOthers : {true, false}) {
        for (const QList<QRectF>& placed : beside) {
            if (fits(placed, clearOfOthers))
                return placed;
        }
    }
    // No place beside the widget fits, for instance when it fills the canvas, so the labels stay
    // at their guides.
    return boxes;
}

}  // namespace corvallet
