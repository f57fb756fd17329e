#pragma once

#ifndef Q_MOC_RUN
#include "platform/audio/AudioDeviceInfo.h"
#include "platform/media/CaptureDevice.h"
#include "video/CameraAudioCapture.h"
#include "video/CameraFrameDelivery.h"
#include "video/CaptureRebuildRequest.h"
#endif

#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace corvallet {

class AudioSystem;
class CameraAudioDeviceList;
class CaptureStallWatch;
class CaptureVideoDataOutput;
class Clock;
class Deinterlacer;
class Scheduler;
class SerialQueue;
class TrailingDebouncer;
class UserDefaults;

// The one owner of the programme camera: the capture session that delivers
// the programme picture (and, through it, the programme sound), the list of
// video devices, the chosen camera with the memory of the expected one, the
// resolution ceiling, the flips, and the consumers of every frame.
//
// Threads: published state, selection, rebuild requests and the consumers'
// assignment live on the main thread. Every capture-session call runs on the
// serial queue "vq.cam.session" as labelled work registered with the capture
// stall watch; a call still waiting 4 seconds later is published in
// deviceNotResponding without the main thread ever waiting on it. Frames are
// delivered on "vq.cam.video", session audio on "vq.cam.audio". Bursts of
// rebuild requests within 0.25 s make one rebuild. A manager that goes while
// a session call hangs leaves the session behind and never joins it; what
// was queued behind that call then never runs, and the call itself opens no
// input once it returns (no device, no capture library loaded while the
// process ends).
struct CameraResumePoint;

class CameraManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool flipHorizontal READ flipHorizontal WRITE setFlipHorizontal NOTIFY flipHorizontalChanged)
    Q_PROPERTY(bool flipVertical READ flipVertical WRITE setFlipVertical NOTIFY flipVerticalChanged)
    Q_PROPERTY(int droppedFrameCount READ droppedFrameCount NOTIFY droppedFrameCountChanged)

public:
    enum class VideoQuality { hd1080p, uhd4K };
    Q_ENUM(VideoQuality)

    static QString rawValue(VideoQuality quality);
    static std::optional<VideoQuality> videoQualityFromRawValue(const QString& text);
    static std::vector<VideoQuality> allVideoQualities() { return {VideoQuality::hd1080p, VideoQuality::uhd4K}; }
    static QSize maximumSize(VideoQuality quality);
    // The two flips as the capture connection's mirror and rotation: a
    // vertical flip is a half turn plus a mirror, both are a half turn.
    static void applyFlips(CaptureVideoDataOutput& output, bool flipHorizontal, bool flipVertical);

    // The programme audio choice: set by the live screen before it requests
    // a rebuild; the rebuild opens it as the session's audio input.
    struct PGMAudio {
        CaptureDeviceRef device;
        std::optional<QString> uid;
    };

    using LogHandler = std::function<void(const QString& level, const QString& category, const QString& message, bool telemetry)>;
    using DeviceListProvider = std::function<std::vector<CaptureDeviceRef>()>;
    using DefaultDeviceProvider = std::function<CaptureDeviceRef()>;
    using AudioDeviceProvider = std::function<CaptureDeviceRef(const QString& uid)>;

    struct Options {
        // none: UserDefaults::standard().
        UserDefaults* defaults = nullptr;
        // Debounce, the 4-second checks and the fresh-video polls; none: the
        // Qt main loop.
        Scheduler* mainScheduler = nullptr;
        // Host media time of frames, freshness and stall entries; none: the
        // monotonic clock.
        const Clock* hostClock = nullptr;
        // none: applog (telemetry through its recorder).
        LogHandler log;
        // none: CaptureStallWatch::shared().
        CaptureStallWatch* stallWatch = nullptr;
        // none: Deinterlacer::shared().
        Deinterlacer* deinterlacer = nullptr;
        // Blocking discovery, run off the main thread; none: V4L2 nodes and
        // the Test Pattern (CaptureDeviceDiscovery).
        DeviceListProvider discoverVideoDevices;
        // The system default video device, asked on the session queue.
        DefaultDeviceProvider defaultVideoDevice;
        // The session's audio capture device for a UID; none: the listed
        // audio inputs (setAudioInputDevices) and the generated sources.
        AudioDeviceProvider audioCaptureDevice;
        // The system default audio capture device, asked on the session
        // queue; none: the listed default input.
        std::function<CaptureDeviceRef()> defaultAudioDevice;
        // The audio system of direct captures (the one the audio setup
        // lists); none: one of its own, made when first needed.
        std::shared_ptr<AudioSystem> audioSystem;
        // How long from its start a session call still under way as the
        // manager goes is waited for before it counts as stuck; none:
        // CaptureStallWatch::lateSeconds.
        std::optional<double> lateCallSeconds;
    };

    CameraManager();
    explicit CameraManager(Options options, QObject* parent = nullptr);
    ~CameraManager() override;

    // ---- published state (main thread) ----
    const std::vector<CaptureDeviceRef>& availableCameras() const { return m_availableCameras; }
    const CaptureDeviceRef& selectedCamera() const { return m_selectedCamera; }
    VideoQuality videoQuality() const { return m_videoQuality; }
    bool isRunning() const { return m_isRunning; }
    std::optional<double> currentCameraFPS() const { return m_currentCameraFPS; }
    QSizeF activeSourceSize() const { return m_activeSourceSize; }
    bool flipHorizontal() const { return m_flipHorizontal; }
    bool flipVertical() const { return m_flipVertical; }
    int droppedFrameCount() const { return m_droppedFrameCount; }
    std::optional<QString> lastDropReason() const { return m_lastDropReason; }
    std::optional<QString> deviceNotResponding() const { return m_deviceNotResponding; }
    // The operator dismissed the warning: it reads none until a stuck device
    // operation is detected again. The operation itself is not cancelled.
    void clearDeviceNotResponding();
    // The camera input accepted by the last rebuild (its device's connection
    // tells the source watcher whether it is still there).
    const CaptureDeviceRef& videoInput() const { return m_videoInput; }
    const CaptureDeviceRef& audioInput() const { return m_audioInput; }
    bool hasConfigured() const { return m_hasConfigured; }
    bool isRebuildPending() const;

    // ---- devices and settings ----
    // Rediscovers the video devices off the main thread; the list and, when
    // nothing is selected, the selection arrive on the main thread.
    void refreshCameras();
    void selectCamera(const CaptureDeviceRef& device);
    void setVideoQuality(VideoQuality quality);
    bool supports4K() const;
    void setFlipHorizontal(bool on);
    void setFlipVertical(bool on);
    std::optional<QString> expectedCameraName() const;
    std::optional<QString> expectedCameraUID() const;
    // The session audio capture device with that UID; none for a device
    // that is not listed (any thread).
    CaptureDeviceRef audioCaptureDevice(const QString& uid) const;
    // The machine's audio devices as the audio setup last listed them (main
    // thread): what audioCaptureDevice answers from, what tells a capture
    // its device went away, and what closes the captures of devices gone.
    void setAudioInputDevices(const QList<AudioDeviceInfo>& devices);

    // ---- programme audio (the audio capture hooks on here) ----
    const std::optional<PGMAudio>& pgmAudio() const { return m_pgmAudio; }
    void setPgmAudio(std::optional<PGMAudio> audio) { m_pgmAudio = std::move(audio); }
    // Queues "aux audio configure" on the session queue: the auxiliary
    // captures come to match these device UIDs (the tracks' devices and the
    // LTC input; the programme input and empty texts open nothing).
    void configureAuxAudioCapture(const QStringList& deviceUIDs);
    // Queues "aux audio restart": one auxiliary device closed and reopened
    // after it came back.
    void restartAuxAudio(const QString& uid);
    // Queues "audio silence check": sound captures (the programme input's
    // among them) silent while their device is there are opened again
    // (CameraAudioCapture).
    void reopenSilentAudioCaptures();
    // The channel of the LTC input that the capture's LTC path reads.
    void setCaptureLTCChannel(int index) { m_ltcChannelIndex.store(index); }
    int ltcChannelIndex() const { return m_ltcChannelIndex.load(); }
    // What the session queue last decided about sound (any thread).
    CameraAudioCapture::Status audioCaptureStatus() const;
    // One channel of an audio buffer as 32-bit floats, none for a channel
    // it does not have.
    static std::optional<std::vector<float>> channelSamples(const AudioBuffer& buffer, int channel)
    {
        return CameraFrameDelivery::channelSamples(buffer, channel);
    }

    // ---- consumers (assigned on the main thread, called on the delivery queues) ----
    void setOnVideoFrame(CameraFrameDelivery::VideoFrameHandler handler);
    void setOnVideoFrameAux(CameraFrameDelivery::VideoFrameHandler handler);
    void setOnVideoFramePiP(CameraFrameDelivery::VideoFrameHandler handler);
    void setOnAudioBuffer(CameraFrameDelivery::AudioBufferHandler handler);
    void setOnAudioBufferTap(CameraFrameDelivery::AudioTapHandler handler);
    void setOnAllChannelBuffers(CameraFrameDelivery::AllChannelsHandler handler);
    // Preview views: every programme frame is offered to every tap on
    // "vq.cam.video"; a removed tap gets no further frame once a call that
    // was under way has returned.
    void addPreviewTap(const void* owner, CameraFrameDelivery::VideoFrameHandler handler);
    void removePreviewTap(const void* owner);

    // ---- session ----
    void requestRebuild(const QString& reason, const CaptureDeviceRef& camera = nullptr);
    void startSession();
    void stopSession();
    // Queues `work` on the session queue under the stall watch; returns at once.
    void runSessionWork(const QString& label, std::function<void()> work);

    // ---- preview session (the new-show wizard's camera page) ----
    // A camera opens once under V4L2, so a view that wants to see the selected
    // camera asks here instead of opening it. While the capture session runs,
    // its frames are the preview (through a preview tap); while it does not,
    // the manager starts its session for the preview. A take that starts, or
    // a caller of startSession, takes over a session started for a preview as
    // it stands (the preview goes on with the same frames); when the last
    // preview ends, the manager stops only a session it started for a preview
    // and nobody took over. Refused, with the text to show, while no camera
    // is selected or while the session is restarting for a take.
    enum class PreviewGrant { sharesCapture, openedForPreview, refused };
    PreviewGrant beginPreviewSession(const void* owner);
    void endPreviewSession(const void* owner);
    // Why the last request was refused; empty when it was granted.
    QString previewRefusal() const { return m_previewRefusal; }
    // The session runs (or is starting) for a preview only.
    bool isPreviewSession() const { return m_previewSession; }

    // ---- before and during a take ----
    QCoro::Task<void> restartSessionForRecording();
    // True once a picture newer than a second is in hand: at once, or after
    // the session's restart, within `timeout` seconds from the call however
    // long the restart waits behind other session work; past it false, said
    // with the call the session queue waits on (the restart goes on).
    QCoro::Task<bool> ensureFreshVideo(double timeout);
    void recoverStalledFeed();
    // The run of drops not said yet is said now (dropRunSaid), on the
    // camera's own delivery queue, in order with its pictures.
    void sayPendingDrops();
    bool isRecoveringSession() const { return m_isRecoveringSession; }
    // Host time in seconds of the newest frame, 0 when none arrived yet.
    double lastVideoFrameWallTime() const;
    bool isVideoFresh() const;

signals:
    void availableCamerasChanged();
    void selectedCameraChanged();
    void videoQualityChanged();
    void isRunningChanged();
    void currentCameraFPSChanged();
    void activeSourceSizeChanged();
    void flipHorizontalChanged();
    void flipVerticalChanged();
    void droppedFrameCountChanged();
    void lastDropReasonChanged();
    // A run of the camera's drops was said (in the log): `count` pictures
    // over `seconds`, the first `startedAgo` seconds before now (at
    // `startedAt` on the host clock, in seconds), `reason` the newest.
    void dropRunSaid(int count, const QString& reason, double seconds, double startedAgo, double startedAt);
    void deviceNotRespondingChanged();
    // A rebuild took its request (tests and diagnostics).
    void rebuildStarted(const QStringList& reasons);
    // A preview was granted, refused or ended, or its session taken over.
    void previewSessionChanged();
    // A sound input's device went away under its capture, or came back and
    // was connected again (audioCaptureStatus().goneSourceUIDs tells which).
    void audioSourcePresenceChanged(const QString& uid, bool present);

private:
    struct SessionSide;
    struct ConfigureArguments;

    void log(const QString& level, const QString& category, const QString& message, bool telemetry = false);
    void setSelectedCamera(const CaptureDeviceRef& device);
    void setIsRunning(bool running);
    void setCurrentCameraFPS(std::optional<double> fps);
    void setActiveSourceSize(QSizeF size);
    void setDeviceNotResponding(std::optional<QString> label);
    // The session started for a preview now serves `whom` (a take, a start).
    void handOverPreviewSession(const QString& whom);
    void publishDiscovery(std::vector<CaptureDeviceRef> devices);
    void rebuildSession();
    void queueStart();
    void applyFlipsLater();
    static void configureSession(const std::shared_ptr<SessionSide>& side, const ConfigureArguments& arguments);
    // Starts the capture session with its programme input's open left to
    // its probe, the failure logged after `what`; on the session queue.
    static void startWithSound(SessionSide& side, const QString& what);

    UserDefaults& m_defaults;
    Scheduler& m_mainScheduler;
    const Clock& m_hostClock;
    LogHandler m_log;
    CaptureStallWatch& m_stallWatch;
    double m_lateCallSeconds;
    DeviceListProvider m_discoverVideoDevices;
    AudioDeviceProvider m_audioCaptureDevice;
    std::shared_ptr<CameraAudioDeviceList> m_audioDevices;
    std::atomic<int> m_ltcChannelIndex{0};

    // Published.
    std::vector<CaptureDeviceRef> m_availableCameras;
    CaptureDeviceRef m_selectedCamera;
    VideoQuality m_videoQuality = VideoQuality::hd1080p;
    bool m_isRunning = false;
    std::optional<double> m_currentCameraFPS;
    QSizeF m_activeSourceSize;
    bool m_flipHorizontal = false;
    bool m_flipVertical = false;
    int m_droppedFrameCount = 0;
    std::optional<QString> m_lastDropReason;
    std::optional<QString> m_deviceNotResponding;

    // Main thread.
    bool m_selectingFallbackCamera = false;
    bool m_hasConfigured = false;
    std::unique_ptr<TrailingDebouncer> m_rebuildDebouncer;
    CaptureRebuildRequest<CaptureDeviceRef> m_pendingRebuild;
    bool m_startAfterRebuild = false;
    std::optional<PGMAudio> m_pgmAudio;
    std::set<QUuid> m_pendingSessionTokens;
    std::shared_ptr<const CameraAudioCapture::ProbeCalls> m_audioProbeCalls;
    CaptureDeviceRef m_videoInput;
    CaptureDeviceRef m_audioInput;
    bool m_isRecoveringSession = false;
    std::uint64_t m_discoveryGeneration = 0;
    std::set<const void*> m_previewOwners;
    bool m_previewSession = false;
    bool m_restartingForTake = false;
    // The restart for a take under way: who waits on it (a second ask
    // joins the one under way); each is resumed as it answers.
    std::shared_ptr<std::vector<std::shared_ptr<CameraResumePoint>>> m_restartForTake;
    void queueRestartForTake(const std::shared_ptr<CameraResumePoint>& point);
    std::optional<QString> oldestSessionCallLabel() const;
    QString m_previewRefusal;

    std::shared_ptr<CameraFrameDelivery> m_delivery;
    std::shared_ptr<SerialQueue> m_videoQueue;
    std::shared_ptr<SerialQueue> m_audioQueue;
    std::shared_ptr<SerialQueue> m_sessionQueue;
    std::shared_ptr<SerialQueue> m_discoveryQueue;
    // Touched only on the session queue.
    std::shared_ptr<SessionSide> m_sessionSide;
    // Set as the manager goes without joining the session queue.
    std::shared_ptr<std::atomic<bool>> m_sessionLeftBehind = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace corvallet
