#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace corvallet {

// Small pictures of note stills for the notes list. A still (a 1080p JPEG
// from a phone or the capture) is decoded at the size it is shown, through
// the image reader's scaled decode, which for JPEG skips most of the work;
// the results are kept in one process-wide cache of limited size, so a list
// rebuilt or scrolled back does not read the disk again. `readScaled` runs
// on any thread; the cache itself is for the main thread.
class NoteThumbnailCache {
public:
    // About 8 MB of pixels: hundreds of row thumbnails.
    static constexpr qint64 kCostLimitKiB = 8 * 1024;

    // The size to decode a `full` picture at so that it covers `box` with its
    // aspect kept; never larger than the picture itself.
    static QSize decodeSize(QSize full, QSize box);
    // The still decoded to cover `box`; a null image when unreadable.
    static QImage readScaled(const QString& path, QSize box);

    static std::optional<QImage> cached(const QString& path, QSize box);
    static void store(const QString& path, QSize box, const QImage& image);
    // Forgets a still (after it was written again) or, with no path, all.
    static void forget(const QString& path = QString());
};

}  // namespace corvallet
