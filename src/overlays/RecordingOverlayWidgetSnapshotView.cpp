#include "overlays/RecordingOverlayWidgetSnapshotView.h"

#include "overlays/OverlayWidgetPainter.h"
#include "overlays/QLabRunningCuesModel.h"
#include "overlays/QLabRunningCuesPainter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// The widget names a file (a path in the show folder or a bookmark).
bool rendererHasPictureSource(const OverlayWidgetConfig& widget)
{
    return (widget.pngRelativePath && !widget.pngRelativePath->isEmpty()) || widget.pngBookmarkData;
}

QRectF rendererWidgetRect(const OverlayWidgetConfig& widget, QSizeF size)
{
    return QRectF(widget.frame.x * size.width(), widget.frame.y * size.height(), widget.frame.width * size.width(),
                  widget.frame.height * size.height());
}

QDateTime recordedFrameDate(const OverlayState& state)
{
    return state.wallClockDate.isValid() ? state.wallClockDate : QDateTime::currentDateTimeUtc();
}

// The running-cues model of one recorded frame: the renderer's memory (the
// cues that stopped in the last 3 s linger) brought to the frame's cues, or
// without it a model that knows only the cues running at the frame's date.
QLabRunningCuesModel recordedRunningCuesModel(const OverlayWidgetConfig& widget, const OverlayState& state,
                                              const QLabRunningCuesModel* memory)
{
    QLabRunningCuesModel model = memory ? *memory : QLabRunningCuesModel();
    model.setMaxCues(widget.maxCues);
    model.setCues(state.qlabRunningCues, recordedFrameDate(state));
    return model;
}

// The running cues of one recorded frame, as the live widget lists them at
// rest (no slides or flashes: a frame is a still).
QLabRunningCuesPainter::Input recordedRunningCues(const OverlayWidgetConfig& widget, const OverlayState& state, double H,
                                                  const QLabRunningCuesModel* memory)
{
    const QDateTime now = recordedFrameDate(state);
    const QLabRunningCuesModel model = recordedRunningCuesModel(widget, state, memory);
    QLabRunningCuesPainter::Input input;
    input.items = model.renderItems(now);
    input.overflowText = model.overflowText(now);
    input.now = now;
    input.canvasHeight = H;
    input.showRemainingTime = state.qlabShowRemainingTime;
    input.fontFamily = widget.fontFamily;
    return input;
}

// What the live overlay's painter needs of a recorded frame: the values a
// live view reads from the application are all in the frame's state (the
// take is being recorded; the show-state widget shows in a show's session,
// which the state marks by not hiding it).
OverlayWidgetPainter::Snapshot recordedSnapshot(const OverlayWidgetConfig& widget, const OverlayState& state,
                                                QSizeF canvas, const std::function<std::optional<QImage>()>& png,
                                                const QLabRunningCuesModel* runningCues)
{
    OverlayWidgetPainter::Snapshot s;
    s.canvasSize = canvas;
    s.isRecording = state.isRecording;
    s.sessionIsShow = !state.showStateDisplay.hidden;
    switch (widget.kind) {
    case OverlayWidgetKind::pngImage: s.picture = png(); break;
    case OverlayWidgetKind::cueElapsed: s.cueElapsed = state.cueElapsed.value_or(QString()); break;
    case OverlayWidgetKind::prevCueDuration: s.prevCueDuration = state.prevCueDuration.value_or(QString()); break;
    case OverlayWidgetKind::qlabRunningCues:
        s.runningCues = recordedRunningCues(widget, state, canvas.height(), runningCues);
        break;
    case OverlayWidgetKind::cueLine: {
        // The title scrolls with the take's clock.
        const CueMarqueeText::Layout layout =
            OverlayWidgetPainter::cueLineLayout(rendererWidgetRect(widget, canvas), widget, state, s);
        if (layout.scrolls && layout.cycleWidth > 0)
            s.cueLineShift = std::fmod(std::max(0.0, state.cueScrollTime) * layout.speed, layout.cycleWidth);
        break;
    }
    default: break;
    }
    return s;
}

// Kinds a frame draws straight away when it has no image of the widget; the
// others wait for their image.
bool isFrameKind(OverlayWidgetKind kind)
{
    switch (kind) {
    case OverlayWidgetKind::timecodeSource:
    case OverlayWidgetKind::recordingStatus:
    case OverlayWidgetKind::cueProgress:
    case OverlayWidgetKind::showState:
    case OverlayWidgetKind::qlabRunningCues:
    case OverlayWidgetKind::videoSource: return false;
    default: return true;
    }
}

// Draws one widget of a recorded frame with the live overlay's painter.
void rendererPaintWidget(QPainter& p, const OverlayWidgetConfig& widget, const OverlayState& state, const QRectF& rect,
                         QSizeF canvas, const std::function<std::optional<QImage>()>& png,
                         const QLabRunningCuesModel* runningCues = nullptr)
{
    // The take status is the operator's: every recorded frame is of a take.
    if (widget.kind == OverlayWidgetKind::recordingStatus)
        return;
    const OverlayWidgetPainter::Snapshot snapshot = recordedSnapshot(widget, state, canvas, png, runningCues);
    // A picture that cannot be read leaves the frame as it is (the live
    // placeholder is for the operator, not for the take).
    if (widget.kind == OverlayWidgetKind::pngImage && (!snapshot.picture || snapshot.picture->isNull()))
        return;
    OverlayWidgetPainter::paint(p, rect, widget, state, snapshot);
}

QPainter::RenderHints rendererHints()
{
    return QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform;
}

// The pixels a widget's image covers: its whole-pixel rectangle grown by its
// insets (whole pixels too, so the image is drawn unscaled).
QRect imageRect(const OverlayWidgetConfig& widget, QSize canvas)
{
    const QRect whole = rendererWidgetRect(widget, QSizeF(canvas)).toRect();
    const QMarginsF grow = RecordingOverlayWidgetSnapshotView::insets(widget.kind, canvas.height());
    return whole.marginsAdded(QMargins(int(std::ceil(grow.left())), int(std::ceil(grow.top())),
                                       int(std::ceil(grow.right())), int(std::ceil(grow.bottom()))));
}

}  // namespace

QMarginsF RecordingOverlayWidgetSnapshotView::insets(OverlayWidgetKind kind, double frameHeight)
{
    const double u = std::max(0.006 * frameHeight, 4.0);
    switch (kind) {
    case OverlayWidgetKind::cueNumber:
    case OverlayWidgetKind::cueElapsed:
    case OverlayWidgetKind::cueLine:
        return QMarginsF(u, u, u, 1.5 * u);  // left, top, right, bottom
    case OverlayWidgetKind::showName:
    case OverlayWidgetKind::showType:
    case OverlayWidgetKind::showNumber:
    case OverlayWidgetKind::cueLabel:
    case OverlayWidgetKind::customText:
    case OverlayWidgetKind::wallClock:
        return QMarginsF(u, u, u, u);
    case OverlayWidgetKind::timecodeSource:
        return QMarginsF(0.75 * u, 0.75 * u, 0.75 * u, 0.75 * u);
    case OverlayWidgetKind::ltc:
        return QMarginsF(2.5 * u, 2.5 * u, 2.5 * u, 2.5 * u);
    default:
        return QMarginsF();
    }
}

void RecordingOverlayWidgetSnapshotView::paint(QPainter& painter, const OverlayWidgetConfig& widget,
                                               const OverlayState& state, const QRectF& rect, QSizeF canvas,
                                               const PictureSource& png, const QLabRunningCuesModel* runningCues)
{
    const auto none = []() -> std::optional<QImage> { return std::nullopt; };
    painter.save();
    painter.setRenderHints(rendererHints());
    rendererPaintWidget(painter, widget, state, rect, canvas, png ? png : none, runningCues);
    painter.restore();
}

void RecordingOverlayWidgetSnapshotView::paintFrameKinds(QPainter& painter, const OverlayWidgetConfig& widget,
                                                         const OverlayState& state, const QRectF& rect, QSizeF canvas,
                                                         const PictureSource& png)
{
    if (isFrameKind(widget.kind))
        rendererPaintWidget(painter, widget, state, rect, canvas, png);
}

std::optional<QImage> RecordingOverlayWidgetSnapshotView::renderImage(const OverlayWidgetConfig& widget,
                                                                      const OverlayState& state, QSize canvas,
                                                                      const PictureSource& png,
                                                                      const QLabRunningCuesModel* runningCues)
{
    const QRect whole = rendererWidgetRect(widget, QSizeF(canvas)).toRect();
    if (whole.width() <= 0 || whole.height() <= 0)
        return std::nullopt;
    // No image of a picture that is still being read (it is drawn directly).
    if (widget.kind == OverlayWidgetKind::pngImage && rendererHasPictureSource(widget) && !png())
        return std::nullopt;
    const QRect grown = imageRect(widget, canvas);
    QImage image(grown.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(rendererHints());
    painter.translate(-grown.topLeft());
    rendererPaintWidget(painter, widget, state, whole.toRectF(), QSizeF(canvas), png, runningCues);
    painter.end();
    return image;
}

QRect RecordingOverlayWidgetSnapshotView::imageFrame(const OverlayWidgetConfig& widget, QSize canvas)
{
    return imageRect(widget, canvas);
}

QList<QLabRunningCuesModel::RenderItem> RecordingOverlayWidgetSnapshotView::runningCueItems(
    const OverlayWidgetConfig& widget, const OverlayState& state, const QLabRunningCuesModel* runningCues)
{
    return recordedRunningCuesModel(widget, state, runningCues).renderItems(recordedFrameDate(state));
}

QRectF RecordingOverlayWidgetSnapshotView::frame(const OverlayWidgetConfig& widget, QSizeF canvas)
{
    return rendererWidgetRect(widget, canvas);
}

bool RecordingOverlayWidgetSnapshotView::namesPicture(const OverlayWidgetConfig& widget)
{
    return rendererHasPictureSource(widget);
}

QPainter::RenderHints RecordingOverlayWidgetSnapshotView::renderHints()
{
    return rendererHints();
}

}  // namespace corvallet
