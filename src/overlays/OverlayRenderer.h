#pragma once

#include "overlays/OverlayPictureCache.h"
#include "overlays/OverlayState.h"
#include "overlays/QLabRunningCuesModel.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QString>
#include <QUuid>

#include <functional>
#include <mutex>
#include <optional>

class QPainter;

namespace corvallet {

// Burns the overlay layout of an OverlayState into the recorder's programme
// frames (recorded, streamed, used for stills); the NDI output's message banner
// is the NDI sender's own (NDIMessageBanner). Frames are 32-bit BGRA pixels,
// alpha premultiplied: a QImage of Format_ARGB32_Premultiplied over their
// bytes, y down.
//
// Per frame it draws a ready canvas image, or else each widget from its cached
// image, its last image or directly; picture-in-picture widgets always come
// last, from the secondary feeds' latest pictures. Canvas and widget images
// are rendered on the recorder's overlay queue when the state changes, with
// the pictures already decoded (never waiting on the disk).
//
// Threads: drawOverlay on the frame writer's queue; canvas and widget images,
// and letting go of them, on one other thread at a time (the recorder's
// overlay queue; a test's own thread). Four locks (widget images, canvas, the
// running cues' memory, the pictures' cache), never two held together and never held while rendering; the
// picture-in-picture feeds are read under the feed store's own lock.
class OverlayRenderer {
public:
    static constexpr int kWidgetSnapshotLimit = 96;

    OverlayRenderer();
    // Its pictures are read on `pictureLoader`.
    explicit OverlayRenderer(std::shared_ptr<SerialQueue> pictureLoader);

    // Where picture-in-picture widgets read their feed's latest picture, by
    // feed key ("ndi:<name>", "cam:<id>"). Set once before frames flow.
    void setPiPFrameSource(std::function<std::optional<QImage>(const QString& key)> source);
    // The show folder that image widgets' relative paths are joined to.
    void setShowFolder(const QString& folder);

    // Composites the overlay of `state` into `frame` in place: with the
    // canvas image when it has the frame's size (else widget by widget).
    void drawOverlay(const OverlayState& state, QImage& frame);

    // The whole canvas of the state's widgets at `size`
    // (RecordingOverlayCanvasView::renderImage); the state's running cues
    // are taken into the renderer's memory at the state's date first.
    std::optional<QImage> renderCanvasSnapshot(const OverlayState& state, QSize size);
    // The canvas image drawn over every frame from now on (none: widget by widget).
    void setCanvasSnapshot(std::optional<QImage> image);
    bool hasCanvasSnapshot() const;

    // Takes the state's running cues into the memory, renders the
    // missing widget images of the state; forgets the last images of widgets
    // the state's layout no longer holds.
    void prewarmWidgetSnapshots(const OverlayState& state, QSize canvas);
    void storeWidgetSnapshot(const QImage& image, const QString& key);
    int widgetSnapshotCount() const;
    bool hasWidgetSnapshot(const QString& key) const;
    int lastWidgetSnapshotCount() const;
    // Once nothing renders for a while (a take has ended), on the thread that
    // renders: lets
    // go of what only spares re-rendering, the blurred text layers included.
    // What drawOverlay draws for the latest state stays the same: with a
    // canvas image, only the canvas is kept; without one, the widget images
    // of the latest prewarmed state and each widget's last image. With
    // `everything`, where nothing is drawn until the next render, the canvas
    // and every widget image go as well.
    enum class CacheRelease { keepWhatFramesDraw, everything };
    void releaseRenderCaches(CacheRelease release = CacheRelease::keepWhatFramesDraw);

    // One widget's image (RecordingOverlayWidgetSnapshotView::renderImage),
    // the running cues with the renderer's memory.
    std::optional<QImage> renderWidgetSnapshot(const OverlayWidgetConfig& widget, const OverlayState& state,
                                               QSize canvas) const;

    // The image widgets' decoded pictures, which the live overlay shares.
    OverlayPictureCache& pictures() const { return m_pictures; }

    // A text that changes whenever the widget's image would change (the
    // running cues' rows as drawn with the memory `runningCues`).
    static QString widgetSnapshotKey(const OverlayWidgetConfig& widget, const OverlayState& state, int width,
                                     int height, const QLabRunningCuesModel* runningCues = nullptr);

private:
    void drawWidgets(QPainter& painter, const OverlayState& state, QSizeF size);
    void drawWidget(QPainter& painter, const OverlayWidgetConfig& widget, const OverlayState& state, QSizeF size);
    void drawPictureInPicture(QPainter& painter, const OverlayWidgetConfig& widget, const QRectF& rect);
    std::optional<QImage> pngImage(const OverlayWidgetConfig& widget) const;
    // What snapshots draw: the widget's decoded picture, without the disk.
    std::optional<QImage> decodedPicture(const OverlayWidgetConfig& widget) const;
    // The state's running cues into the memory; returns a copy.
    QLabRunningCuesModel followRunningCues(const OverlayState& state);
    QLabRunningCuesModel runningCuesMemory() const;

    std::function<std::optional<QImage>(const QString&)> m_pipFrames;

    mutable std::mutex m_widgetSnapshotLock;
    QHash<QString, QImage> m_widgetSnapshotCache;
    QList<QString> m_widgetSnapshotOrder;
    QHash<QUuid, QImage> m_lastWidgetSnapshot;
    QSet<QString> m_prewarmedKeys;  // the widget images of the latest prewarmed state

    mutable std::mutex m_canvasLock;
    std::optional<QImage> m_canvasSnapshot;

    mutable std::mutex m_runningCuesLock;
    QLabRunningCuesModel m_runningCues;

    // Image widgets' pictures by path, modification time and size, bounded;
    // also the show folder.
    mutable OverlayPictureCache m_pictures;
};

}  // namespace corvallet
