/*
 * Pastes prepared overlay images into frames and keeps the caches that those images come from.
 * prewarmWidgetSnapshots and drawWidget both name an image through widgetSnapshotKey, so a value
 * that changes a widget's look must enter that key or frames go on showing the old image. Running
 * cues reach the memory through followRunningCues, called by the canvas render and the prewarm;
 * frame drawing and single widget renders only copy what was last taken in. Shared images are
 * copied out under their lock and drawn after it is released, which is cheap because QImage shares
 * its pixels.
 */
#include "overlays/OverlayRenderer.h"

#include "overlays/OverlayDrawBounds.h"
#include "overlays/QLabRunningCuesModel.h"

#include "foundation/MainThread.h"

#include "overlays/RecordingOverlayCanvasView.h"
#include "overlays/RecordingOverlayWidgetSnapshotView.h"
#include "overlays/OverlayFont.h"
#include "overlays/OverlayLayerOrder.h"
#include "overlays/CueProgressPillView.h"
#include "overlays/OverlayShadow.h"
#include "overlays/ShowStateWidgetView.h"
#include "overlays/OverlayWidgetValues.h"
#include "overlays/RecordingStatusIndicator.h"
#include "overlays/TimecodeSourcePill.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {
using WidgetView = RecordingOverlayWidgetSnapshotView;

// The whole seconds a running cue's row counts, for its image's key. A media
// server's elapsed time is any double: NaN counts as none, and a time past a
// century either way stops there, as the row's clock does, rather than
// converting out of range.
qint64 snapshotElapsedSeconds(double elapsed)
{
    // 3,155,760,000 seconds: more than 32 bits hold, but far inside qint64.
    constexpr double kCentury = 100.0 * 365.25 * 86400.0;
    // Tested before the clamp, because NaN fails both of clamp's comparisons and would come out
    // unchanged, and converting it to an integer is undefined.
    if (std::isnan(elapsed))
        return 0;
    // The conversion drops the fraction, so 12.1 and 12.9 both give 12 and a running row's seconds
    // change the key once a second.
    return qint64(std::clamp(elapsed, -kCentury, kCentury));
}
}  // namespace


OverlayRenderer::OverlayRenderer() = default;

OverlayRenderer::OverlayRenderer(std::shared_ptr<SerialQueue> pictureLoader) : m_pictures(std::move(pictureLoader)) {}

void OverlayRenderer::setPiPFrameSource(std::function<std::optional<QImage>(const QString&)> source)
{
    // Neither this write nor the read in drawPictureInPicture takes a lock, so the source has to
    // be in place before frames are drawn.
    m_pipFrames = std::move(source);
}

void OverlayRenderer::setShowFolder(const QString& folder)
{
    m_pictures.setShowFolder(folder);
}

// Joins what all kinds share (id, kind, font, colour, size) with the values the widget's own kind
// shows. The position is left out: a widget that only moves keeps its key, and drawWidget places
// the image anew. The canvas size counts only through the width and height it gives the widget's
// frame.
QString OverlayRenderer::widgetSnapshotKey(const OverlayWidgetConfig& widget, const OverlayState& state, int width,
                                           int height, const QLabRunningCuesModel* runningCues)
{
    const QRectF rect = WidgetView::frame(widget, QSizeF(width, height));
    QString values;
    switch (widget.kind) {
    case OverlayWidgetKind::showName: values = state.showName; break;
    case OverlayWidgetKind::showType: values = state.showType; break;
    // The separator keeps neighbouring fields apart: without it type "A1" with number "2" and type
    // "A" with number "12" would share one key.
    case OverlayWidgetKind::showNumber: values = state.showType + QLatin1Char('\x1f') + state.showNumber; break;
    case OverlayWidgetKind::ltc: values = state.ltcString + QLatin1Char('\x1f') + QString::number(int(state.ltcStatus)); break;
    case OverlayWidgetKind::timecodeSource: values = QString::number(int(state.timecodeSource)); break;
    case OverlayWidgetKind::recordingStatus: values = QString::number(state.isRecording); break;
    case OverlayWidgetKind::cueNumber:
        // Seventeen significant digits tell any two different doubles apart, so close cue numbers
        // never share an image. No cue gives an empty value.
        values = state.lightingCueNumber ? QString::number(*state.lightingCueNumber, 'g', 17) : QString();
        break;
    case OverlayWidgetKind::cueLabel: values = state.cueLabel; break;
    case OverlayWidgetKind::audioScene: values = state.audioScene; break;
    case OverlayWidgetKind::cueElapsed: values = state.cueElapsed.value_or(QString()); break;
    case OverlayWidgetKind::prevCueDuration: values = state.prevCueDuration.value_or(QString()); break;
    case OverlayWidgetKind::cueLine:
        values = state.cueString + QLatin1Char('\x1f') + QString::number(state.cueScrollTime, 'f', 3);
        break;
    case OverlayWidgetKind::secondaryCueLine:
        // Takes in only the cue of this widget's own track, so a change on another track doesn't
        // cost a new image.
        values = widget.lxTrackKey + QLatin1Char('\x1f') + state.lightingCueByTrack.value(widget.lxTrackKey)
            + QLatin1Char('\x1f') + state.lxTrackDisplayNames.value(widget.lxTrackKey) + QLatin1Char('\x1f')
            + QString::number(widget.showTrackName);
        break;
    // The expanded text goes in, not the template, so the key follows the variables' values and
    // stays put when a variable the text doesn't use changes.
    case OverlayWidgetKind::customText: values = state.expandCompanionVariables(widget.customText); break;
    case OverlayWidgetKind::pngImage:
        // A hash stands for the bookmark's bytes to keep the key short. Qt may seed qHash
        // differently in each process, so these keys suit a cache in memory, not one saved to
        // disk.
        values = widget.pngRelativePath.value_or(QString()) + QLatin1Char('\x1f')
            + QString::number(qHash(widget.pngBookmarkData.value_or(QByteArray()))) + QLatin1Char('\x1f')
            + QString::number(widget.pngOpacity, 'f', 3);
        break;
    // The formatted text is the value, so a format without seconds keeps one key, and one image,
    // for a whole minute.
    case OverlayWidgetKind::wallClock: values = formatWallClock(state.wallClockDate, widget.wallClockFormat); break;
    case OverlayWidgetKind::numberLine:
        // The whole configuration goes in as JSON. QJsonObject sorts its keys, so equal settings
        // always give equal text.
        values = QString::fromUtf8(QJsonDocument(widget.numberLine.toJson()).toJson(QJsonDocument::Compact));
        break;
    case OverlayWidgetKind::qlabRunningCues: {
        // The rows drawn (lingering ones too) and how many the cap hides.
        values = QString::number(widget.maxCues) + QLatin1Char('\x1f') + QString::number(state.qlabShowRemainingTime)
            + QLatin1Char('\x1f') + QString::number(state.qlabRunningCues.size());
        for (const QLabRunningCuesModel::RenderItem& item : WidgetView::runningCueItems(widget, state, runningCues)) {
            const QLabRunningCue& cue = item.cue;
            // A second separator divides the fields inside a row. Cue 1 "Intro" at 12.9 seconds
            // with a percentElapsed of 0.25 adds the fields 1, Intro, 12 and 0.250; a finishing
            // row carries an extra mark, so it differs from the same row still running.
            values += QLatin1Char('\x1f') + cue.number + QLatin1Char('\x1e') + cue.name + QLatin1Char('\x1e')
                + QString::number(snapshotElapsedSeconds(cue.elapsed)) + QLatin1Char('\x1e') + QString::number(cue.percentElapsed, 'f', 3)
                + (item.finishing ? QStringLiteral("\x1e-") : QString());
        }
        break;
    }
    case OverlayWidgetKind::showState: {
        const ShowStateDisplay& d = state.showStateDisplay;
        values = d.label + QLatin1Char('\x1f') + d.timerText + QLatin1Char('\x1f') + QString::number(int(d.accent))
            + QLatin1Char('\x1f') + d.subtitle.value_or(QString()) + QLatin1Char('\x1f') + QString::number(d.hidden);
        break;
    }
    case OverlayWidgetKind::theatremixCue: values = state.theatremixCue; break;
    case OverlayWidgetKind::cueProgress:
        // Uses the result of percent() instead of the raw progress, so steps that leave that
        // result unchanged reuse the image.
        values = state.cueProgress ? QString::number(CueProgressPillView::percent(*state.cueProgress)) : QString();
        break;
    case OverlayWidgetKind::videoSource: values = widget.pipSourceKey().value_or(QString()); break;
    case OverlayWidgetKind::positionData:
        values = state.expandPositionTokens(widget.positionTemplate, widget.positionUnitsFeet);
        break;
    }
    // Sizes are rounded to whole pixels: widths of 199.6 and 200.4 both enter as 200 and share an
    // image.
    return QStringList{widget.id.toString(QUuid::WithoutBraces),
                       overlayWidgetKindName(widget.kind),
                       QString::number(widget.fontScale, 'f', 3),
                       widget.fontFamily.value_or(QString()),
                       widget.color.value_or(QString()),
                       widget.wallClockFormat,
                       QString::number(int(std::lround(rect.width()))),
                       QString::number(int(std::lround(rect.height()))),
                       values}
        .join(QLatin1Char('|'));
}

std::optional<QImage> OverlayRenderer::pngImage(const OverlayWidgetConfig& widget) const
{
    // The main thread never waits on the disk: it draws what is decoded.
    return isMainThread() ? m_pictures.cachedPicture(widget) : m_pictures.picture(widget);
}

std::optional<QImage> OverlayRenderer::decodedPicture(const OverlayWidgetConfig& widget) const
{
    // A hung share never holds the renders (nor a stop's release behind
    // them): the pictures' own queue reads it.
    return m_pictures.cachedPicture(widget);
}

QLabRunningCuesModel OverlayRenderer::followRunningCues(const OverlayState& state)
{
    // A state without a valid date is followed at the current time, so the memory is always given
    // a usable moment.
    const QDateTime at = state.wallClockDate.isValid() ? state.wallClockDate : QDateTime::currentDateTimeUtc();
    std::lock_guard lock(m_runningCuesLock);
    // Updating and copying under one lock makes the returned copy match the cues just taken in;
    // the caller then renders from it with no lock held.
    m_runningCues.setCues(state.qlabRunningCues, at);
    return m_runningCues;
}

QLabRunningCuesModel OverlayRenderer::runningCuesMemory() const
{
    std::lock_guard lock(m_runningCuesLock);
    return m_runningCues;
}

void OverlayRenderer::drawOverlay(const OverlayState& state, QImage& frame)
{
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0)
        return;
    QPainter painter(&frame);
    // The painter stays inactive on an image it cannot paint on, such as one in an indexed format;
    // the frame is then left as it came.
    if (!painter.isActive())
        return;
    painter.setRenderHints(WidgetView::renderHints());
    const QSizeF size(frame.width(), frame.height());
    std::optional<QImage> canvas;
    {
        std::lock_guard lock(m_canvasLock);
        // The copy holds its own reference to the pixels, so the rendering thread can replace or
        // drop the canvas while this frame is still drawing it.
        canvas = m_canvasSnapshot;
    }
    // A canvas of another size is the crop's before it changed, until the
    // canvas of this one is rendered.
    if (canvas && !canvas->isNull() && canvas->size() == frame.size())
        painter.drawImage(QPointF(0, 0), *canvas);
    else
        drawWidgets(painter, state, size);
    // Runs after both branches above, so these widgets lie over all the others whatever their
    // layer, and among themselves in the order of the list.
    for (const OverlayWidgetConfig& widget : state.layoutPreset.widgets) {
        if (widget.isVisible && widget.kind == OverlayWidgetKind::videoSource)
            drawPictureInPicture(painter, widget, WidgetView::frame(widget, size));
    }
}

void OverlayRenderer::drawWidgets(QPainter& painter, const OverlayState& state, QSizeF size)
{
    for (const OverlayWidgetConfig& widget : sortedByLayerOrder(state.layoutPreset.widgets)) {
        if (widget.isVisible && widget.kind != OverlayWidgetKind::videoSource)
            drawWidget(painter, widget, state, size);
    }
}

void OverlayRenderer::drawWidget(QPainter& painter, const OverlayWidgetConfig& widget, const OverlayState& state,
                                 QSizeF size)
{
    // Has to come before the lookup: finding no image for the hidden state, the fallback to the
    // widget's last image would draw the display that was just hidden.
    if (widget.kind == OverlayWidgetKind::showState && state.showStateDisplay.hidden)
        return;
    // Copied before the widget image lock is taken, so the two locks are not nested; other kinds
    // skip the cost of the copy.
    std::optional<QLabRunningCuesModel> memory;
    if (widget.kind == OverlayWidgetKind::qlabRunningCues)
        memory = runningCuesMemory();
    const QString key = widgetSnapshotKey(widget, state, int(size.width()), int(size.height()),
                                          memory ? &*memory : nullptr);
    std::optional<QImage> image;
    {
        std::lock_guard lock(m_widgetSnapshotLock);
        auto found = m_widgetSnapshotCache.constFind(key);
        if (found != m_widgetSnapshotCache.cend()) {
            image = *found;
        } else {
            // An image that is out of date beats painting text on the frame writer's queue. When a
            // cue row goes from 12 to 13 seconds, frames show the image for 12 until the one for
            // 13 is stored.
            auto last = m_lastWidgetSnapshot.constFind(widget.id);
            if (last != m_lastWidgetSnapshot.cend())
                image = *last;
        }
        // Remembers an exact match for later misses; storing the fallback again changes nothing.
        if (image)
            m_lastWidgetSnapshot.insert(widget.id, *image);
    }
    if (image) {
        // The place comes from the current layout, so an image cached before the widget moved
        // still lands where the widget is now.
        painter.drawImage(WidgetView::imageFrame(widget, size.toSize()).topLeft(), *image);
        return;
    }
    // Reached only when the widget has neither an exact nor a last image. The picture is passed as
    // a function, so it is looked up only if the painting asks for it.
    WidgetView::paintFrameKinds(painter, widget, state, WidgetView::frame(widget, size), size,
                                [&] { return pngImage(widget); });
}

// Paints a dark rounded box, the feed's picture clipped to it, then the optional border. Without a
// usable picture the aspect stays empty, and the box and border still show where the feed belongs.
void OverlayRenderer::drawPictureInPicture(QPainter& painter, const OverlayWidgetConfig& widget, const QRectF& rect)
{
    std::optional<QImage> frame;
    // Both are needed: a widget may name no feed, and calling an empty std::function throws.
    if (const auto key = widget.pipSourceKey(); key && m_pipFrames)
        frame = m_pipFrames(*key);
    std::optional<double> aspect;
    if (frame && frame->width() > 0 && frame->height() > 0)
        aspect = double(frame->width()) / double(frame->height());
    const QRectF fitted = widget.pipContentRect(aspect, rect);
    const QRectF box = widget.pipCropRect(aspect, rect);
    const double radius = 0.06 * std::min(box.width(), box.height());
    QPainterPath rounded;
    rounded.addRoundedRect(box, radius, radius);
    painter.save();
    painter.fillPath(rounded, QColor::fromRgbF(0.05f, 0.05f, 0.05f, 0.85f));
    if (aspect) {
        painter.setClipPath(rounded);
        // The larger ratio makes the picture cover the fitted area both ways. A 640 by 480 picture
        // in a 320 by 180 area gives max(0.5, 0.375) = 0.5, so 320 by 240 before zoom, and the
        // clip cuts what leaves the box.
        const double scale = std::max(fitted.width() / frame->width(), fitted.height() / frame->height())
            * drawnZoom(widget.pipZoom);
        const QSizeF drawn(frame->width() * scale, frame->height() * scale);
        // With the origin at the centre, the negative scale mirrors the picture in place; scaling
        // first would mirror the move as well. The clip was set before both, so it stays in frame
        // coordinates.
        painter.translate(fitted.center());
        painter.scale(widget.pipFlipH ? -1 : 1, widget.pipFlipV ? -1 : 1);
        painter.setOpacity(drawnOpacity(widget.pipOpacity));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(-drawn.width() / 2, -drawn.height() / 2, drawn.width(), drawn.height()), *frame);
    }
    // Drops the clip, mirroring and opacity, so the border is drawn at its full width and its own
    // strength.
    painter.restore();
    if (widget.pipShowBorder) {
        painter.save();
        // The line is 1.2% of the box's height but at least one pixel: 2.16 for a height of 180,
        // and 1 instead of 0.72 for a height of 60.
        painter.setPen(QPen(QColor(255, 255, 255, int(std::lround(0.55 * 255))), std::max(0.012 * box.height(), 1.0)));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(rounded);
        painter.restore();
    }
}

std::optional<QImage> OverlayRenderer::renderCanvasSnapshot(const OverlayState& state, QSize size)
{
    const QLabRunningCuesModel memory = followRunningCues(state);
    // Until a named picture is decoded, frames are drawn widget by widget
    // (the writer's queue reads the file itself).
    return RecordingOverlayCanvasView::renderImage(
        state, size, [this](const OverlayWidgetConfig& w) { return decodedPicture(w); }, &memory);
}

void OverlayRenderer::setCanvasSnapshot(std::optional<QImage> image)
{
    std::lock_guard lock(m_canvasLock);
    m_canvasSnapshot = std::move(image);
}

bool OverlayRenderer::hasCanvasSnapshot() const
{
    std::lock_guard lock(m_canvasLock);
    return m_canvasSnapshot.has_value();
}

std::optional<QImage> OverlayRenderer::renderWidgetSnapshot(const OverlayWidgetConfig& widget,
                                                            const OverlayState& state, QSize canvas) const
{
    // Reads the memory without taking in this state's cues, so lingering rows are those known
    // since the last canvas render or prewarm.
    const QLabRunningCuesModel memory = runningCuesMemory();
    return RecordingOverlayWidgetSnapshotView::renderImage(widget, state, canvas,
                                                           [&] { return decodedPicture(widget); }, &memory);
}

void OverlayRenderer::prewarmWidgetSnapshots(const OverlayState& state, QSize canvas)
{
    const QLabRunningCuesModel memory = followRunningCues(state);
    QSet<QUuid> present;
    QSet<QString> keys;
    for (const OverlayWidgetConfig& widget : state.layoutPreset.widgets) {
        // Noted before the visibility test, so a widget that is merely hidden keeps its last
        // image.
        present.insert(widget.id);
        // The recording status gets no image here, so drawWidget paints it directly unless one was
        // stored by other means; feed pictures are drawn fresh on each frame.
        if (!widget.isVisible || widget.kind == OverlayWidgetKind::recordingStatus
            || widget.kind == OverlayWidgetKind::videoSource)
            continue;
        const QString key = widgetSnapshotKey(widget, state, canvas.width(), canvas.height(), &memory);
        // Kept even if the image exists already or cannot be made, since releaseRenderCaches uses
        // this set to decide what stays.
        keys.insert(key);
        if (hasWidgetSnapshot(key))
            continue;
        // No lock is held while rendering, so frames go on being drawn. If no image comes back
        // nothing is stored, and the next prewarm tries again.
        if (const auto image = RecordingOverlayWidgetSnapshotView::renderImage(
                widget, state, canvas, [&] { return decodedPicture(widget); }, &memory))
            storeWidgetSnapshot(*image, key);
    }
    // Widgets stored without an id get a new one on every load: keep last
    // images only for the widgets of the layout in use.
    std::lock_guard lock(m_widgetSnapshotLock);
    m_prewarmedKeys = std::move(keys);
    for (auto it = m_lastWidgetSnapshot.begin(); it != m_lastWidgetSnapshot.end();) {
        if (present.contains(it.key()))
            ++it;
        else
            it = m_lastWidgetSnapshot.erase(it);
    }
}

void OverlayRenderer::releaseRenderCaches(CacheRelease release)
{
    // Only the thread that renders sets the canvas, so it stays as read here.
    const bool canvas = [&] {
        std::lock_guard lock(m_canvasLock);
        if (release == CacheRelease::everything)
            m_canvasSnapshot.reset();
        return m_canvasSnapshot && !m_canvasSnapshot->isNull();
    }();
    {
        std::lock_guard lock(m_widgetSnapshotLock);
        if (release == CacheRelease::everything)
            m_prewarmedKeys.clear();
        // With a canvas, frames of its size need no widget images, so all of them go. Without one,
        // the images of the latest prewarmed state stay, as do the last images.
        if (canvas || release == CacheRelease::everything) {
            m_widgetSnapshotCache.clear();
            m_widgetSnapshotOrder.clear();
            m_lastWidgetSnapshot.clear();
        } else {
            for (auto it = m_widgetSnapshotCache.begin(); it != m_widgetSnapshotCache.end();) {
                if (m_prewarmedKeys.contains(it.key()))
                    ++it;
                else
                    it = m_widgetSnapshotCache.erase(it);
            }
            // The order list must name just the keys in the cache. A leftover key would count
            // towards the limit and, once stored again, stand in the list twice, so its older
            // entry could evict the live image.
            m_widgetSnapshotOrder.removeIf([this](const QString& key) { return !m_widgetSnapshotCache.contains(key); });
        }
        m_widgetSnapshotCache.squeeze();
        m_lastWidgetSnapshot.squeeze();
    }
    // This cache is shared by the whole process, so other users of shadows render theirs again
    // too.
    OverlayShadow::clearCache();
}

void OverlayRenderer::storeWidgetSnapshot(const QImage& image, const QString& key)
{
    std::lock_guard lock(m_widgetSnapshotLock);
    // Storing a known key replaces its image but keeps its place in line: eviction goes by first
    // storing, not by last use. With the limit of 96, the 97th key pushes out the oldest.
    if (!m_widgetSnapshotCache.contains(key))
        m_widgetSnapshotOrder.append(key);
    m_widgetSnapshotCache.insert(key, image);
    while (m_widgetSnapshotOrder.size() > kWidgetSnapshotLimit)
        m_widgetSnapshotCache.remove(m_widgetSnapshotOrder.takeFirst());
}

int OverlayRenderer::widgetSnapshotCount() const
{
    std::lock_guard lock(m_widgetSnapshotLock);
    return int(m_widgetSnapshotCache.size());
}

bool OverlayRenderer::hasWidgetSnapshot(const QString& key) const
{
    std::lock_guard lock(m_widgetSnapshotLock);
    return m_widgetSnapshotCache.contains(key);
}

int OverlayRenderer::lastWidgetSnapshotCount() const
{
    std::lock_guard lock(m_widgetSnapshotLock);
    // These images are outside the limit of 96; prewarming trims them to the widgets in the
    // layout.
    return int(m_lastWidgetSnapshot.size());
}

}  // namespace corvallet
