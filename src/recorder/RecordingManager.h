#pragma once

#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "model/AppStateTypes.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/VideoSample.h"
#include "recorder/MirrorConfiguration.h"
#include "recorder/MirrorWriter.h"
#include "recorder/OverlaySnapshotWorker.h"
#include "recorder/EncoderRecovery.h"
#include "recorder/FinishedTakeCheck.h"
#include "recorder/FinishedTakeReports.h"
#include "recorder/HeldPictures.h"
#include "recorder/ProgrammeVideoPath.h"
#include "recorder/RecordingOverlay.h"
#include "recorder/RecordingTrack.h"
#include "recorder/TakeAudioPath.h"
#include "recorder/TakePictureLoss.h"
#include "recorder/TakeTiming.h"
#include "recorder/TakeFinishing.h"
#include "recorder/TakeWriterConfiguration.h"
#include "recorder/VideoBacklog.h"
#include "recording/FrameCaptureSlot.h"
#include "recording/TakeClock.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvallet {

class SerialQueue;
class UserDefaults;

// The take writer. start() (main thread) arms a take; the take's movie is
// created on the writer queue at its first programme frame, with the size of
// that frame's crop. Every frame is cropped, adjusted, overlaid, given a
// strictly increasing time and appended; every captured audio buffer feeds
// the recording tracks and the LTC track (TakeAudioPath); the duration is
// published on the main thread; a feed that stops holds the take open and
// asks for recovery. stop() finishes the movie and reports it only once it is
// verified on disk. The writer queue ("com.corvallet.writer") does the
// running take's writer and disk work; capture threads only read two flags
// and hand work to it; the main thread never waits for it; publications go
// to the main thread and are dropped once the recorder is gone.
//
// A take owns its writer, its sound path, its mirror and its account of lost
// pictures from Record to its finish: a stop, or a fault that ends a take
// whose writer still writes, hands them to a finish of the take's own, on a
// queue of its own ("com.corvallet.writer.finish"), and the writer queue is
// the next take's at once, whatever the ended take's folder does.
class RecordingManager : public QObject {
    Q_OBJECT
public:
    struct TakeSettings {
        QString outputPath;
        QList<RecordingTrack> tracks;
        QString primaryDeviceUID;
        QString ltcDeviceUID;  // empty: the programme device
        int ltcChannelIndex = 0;
        VideoCodec codec = VideoCodec::h264;
        double frameRate = 25;
        VideoQuality quality = VideoQuality::medium;
        int customBitrateMbps = 25;
        int audioDelayMs = 0;
    };

    using OverlayStateRef = std::shared_ptr<const RecordingOverlay::State>;
    using MirrorStatus = MirrorWriter::Status;

    static constexpr auto kLogCategory = "recording";

    // `defaults` keeps the take-in-progress marker; `clock` is the host clock
    // of stall and rate decisions (frames carry host-clock capture times).
    explicit RecordingManager(UserDefaults& defaults, const Clock& clock, QObject* parent = nullptr);
    RecordingManager(QObject* parent = nullptr);
    ~RecordingManager() override;

    // Main thread. Ignored while a take is armed or written. Returns at once:
    // the take's settings reach the writer queue behind whatever an earlier
    // take still has queued there.
    void start(const TakeSettings& settings);
    // Main thread: ends the take (isFinalizing while the movie is finished on
    // the writer queue and the take's finishing steps run) and calls `done`
    // on the main thread with the take's path once the finished file is
    // verified and flushed to disk and its finishing steps are done, or none
    // (no take, no movie, or finishing failed); then the finished handler with the
    // path, in a task of its own. With no take `done` runs at once.
    void stop(std::function<void(std::optional<QString> path)> done = {});
    // Main thread: the application's finishing steps of every finished movie
    // (its cue metadata), started on the main thread once the movie is on
    // disk, before the take is reported (stop's `done`, the sealed and
    // finished handlers) -- also a take kept after a writer fault. They run off the
    // main thread; takes are reported in the order they finished. The take's
    // in-progress marker stays until they report its cues saved, so a take
    // whose save failed is recovered from its recovery file at the next
    // launch.
    void setTakeFinisher(FinishedTakeReports::Finisher finisher) { m_takeReports.setFinisher(std::move(finisher)); }

    // Any thread: one programme frame.
    void appendVideo(const VideoSample& sample, OverlayStateRef overlay = {});
    // Any thread: one captured audio buffer of the device `deviceUID`.
    void appendAudio(const AudioBuffer& buffer, const QString& deviceUID);
    // Any thread: runs `work` on the writer queue after what is queued there
    // now, unless the recorder is gone by then.
    void onWriterQueue(std::function<void()> work);
    // Main thread: what the overlay shows changed (none when a take stops).
    // Its canvas and widget images are rendered on the overlay queue, never
    // waited for: frames are drawn with the last canvas rendered. None drops
    // what is being rendered: no render asked for before stores its canvas.
    void refreshOverlaySnapshot(OverlayStateRef state);
    // Any thread: the overlay state kept for the frames to come (none once cleared).
    OverlayStateRef latestOverlayState() const;

    void setZoom(double factor, QPointF center);
    void setImageAdjustment(double brightness, double contrast, double saturation);
    void setOverlay(std::shared_ptr<RecordingOverlay> overlay);
    std::shared_ptr<RecordingOverlay> overlay() const;
    void setOverlaySnapshotMinInterval(double seconds) { m_overlaySnapshotMinInterval = seconds; }
    void setRTMPStreamingActive(bool active) { m_rtmpStreamingActive = active; }
    bool isRTMPStreamingActive() const { return m_rtmpStreamingActive; }
    // Installed on every writer this recorder creates; tests drive faults with it.
    void setWriterFaultInjector(MovieWriter::FaultInjector injector);
    // Main thread: the codec override of a failed encoder self-test (0 none,
    // 1 H.264, 2 ProRes LT).
    void setEncoderFallbackStage(int stage) { m_encoderFallbackStage = std::clamp(stage, 0, 2); }
    // How a finished take is flushed to disk before it is reported (tests
    // observe or fail it); none: fsync of the file and its folder.
    void setFileSyncer(FinishedTakeCheck::Syncer syncer);

    // Mirror (backup copy on a second disk). Main thread: read when a take is
    // armed, so a change reaches the next take.
    void setMirrorConfiguration(const MirrorConfiguration& configuration) { m_mirrorConfiguration = configuration; }
    MirrorConfiguration mirrorConfiguration() const { return m_mirrorConfiguration; }
    // Main thread: the free bytes of the mirror folder's disk, measured off
    // the main thread and handed to `done` on it, never inside the call;
    // none while the mirror is off or its folder is missing, and none when
    // the folder does not answer within MirrorWriter::kStoppedAnswering (a
    // reading still waiting on it answers the next asks with none at once).
    void mirrorFreeBytes(std::function<void(std::optional<qint64>)> done);
    // Installed on every mirror writer this recorder creates; tests only.
    void setMirrorFaultInjector(MovieWriter::FaultInjector injector);
    // ---- Encoder self-test and restarts after writer faults ----
    int encoderFallbackStage() const { return m_encoderFallbackStage; }
    // The self-test before a take and the automatic restarts after an encoder
    // fault (main thread); its hooks are installed by the application.
    EncoderRecovery& encoderRecovery() { return *m_encoderRecovery; }
    // Usage analytics, installed by the wiring: "recording_failed" with
    // "reason", "codec" and "had_footage" when a writer error ends a take.
    using Analytics = std::function<void(const QString& event, const QVariantMap& properties)>;
    void setAnalytics(Analytics analytics) { m_analytics = std::move(analytics); }
    const Analytics& analytics() const { return m_analytics; }

    // The taker of every finished take (the take filing): one handler, which
    // may outlive the wiring that set it and is replaced when the wiring runs
    // again; a later taker keeps the one it finds through the getter.
    using TakeHandler = std::function<void(const QString& path)>;
    // Main thread: a take's movie is finished and its finishing steps are
    // done (after stop's `done`; also a take kept after a writer fault).
    void setOnFinished(TakeHandler handler) { m_onFinished = std::move(handler); }
    const TakeHandler& finishedHandler() const { return m_onFinished; }
    // Main thread: a take kept after a writer fault is sealed (before the
    // finished handler).
    void setOnSegmentSealed(TakeHandler handler) { m_onSegmentSealed = std::move(handler); }
    const TakeHandler& segmentSealedHandler() const { return m_onSegmentSealed; }

    // The taps off the main thread; set them before a take starts (a tap
    // installed later keeps the one it finds through the getter).
    using AudioTap = std::function<void(const AudioBuffer&)>;
    using PictureTap = std::function<void(const VideoFrame&, MediaTime)>;
    // The caller's thread, while streaming: the programme sound.
    void setOnRTMPAudioBuffer(AudioTap tap) { m_onRTMPAudioBuffer = std::move(tap); }
    const AudioTap& rtmpAudioBufferHandler() const { return m_onRTMPAudioBuffer; }
    // Writer queue: every composited picture, under its take time.
    void setOnCompositedPixelBuffer(PictureTap tap) { m_onCompositedPixelBuffer = std::move(tap); }
    const PictureTap& compositedPixelBufferHandler() const { return m_onCompositedPixelBuffer; }
    // Writer queue, while streaming: every composited picture, under its
    // capture time.
    void setOnRTMPPixelBuffer(PictureTap tap) { m_onRTMPPixelBuffer = std::move(tap); }
    const PictureTap& rtmpPixelBufferHandler() const { return m_onRTMPPixelBuffer; }
    FrameCaptureSlot captureNextFrame;
    FrameCaptureSlot captureNextNoteFrame;
    // captureNextFrame for holders that may outlive this recorder (the cue
    // stills): the handle expires when the recorder goes.
    std::weak_ptr<FrameCaptureSlot> captureNextFrameHandle() const { return m_captureNextFrameHandle; }
    // The same for captureNextNoteFrame (the note stills).
    std::weak_ptr<FrameCaptureSlot> captureNextNoteFrameHandle() const { return m_captureNextNoteFrameHandle; }

    // The clock of the take: any thread reads the movie time of a host
    // instant from it (armed by start(), fed by every written frame, ended
    // with the take).
    std::shared_ptr<const TakeClock> takeClock() const { return m_takeClock; }

    // Published state (main thread).
    bool isRecording() const { return m_isRecording; }
    bool isFinalizing() const { return m_isFinalizing; }
    double duration() const { return m_duration; }
    QString outputURL() const { return m_outputURL; }
    QString recordingError() const { return m_recordingError; }
    // Main thread: a fault the application found in the running take (the
    // recording screen shows it).
    void setRecordingError(const QString& error);
    bool videoStalled() const { return m_videoStalled; }
    // The pictures of the take being written (else of the last take) that
    // its writer could not take: what the folder's stall cost the movie.
    const TakePictureLoss::Summary& pictureLoss() const { return m_pictureLoss; }
    // Any thread: the bytes of the pictures held to the recorder's picture
    // bound now (those waiting on the writer queue, those held for its
    // encoder).
    std::int64_t picturesWaitingBytes() const { return m_videoBacklog.bytes(); }
    // Any thread: the bytes of a stopped take's held pictures that its
    // hand-over is letting go (those beyond the finishing takes' room, many
    // full-size pictures taking a while to hand back to the system on a busy
    // computer), counted from before they leave the recorder's bound until
    // each is gone.
    std::int64_t picturesLettingGoBytes() const { return m_picturesLettingGo->load(); }
    // Those of the take recorded into `take`: a stopped take's own from its
    // end until its stop's caller has been told, whatever take records by
    // then; else pictureLoss() while it is that take's; none otherwise.
    // Main thread: the cues of a take its fault ended keeping no movie are
    // saved beside its path; its mark, kept until then, goes.
    void notKeptTakesRecordSaved(const QString& path);
    TakePictureLoss::Summary pictureLossOf(const QString& take) const;
    // What the open stops' windows keep of sound captured before their
    // stops, in all (bytes of samples). Any thread.
    std::size_t lateSoundBytes() const;
    MirrorStatus mirrorStatus() const { return m_mirrorStatus; }
    // The mirror file being written; empty when none.
    QString mirrorActivePath() const { return m_mirrorActivePath; }
    // Writer queue labels of the current writer, for fault reports.
    QString activeCodecLabel() const;
    QString activeVideoSize() const;

    // The crop of a w x h source under the take's latched zoom (else the live one).
    QRect recordingCropRect(int width, int height) const;
    // What the next frame is adjusted with.
    ImageAdjustment imageAdjustment() const;

signals:
    void isRecordingChanged(bool recording);
    void isFinalizingChanged(bool finalizing);
    void durationChanged(double seconds);
    void videoStalledChanged(bool stalled);
    void recordingErrorChanged(const QString& error);
    void outputURLChanged(const QString& path);
    void mirrorStatusChanged(MirrorStatus status);
    void mirrorActivePathChanged(const QString& path);
    // Every accepted frame of a take: its take time.
    void timestampAccepted(double seconds);
    // A fragment of the take's movie reached its file: the file holds the
    // take's picture up to `seconds` of take time, `pictures` pictures.
    void fragmentWritten(double seconds, qint64 pictures);
    // The programme feed stalled mid-take (true) or came back (false);
    // videoStalledChanged also reports the resets at a take's start and end.
    void videoFeedStallChanged(bool stalled);
    // The stalled feed wants its source restarted (at most every 5 s).
    void videoRecoveryRequested();
    // A sound track or the LTC of the take at `take` holds silence where no
    // sound came (its device or sound server gave none): from `startSeconds`
    // of take time, `seconds` long.
    // Sound captured before a stop that reaches the take after it is told
    // so too, under the stopped take.
    void soundUnheard(const QString& take, const QString& label, double startSeconds, double seconds);
    // The take at `take` has ended, however it ended (a stop, a writer
    // fault): every soundUnheard of it came before this, which comes before
    // its finishing steps save its record (a take a fault put in the Bin
    // has none). `unfinished`: its movie waits on its folder
    // (unfinishedTakeEnded comes once it is finished after all).
    void soundUnheardEnded(const QString& take, bool unfinished);
    // A take its fault ended and whose finish ran on its own has ended:
    // before its soundUnheardEnded and before its finishing steps save its
    // record. `kept`: its movie stays (not put in the Bin); `unfinished`: it
    // waits on its folder.
    void faultedTakeEnded(const QString& take, bool kept, bool unfinished);
    // Pictures of the take could not be written (the first at once, then at
    // most every second while they are lost), the folder takes them again,
    // or the take that lost them is finished; also the reset at a take's
    // first picture.
    void pictureLossChanged(const TakePictureLoss::Summary& loss);
    // A stopped take has ended with `loss`, its own (loss.take), whatever
    // take records by now: after its soundUnheardEnded, before its record
    // is saved.
    void stoppedTakeLossEnded(const TakePictureLoss::Summary& loss);
    // A movie whose finish had outlasted its bound came to its end (the
    // folder took its writes again, or failed them): TakeFinishing no
    // longer lists it as unfinished. `loss`: that take's own pictures
    // missing from its file as it now holds it.
    void unfinishedTakeEnded(const QString& path, const TakePictureLoss::Summary& loss);

private:
    struct Zoom {
        double factor = 1.0;
        QPointF center{0.5, 0.5};
    };

    double hostNow() const { return m_clock.nowSeconds(); }
    // Writer queue: true when the frame's `bytes` stay counted in the
    // picture bound (its picture is held for the writer).
    bool handleVideo(const VideoSample& sample, const OverlayStateRef& overlay, std::int64_t bytes);
    // Writer queue: the held pictures go to the writer as it takes them (a
    // retry is queued while some wait); false when an append failed (the
    // take's fault is handled).
    bool drainHeldPictures();
    void scheduleHeldPicturesRetry();
    // Writer queue: the held pictures are let go of (their writer gone).
    void dropHeldPictures();
    bool setupWriter(int width, int height, std::int32_t captureScale);
    void watchdogTick();
    // Writer queue: a picture of the take was refused by its writer (or
    // went in after refused ones).
    void pictureRefused(double seconds, double now, bool folderStalled);
    // Writer queue: the frames of `take` refused before the writer queue (its
    // backlog full) are its lost pictures, from its first picture on, while
    // it is the writer queue's take (once handed over, its finish counts
    // them).
    void takeRefusedBacklog(std::uint64_t take);
    double pictureDuration() const;
    void pictureWrittenAfterLoss();
    void publishPictureLoss();
    // Main thread: at the main thread's real-time priority while a take
    // records or is being finished, where the system grants it.
    void keepMainThreadAboveTheEncoder(bool take);
    void scheduleWatchdog(std::uint64_t generation);
    // A take that was stopped (or ended by its fault), with everything its
    // finish needs, its own.
    struct StoppedTake;
    // ---- Writer faults (RecordingManagerFaults.cpp), writer queue ----
    // Ends the take once, whatever reported the fault: classifies it, keeps or
    // bins the file, and seals and restarts after an encoder fault.
    void handleWriterFault(const QString& reason);
    // Writer queue: closes the faulted take's writer and forgets held sound;
    // true when the writer had failed. A writer that failed is left as its
    // fragments stand (flushed here, its mirror sealed); one that still
    // writes goes with its pictures, sound, mirror and loss to a finish of
    // its own, as a stopped take does (`sealing`), and the writer queue is
    // the next take's at once.
    bool closeWriterAfterFault(std::shared_ptr<StoppedTake>& sealing);
    // Writer queue: hands the faulted take's writer to its own finish;
    // `elapsed`: seconds since it was armed.
    std::shared_ptr<StoppedTake> handOverFaultedTake(double elapsed);
    // Main thread: a take its fault handed to its finish is finalizing and
    // no longer recording.
    void faultedTakeSealing();
    // Main thread: its finish is done; kept (sealed and finished once its
    // finishing steps are) or, when nothing of it reached its file, in the
    // Bin. `unfinished`: its movie's finish outlasted the bound.
    void faultedTakeFinished(std::uint64_t take, const TakePictureLoss::Summary& loss, const QString& takePath,
                             bool unfinished, bool binned);
    // `fault`: what ended the take, as its loss says it when nothing is kept.
    void sealAfterFault(double delay, double elapsed, const QString& fault);
    void endTakeAfterFault(const QString& reason, const QString& message);
    // Main thread: a take the fault path kept, sealed and finished once its
    // finishing steps are done.
    // `unfinished`: its movie's finish outlasted the bound.
    void reportSealedTake(const QString& path, bool unfinished = false, std::uint64_t take = 0);
    // ---- A Stop that meets a take its fault already ended ----
    // The screen shows a take recording until the fault's word reaches the
    // main thread; a Stop in between finds the take in its fault's hands and
    // is answered from that take's own end. Main thread, in this order:
    // the fault ended `take` (its end is under way)...
    void faultEndBegins(std::uint64_t take);
    // ...a Stop found it so: `done` is told the take's end, as a stopped
    // take's caller is (the path once finished and its finishing steps are
    // done, none when it is not kept or not finished); its finalizing
    // count goes back, the fault's own counts it...
    void stopMeetsFaultEnd(std::uint64_t take, std::function<void(std::optional<QString>)> done);
    // ...and its end is known. Whether a Stop waits for it (answered: the
    // take is reported as a stopped take is, not as sealed by itself), or a
    // Stop pressed before its end is on its way (held: that Stop is told it
    // and reports the take so when it arrives), or neither.
    enum class FaultEndAnswer { none, answered, held };
    FaultEndAnswer faultEndAnswered(std::uint64_t take, std::optional<QString> finished);
    // A kept take its fault ended has its finishing steps done: a Stop that
    // met its fault is told its end and the take finished as a stopped one
    // (or held for a Stop on its way); otherwise it is sealed and finished.
    void sealedTakeEnded(std::uint64_t take, const QString& path, bool unfinished);
    // Main thread: the take its fault ended kept no movie at `path`; `why`
    // (its fault, what became of its file) is its loss from now on, for its
    // Stop's caller and any reader of pictureLossOf.
    void faultedTakeNotKept(const QString& path, const QString& why);
    // What a take its fault ended kept of its file: `fault`, then "nothing of
    // its picture was kept", and its file removed, in the Bin, or never written.
    enum class NotKept { removed, binned, neverWritten };
    static QString notKeptText(const QString& fault, const QString& path, NotKept fate);
    // Main thread: a stopped take composites no more pictures; with none
    // recording or compositing, the overlay's render caches go.
    void stoppedTakeComposed();
    // Main thread, once a take's finishing steps are done: its mark goes
    // when they saved its cues and its movie was finished (TakeMarks); then
    // `then` runs once the marks are on disk.
    void releaseTakeMarker(const QString& takePath, bool saved, bool unfinished,
                           std::function<void()> then);
    std::unique_ptr<EncoderRecovery> makeEncoderRecovery();
    // How long a stop, a fault or the quit waits for its movie to be
    // finished: past it the take ends unfinished (its folder takes no
    // writes) and the finish goes on.
    static constexpr std::chrono::seconds kFinishBound = TakeFinishing::kBound;

    // A finish that outlasted its bound meets the take's account of its
    // loss here: whichever of the two comes second hands the late outcome to
    // the main thread, with the take's own loss as the file now holds it.
    class LateLanding;
    // Any thread: finishes `writer` on a thread of its own within the bound;
    // past it the take ends unfinished, `loss` counts what its file misses
    // and the log says so (`moment`: what ended it); the late outcome goes
    // to `landing`.
    static std::optional<TakeFinishing::Outcome> finishWithinBound(std::unique_ptr<MovieWriter> writer,
                                                                   const FinishedTakeCheck::Syncer& syncer,
                                                                   const QString& moment, TakePictureLoss& loss,
                                                                   const std::optional<double>& lastPictureEnd,
                                                                   const std::shared_ptr<LateLanding>& landing,
                                                                   TakeFinishing::Admission admission = {});
    static void reportUnfinished(const QString& takeName, const QString& moment,
                                 const MovieWriter::WrittenExtent& written, const TakePictureLoss::Summary& loss);
    // The take's path once its finished file is verified on the disk.
    static std::optional<QString> verifyFinishedFile(const TakeFinishing::Outcome& finished,
                                                     const TakePictureLoss::Summary& loss);
    // Main thread: a finish that outlasted the bound came to its end;
    // `own` is the take's loss as its file holds it.
    void lateFinishLanded(const TakeFinishing::Outcome& late, const TakePictureLoss::Summary& own);
    // Blocking: the picture track's end (take seconds) and pictures as the
    // movie at `path` holds them; none when it cannot be read.
    static std::optional<MovieWriter::WrittenExtent> pictureExtentOf(const QString& path);
    // Any thread: what a finish that outlasted the bound came to.
    static void reportLateFinish(const QString& takeName, const QString& folder, const QString& moment,
                                 const TakeFinishing::Outcome& late);
    // Writer queue: the take's settings go back to their initial values.
    void resetTakeOnQueue();
    // Writer queue: hands the stopped take's writer, sound path, mirror and
    // loss to it; false when it has no writer to finish.
    bool handOverStoppedTake(StoppedTake& stopped);
    // Writer queue: the handed-over take's finish starts on a queue of its
    // own; its sound path answers to it alone from here.
    void startFinish(std::shared_ptr<StoppedTake> stopped);
    // The stopped take's own queue: its late sound, its movie finished within
    // the bound, its mirror finished; then its report goes to the main
    // thread. Touches no state of the recorder.
    static void finishStoppedTake(StoppedTake& stopped);
    // The budget may take back what a stopped take keeps for its writer from here.
    static void allowReclaim(StoppedTake& stopped);
    // Stop's finishing step waits here for sound captured before the stop.
    static void takeLateSound(StoppedTake& stopped);
    // Stop's finishing step: the take's frames refused before the writer
    // queue after it was handed over are its lost pictures; its window closes.
    static void takeRefusedAfterHandOver(StoppedTake& stopped);
    // ---- Pictures captured before a stop that reach the writer queue after
    // the take was handed to its finish ----
    // A take whose feed was live at its stop (a picture captured within
    // kLatePictureSpan before it) keeps, from its handover until its end is
    // told, the window from its newest picture then to its stop: a picture
    // captured in it is composed on the writer queue under the take's own
    // timing and zoom and handed to the take's finish, never to a later
    // take. The finish waits for them (at most lateSoundWait from the
    // handover) while a picture is due before the stop and the feed has not
    // passed it, and writes them before its inputs close; one that comes
    // once the writer takes no more is counted lost in the take and said;
    // one that comes after the take's end was told is said lost.
    static constexpr std::chrono::milliseconds kLatePictureSpan{1000};
    // How far before a stop a picture stamped on the host's clock is still
    // told apart at the seam (the window kept, though not waited for, for a
    // feed that paused within it): a source stamped on another timeline
    // lies far outside it and goes on as it comes.
    static constexpr std::chrono::seconds kStopSeamSpan{10};
    // Whether `captureNs` lies in the seam before the stop at `stopNs`.
    static bool inStopSeam(std::int64_t captureNs, std::int64_t stopNs)
    {
        return captureNs <= stopNs && stopNs - captureNs < std::chrono::nanoseconds(kStopSeamSpan).count();
    }
    struct LatePictures;
    // Writer queue: the handed-over take whose window holds `capture`.
    std::shared_ptr<LatePictures> lateTakeOf(const MediaTime& capture);
    // Writer queue: `sample` goes to `late`'s finish, composed as the take's.
    void takeLatePicture(const std::shared_ptr<LatePictures>& late, const VideoSample& sample,
                         const OverlayStateRef& givenOverlay);
    // Writer queue, at the handover: the take's window, when its feed was live.
    void openLatePictures(StoppedTake& stopped);
    // Capture threads: the feed reached `capture`; a handed-over take whose
    // stop lies before it is told once everything queued before has run.
    void feedReached(const MediaTime& capture);
    // The stopped take's finish: waits for its late pictures and takes them
    // into its held pictures; then, once its writer is finished, counts
    // those that came too late and closes the window.
    static void takeLatePictures(StoppedTake& stopped);
    static void closeLatePictures(StoppedTake& stopped);
    struct LateTakes {
        std::mutex lock;
        std::vector<std::shared_ptr<LatePictures>> takes;
        std::atomic<int> count = 0;
    };
    std::shared_ptr<LateTakes> m_lateTakes = std::make_shared<LateTakes>();
    // Writer queue: the capture time (ns) of the running take's newest
    // picture handed to its writer.
    std::optional<std::int64_t> m_newestCaptureNs;
    // One rule at a Stop, for pictures as for its sound: what was captured
    // at or before its instant is the stopped take's, what was captured after
    // it the next take's, whatever reaches the recorder first. The newest
    // stop's instant (host ns), kept across the next take's start (any
    // thread), and that of the newest take handed to its finish (writer
    // queue only).
    std::atomic<std::int64_t> m_lastStopNs = std::numeric_limits<std::int64_t>::min();
    std::int64_t m_handedOverStopNs = std::numeric_limits<std::int64_t>::min();
    // Writer queue: that take's movie, and whether a picture captured by its
    // stop that no window holds was said lost (once a take).
    QString m_handedOverStopPath;
    bool m_handedOverSeamSaid = false;
    std::optional<std::int64_t> m_previousCaptureNs;
    // Writer queue: a sound path and a mirror for the next take.
    std::unique_ptr<TakeAudioPath> makeAudioPath();
    std::unique_ptr<MirrorWriter> makeMirror();
    // Main thread: the stopped take's finish is done.
    void stoppedTakeFinished(std::uint64_t take, const TakePictureLoss::Summary& loss,
                             std::optional<QString> finished, const QString& takePath, bool unfinished,
                             std::function<void(std::optional<QString>)> done);
    // Main thread: a finished take's picture loss and sound gaps told, and
    // shown unless a later take has begun its own.
    void tellFinishedTakesLoss(std::uint64_t take, const TakePictureLoss::Summary& loss, const QString& takePath,
                               bool unfinished);
    // Main thread, after the writer work of stop().
    void resetAfterStop(std::optional<QString> finished, std::uint64_t take, const QString& takePath,
                        bool unfinished, std::function<void(std::optional<QString>)> done);
    void publish(std::function<void(RecordingManager&)> change);
    void setPublishedRecording(bool recording);
    void setPublishedMirror(MirrorStatus status, const QString& activePath);
    void setPublishedFinalizing(bool finalizing);

    UserDefaults& m_defaults;
    const Clock& m_clock;

    // Published (main thread).
    bool m_isRecording = false;
    bool m_isFinalizing = false;
    double m_duration = 0;
    QString m_outputURL;
    QString m_recordingError;
    bool m_videoStalled = false;
    TakePictureLoss::Summary m_pictureLoss;
    // The stopped takes' own, by movie path, from their end until their
    // stops' callers have been told.
    std::map<QString, TakePictureLoss::Summary> m_stoppedTakeLosses;

    // Capture threads read these three.
    std::atomic<bool> m_recordingActive = false;
    // Host time (ns) at which the take was stopped: what was captured up to
    // then and still waits on the writer queue is the take's and is written
    // before the take is finished. The lowest value while no stop is pending.
    std::atomic<std::int64_t> m_stopCaptureCutoffNs = std::numeric_limits<std::int64_t>::min();
    // The programme frames waiting on the writer queue.
    VideoBacklog m_videoBacklog;
    // The frames refused before the writer queue (its backlog full), each
    // kept for the take it was captured for, by its capture time: a take's
    // window runs from the cut-off of the take before it to its own stop's
    // cut-off (host ns). A frame captured in no take's window is no take's.
    // The take's owner takes them and counts those from the take's first
    // picture on: the writer queue while the take is its own, the take's
    // finish once it was stopped, which closes the window. Any thread.
    class RefusedPictures {
    public:
        // Main thread: `take` is armed at `armedNs`; an earlier take still
        // without a cut-off (a fault ended it) is cut there.
        void open(std::uint64_t take, std::int64_t armedNs);
        // Main thread: `take` was stopped at `cutoffNs`.
        void cut(std::uint64_t take, std::int64_t cutoffNs);
        // Capture threads: a frame captured at `capture` was refused; its
        // take when the caller is to queue the step that takes them (none
        // is queued for that take since its last take()).
        std::optional<std::uint64_t> refused(const MediaTime& capture);
        // The take's refused frames' capture times since the last call; the
        // next refusal asks for a step again.
        std::vector<MediaTime> take(std::uint64_t take);
        // The take's window closes: what it still holds; frames refused in
        // it later are no take's.
        std::vector<MediaTime> close(std::uint64_t take);

    private:
        struct Window {
            std::uint64_t take = 0;
            std::int64_t afterNs = std::numeric_limits<std::int64_t>::min();
            std::int64_t cutoffNs = std::numeric_limits<std::int64_t>::max();
            std::vector<MediaTime> captures;
            bool stepQueued = false;
        };
        std::mutex m_lock;
        std::vector<Window> m_windows;
        std::int64_t m_lastCutoffNs = std::numeric_limits<std::int64_t>::min();
    };
    std::shared_ptr<RefusedPictures> m_refusedPictures = std::make_shared<RefusedPictures>();
    bool capturedBeforeStop(const MediaTime& time) const;
    // Sound captured before a stop that reaches the recorder after it: handed
    // straight to the stop's finishing step, which waits for it (at most
    // lateSoundWait from the stop) until the tracks and the LTC cover the
    // take to its last picture. Each stop has a window of its own, open until
    // its finishing step has taken its sound, whether or not later takes
    // have started and stopped meanwhile; shared with the stopped takes'
    // finishes.
    static constexpr std::chrono::milliseconds lateSoundWait{1000};
    // The stopped take's last picture, captured before its stop, lasts up to
    // a picture past it: the sound captured over that span (a picture at
    // 4 fps at most) is its too, and the next take's as well.
    static constexpr std::chrono::milliseconds kLateSoundTail{250};
    // What one stop's window keeps at most: a second of 1 ms blocks from
    // each of a few inputs, and a few seconds of sound from each of a few
    // many-channel inputs; and what every open stop's window keeps in all,
    // each block once however many windows hold it: four windows' room, so
    // up to four stops still waiting for their sound each have all of
    // theirs whatever another's source does, and with more open each has
    // its even part of it (what a fuller window kept beyond its own goes). A source calling back faster,
    // with longer blocks, or stops in a row cannot fill memory. What a
    // window leaves out is said at its close, for its own take.
    static constexpr std::size_t kLateSoundBuffers = 4096;
    static constexpr std::size_t kLateSoundBytes = std::size_t(16) << 20;
    static constexpr std::size_t kLateSoundStoreBytes = 4 * kLateSoundBytes;
    // How far a full store's search for room goes for one block: the blocks
    // of a window looked at from its newest end, and the blocks let go.
    static constexpr std::size_t kLateSoundRoomSearch = 256;
    struct LateSound {
        // A block kept for the windows that hold it, stored once.
        struct Block {
            AudioBuffer buffer;
            QString deviceUID;
            std::size_t bytes = 0;  // of its samples
            int windows = 0;        // the windows that hold it (under the lock)
        };
        // One stop's: the blocks that hold sound of its take, those that end
        // after the stop before it (afterNs) and start no later than its own
        // tail (cutoffNs + kLateSoundTail), in the order they arrived.
        struct Window {
            std::uint64_t take = 0;
            std::int64_t afterNs = std::numeric_limits<std::int64_t>::min();
            std::int64_t cutoffNs = 0;
            std::deque<std::shared_ptr<Block>> buffers;
            std::size_t bytes = 0;    // of the samples in `buffers`, its share
            std::size_t leftOut = 0;  // blocks it had no room for
            QString takePath;
        };
        // Of the blocks the open windows hold, each once (under the lock).
        std::size_t storedBytes = 0;
        // Under the lock: `window` lets go of `block`; its bytes leave the
        // store with its last window.
        void letGo(Window& window, Block& block);
        // Under the lock: room in a full store for `bytes` more of `window`,
        // while it keeps no more than its even part of the store (the store
        // over the open windows): the newest blocks of the window holding the
        // most beyond its own even part go, left out of that take. A source
        // bursting into its own stops' windows loses its own sound, never a
        // sibling stop's within its part. Bounded (kLateSoundRoomSearch):
        // a window whose newest blocks are all shared gives none. Whether
        // there is room now.
        bool makeRoom(const Window& window, std::size_t bytes);
        std::mutex lock;
        std::condition_variable arrived;
        std::vector<std::shared_ptr<Window>> windows;  // open stops, oldest first
        std::int64_t lastCutoffNs = std::numeric_limits<std::int64_t>::min();  // the newest stop's, open or not
        // The newest cutoff of an open stop (host ns), read without the lock:
        // sound captured later than it and its tail is no stopped take's.
        std::atomic<std::int64_t> newestCutoffNs = std::numeric_limits<std::int64_t>::min();
        struct Kept {
            // Some of its sound is after the newest stop: it goes on to the
            // take recording then, or the next one.
            bool goesOn = true;
            // The newest stopped take it was kept for (0: none).
            std::uint64_t stoppedTake = 0;
        };
        // Main thread, at a stop: its window.
        std::shared_ptr<Window> open(std::uint64_t take, std::int64_t cutoffNs, const QString& takePath);
        // Capture threads: a copy of `buffer` in the window of every open
        // stop whose take it holds sound of. A block across a stop is both
        // the stopped take's and the next take's.
        Kept keep(const AudioBuffer& buffer, const QString& deviceUID);
        // A stop's finishing step has taken its sound: what is left of it goes.
        void close(const std::shared_ptr<Window>& window);
    };
    std::shared_ptr<LateSound> m_lateSound = std::make_shared<LateSound>();
    // Sound captured while no take is armed, its last second: a take's first
    // picture may have been captured just before Record was pressed, and its
    // sound reached the recorder before the press. Handed to the take as it
    // is armed (the lock orders that against the capture threads). Each input
    // keeps its own second, so one input's many small buffers or clock ahead
    // never pushes out another's.
    static constexpr double kSoundBeforeTakeSeconds = 1.0;
    static constexpr std::size_t kSoundBeforeTakeBuffers = 1024;
    struct SoundBeforeTake {
        std::mutex lock;
        std::map<QString, std::deque<AudioBuffer>> buffers;
    };
    SoundBeforeTake m_soundBeforeTake;
    // Capture threads: keeps `buffer` unless a take was armed meanwhile.
    bool keepSoundBeforeTake(const AudioBuffer& buffer, const QString& deviceUID);
    std::atomic<std::uint64_t> m_armedClockTake = 0;
    std::atomic<bool> m_rtmpStreamingActive = false;

    // Take settings (main thread until armed, then writer queue).
    std::optional<QString> m_pendingURL;
    double m_pendingFPS = 25;
    QList<RecordingTrack> m_pendingAudioTracks;
    QString m_primaryDeviceUID;
    VideoCodec m_pendingCodec = VideoCodec::proResLT;
    VideoQuality m_pendingQuality = VideoQuality::medium;
    int m_pendingCustomBitrateMbps = 25;
    QString m_pendingLTCDeviceUID;
    int m_pendingLTCChannelIdx = 0;
    int m_audioDelayMs = 0;
    int m_encoderFallbackStage = 0;
    // Counts takes started (main thread): stop's late steps leave a newer take alone.
    std::uint64_t m_takeGeneration = 0;
    Analytics m_analytics;
    TakeHandler m_onFinished;
    TakeHandler m_onSegmentSealed;
    AudioTap m_onRTMPAudioBuffer;
    PictureTap m_onCompositedPixelBuffer;
    PictureTap m_onRTMPPixelBuffer;
    // The programme device for the streaming tap, read on capture threads.
    mutable std::mutex m_tapLock;
    QString m_tapDeviceUID;
    std::function<void()> m_mainThreadPutBack;
    double m_overlaySnapshotMinInterval = 0;
    double m_lastOverlaySnapshotTime = 0;

    mutable std::mutex m_overlayStateLock;
    OverlayStateRef m_latestOverlayState;
    std::shared_ptr<RecordingOverlay> m_overlay;
    // Cleared under m_overlayStateLock with the state, so a generation read
    // with a state is the state's.
    std::unique_ptr<OverlaySnapshotWorker> m_overlaySnapshots = std::make_unique<OverlaySnapshotWorker>();
    mutable std::mutex m_zoomLock;
    Zoom m_zoom;
    std::optional<Zoom> m_latchedZoom;
    mutable std::mutex m_imageLock;
    ImageAdjustment m_imageAdjustment;
    // Owns nothing: only its lifetime matters.
    std::shared_ptr<FrameCaptureSlot> m_captureNextFrameHandle{&captureNextFrame, [](FrameCaptureSlot*) {}};
    std::shared_ptr<FrameCaptureSlot> m_captureNextNoteFrameHandle{&captureNextNoteFrame, [](FrameCaptureSlot*) {}};
    MovieWriter::FaultInjector m_faultInjector;

    // Writer queue.
    TakeWriterConfiguration::Writer m_writer;
    ProgrammeVideoPath m_videoPath;
    TakeTiming m_timing;
    // The take the clock was armed for, as the writer queue knows it.
    std::uint64_t m_clockTake = 0;
    // The take (m_takeGeneration) whose frames the writer queue takes now;
    // 0 once it was handed to its finish.
    std::uint64_t m_queueTake = 0;
    mutable std::mutex m_labelLock;
    QString m_activeCodecLabel = QStringLiteral("?");
    QString m_activeVideoSize = QStringLiteral("?");
    QSize m_recordingCanvasSize;  // read on the main thread under m_overlayStateLock
    double m_lastVideoSecs = 0;
    double m_lastDurationPublishTime = 0;
    double m_lastClockLogSecs = 0;
    double m_lastVideoWallTime = 0;
    double m_recordingArmedWallTime = 0;
    bool m_hasReceivedFirstVideoFrame = false;
    bool m_videoStalledFlag = false;
    double m_lastRecoveryRequestWall = 0;
    bool m_isFinishingWriter = false;
    // The running take's; a stop hands it to the take's finish.
    std::unique_ptr<TakeAudioPath> m_audioPath;
    TakePictureLoss m_takePictureLoss;
    // Where the last picture handed to the writer ends (take seconds).
    std::optional<double> m_lastPictureEnd;
    // The pictures the writer's picture input had no room for yet.
    HeldPictures m_heldPictures;
    // Writer queue: the composed pictures' refusals counted when the last
    // was said (-1: composed since).
    std::int64_t m_composedRefusalsSaid = -1;
    // Shared with the stopped takes' finishes, which let them go.
    std::shared_ptr<std::atomic<std::int64_t>> m_picturesLettingGo = std::make_shared<std::atomic<std::int64_t>>(0);
    bool m_heldRetryQueued = false;
    double m_lastLossPublishHost = 0;
    FinishedTakeCheck::Syncer m_fileSyncer;
    std::atomic<std::uint64_t> m_watchdogGeneration = 0;

    // Mirror: the settings and published state on the main thread; the
    // writer on the writer queue. Reports of an earlier take are ignored.
    MirrorConfiguration m_mirrorConfiguration;
    MirrorStatus m_mirrorStatus = MirrorStatus::off;
    QString m_mirrorActivePath;
    std::uint64_t m_mirrorTake = 0;
    // The running take's mirror (writer queue); a stop hands it to the
    // take's finish.
    std::unique_ptr<MirrorWriter> m_mirror;
    MovieWriter::FaultInjector m_mirrorFaultInjector;
    // Where the mirror folder's free space is measured, off the main thread:
    // one reading at a time, its folder's; each holds the queue, so one that
    // waits on its folder holds neither the quit nor another folder's.
    std::shared_ptr<SerialQueue> m_mirrorSpaceQueue;
    QString m_mirrorSpaceFolder;
    std::uint64_t m_mirrorSpaceReading = 0;
    bool m_mirrorSpaceWaiting = false;

    std::unique_ptr<EncoderRecovery> m_encoderRecovery;  // main thread, but see planEncoderFault
    // Main thread: finished takes waiting for their finishing steps, and the
    // stopped takes not reported yet (isFinalizing while there are any).
    FinishedTakeReports m_takeReports;
    int m_finalizingTakes = 0;
    // Of them, those a fault ended (no encoder restart is under way for them).
    int m_faultedTakesFinishing = 0;
    // Main thread: the newest takes a fault ended, for a Stop that reaches
    // the writer queue after the fault did: each its end once known, and the
    // Stop's caller waiting for it. A few: one Stop meets one take's fault.
    struct FaultEnd {
        std::uint64_t take = 0;
        std::optional<std::optional<QString>> finished;
        std::function<void(std::optional<QString>)> stop;
        // Its end reached it while a Stop was on its way: that Stop reports it.
        bool held = false;
    };
    static constexpr std::size_t kFaultEndsKept = 4;
    std::deque<FaultEnd> m_faultEnds;
    // Main thread: the takes a Stop was pressed for whose Stop has not yet
    // come back from the writer queue (one Stop a take; the newest few).
    std::deque<std::uint64_t> m_stopsOnTheirWay;
    // Main thread: the newest takes a fault ended that kept no movie (path,
    // why), as many as the fault ends kept.
    std::deque<std::pair<QString, QString>> m_notKeptTakes;
    // Writer queue: the take (m_queueTake) the last fault ended.
    std::uint64_t m_faultEndedTake = 0;
    // Main thread: stopped takes that may still composite a picture (up to
    // the end of their late pictures), and whether the overlay's caches were
    // let go since the last take stopped.
    int m_stoppedTakesComposing = 0;
    bool m_overlayCachesReleased = false;
    std::shared_ptr<TakeClock> m_takeClock;
    // The stopped takes' finishes still running, waited for (within their
    // bound) when the recorder goes.
    struct Finishes {
        std::mutex lock;
        std::condition_variable ended;
        int running = 0;
    };
    std::shared_ptr<Finishes> m_finishes = std::make_shared<Finishes>();
    // Made on the main thread: finishes and mirrors report through it.
    QPointer<RecordingManager> m_self;
    // The way the writers' fragment reports and the mirrors' status (from
    // the writer queue, a finish, a mirror's disk queue or watch, any of
    // which may outlive the recorder) come back to the main thread: run only
    // while the recorder lives, none posted once it is gone.
    MainHandBack m_handBack;
    std::shared_ptr<SerialQueue> m_writerQueue;
};

}  // namespace corvallet
