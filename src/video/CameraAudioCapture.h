#pragma once

#include "foundation/Expected.h"
#include "platform/audio/AudioDeviceInfo.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/JackProbeClient.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace corvallet {

class AudioSystem;
class CameraAudioDeviceList;
class CameraFrameDelivery;
class CaptureAudioDataOutput;
class CaptureSession;
class CaptureStallWatch;
class Clock;
class CoreAudioCapture;
class Scheduler;
class SerialQueue;

// The camera manager's sound: the programme input, which rides in the main
// capture session or, where the session cannot take it, is captured directly
// (CoreAudioCapture); and one auxiliary capture per further input device the
// tracks use, keyed by UID: a small session of its own, or a direct capture
// (always direct when CORVALLET_FORCE_COREAUDIO_INPUT is exactly "1"; never
// for the programme input). Every buffer leaves through the camera's frame
// delivery with its device UID.
//
// Threads: everything here runs on the camera manager's session queue except
// the buffer handlers (the audio queue for session buffers, each direct
// capture's delivery thread) and status(), which any thread may read.
// Starting and stopping an auxiliary session never runs on the session
// queue: each is a call on the shared pool registered with the capture stall
// watch under its label (and counted among the probe calls its owner waits
// for as it goes), so a device that never answers is named there and holds
// up nothing else; the device itself is opened on its probe worker, at its
// first start and at each start again, never on the pool. A device that leaves the device list, or whose
// direct capture ends, is closed with one warning; the programme goes on. An
// auxiliary session whose read fails (its device went away under it) is said
// once, stays open and failed, and opens again once its device does. One
// whose start failed is started again on its own, a bounded number of times
// (kStartRetries).
class CameraAudioCapture : public std::enable_shared_from_this<CameraAudioCapture> {
public:
    using LogHandler = std::function<void(const QString& level, const QString& message, bool telemetry)>;
    using DeviceProvider = std::function<CaptureDeviceRef(const QString& uid)>;

    struct Environment {
        // The direct captures' audio system, made on first use.
        std::function<std::shared_ptr<AudioSystem>()> makeAudioSystem;
        std::shared_ptr<CameraAudioDeviceList> devices;
        // The session capture device for a UID; none when not listed.
        DeviceProvider captureDevice;
        // The system default audio capture device.
        std::function<CaptureDeviceRef()> defaultDevice;
        std::weak_ptr<CameraFrameDelivery> delivery;
        std::shared_ptr<SerialQueue> audioQueue;
        std::weak_ptr<SerialQueue> sessionQueue;
        CaptureStallWatch* stallWatch = nullptr;
        const Clock* hostClock = nullptr;
        // What times a failed start's next start (any thread schedules on
        // it; its work only posts to the session queue): the owner's main
        // scheduler. None: the session queue's own timer.
        Scheduler* retryScheduler = nullptr;
        LogHandler log;  // category "audio.capture"
        // A capture's device went away under it (false) or came back and was
        // connected again (true); on a capture thread.
        std::function<void(const QString& uid, bool present)> sourcePresenceChanged;
        // Set by the owner as it goes and leaves the captures behind (a call
        // of theirs hangs on a device): from then on no input opens, so a
        // call that comes back late loads and opens nothing while the
        // process ends. None: never left behind.
        std::shared_ptr<const std::atomic<bool>> leftBehind;
    };

    // What the session queue last decided (tests and diagnostics).
    struct Status {
        QString primaryAudioDeviceUID;
        bool primaryUsesCoreAudio = false;
        std::set<QString> requestedAuxUIDs;
        std::set<QString> auxSessionUIDs;
        std::set<QString> coreAudioUIDs;
        // Inputs whose device went away under their capture (a JACK client
        // that left, an auxiliary input whose read failed) and has not come
        // back yet: they record silence meanwhile.
        std::set<QString> goneSourceUIDs;
        // Direct captures whose start is under way on a probe worker (by
        // UID), and the listing and programme lookup they wait for there
        // ("listing", "lookup " and the UID).
        std::set<QString> directStartsUnderWay;
    };

    struct ProgrammeInput {
        CaptureDeviceRef accepted;  // the input the session took, none otherwise
        std::shared_ptr<CaptureAudioDataOutput> output;
    };

    static constexpr auto kForceVariable = "CORVALLET_FORCE_COREAUDIO_INPUT";

    explicit CameraAudioCapture(Environment environment);
    // The stall watch's tokens of the probes under way on the probe
    // workers (any thread): their owner, which holds the watch, waits for
    // them as it goes, as for its session calls, so that a probe that ends
    // later finds its watch.
    // The auxiliary sessions' starts and stops on the shared pool are
    // counted here too.
    struct ProbeCalls {
        mutable std::mutex lock;
        // Each call under way, by its label (what it is, its device named).
        std::map<QUuid, QString> underWay;
        void begin(const QUuid& token, const QString& label);
        void end(const QUuid& token);
        std::vector<QUuid> tokens() const;
        // Its owner waits no longer: each call still under way is left-behind
        // work (the process ends without its exit handlers) until it ends.
        void leaveBehind() const;

    private:
        mutable std::map<QUuid, std::shared_ptr<void>> m_heldBehind;
    };
    std::shared_ptr<const ProbeCalls> probeCalls() const { return m_probeCalls; }
    ~CameraAudioCapture();

    // The programme input step of a rebuild, inside the session's
    // configuration, after the picture: the session input or a direct
    // capture, the new audio data output, then the auxiliary captures
    // reconciled with the last requested set.
    ProgrammeInput configureProgrammeInput(CaptureSession& session, const CaptureDeviceRef& device,
                                           const std::optional<QString>& uid, const void* sessionIdentity,
                                           std::optional<std::chrono::nanoseconds> clockOffset);
    // Makes the auxiliary captures match `requested` (stored unfiltered).
    void configureAuxAudio(const std::set<QString>& requested);
    // Opens one auxiliary capture again after its device came back: one that
    // was closed, or whose start failed. A capture that runs is left alone.
    // One whose device went away under its read opens only once the device
    // opens again.
    void restartAuxAudio(const QString& uid);
    // An auxiliary capture, or the programme input in the running capture
    // session, that has given no buffer for kSilentReopen while its device
    // is listed and its source has not gone (a sound server that stalled
    // or restarted under it) is said at once and closed
    // and opened again (the programme's input alone, the picture reads on),
    // at most kSilentAttempts times until it gives sound again; then it is
    // said once that it stays silent. One that comes back by itself before
    // the watch said it (a JACK input waits out a server that stood still)
    // is said as its sound comes back, with how long it was silent. A
    // capture whose read failed (not a generated source: its device, or the
    // JACK server of a JACK input, went away under it) or that did not open
    // again is said at once and marked failed, never counted here, and
    // opened again at the first check or listing that finds its device
    // opening again, however long that takes.
    // The silence watch itself also looks every kSilenceLook on its own
    // (the captures whose device went away wait for the checks and
    // listings), so a capture gone silent is said within kSilentReopen and
    // that look, whatever else the session queue or the listings wait on.
    void reopenSilentCaptures();
    // The capture session is about to (re)start: a start opens what it reads
    // on the session queue, and the programme input's open may wait on its
    // sound server, so that open is its probe's (as at a rebuild) and the
    // start opens the picture at once; the sound joins once its server
    // answers. On the session queue.
    void programmeSessionStarting(CaptureSession& session);
    // The capture session (re)started: the programme input's silence counts
    // from now.
    void programmeSessionStarted();
    static constexpr std::chrono::seconds kSilentReopen{2};
    static constexpr std::chrono::milliseconds kSilenceLook{250};
    // Sound a capture's reader fell too far behind to take is said at its
    // first look, then what more is dropped at most this often.
    static constexpr std::chrono::seconds kDropSaidEvery{10};
    static constexpr int kSilentAttempts = 3;
    // An auxiliary session or a direct capture (the programme's too) whose
    // start failed (its device busy, its sound server not answering within
    // its bound) is started again on its
    // own, kStartRetries times at most, the first kStartRetryDelay after the
    // failure and each next one twice as long after the one before; its
    // failure is said once, its start once it starts, and once that its
    // attempts are used up; from then on it is started again at every check
    // (a sound server may answer only after the last attempt) until it
    // starts, nothing more said till then.
    static constexpr std::chrono::seconds kStartRetryDelay{1};
    static constexpr int kStartRetries = 6;
    void startCoreAudioCapture(const QString& uid, const QString& reason);
    // Closes the captures of devices no longer listed (one warning each), and
    // opens those whose device went away under their read once it is back.
    void closeUnlistedDevices();

    Status status() const;
    // Any thread.
    QString primaryAudioDeviceUID() const;

private:
    using Opened = Expected<std::shared_ptr<CaptureSession::OpenedInput>>;
    bool isLeftBehind() const { return m_env.leftBehind && m_env.leftBehind->load(); }

    struct AuxSession;
    struct ResumeState;
    struct LogGate;
    struct GoneSources;
    struct SilenceWatch;

    void log(const QString& level, const QString& message, bool telemetry = false);
    static void sayQuietEnded(LogGate& log, const GoneSources& gone, const QString& uid, const QString& name,
                              std::optional<std::chrono::nanoseconds> quiet);
    std::shared_ptr<AudioSystem> audioSystem();
    // A direct capture of `uid` with its handlers, not started (none when
    // the audio system does not list it), made when called, on any thread
    // (it lists the sound server's devices, which waits on the server),
    // from what is taken here.
    using DirectMaker = std::function<std::unique_ptr<CoreAudioCapture>()>;
    DirectMaker directCaptureMaker(const QString& uid);
    static std::unique_ptr<CoreAudioCapture> makeDirectCaptureWith(
        const std::shared_ptr<AudioSystem>& system, const std::weak_ptr<CameraAudioCapture>& self,
        const std::weak_ptr<CameraFrameDelivery>& delivery, const std::shared_ptr<ResumeState>& resume,
        const std::shared_ptr<LogGate>& logGate, const std::weak_ptr<SerialQueue>& sessionQueue,
        const std::shared_ptr<CameraAudioDeviceList>& devices, const QString& uid);
    // A direct capture made and started on the probe worker of its sound
    // server's (or its own device's, as a session input's open), keyed by
    // kDirectProbe and its UID, one under way per input: a server whose
    // listing or stream open waits (a PulseAudio server standing still)
    // holds up no session work. `then` runs on the session queue with what
    // it started (none: not listed), and checks it is still wanted.
    struct DirectStarted {
        std::unique_ptr<CoreAudioCapture> capture;
        Expected<void> started;
    };
    using DirectAnswer = std::function<void(CameraAudioCapture&, const std::shared_ptr<DirectStarted>&)>;
    static constexpr auto kDirectProbe = "direct:";
    void startDirect(const QString& uid, DirectAnswer then);
    void directStarted(const QString& uid, const QString& reason, const std::shared_ptr<DirectStarted>& made);
    void directReturned(const QString& uid, const std::shared_ptr<DirectStarted>& made);
    // The direct captures that ended under their device (its stream failed
    // or stood still, its device left), opened again where still wanted,
    // their device listed (when a listing is known) and starting.
    void reopenReturnedDirect();
    // Before anyone handed over a listing, the session queue asks for one
    // itself: the listing waits on the sound servers, so it is made on a
    // probe worker of its own (kListingWorker, keyed kListingProbe), and
    // what needs it (an auxiliary device's input) waits for its answer,
    // which takes it unless one was handed over meanwhile. Counted among
    // the direct starts under way, which wait for it.
    static constexpr auto kListingProbe = "direct:listing";
    static constexpr auto kListingWorker = "listing";
    // A listing or a programme lookup (which takes its listing too) under way.
    bool listingUnderWay() const;
    void ensureListing();
    bool awaitsListing() const;
    bool m_auxAwaitListing = false;
    void takeListing(const QList<AudioDeviceInfo>& listed);
    // The programme's place at a configuration: `device` as the session's
    // input (opened on its probe worker), else the system default, else
    // captured directly where the session refuses it or it does not open.
    // `later`: after the configuration, the session perhaps running.
    void placeProgrammeInput(CaptureSession& session, const CaptureDeviceRef& device, bool later);
    // A programme UID with no session device is captured directly when the
    // sound servers list it, else the system default takes its place: the
    // listing is made on the listing worker (keyed kProgrammeLookup and the
    // UID, counted among the direct starts under way) and answered for the
    // configuration that asked, or the latest that asked for the same UID.
    static constexpr auto kProgrammeLookup = "direct:lookup ";
    void lookUpDirectProgramme(const QString& uid);
    void programmeLookedUp(const QString& uid, bool known);
    std::optional<QString> m_programmeLookup;
    // Asked while the first listing was under way: answered from it.
    bool m_lookupAwaitsListing = false;
    void listingAnswered(const QList<AudioDeviceInfo>& listed);
    // The programme's UID and name as the configuration's output delivers
    // its buffers: set on the session queue before its input is read.
    // Each value set is kept while the configuration's output lives (a few
    // a configuration), so the audio queue reads the latest with no lock
    // and no copy.
    struct ProgrammeName {
        struct Names {
            QString uid;
            QString name;
        };
        void set(const QString& to, const QString& called)
        {
            std::lock_guard guard(m_setLock);
            m_kept.push_back(std::make_unique<const Names>(Names{to, called}));
            m_current.store(m_kept.back().get(), std::memory_order_release);
        }
        const Names& get() const { return *m_current.load(std::memory_order_acquire); }

    private:
        static inline const Names kNone{};
        std::mutex m_setLock;
        std::vector<std::unique_ptr<const Names>> m_kept;
        std::atomic<const Names*> m_current{&kNone};
    };
    std::shared_ptr<ProgrammeName> m_programmeName = std::make_shared<ProgrammeName>();
    void setPrimary(const QString& uid);
    void closeAuxSession(const QString& uid, const QString& stopLabel);
    // `opened`: its device as a probe opened it on its worker, read as it
    // is; none: a device is probed (opened) on its worker first, a
    // generated source opened here.
    void openAux(const QString& uid, std::shared_ptr<CaptureSession::OpenedInput> opened = nullptr);
    void coreAudioEnded(const QString& uid, const CoreAudioCapture* capture, const QString& reason);
    void lost(const QString& uid, const QString& reason);
    void watchedCall(const QString& label, std::function<void()> call);
    // A direct capture let go of: its delivery ends here, its stream's stop
    // and close (which wait on its sound server) on a thread of their own.
    void letGoDirect(std::unique_ptr<CoreAudioCapture> capture);
    // An auxiliary session's start again: its device opened on its probe
    // worker (keyed by kStartProbe and its UID) while the device is listed
    // and its sound server does not stand stopped (a try it cannot make
    // counts as failed), the opened input handed to the session.
    static constexpr auto kStartProbe = "start:";
    void auxStartProbed(const QString& uid, const AuxSession* identity, const Opened& opened);
    std::optional<QString> auxStartRefused(const QString& uid);
    void publishStatus();
    // One silent capture closed and opened again, or its open under way on
    // its probe worker; false when it could not be.
    bool reopenSilent(const QString& uid);
    // The programme input's reopen after silence: its reader closed at
    // once, its device opened on its probe worker (kProgrammeReopen), and
    // the answer read by the session of the same run, or said failed (the
    // input then waits for its device, as one gone under its read).
    static constexpr auto kProgrammeReopen = "programme reopen";
    void programmeReopened(const CaptureDeviceRef& device, const CaptureSession* session, std::uint64_t run,
                           const Opened& opened);
    std::uint64_t m_programmeRuns = 0;
    // The silence watch's part of reopenSilentCaptures; and its own next
    // look, kSilenceLook from now, on the session queue (one at a time).
    void watchSilence();
    void lookForSilence();
    bool m_lookingForSilence = false;
    // How the sound servers stand, read from /proc at most once a look (or a
    // listing's check), however many of their inputs that look judges.
    struct ServerStandings {
        std::optional<JackProbeClient::Standing> jackStanding;
        std::optional<bool> pulseStandsStopped;
        JackProbeClient::Standing jack();
        bool pulseStopped();
    };
    ServerStandings m_standings;
    // An auxiliary session's read failed on its own: said, marked failed and gone.
    void auxReadEnded(const QString& uid, const AuxSession* identity, const QString& reason);
    // A start of an auxiliary session came back (`error` when it failed):
    // its next start is planned, or its start said.
    void auxStartEnded(const QString& uid, const AuxSession* identity, const std::optional<QString>& error);
    void startAuxAgain(const QString& uid, const AuxSession* identity);
    // `work` on the session queue `delay` from now, as retryScheduler times it.
    void afterRetryDelay(std::chrono::nanoseconds delay, std::function<void(CameraAudioCapture&)> work);
    // The `attempt`th start again of a direct capture.
    void startDirectAgain(const QString& uid, int attempt);
    // The auxiliary captures whose device went away under their read, opened
    // again where the device is listed (when a listing is known) and opens;
    // true when that one is open again.
    void reopenReturnedCaptures();
    // `listed`: the device is taken as listed (its probe alone tells). The
    // input is probed on the probe worker; it opens again, on the session
    // queue, once that probe's answer comes back opened.
    void reopenReturned(const QString& uid, bool listed = false);
    void auxProbed(const QString& uid, const CaptureDeviceRef& device, const Opened& opened);
    // At each look of the silence watch, not only at the listing's poll: a
    // PulseAudio input gone under its read is probed again (a server gone,
    // or one without the source, answers at once; one standing stopped is
    // not asked), so the sound after its return is not lost to the
    // listing's wait. A probe that waited longer than a look (a server that
    // answers slowly, or takes connections and never answers) is said once,
    // and the looks probe no PulseAudio input again until kSlowProbePause
    // after that answer; the checks and the listing's poll still do.
    void reopenReturnedPulseInputs();
    void notePulseProbe(std::chrono::nanoseconds took);
    static constexpr std::chrono::seconds kSlowProbePause{2};
    std::int64_t m_pulseProbeAfterNs = 0;
    bool m_pulseProbesPaused = false;
    // Every probe of an input (each up to its open's bound,
    // PulseCaptureClient::kOpenLimit for a PulseAudio input, SoundServerCalls'
    // for an ALSA one): an input gone under its read, an auxiliary input's
    // open, the programme input's at a rebuild. Each runs on a worker of its
    // sound server's (PulseAudio, JACK) or of its own device's (each ALSA
    // card and every other device, at most kDeviceProbeWorkers of them, the
    // rest on one worker beside them), never on the session queue, so a
    // server or card that never answers holds up only its own inputs'
    // probes. Each is a call the capture stall watch follows under its label
    // ("audio probe <name>"); one still under way after kProbeSaidAfter is
    // said once. One probe in flight per input (m_probing, keyed by
    // kProgrammeProbe, kProgrammeOpen or the input's UID), so a worker holds
    // at most one probe per input of its own; each worker's answers are
    // handed back to the session queue in the order its probes ran, and
    // `then` runs there with what the probe opened (the input, which the
    // session then reads without opening it again) and how long it took. A
    // worker is made on first use and goes once no probe of its is under
    // way; a probe under way as this object goes keeps its worker until it
    // ends, and its answer finds no one (what it opened closes).
    using ProbeAnswer = std::function<void(CameraAudioCapture&, const Opened& opened, std::chrono::nanoseconds took)>;
    void probeGone(const QString& key, const CaptureDeviceRef& device, ProbeAnswer then);
    static constexpr auto kProgrammeProbe = "programme";
    static constexpr int kDeviceProbeWorkers = 8;
    static constexpr std::chrono::seconds kProbeSaidAfter{3};
    QString probeWorkerFor(const QString& format, const QString& url);
    // Runs `work` on the probe worker `name` under the stall watch's
    // `label`, one under way per `key`; what it returns runs on the session
    // queue in the worker's order.
    using ProbeWork = std::function<std::function<void(CameraAudioCapture&)>()>;
    void onProbeWorker(const QString& key, const QString& name, const QString& label, ProbeWork work);
    // An auxiliary input's open probes on its worker too (keyed by
    // kOpenProbe and its UID); its answer opens it, with what the probe
    // opened, if it is still asked for and not open, or captures it
    // directly, saying why.
    static constexpr auto kOpenProbe = "open:";
    void openProbed(const QString& uid, const CaptureDeviceRef& device, const Opened& opened);
    // Inputs opened again after their device came back whose open is under
    // way: said restarted, or not, with its answer.
    std::set<QString> m_reconnectOpens;
    void sayRestarted(const QString& uid);
    struct ProbeWorker {
        std::shared_ptr<SerialQueue> queue;
        int underWay = 0;
    };
    std::map<QString, ProbeWorker> m_probeWorkers;
    const std::shared_ptr<ProbeCalls> m_probeCalls = std::make_shared<ProbeCalls>();
    std::set<QString> m_probing;
    // The programme input in the capture session: its read that failed on
    // its own (its device or its sound server went away) is said and marked
    // gone, and the input opened again, as an auxiliary one is, once its
    // device is listed and opens.
    void followProgrammeRead(CaptureSession& session, const CaptureDeviceRef& device);
    void programmeReadEnded(const CaptureDeviceRef& device, const void* session, const QString& reason);
    void reopenReturnedProgramme(bool listed = false);
    void programmeProbed(const CaptureDeviceRef& device, const CaptureSession* session, const Opened& opened);
    // The programme input at a rebuild is an input of the session whose
    // open is its probe's (kProgrammeOpen, on its worker): the answer hands
    // what it opened to the session (read at once when it runs, at its
    // start when it does not); one that did not open leaves the session, and
    // the input is captured directly, said as before. A rebuild while one
    // is under way probes again for its own input once that one answers.
    static constexpr auto kProgrammeOpen = "programme open";
    void probeProgrammeOpen();
    void programmeOpenProbed(const CaptureDeviceRef& device, std::uint64_t configuration, const Opened& opened);
    std::uint64_t m_programmeConfiguration = 0;
    bool m_programmeOpenPending = false;
    // A capture whose read failed on its own: marked gone, said, told on.
    void sayGoneUnderRead(const QString& name, const QString& uid, const QString& reason);
    // A capture open again after its device came back: said, and its first
    // buffer awaited.
    void sayBack(const QString& name, const QString& uid);
    // Logs a capture's device going and coming back and keeps the gone set;
    // does nothing once `dropped` is set (a session already closed).
    void followSourcePresence(CaptureSession& session, const QString& uid,
                              std::shared_ptr<std::atomic<bool>> dropped);

    Environment m_env;
    std::shared_ptr<AudioSystem> m_audioSystem;
    bool m_primaryUsesCoreAudio = false;
    std::set<QString> m_requestedAuxUIDs;
    std::map<QString, std::shared_ptr<AuxSession>> m_auxSessions;
    std::map<QString, std::unique_ptr<CoreAudioCapture>> m_coreAudioCaptures;
    std::shared_ptr<ResumeState> m_resume;
    // Pool calls and buffers may outlast this object; they log through the
    // gate, which closes with it.
    std::shared_ptr<LogGate> m_logGate;
    std::shared_ptr<GoneSources> m_gone;
    // Silent captures opened again, by UID: the attempts made since it last
    // gave sound.
    std::map<QString, int> m_silentAttempts;
    // Auxiliary inputs' direct captures whose start failed, by UID: the
    // failed starts since the last that started.
    std::map<QString, int> m_directStartAttempts;
    // Direct captures (the programme's, auxiliary ones) that ended under
    // their device: each waits for it (reopenReturnedDirect).
    std::set<QString> m_directGone;
    // The programme input as the last configuration put it in the capture
    // session (which outlives this object), and when it last gave sound.
    CaptureSession* m_programmeSession = nullptr;
    CaptureDeviceRef m_programmeInput;
    std::shared_ptr<SilenceWatch> m_programmeSilence;
    // Its read failed on its own, or it did not open again: it waits for its
    // device (reopenReturnedProgramme).
    bool m_programmeVanished = false;

    // Read by capture threads: behind locks of their own.
    mutable std::mutex m_primaryLock;
    QString m_primaryAudioDeviceUID;
    mutable std::mutex m_statusLock;
    Status m_status;
};

}  // namespace corvallet
