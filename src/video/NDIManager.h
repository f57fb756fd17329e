#pragma once

#include "model/NDITimecode.h"
#include "video/NDISource.h"
#include "video/VideoSettingsKeys.h"

#ifndef Q_MOC_RUN
#include "platform/media/VideoSample.h"
#endif

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class Clock;
class Deinterlacer;
class NDIRuntime;
class Scheduler;
class SerialQueue;
class Timer;
class UserDefaults;

// How the application receives NDI video. Construction has the control queue
// load the NDI runtime (NDIRuntime); once the outcome is back on the main
// thread the manager publishes it (hasCheckedRuntime, isAvailable) and starts
// the source finder. Without a runtime the manager stays unavailable and every
// operation quietly does nothing; operations asked for before the outcome is
// known run after the load, in order.
//
// Threads:
// - main thread: construction, the published state, the 1-second frame
//   watchdog, timecodeReadingArrived;
// - "corvallet.ndi.finder" (SerialQueue): the finder's creation and its polls
//   every 2 s;
// - "corvallet.ndi.control" (SerialQueue): loading the runtime (dlopen over
//   the candidate paths), connect, teardown, tally and the
//   picture-in-picture receiver; receivers are created and destroyed only here;
// - "corvallet.ndi.receive" (a thread per programme receiver): captures,
//   calls onVideoFrame and the preview taps on itself; the picture-in-picture
//   receiver has a thread of its own and calls onPiPFrame there.
// A receiver is never destroyed while a capture on it runs: teardown stops its
// thread and waits up to 0.5 s for it; a thread still stuck in the runtime
// after that destroys its receiver itself when the call returns. The main
// thread never waits for the control queue: it reads the last frame's time
// through an atomic.
class NDIManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY isAvailableChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)

public:
    using LogFn = std::function<void(const QString& level, const QString& message, bool telemetry)>;
    using FrameCallback = std::function<void(const VideoSample&)>;


    // What the options point to must outlive the manager's queues and
    // threads, which finish its teardown after the destructor returned (the
    // defaults are process-wide).
    struct Options {
        UserDefaults* defaults = nullptr;
        // The watchdog's timer (tests: a ManualScheduler); main thread by default.
        Scheduler* mainScheduler = nullptr;
        // Monotonic time of frames, back-off and settle times; the system clock by default.
        const Clock* clock = nullptr;
        // Where the runtime is looked for; NDIRuntime::candidatePaths() by default.
        std::optional<QStringList> libraryCandidates;
        // Every programme frame passes it; the process-wide one by default.
        Deinterlacer* deinterlacer = nullptr;
        // Lines of category "ndi"; the application log by default.
        LogFn log;
    };

    explicit NDIManager(Options options, QObject* parent = nullptr);
    ~NDIManager() override;

    // Published (main thread).
    // Whether the runtime's load finished (found or not); runtimeChecked says
    // when, after isAvailableChanged.
    bool hasCheckedRuntime() const { return m_hasCheckedRuntime; }
    bool isAvailable() const { return m_isAvailable; }
    const QList<NDISource>& sources() const { return m_sources; }
    const std::optional<QString>& selectedSourceName() const { return m_selectedSourceName; }
    // Stored under VideoSettingsKeys::selectedNDISourceName at once; none removes the key.
    void setSelectedSourceName(std::optional<QString> name);
    bool isConnected() const { return m_isConnected; }
    const std::optional<QSize>& frameSize() const { return m_frameSize; }
    // The last published frame, at most about 15 a second.
    const std::optional<VideoSample>& latestSampleBuffer() const { return m_latestSampleBuffer; }

    // Connects the programme receiver to `name` (returns at once; the work
    // runs on the control queue). `automatic` is the reconnect rule's own
    // request, which honours the back-off.
    void connect(const QString& name, bool automatic = false);
    // Whether the application records: sent as tally to the programme source.
    void setTally(bool recording);
    void connectPiP(const QString& name);
    void disconnectPiP();

    // Handlers (replaced as a whole; set before frames flow or from any thread).
    void setOnVideoFrame(FrameCallback callback);
    void setOnPiPFrame(FrameCallback callback);

    // Preview views: every programme frame is offered to every tap, on the
    // receive thread; a removed tap gets no further frame.
    void addPreviewTap(const void* owner, FrameCallback callback);
    void removePreviewTap(const void* owner);

signals:
    void runtimeChecked();
    void isAvailableChanged();
    void sourcesChanged();
    void selectedSourceNameChanged();
    void isConnectedChanged();
    void frameSizeChanged();
    void latestSampleBufferChanged();
    // The embedded timecode of every programme frame (main thread).
    void timecodeReadingArrived(const corvallet::NDITimecode::Reading& reading);

private:
    struct Core;

    void applyRuntime(bool available);
    void startFinder();
    void publishSources(const QStringList& names);
    void setSources(QList<NDISource> sources);
    void startWatchdog();
    void stopWatchdog();
    void setConnected(bool connected);
    void publishFrame(const VideoSample& frame, QSize size);

    // Everything the queues and threads touch; they hold it, not the manager.
    std::shared_ptr<Core> m_core;
    std::shared_ptr<SerialQueue> m_queue;
    std::shared_ptr<SerialQueue> m_finderQueue;
    std::unique_ptr<Timer> m_finderTimer;
    std::unique_ptr<Timer> m_frameWatchdog;
    UserDefaults* m_defaults = nullptr;
    Scheduler* m_mainScheduler = nullptr;

    // Published state (main thread).
    bool m_hasCheckedRuntime = false;
    bool m_isAvailable = false;
    QList<NDISource> m_sources;
    std::optional<QString> m_selectedSourceName;
    bool m_isConnected = false;
    std::optional<QSize> m_frameSize;
    std::optional<VideoSample> m_latestSampleBuffer;

};

}  // namespace corvallet
