/*
 * Paints a row's still and its larger preview, and runs the hover that opens the preview and picks
 * its frame. `pointerAt` starts a delayed task when the pointer enters; once that fires, the
 * preview shows and pointer moves ask a frame provider for the second under the pointer. Answers
 * come back through a callback, are stored as the scrub image and announced with `changed`.
 * `pointerGone` undoes all of this, and a move to another movie goes through it first, so no frame
 * or wait carries over.
 */
#include "ui/recordings/LibraryThumbnail.h"

#include "foundation/Clock.h"
#include "library/ThumbnailProvider.h"
#include "ui/kit/Palette.h"
#include "ui/recordings/LibraryRowElements.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvallet {

LibraryThumbnail::LibraryThumbnail(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
}

LibraryThumbnail::~LibraryThumbnail()
{
    // The pending wait is cancelled and the frame provider deleted without emitting `changed`.
    m_hoverTask.cancel();
    resetScrubbing();
}

void LibraryThumbnail::paint(QPainter& p, const QRect& tile, const std::optional<QPixmap>& still, bool isLoaded)
{
    if (!still || still->isNull()) {
        LibraryFilmTile::paint(p, tile, isLoaded);
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(tile), 7, 7);
    p.save();
    p.setClipPath(path);
    // Expanding fills the tile and the clip cuts off the excess: a 160 by 90 still on a 60 by 40
    // tile is drawn at 71 by 40.
    const QSize scaled = still->size().scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
    p.drawPixmap(QRect(tile.center().x() - scaled.width() / 2, tile.center().y() - scaled.height() / 2, scaled.width(),
                       scaled.height()),
                 *still);
    p.restore();
    // The border inside the rounded edge.
    const qreal width = isLoaded ? 1.5 : 1.0;
    QPainterPath inner;
    // A pen straddles its path, so moving in by half its width (0.75 for the loaded border) keeps
    // the whole stroke inside the tile.
    inner.addRoundedRect(QRectF(tile).adjusted(width / 2, width / 2, -width / 2, -width / 2), 7, 7);
    p.save();
    p.setPen(QPen(isLoaded ? Palette::accentBlue() : Palette::withOpacity(Qt::white, 0.08), width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(inner);
    p.restore();
}

QRect LibraryThumbnail::previewRect(const QRect& tile)
{
    return QRect(tile.left() + 56, tile.center().y() - kPreviewHeight / 2, kPreviewWidth, kPreviewHeight);
}

void LibraryThumbnail::paintPreview(QPainter& p, const QRect& preview, const QPixmap& picture)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The shadow: black at 35 %, 4 points down, softened over 10 points.
    for (int i = 0; i < 5; ++i) {
        QPainterPath shadow;
        // The layers grow by 0, 2, 4, 6 and 8 on each side, each at alpha 17, so the shadow is
        // darkest where all five overlap and fades outwards.
        const qreal grow = 2.0 * i;
        shadow.addRoundedRect(QRectF(preview).translated(0, 4).adjusted(-grow, -grow, grow, grow), 9 + grow, 9 + grow);
        p.fillPath(shadow, QColor(0, 0, 0, int(0.35 * 255 / 5)));
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(preview), 9, 9);
    p.fillPath(path, Qt::black);
    p.setClipPath(path);
    // The whole picture is kept, unlike in the tile; strips it does not cover stay black from the
    // fill above.
    const QSize fitted = picture.size().scaled(preview.size(), Qt::KeepAspectRatio);
    p.drawPixmap(QRect(preview.center().x() - fitted.width() / 2, preview.center().y() - fitted.height() / 2,
                       fitted.width(), fitted.height()),
                 picture);
    p.setClipping(false);
    QPainterPath border;
    border.addRoundedRect(QRectF(preview).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    p.setPen(QPen(Palette::withOpacity(Qt::white, 0.15), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(border);
    p.restore();
}

void LibraryThumbnail::pointerAt(const QString& moviePath, bool hasStill, double x)
{
    // Leaving the old movie first clears its frame and lets the entry branch below start a new
    // wait.
    if (m_pointerInside && moviePath != m_path)
        pointerGone();
    m_path = moviePath;
    m_hasStill = hasStill;
    if (!m_pointerInside) {
        m_pointerInside = true;
        m_hoverTask.cancel();
        // The wait starts only over a still already shown.
        if (hasStill && m_services.scheduler) {
            QPointer<LibraryThumbnail> self(this);
            m_hoverTask = m_services.scheduler->schedule(kHoverDelay, [self] {
                if (!self || !self->m_pointerInside)
                    return;
                self->m_showPreview = true;
                // Uses the latest position, not the one at entry, as the pointer may have moved
                // during the wait.
                self->scrubAt(self->m_pointerX);
                emit self->changed();
            });
        }
    }
    m_pointerX = x;
    scrubAt(x);
}

void LibraryThumbnail::pointerGone()
{
    // Read before the fields are cleared; a second call finds nothing to undo and emits nothing.
    const bool had = m_pointerInside || m_showPreview || m_scrubImage;
    m_pointerInside = false;
    m_hoverTask.cancel();
    m_showPreview = false;
    resetScrubbing();
    if (had)
        emit changed();
}

void LibraryThumbnail::scrubAt(double x)
{
    if (m_services.scrubbingAllowed && !m_services.scrubbingAllowed()) {
        // A recording started (or hover frames went off) while hovering:
        // the old frame goes with the frame maker.
        const bool hadImage = bool(m_scrubImage);
        if (m_provider || hadImage || m_scrubBucket != -1)
            resetScrubbing();
        if (hadImage)
            emit changed();
        return;
    }
    if (m_path.isEmpty() || !m_hasStill || !m_services.makeProvider)
        return;
    const double duration = m_services.duration ? m_services.duration(m_path).value_or(0) : 0;
    // Written this way round so that NaN is turned away along with zero and negative durations.
    if (!(duration > 0))
        return;
    // The pointer's share of the tile width picks the time: halfway across a 90 s recording gives
    // 45 s and bucket 45. Positions outside the tile are held to the start or end.
    const double t = std::clamp(x / double(kWidth) * duration, 0.0, duration);
    // Converting a value that is not finite to int is undefined, hence the test before the cast.
    const int bucket = std::isfinite(t) && t > 0 ? int(std::floor(t)) : 0;
    // The provider is part of the test because the bucket is recorded even before the preview
    // shows. Without it, the first request would be skipped if the pointer had rested on one
    // second during the wait.
    if (bucket == m_scrubBucket && m_provider)
        return;  // that second is asked for already
    m_scrubBucket = bucket;
    // Frames are decoded only for a preview that shows.
    if (!m_showPreview)
        return;
    if (!m_provider)
        m_provider = m_services.makeProvider(m_path, this);
    if (!m_provider)
        return;
    // Earlier requests are not cancelled: their answers are dropped once
    // the pointer stands over another second.
    QPointer<LibraryThumbnail> self(this);
    const quint64 generation = m_scrubGeneration;
    // The bucket alone is not enough: second 12 of the previous movie would match second 12 of
    // this one, but the generation differs after a reset. When no image comes, the previous frame
    // stays on show.
    m_provider->requestFrame(t, [self, bucket, generation](std::optional<QImage> image) {
        if (!self || !image || generation != self->m_scrubGeneration || self->m_scrubBucket != bucket)
            return;
        self->m_scrubImage = QPixmap::fromImage(*image);
        emit self->changed();
    });
}

void LibraryThumbnail::resetScrubbing()
{
    // Raised first, so an answer still on its way, even one delivered while the provider is being
    // cancelled, no longer matches and is dropped.
    ++m_scrubGeneration;
    if (m_provider) {
        m_provider->cancelAll();
        delete m_provider.data();
    }
    m_provider = nullptr;
    m_scrubImage.reset();
    m_scrubBucket = -1;
}

}  // namespace corvallet
