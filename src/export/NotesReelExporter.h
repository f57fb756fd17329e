#pragma once

#include "export/ExportPasses.h"
#include "foundation/Expected.h"
#include "model/AnnotationShape.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class MovieWriter;

// One noted moment of a notes reel.
struct NotesReelEntry {
    double time = 0;  // seconds into the recording
    QString text;
    QString department;  // drawn in capitals
    QColor colour;
    QString timeLabel;
    std::optional<QString> author;
    QString symbolName;
    QList<AnnotationShape> annotation;
};

// Makes one movie of a few seconds around each note of a recording, in time
// order, each clip with its caption card and drawing burnt in: one pass over
// all the clips into one writer (HEVC, else H.264; AAC at 48 kHz), never
// many exports joined. Progress is published on the main thread; the work
// runs on a worker thread. One export at a time.
class NotesReelExporter : public QObject {
    Q_OBJECT

public:
    static constexpr auto kErrorDomain = "NotesReel";
    enum ErrorCode { noVideoTrack = 1, compositionFailed = 2, noClips = 3, sessionFailed = 4 };

    struct Clip {
        double start = 0;
        double duration = 0;
        double outputStart = 0;
        qsizetype entry = 0;  // index into the sorted entries
    };
    struct Request {
        QString source;
        QList<NotesReelEntry> entries;
        // Laid out as a clip's sound (ExportPasses::audioPlan); a take without
        // sound gets a silent track.
        std::optional<QList<int>> audioTrackIndices;  // none: every track
        bool dualMono = false;
        QString destination;
        double before = 5;
        double after = 5;
    };
    struct Services {
        // The drawing rule of notes (shapes in picture fractions onto a
        // target rectangle at a stroke width); none draws no annotations.
        std::function<QPainterPath(const QList<AnnotationShape>&, const QRectF&, double)> annotationPath;
        std::function<void(const QString& level, const QString& category, const QString& message)> log;
        // Sees the writer once it exists (tests inject faults through it).
        std::function<void(MovieWriter&)> writerCreated;
    };

    explicit NotesReelExporter(QObject* parent = nullptr);
    ~NotesReelExporter() override;

    double progress() const { return m_progress; }
    bool exporting() const { return m_exporting; }

    // Starts the export; `done` gets the outcome on the main thread.
    void start(Request request, Services services, std::function<void(Expected<void>)> done);
    void cancel();

    // The clips in output order; entries sorted by time (stable). Each lies
    // within the picture: from `pictureStart` to `duration`.
    static QList<Clip> placeClips(QList<NotesReelEntry>& entries, double duration, double before, double after,
                                  double pictureStart = 0);
    // Whole frames per second of the reel: rounded, at least 24.
    static int reelFrameRate(double nominal);
    // The caption card of one entry for a frame W wide (scale W / 1920).
    static QImage captionCard(const NotesReelEntry& entry, int frameWidth);
    // Everything drawn over one clip's frames, W × H, transparent elsewhere.
    static QImage clipOverlay(const NotesReelEntry& entry, int width, int height, const Services& services);

    // The export itself, blocking; progress 0…1 from the calling thread.
    static Expected<int> write(const Request& request, const Services& services, const std::function<void(double)>& progress,
                               std::shared_ptr<ExportCancel> cancel);

signals:
    void progressChanged();
    void exportingChanged();

private:
    void setProgress(double value);
    double m_progress = 0;
    bool m_exporting = false;
    std::shared_ptr<ExportCancel> m_cancel;
    std::shared_ptr<bool> m_alive;
};

}  // namespace corvallet
