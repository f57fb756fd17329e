#pragma once

// Qt first: moc reads the standard headers behind it in C++20 terms.
#include <QObject>

#include "foundation/Clock.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/MediaTime.h"
#include "platform/media/VideoFrame.h"
#include "timeshift/TimeshiftAudioSidecar.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class SerialQueue;

// The rolling ring of short preview movies of the programme picture that
// TimeWarp scrub-back plays while a take is recorded: a folder of its own in
// the temporary folder, one H.264 MPEG-4 file every few seconds, files older
// than the ring's window deleted, everything thrown away when the take ends.
// The take itself is never touched.
//
// Threads: start, stop, the published segment list and eviction belong to the
// main thread; every file and encoder step runs on the queue
// "com.corvallet.timeshift.preview-writer" (appendFrame is queued there by the
// coordinator's tap, never run on the capture thread). Finished segments reach
// the main thread in order, tagged with their ring's number, and a segment of
// a ring that has meanwhile stopped is deleted on arrival.
class PreviewSegmentWriter : public QObject {
    Q_OBJECT

public:
    struct Config {
        int width = 1280;
        int height = 720;
        double fps = 30;
        std::int64_t bitrate = 2'000'000;
        double segmentSeconds = 4;
        double ringSeconds = 600;
        bool includeAudio = true;
        int audioChannels = 2;
        double audioSampleRate = 48000;
        QList<TimeshiftAudioSidecar::Track> audioTracks;
        QString primaryAudioUID;
        double audioDelaySeconds = 0;
    };

    // One finished preview movie. Wall times are seconds of the monotonic
    // media clock; startRecordingSeconds places it on the take's timeline.
    struct Segment {
        QUuid id;
        QString url;  // local path of "seg-<n>.mp4"
        double startWall = 0;
        double duration = 0;
        std::optional<double> startRecordingSeconds;
        int frameCount = 0;
        std::optional<MediaTime> frameDuration;
        bool operator==(const Segment&) const = default;
    };

    // `clock` is the media clock the segments are stamped with; ring folders
    // go into `temporaryFolder`.
    explicit PreviewSegmentWriter(const Clock& clock = SystemClock::shared(), QString temporaryFolder = {},
                                  QObject* parent = nullptr);
    ~PreviewSegmentWriter() override;

    // ---- Main thread ----
    const QList<Segment>& segments() const { return m_segments; }
    bool isRunning() const { return m_isRunning; }
    double startedAtMediaTime() const { return m_startedAtMediaTime.load(); }
    double nominalFrameRate() const { return m_nominalFrameRate.load(); }
    bool evictionPaused() const { return m_evictionPaused; }
    // The running ring's track files by track index; empty without sound.
    const QMap<int, QString>& audioSidecarURLs() const { return m_audioSidecarURLs; }
    void setEvictionPaused(bool paused) { m_evictionPaused = paused; }
    const Clock& clock() const { return m_clock; }
    double mediaNow() const { return m_clock.nowSeconds(); }
    // Number of rings started (changes on the writer queue).
    int take() const;
    // The running ring's folder; empty while idle.
    const QString& directory() const { return m_directory; }

    // Starts a ring for a new take; a ring already writing keeps its
    // configuration (only the nominal frame rate follows).
    void start(const Config& config);
    // Stops taking input, closes the open segment without publishing it and
    // deletes the ring's folder once that segment is done.
    void stop();

    // ---- Any thread ----
    // The threads each segment's encoder runs on.
    static constexpr int kEncoderThreads = 2;
    // A cheap pre-check for the taps: a ring runs and takes input.
    bool acceptingFrames() const { return m_acceptingFrames->load(); }
    // Queues one programme frame, stamped with its presentation time in the
    // take, on the writer queue. A frame is dropped rather than queued while
    // kMaxQueuedFrames wait for the encoder, so a slow disk or encoder never
    // piles up pictures.
    static constexpr int kMaxQueuedFrames = 8;
    void enqueueFrame(const VideoFrame& frame, MediaTime presentationTime);
    // Queues one captured audio buffer of a device for the ring's sound. At
    // most kMaxQueuedAudioBuffers wait for the writer; later ones are dropped
    // (the sidecar places every buffer by its own time, so a dropped one
    // leaves silence in its place, never a shift).
    static constexpr int kMaxQueuedAudioBuffers = 256;
    void enqueueAudio(const AudioBuffer& buffer, const QString& deviceUID);
    // Runs `work` on the writer queue after everything queued so far.
    void enqueue(std::function<void()> work);
    SerialQueue& queue() const { return *m_queue; }

    // Deletes ring folders that earlier runs left in `temporaryFolder` (own
    // process id: kept; another process id: removed when that process is
    // gone; an id-less folder: removed when older than a day). Blocking.
    static int sweepStaleTempFolders(const QString& temporaryFolder);
    static bool isStaleTimeshiftFolder(const QString& name, const QString& path, qint64 ownPid);

    // nominalFrameRate and the key frame interval: 1...240, 25 when not finite.
    static double clampedFrameRate(double fps);
    // The picture size a segment is written at: the ring's size (Config),
    // or for a picture smaller than that (a zoomed take's crop), the ring's
    // shape scaled down as far as it goes while it still has at least the
    // picture's rows and columns: the encoder is not handed a picture
    // enlarged to many times the pixels it has, and the scrub view frames
    // it as before with every detail. Even numbers; the ring's size when
    // either is empty.
    static QSize segmentPictureSize(QSize ringSize, QSize picture);

signals:
    void segmentsChanged();
    void isRunningChanged();

private:
    struct Core;
    void publish(const Segment& segment, int take);

    const Clock& m_clock;
    QString m_temporaryFolder;
    std::shared_ptr<Core> m_core;
    std::shared_ptr<std::atomic<bool>> m_acceptingFrames;
    std::shared_ptr<std::atomic<int>> m_queuedFrames = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> m_queuedAudio = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<SerialQueue> m_queue;
    QList<Segment> m_segments;
    QMap<int, QString> m_audioSidecarURLs;
    QString m_directory;
    bool m_isRunning = false;
    bool m_evictionPaused = false;
    int m_activeTakeOnMain = -1;
    std::atomic<double> m_startedAtMediaTime{0};
    std::atomic<double> m_nominalFrameRate{30};
    double m_ringSeconds = 600;
};

}  // namespace corvallet
