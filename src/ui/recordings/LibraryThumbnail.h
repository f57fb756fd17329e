#pragma once

#include "foundation/Clock.h"
#include "library/ThumbnailProvider.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace corvallet {

class Scheduler;

// Whether a thumbnail's preview is open, as the views that hold thumbnails
// read it: several thumbnails merge by a logical or (one open preview is
// enough). The list reads it to draw the preview above every row.
struct LibraryPreviewShowingKey {
    static constexpr bool defaultValue = false;
    static bool reduce(bool value, bool next) { return value || next; }
};

// The still at the leading edge of a recording's row and its hover preview.
//
// Painting: the row still scaled to fill the 46 by 32 tile (rounded, with an
// accent border while the recording is loaded), or the film tile while there
// is no still; the preview (320 by 180, beside the tile) shows the frame
// under the pointer, else the still.
//
// Hover: the list has one instance, since one tile at a time is under the
// pointer. Entering a tile whose still is shown starts a 0.45 s wait, then
// the preview opens; every pointer position asks the frame of its whole
// second of the recording (left edge the start, right edge the end), and a
// frame is shown only while its second is still the one under the pointer.
// Leaving throws the scrub state away, the frame maker included. Nothing
// scrubs while a recording runs or with hover frames turned off.
class LibraryThumbnail : public QObject {
    Q_OBJECT

public:
    static constexpr int kWidth = 46;
    static constexpr int kHeight = 32;
    static constexpr int kPreviewWidth = 320;
    static constexpr int kPreviewHeight = 180;
    static constexpr std::chrono::milliseconds kHoverDelay{450};

    struct Services {
        Scheduler* scheduler = nullptr;
        std::function<ThumbnailProvider*(const QString& moviePath, QObject* parent)> makeProvider;
        // The recording's duration when known (0 or none: no scrubbing).
        std::function<std::optional<double>(const QString& moviePath)> duration;
        // Hover frames allowed now: the setting is on and no recording runs.
        std::function<bool()> scrubbingAllowed;
    };

    explicit LibraryThumbnail(Services services, QObject* parent = nullptr);
    ~LibraryThumbnail() override;

    static void paint(QPainter& p, const QRect& tile, const std::optional<QPixmap>& still, bool isLoaded);
    // Where the preview of a tile stands: 10 points past its right edge.
    static QRect previewRect(const QRect& tile);
    static void paintPreview(QPainter& p, const QRect& preview, const QPixmap& picture);

    // The pointer over the tile of `moviePath` at x (0 at the tile's left
    // edge, kWidth at its right); `hasStill` whether the row shows a still.
    void pointerAt(const QString& moviePath, bool hasStill, double x);
    void pointerGone();

    const QString& moviePath() const { return m_path; }
    bool pointerInside() const { return m_pointerInside; }
    // The value the thumbnail publishes through LibraryPreviewShowingKey.
    bool showPreview() const { return m_showPreview; }
    int scrubBucket() const { return m_scrubBucket; }
    const std::optional<QPixmap>& scrubImage() const { return m_scrubImage; }
    ThumbnailProvider* provider() const { return m_provider; }

signals:
    void changed();

private:
    void scrubAt(double x);
    void resetScrubbing();

    Services m_services;
    QString m_path;
    bool m_hasStill = false;
    bool m_pointerInside = false;
    bool m_showPreview = false;
    DelayedWork m_hoverTask;
    double m_pointerX = 0;
    int m_scrubBucket = -1;
    std::optional<QPixmap> m_scrubImage;
    QPointer<ThumbnailProvider> m_provider;
    quint64 m_scrubGeneration = 0;
};

}  // namespace corvallet
