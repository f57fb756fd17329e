#pragma once

#ifndef Q_MOC_RUN
#include "platform/media/CaptureDevice.h"
#endif

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvallet {

class AudioSystem;
class CaptureAudioDataOutput;
class CaptureAudioPreviewOutput;
class CaptureSession;
class CaptureStallWatch;
class Clock;
class Scheduler;
class SerialQueue;
class UserDefaults;

// The new-show wizard's capture probe: opens the chosen camera and audio
// input in a capture session of its own, measures the level of one channel,
// optionally decodes LTC there, can play the input to an output device, and
// notices a device that stops answering.
//
// Threads: the published state and every entry point live on the main
// thread. Every call into the session runs on the serial queue
// "qv.wizard.probe" as probe work registered with the capture stall watch;
// audio buffers, the level and the LTC decoding run there too. A call still
// pending 4 seconds later sets deviceNotResponding; the next configure or
// stop then abandons the wedged session and its queue (left as they are,
// never waited for) and carries on with fresh ones.
class WizardMediaProbe : public QObject {
    Q_OBJECT
    Q_PROPERTY(float level READ level NOTIFY levelChanged)
    Q_PROPERTY(QString tc READ tc NOTIFY tcChanged)
    Q_PROPERTY(bool deviceNotResponding READ deviceNotResponding NOTIFY deviceNotRespondingChanged)

public:
    using LogHandler = std::function<void(const QString& level, const QString& category, const QString& message, bool telemetry)>;

    struct Options {
        // The 4-second checks; none: the Qt main loop.
        Scheduler* mainScheduler = nullptr;
        // Host time of the stall entries and the throttles; none: monotonic.
        const Clock* hostClock = nullptr;
        // none: CaptureStallWatch::shared().
        CaptureStallWatch* stallWatch = nullptr;
        // none: applog (telemetry through its recorder).
        LogHandler log;
        // The decoder's settings; none: UserDefaults::standard().
        UserDefaults* defaults = nullptr;
        // Where the preview output plays, and the inputs the warm-up picks
        // from; none: no monitoring and no warm-up.
        std::shared_ptr<AudioSystem> audioSystem;
        // Whether audio capture is allowed; none: allowed.
        std::function<bool()> audioAuthorised;
    };

    static constexpr auto kRestingTimecode = "--:--:--:--";

    explicit WizardMediaProbe(Options options, QObject* parent = nullptr);
    ~WizardMediaProbe() override;

    // ---- published (main thread) ----
    const std::shared_ptr<CaptureSession>& session() const { return m_session; }
    float level() const { return m_level; }
    QString tc() const { return m_tc; }
    bool deviceNotResponding() const { return m_deviceNotResponding; }

    // Set by the wizard before it configures a step (read on the probe queue).
    void setChannel(int channel);
    int channel() const;
    void setDecodeLTC(bool on);
    bool decodeLTC() const;

    // Reconfigures the session with these inputs and runs it.
    void configure(const CaptureDeviceRef& video, const CaptureDeviceRef& audio);
    void stop();
    // Plays the probed input to the monitor output, or stops it ("wizard
    // probe monitor").
    void setMonitoring(bool on);
    // Adds or removes the preview output on `session` (probe queue).
    static void setMonitoring(CaptureSession& session, bool on, CaptureAudioPreviewOutput& preview);
    // The preview's output device; empty: the system default output.
    void setMonitorOutputDevice(const QString& uid);
    // Runs one call into the session on the probe queue, watched for stalls.
    void runProbeWork(const QString& label, std::function<void()> work);
    // The completion of the audio access request (any thread, whatever the
    // answer): configures these devices on the main thread while the probe exists.
    std::function<void(bool granted)> accessRequestCompletion(const CaptureDeviceRef& video, const CaptureDeviceRef& audio);

signals:
    void sessionChanged();
    void levelChanged();
    void tcChanged();
    void deviceNotRespondingChanged();

private:
    struct Tap;
    struct Abandoned;

    void log(const QString& level, const QString& message, bool telemetry = false);
    void makeQueueAndOutputs();
    void abandonWedgedSession();
    void setLevel(float level);
    void setTc(const QString& tc);
    void setDeviceNotResponding(bool on);
    void queueWarmUp();

    Scheduler& m_mainScheduler;
    const Clock& m_hostClock;
    CaptureStallWatch& m_stallWatch;
    LogHandler m_log;
    std::shared_ptr<AudioSystem> m_audioSystem;

    std::shared_ptr<CaptureSession> m_session;
    float m_level = 0;
    QString m_tc = QString::fromLatin1(kRestingTimecode);
    bool m_deviceNotResponding = false;
    std::optional<QUuid> m_pendingToken;

    std::shared_ptr<Tap> m_tap;
    std::shared_ptr<SerialQueue> m_queue;
    std::shared_ptr<CaptureAudioDataOutput> m_audioOut;
    std::shared_ptr<CaptureAudioPreviewOutput> m_previewOut;
    std::vector<Abandoned> m_abandoned;
};

}  // namespace corvallet
