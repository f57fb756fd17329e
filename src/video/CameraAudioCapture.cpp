#include "video/CameraAudioCapture.h"

#include "foundation/Clock.h"
#include "foundation/LeftBehindWork.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/CoreAudioCapture.h"
#include "platform/audio/RtAudioSystem.h"
#include "platform/audio/SoundServerWatch.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/JackProbeClient.h"
#include "platform/media/SoundServerCalls.h"
#include "recording/CaptureStallWatch.h"
#include "video/CameraAudioDeviceList.h"
#include "video/CameraFrameDelivery.h"

#include <QThreadPool>
#include <QUuid>

namespace corvallet {

namespace {

// The sound server a device is read from, by its id's sound system ("JACK
// server 'default'", "PipeWire"); empty for ALSA and generated sources.
QString captureServerOf(const QString& uid)
{
    const qsizetype colon = uid.indexOf(QLatin1Char(':'));
    return colon > 0 ? SoundServerWatch::serverOf(uid.left(colon)) : QString();
}

}  // namespace

// When a capture last gave sound, shared with its buffer handler, and how
// its session's reader has fared: the silence watch reads them on the
// session queue. A capture is judged by the time its reader ran waiting for
// sound that did not come, never by the time that passed: a reader, or the
// queue its sound is handed on by, that got no processor (a starved
// machine) is not a device that gives nothing.
struct CameraAudioCapture::SilenceWatch {
    std::atomic<std::int64_t> lastBufferNs{monotonicNow().count()};
    std::atomic<bool> heard{false};
    // Whether the silence since the last buffer has been said (by the watch
    // or by the buffer that ended it): it is said once.
    std::atomic<bool> said{false};
    const std::shared_ptr<CaptureSession::SoundReadProgress> progress =
        std::make_shared<CaptureSession::SoundReadProgress>();
    // The watch's: sound the reader's hand-over dropped, not said yet, and
    // when it last said some (at most every kDropSaidEvery).
    std::int64_t droppedUnsaidNs = 0;
    std::optional<std::int64_t> droppedSaidAt;

    // How long the capture has given no sound: while its reader reads, the
    // time it ran waiting for it; else (not read yet, or its reader gone)
    // the time since its last buffer or its open.
    std::int64_t quietNs(std::int64_t now) const
    {
        if (progress->reading.load())
            return progress->unfedAt(now);
        return now - lastBufferNs.load();
    }
    // A buffer came: the silence before it, when the capture had given
    // sound before it and nobody said that silence yet (none after an open);
    // the one its reader counted where it counts it.
    std::optional<std::chrono::nanoseconds> heardNow(const AudioBuffer& buffer)
    {
        const std::int64_t now = monotonicNow().count();
        const std::int64_t before = lastBufferNs.exchange(now);
        const bool hadSound = heard.exchange(true);
        const bool wasSaid = said.exchange(false);
        if (!hadSound || wasSaid)
            return std::nullopt;
        return std::chrono::nanoseconds(buffer.unfedBeforeNanoseconds().value_or(now - before));
    }
    // The watch's turn to say the silence; false when a buffer ended it
    // meanwhile or it was said already.
    bool claimSilence(std::chrono::nanoseconds atLeast)
    {
        if (said.exchange(true))
            return false;
        if (quietNs(monotonicNow().count()) >= atLeast.count())
            return true;
        said.store(false);
        return false;
    }
    // Opened (again): silent from now on counts, nothing heard yet.
    void restart()
    {
        heard.store(false);
        said.store(false);
        lastBufferNs.store(monotonicNow().count());
    }
};

// One auxiliary session. Its start and stop run on pool threads, one at a
// time under `callLock`; once `closed`, a start that comes late does nothing,
// so the session ends stopped whichever call runs first.
struct CameraAudioCapture::AuxSession {
    CaptureSession session;
    std::shared_ptr<CaptureAudioDataOutput> output;
    // Set when the session leaves the manager: its buffers in flight are dropped.
    std::shared_ptr<std::atomic<bool>> dropped = std::make_shared<std::atomic<bool>>(false);
    std::mutex callLock;
    bool closed = false;
    // A JACK input: its session connects the device again when it comes back
    // under its name, so it stays open while the device is not listed.
    bool followsSource = false;
    // Its start failed (no ports yet, a device that would not open): it is
    // started again on its own (startAttempts), and such a session is opened
    // again when a listing says the device is back.
    std::shared_ptr<std::atomic<bool>> failed = std::make_shared<std::atomic<bool>>(false);
    // The device it reads; session queue: the starts that failed since it
    // last started.
    CaptureDeviceRef device;
    int startAttempts = 0;
    // Session queue: its starts again used up, it is started again at every
    // check until it starts (its server may answer only after the last);
    // one such start under way at a time.
    bool startWaits = false;
    bool startUnderWay = false;
    // Session queue: its device went away under its read (not a JACK input,
    // which follows its source itself, nor a generated source). It is failed
    // too, so the silence watch leaves it alone, and it is opened again once
    // its device opens.
    bool vanished = false;
    std::shared_ptr<SilenceWatch> silence = std::make_shared<SilenceWatch>();
};

// Devices restarted (after a reconnect, or a silence) whose first session
// buffer has not come yet, with the line that says it comes; shared with the
// audio queue, which takes no lock for it while none is awaited.
struct CameraAudioCapture::ResumeState {
    std::mutex lock;
    std::map<QString, QString> awaitingResume;
    std::atomic<std::size_t> awaiting{0};

    void await(const QString& uid, const QString& line)
    {
        std::lock_guard guard(lock);
        awaitingResume[uid] = line;
        awaiting.store(awaitingResume.size(), std::memory_order_release);
    }

    std::optional<QString> take(const QString& uid)
    {
        if (awaiting.load(std::memory_order_acquire) == 0)
            return std::nullopt;
        std::lock_guard guard(lock);
        const auto it = awaitingResume.find(uid);
        if (it == awaitingResume.end())
            return std::nullopt;
        QString name = it->second;
        awaitingResume.erase(it);
        awaiting.store(awaitingResume.size(), std::memory_order_release);
        return name;
    }
};

struct CameraAudioCapture::LogGate {
    std::mutex lock;
    LogHandler handler;

    void operator()(const QString& level, const QString& message, bool telemetry)
    {
        std::lock_guard guard(lock);
        if (handler)
            handler(level, message, telemetry);
    }
    void close()
    {
        std::lock_guard guard(lock);
        handler = nullptr;
    }
};

struct CameraAudioCapture::GoneSources {
    mutable std::mutex lock;
    std::set<QString> uids;

    void set(const QString& uid, bool gone)
    {
        std::lock_guard guard(lock);
        if (gone)
            uids.insert(uid);
        else
            uids.erase(uid);
    }
    std::set<QString> copy() const
    {
        std::lock_guard guard(lock);
        return uids;
    }
};

// A capture that gave no sound for the watch's time and came back by itself
// (a JACK input waits out a server that stood still) before the watch said
// it: said now, with the time it lasted.
void CameraAudioCapture::sayQuietEnded(LogGate& log, const GoneSources& gone, const QString& uid, const QString& name,
                                       std::optional<std::chrono::nanoseconds> quiet)
{
    if (!quiet || *quiet < kSilentReopen || gone.copy().count(uid))
        return;
    const QString server = captureServerOf(uid);
    log(QStringLiteral("WARN"),
        QStringLiteral("%1 (%2) has given no sound for %3 s while it is there%4.")
            .arg(name, uid)
            .arg(double(quiet->count()) / 1e9, 0, 'f', 1)
            .arg(server.isEmpty() ? QString() : QStringLiteral(": ") + server + QStringLiteral(" stalled under it")),
        true);
    log(QStringLiteral("INFO"), QStringLiteral("buffers resumed from %1 by themselves%2")
                                    .arg(name, server.isEmpty() ? QString() : QStringLiteral(": ") + server + QStringLiteral(" goes on")),
        false);
}

CameraAudioCapture::CameraAudioCapture(Environment environment)
    : m_env(std::move(environment)), m_resume(std::make_shared<ResumeState>()), m_logGate(std::make_shared<LogGate>()),
      m_gone(std::make_shared<GoneSources>())
{
    m_logGate->handler = m_env.log;
}

void CameraAudioCapture::ProbeCalls::begin(const QUuid& token, const QString& label)
{
    std::lock_guard guard(lock);
    underWay.emplace(token, label);
}

void CameraAudioCapture::ProbeCalls::end(const QUuid& token)
{
    std::shared_ptr<void> held;
    std::lock_guard guard(lock);
    underWay.erase(token);
    if (const auto it = m_heldBehind.find(token); it != m_heldBehind.end()) {
        held = std::move(it->second);
        m_heldBehind.erase(it);
    }
}

std::vector<QUuid> CameraAudioCapture::ProbeCalls::tokens() const
{
    std::lock_guard guard(lock);
    std::vector<QUuid> tokens;
    tokens.reserve(underWay.size());
    for (const auto& [token, label] : underWay)
        tokens.push_back(token);
    return tokens;
}

void CameraAudioCapture::ProbeCalls::leaveBehind() const
{
    std::lock_guard guard(lock);
    for (const auto& [token, label] : underWay)
        if (!m_heldBehind.count(token))
            m_heldBehind[token] = LeftBehindWork::leave(label);
}

CameraAudioCapture::~CameraAudioCapture()
{
    m_logGate->close();
    for (auto& [uid, capture] : m_coreAudioCaptures)
        letGoDirect(std::move(capture));
    m_coreAudioCaptures.clear();
    for (auto& [uid, aux] : m_auxSessions)
        aux->dropped->store(true);
}

void CameraAudioCapture::log(const QString& level, const QString& message, bool telemetry)
{
    if (m_env.log)
        m_env.log(level, message, telemetry);
}

std::shared_ptr<AudioSystem> CameraAudioCapture::audioSystem()
{
    if (!m_audioSystem && m_env.makeAudioSystem)
        m_audioSystem = m_env.makeAudioSystem();
    return m_audioSystem;
}

bool CameraAudioCapture::listingUnderWay() const
{
    if (m_probing.count(QString::fromLatin1(kListingProbe)))
        return true;
    const QString lookup = QString::fromLatin1(kProgrammeLookup);
    return std::any_of(m_probing.begin(), m_probing.end(), [&](const QString& key) { return key.startsWith(lookup); });
}

void CameraAudioCapture::ensureListing()
{
    // One under way (a programme lookup's too) hands its listing over.
    if (!m_env.devices || m_env.devices->isKnown() || listingUnderWay())
        return;
    const auto system = audioSystem();
    if (!system)
        return;
    if (!m_env.sessionQueue.lock()) {
        m_env.devices->setDevices(system->devices());
        return;
    }
    // The listing waits on every sound server (a PulseAudio server standing
    // still, up to its bound): its worker's, never the session queue's. The
    // inputs that need it wait for its answer (awaitsListing).
    onProbeWorker(QString::fromLatin1(kListingProbe), QString::fromLatin1(kListingWorker),
                  QStringLiteral("audio device listing"), [system]() -> std::function<void(CameraAudioCapture&)> {
                      QList<AudioDeviceInfo> listed = system->devices();
                      return [listed = std::move(listed)](CameraAudioCapture& owner) { owner.listingAnswered(listed); };
                  });
}

bool CameraAudioCapture::awaitsListing() const
{
    return m_env.devices && !m_env.devices->isKnown() && listingUnderWay();
}

void CameraAudioCapture::listingAnswered(const QList<AudioDeviceInfo>& listed)
{
    takeListing(listed);
    if (!std::exchange(m_lookupAwaitsListing, false) || !m_programmeLookup)
        return;
    const QString uid = *m_programmeLookup;
    const bool known = std::any_of(listed.begin(), listed.end(), [&](const AudioDeviceInfo& info) { return info.uid == uid; });
    programmeLookedUp(uid, known);
}

void CameraAudioCapture::takeListing(const QList<AudioDeviceInfo>& listed)
{
    // One handed over meanwhile is the newer.
    if (!m_env.devices || m_env.devices->isKnown())
        return;
    m_env.devices->setDevices(listed);
    // The inputs that waited for it open now.
    if (std::exchange(m_auxAwaitListing, false))
        configureAuxAudio(m_requestedAuxUIDs);
}

QString CameraAudioCapture::primaryAudioDeviceUID() const
{
    std::lock_guard guard(m_primaryLock);
    return m_primaryAudioDeviceUID;
}

void CameraAudioCapture::setPrimary(const QString& uid)
{
    std::lock_guard guard(m_primaryLock);
    m_primaryAudioDeviceUID = uid;
}

CameraAudioCapture::Status CameraAudioCapture::status() const
{
    Status status;
    {
        std::lock_guard guard(m_statusLock);
        status = m_status;
    }
    status.goneSourceUIDs = m_gone->copy();
    return status;
}

void CameraAudioCapture::followSourcePresence(CaptureSession& session, const QString& uid,
                                              std::shared_ptr<std::atomic<bool>> dropped)
{
    m_gone->set(uid, false);
    session.setSourcePresenceHandler(
        [log = m_logGate, gone = m_gone, notify = m_env.sourcePresenceChanged, uid,
         dropped = std::move(dropped)](const CaptureDeviceRef& device, bool present) {
            if (dropped && dropped->load())
                return;
            gone->set(uid, !present);
            if (notify)
                notify(uid, present);
            const QString name = device ? device->localizedName() : uid;
            const QString server = captureServerOf(uid);
            if (present)
                (*log)(QStringLiteral("INFO"),
                       QStringLiteral("%1 (%2) is back: its JACK client registered again on %3 and its ports are connected.")
                           .arg(name, uid, server),
                       false);
            else
                (*log)(QStringLiteral("WARN"),
                       QStringLiteral("%1 (%2) went away: its JACK client left %3; it records silence until it is back.")
                           .arg(name, uid, server),
                       true);
        });
}

void CameraAudioCapture::publishStatus()
{
    Status status;
    status.primaryAudioDeviceUID = primaryAudioDeviceUID();
    status.primaryUsesCoreAudio = m_primaryUsesCoreAudio;
    status.requestedAuxUIDs = m_requestedAuxUIDs;
    for (const auto& [uid, aux] : m_auxSessions)
        status.auxSessionUIDs.insert(uid);
    for (const auto& [uid, capture] : m_coreAudioCaptures)
        status.coreAudioUIDs.insert(uid);
    const QString direct = QString::fromLatin1(kDirectProbe);
    for (const QString& key : m_probing)
        if (key.startsWith(direct))
            status.directStartsUnderWay.insert(key.mid(direct.size()));
    std::lock_guard guard(m_statusLock);
    m_status = std::move(status);
}

// ---- programme input ----

CameraAudioCapture::ProgrammeInput CameraAudioCapture::configureProgrammeInput(
    CaptureSession& session, const CaptureDeviceRef& pgmDevice, const std::optional<QString>& pgmUID,
    const void* sessionIdentity, std::optional<std::chrono::nanoseconds> clockOffset)
{
    ProgrammeInput result;
    ensureListing();
    if (isLeftBehind())
        return result;
    m_programmeSession = &session;
    m_programmeInput = nullptr;
    m_programmeVanished = false;
    m_programmeOpenPending = false;
    m_programmeLookup.reset();
    m_lookupAwaitsListing = false;
    ++m_programmeConfiguration;
    // Each configuration's output knows its programme, so the audio queue
    // never reads a field the session queue rewrites; a programme looked up
    // on its worker (below) is named there before any input is read.
    m_programmeName = std::make_shared<ProgrammeName>();
    m_programmeSilence = std::make_shared<SilenceWatch>();
    session.setSoundReadProgress(m_programmeSilence->progress);
    auto output = std::make_shared<CaptureAudioDataOutput>();
    output->setSampleBufferDelegate(
        [delivery = m_env.delivery, sessionIdentity, clockOffset, programme = m_programmeName, silence = m_programmeSilence,
         resume = m_resume, log = m_logGate, gone = m_gone](const AudioBuffer& buffer) {
            const ProgrammeName::Names& names = programme->get();
            const std::optional<std::chrono::nanoseconds> quiet = silence->heardNow(buffer);
            if (const std::optional<QString> line = resume->take(names.uid))
                (*log)(QStringLiteral("INFO"), *line, false);
            else
                sayQuietEnded(*log, *gone, names.uid, names.name, quiet);
            if (const auto strong = delivery.lock())
                strong->deliverAudio(buffer, names.uid, true, sessionIdentity, clockOffset);
        },
        m_env.audioQueue);

    const QString uid = pgmUID.value_or(QString());
    if (!pgmDevice && !uid.isEmpty()) {
        // Captured directly when its sound server lists it, else the system
        // default: the listing waits on the servers, so it is its worker's,
        // and the programme is placed as it answers.
        setPrimary(uid);
        m_programmeName->set(uid, uid);
        m_primaryUsesCoreAudio = true;
        lookUpDirectProgramme(uid);
    } else {
        placeProgrammeInput(session, pgmDevice, false);
    }
    if (session.canAddOutput(output))
        session.addOutput(output);
    result.output = output;
    result.accepted = m_programmeInput;
    lookForSilence();
    configureAuxAudio(m_requestedAuxUIDs);
    publishStatus();
    return result;
}

void CameraAudioCapture::placeProgrammeInput(CaptureSession& session, const CaptureDeviceRef& pgmDevice, bool later)
{
    CaptureDeviceRef device = pgmDevice;
    if (!device) {
        device = m_env.defaultDevice ? m_env.defaultDevice() : nullptr;
        const QString text = QStringLiteral("No PGM capture device, falling back to the system default (%1).")
                                 .arg(device ? device->localizedName() : QStringLiteral("none"));
        setPrimary(device ? device->uniqueID() : QString());
        log(QStringLiteral("WARN"), text, true);
    } else {
        setPrimary(device->uniqueID());
    }
    const QString primary = primaryAudioDeviceUID();
    m_programmeName->set(primary, device ? device->localizedName() : primary);
    m_primaryUsesCoreAudio = !primary.isEmpty();
    if (!device) {
        log(QStringLiteral("WARN"), QStringLiteral("No primary audio device at all. PGM will be silent."), true);
        return;
    }
    const QString name = device->localizedName();
    const auto acceptPrimary = [&] {
        m_programmeInput = device;
        m_primaryUsesCoreAudio = false;
        followSourcePresence(session, device->uniqueID(), nullptr);
        followProgrammeRead(session, device);
        log(QStringLiteral("INFO"), QStringLiteral("Primary audio: %1 (%2)").arg(name, device->uniqueID()));
    };
    const auto refusedPrimary = [&] {
        log(QStringLiteral("INFO"), QStringLiteral("The capture session refused %1 as the primary audio input, capturing it directly from the sound server instead.").arg(name));
        startCoreAudioCapture(device->uniqueID(), QStringLiteral("session refused primary input"));
    };
    // A device's open (up to its bound) is made on its probe worker: the
    // session takes the input now and reads it once that answers. Placed
    // after the configuration (its lookup answered), a generated source is
    // opened so too, as the session may already run.
    const bool onWorker = m_env.sessionQueue.lock() && (later || !CameraAudioDeviceList::isGenerated(device->uniqueID()));
    if (onWorker) {
        if (!session.addInputOpenedLater(device)) {
            refusedPrimary();
            return;
        }
        acceptPrimary();
        m_programmeOpenPending = true;
        probeProgrammeOpen();
        return;
    }
    // Making the input opens the device, as the platform's device input
    // does; the session itself opens it again when it runs.
    const Expected<void> opened = CaptureSession::probeInput(device);
    if (!opened) {
        log(QStringLiteral("INFO"), QStringLiteral("Could not open %1 for primary audio (%2), capturing it directly from the sound server instead.")
                                        .arg(name, opened.error().message));
        startCoreAudioCapture(device->uniqueID(), QStringLiteral("primary input open failed"));
    } else if (session.addInput(device)) {
        acceptPrimary();
    } else {
        refusedPrimary();
    }
}

void CameraAudioCapture::lookUpDirectProgramme(const QString& uid)
{
    m_programmeLookup = uid;
    const QString key = QString::fromLatin1(kProgrammeLookup) + uid;
    if (m_probing.count(key))
        return;  // the one under way answers for this configuration
    // The first listing under way answers it: the servers are not listed twice.
    if (m_probing.count(QString::fromLatin1(kListingProbe))) {
        m_lookupAwaitsListing = true;
        return;
    }
    const auto system = audioSystem();
    const auto answer = [uid](CameraAudioCapture& owner, const QList<AudioDeviceInfo>& listed) {
        owner.takeListing(listed);
        const bool known = std::any_of(listed.begin(), listed.end(), [&](const AudioDeviceInfo& info) { return info.uid == uid; });
        owner.programmeLookedUp(uid, known);
    };
    if (!system || !m_env.sessionQueue.lock()) {
        answer(*this, system ? system->devices() : QList<AudioDeviceInfo>{});
        return;
    }
    onProbeWorker(key, QString::fromLatin1(kListingWorker),
                  QStringLiteral("audio device lookup ") + uid,
                  [system, answer]() -> std::function<void(CameraAudioCapture&)> {
                      QList<AudioDeviceInfo> listed = system->devices();
                      return [listed = std::move(listed), answer](CameraAudioCapture& owner) { answer(owner, listed); };
                  });
}

void CameraAudioCapture::programmeLookedUp(const QString& uid, bool known)
{
    // Configured anew meanwhile with another programme: that one is placed as it says.
    if (m_programmeLookup != uid || !m_programmeSession || isLeftBehind())
        return;
    m_programmeLookup.reset();
    if (known) {
        log(QStringLiteral("INFO"), QStringLiteral("No capture-session device for the PGM input, capturing it directly from the sound server."));
        startCoreAudioCapture(uid, QStringLiteral("PGM has no capture-session device"));
    } else {
        m_directStartAttempts.erase(uid);
        placeProgrammeInput(*m_programmeSession, nullptr, true);
        configureAuxAudio(m_requestedAuxUIDs);
    }
    publishStatus();
}

// ---- direct capture ----

CameraAudioCapture::DirectMaker CameraAudioCapture::directCaptureMaker(const QString& uid)
{
    // What the capture's handlers need is taken here, on the session queue;
    // the maker itself lists the sound server's devices (which waits on it)
    // and touches nothing of this object's.
    return [system = audioSystem(), self = weak_from_this(), delivery = m_env.delivery, resume = m_resume,
            logGate = m_logGate, queue = m_env.sessionQueue, devices = m_env.devices, leftBehind = m_env.leftBehind,
            uid]() -> std::unique_ptr<CoreAudioCapture> {
        // Its owner gone, or left behind as the process ends, meanwhile: nothing is opened.
        if (self.expired() || (leftBehind && leftBehind->load()))
            return nullptr;
        return makeDirectCaptureWith(system, self, delivery, resume, logGate, queue, devices, uid);
    };
}

std::unique_ptr<CoreAudioCapture> CameraAudioCapture::makeDirectCaptureWith(
    const std::shared_ptr<AudioSystem>& system, const std::weak_ptr<CameraAudioCapture>& self,
    const std::weak_ptr<CameraFrameDelivery>& delivery, const std::shared_ptr<ResumeState>& resume,
    const std::shared_ptr<LogGate>& logGate, const std::weak_ptr<SerialQueue>& sessionQueue,
    const std::shared_ptr<CameraAudioDeviceList>& devices, const QString& uid)
{
    std::unique_ptr<CoreAudioCapture> capture = system ? CoreAudioCapture::create(*system, uid) : nullptr;
    if (!capture)
        return nullptr;
    capture->setOnChannels([delivery, uid](const std::vector<std::vector<float>>& channels, double rate,
                                           const QString&, MediaTime time) {
        if (const auto strong = delivery.lock())
            strong->deliverChannels(channels, rate, uid, time);
    });
    capture->setOnSampleBuffer([delivery, self, uid, resume, log = logGate](const AudioBuffer& buffer, const QString&) {
        if (const std::optional<QString> line = resume->take(uid))
            (*log)(QStringLiteral("INFO"), *line, false);
        const auto owner = self.lock();
        const auto strong = delivery.lock();
        if (owner && strong)
            strong->deliverBuffer(buffer, uid, owner->primaryAudioDeviceUID() == uid);
    });
    const CoreAudioCapture* identity = capture.get();
    capture->setOnEnded([self, queue = sessionQueue, uid, identity](const Error& error) {
        // The capture is stopped from the session queue, never from its own thread.
        if (const auto strong = queue.lock())
            strong->async([self, uid, identity, reason = error.message] {
                if (const auto owner = self.lock())
                    owner->coreAudioEnded(uid, identity, reason);
            });
    });
    if (devices)
        capture->setDevicePresent([devices](const QString& device) { return devices->isPresent(device); });
    return capture;
}

void CameraAudioCapture::startDirect(const QString& uid, DirectAnswer then)
{
    const QString key = QString::fromLatin1(kDirectProbe) + uid;
    if (isLeftBehind() || m_probing.count(key))
        return;  // one under way: its answer finds what is wanted then
    DirectMaker make = directCaptureMaker(uid);
    const auto start = [uid](DirectMaker& maker) {
        auto made = std::make_shared<DirectStarted>();
        made->capture = maker();
        if (!made->capture)
            return made;
        // The device's last stream let go of closes first (a card opened
        // again before its close is done is busy), waited for as long as a
        // start is; never on the main thread.
        const auto until = std::chrono::steady_clock::now()
                           + (isMainThread() ? std::chrono::steady_clock::duration::zero() : SoundServerCalls::kLimit);
        if (!SoundServerCalls::awaitClose(uid, until))
            made->started = makeError(QStringLiteral("CameraAudioCapture"), 3,
                                      QStringLiteral("its last stream's close has not returned for %1 s (its sound "
                                                     "server may stand still)")
                                          .arg(SoundServerCalls::kLimit.count()));
        else
            made->started = made->capture->start();
        return made;
    };
    if (!m_env.sessionQueue.lock()) {
        then(*this, start(make));
        return;
    }
    // The sound server's listing and the stream's open wait on the server
    // (RtAudio's PulseAudio client on a server that stands still waits for
    // as long as it does): made on that server's probe worker, or the
    // device's own, never on the session queue.
    const QString format = uid.startsWith(QStringLiteral("PulseAudio:")) ? QStringLiteral("pulse")
                           : uid.startsWith(QStringLiteral("JACK:"))     ? QStringLiteral("jack")
                                                                          : QStringLiteral("direct");
    onProbeWorker(key, probeWorkerFor(format, uid), QStringLiteral("direct capture ") + uid,
                  [make = std::move(make), start, then = std::move(then)]() mutable -> std::function<void(CameraAudioCapture&)> {
                      std::shared_ptr<DirectStarted> made = start(make);
                      return [made, then](CameraAudioCapture& owner) { then(owner, made); };
                  });
}

void CameraAudioCapture::startCoreAudioCapture(const QString& uid, const QString& reason)
{
    if (isLeftBehind())
        return;
    startDirect(uid, [uid, reason](CameraAudioCapture& owner, const std::shared_ptr<DirectStarted>& made) {
        owner.directStarted(uid, reason, made);
    });
}

void CameraAudioCapture::directStarted(const QString& uid, const QString& reason, const std::shared_ptr<DirectStarted>& made)
{
    // Wanted no more, or open some other way, meanwhile: what it started closes.
    const QString primary = primaryAudioDeviceUID();
    const bool wanted = uid == primary ? m_primaryUsesCoreAudio : m_requestedAuxUIDs.count(uid) > 0;
    if (isLeftBehind() || !wanted || m_coreAudioCaptures.count(uid) || m_auxSessions.count(uid)) {
        letGoDirect(std::move(made->capture));
        return;
    }
    std::unique_ptr<CoreAudioCapture> capture = std::move(made->capture);
    if (!capture) {
        log(QStringLiteral("ERROR"), QStringLiteral("%1 is not known to the sound server (JACK, PulseAudio or ALSA) either, it cannot be recorded.").arg(uid), true);
        return;
    }
    m_directGone.erase(uid);
    // A start that fails (its server not answering within its bound, its
    // device busy) is tried again on its own, the programme's as an
    // auxiliary input's.
    const auto attempts = m_directStartAttempts.find(uid);
    const int failedBefore = attempts != m_directStartAttempts.end() ? attempts->second : 0;
    if (const Expected<void>& started = made->started; !started) {
        if (failedBefore == 0)
            log(QStringLiteral("ERROR"),
                QStringLiteral("Direct capture of %1 from the sound server failed: %2; it is silent while its start is "
                               "tried again, %3 times at most.")
                    .arg(uid, started.error().message)
                    .arg(kStartRetries),
                true);
        if (failedBefore >= kStartRetries) {
            // It then waits for its server as one gone under its read: started
            // again at every check while its device is listed, back once it
            // starts (reopenReturnedDirect), so a server that answers only
            // after the last attempt still gives it sound.
            m_directStartAttempts.erase(uid);
            m_directGone.insert(uid);
            m_gone->set(uid, true);
            if (m_env.sourcePresenceChanged)
                m_env.sourcePresenceChanged(uid, false);
            log(QStringLiteral("ERROR"),
                QStringLiteral("Direct capture of %1 from the sound server still failed after %2 attempts (%3); it is "
                               "silent until it starts, tried again at every check.")
                    .arg(uid)
                    .arg(failedBefore + 1)
                    .arg(started.error().message),
                true);
            publishStatus();
            return;
        }
        m_directStartAttempts[uid] = failedBefore + 1;
        afterRetryDelay(kStartRetryDelay * (1 << failedBefore), [uid, attempt = failedBefore + 1](CameraAudioCapture& owner) {
            owner.startDirectAgain(uid, attempt);
        });
        return;
    }
    m_directStartAttempts.erase(uid);
    m_coreAudioCaptures[uid] = std::move(capture);
    log(QStringLiteral("INFO"), QStringLiteral("Capturing %1 directly from the sound server (%2).").arg(uid, reason));
    publishStatus();
}

void CameraAudioCapture::startDirectAgain(const QString& uid, int attempt)
{
    const auto attempts = m_directStartAttempts.find(uid);
    // Started, given up or tried by a later failure's plan meanwhile.
    if (attempts == m_directStartAttempts.end() || attempts->second != attempt)
        return;
    const bool wanted = uid == primaryAudioDeviceUID() ? m_primaryUsesCoreAudio : m_requestedAuxUIDs.count(uid) > 0;
    if (isLeftBehind() || !wanted || m_coreAudioCaptures.count(uid) || m_auxSessions.count(uid)) {
        m_directStartAttempts.erase(attempts);
        return;
    }
    startCoreAudioCapture(uid, QStringLiteral("its start tried again, attempt %1").arg(attempt + 1));
}

void CameraAudioCapture::coreAudioEnded(const QString& uid, const CoreAudioCapture* capture, const QString& reason)
{
    const auto it = m_coreAudioCaptures.find(uid);
    if (it == m_coreAudioCaptures.end() || it->second.get() != capture)
        return;  // already closed or replaced
    lost(uid, reason);
}

void CameraAudioCapture::closeUnlistedDevices()
{
    const auto devices = m_env.devices;
    if (!devices || !devices->isKnown())
        return;
    std::set<QString> gone;
    // One whose device went away under its read was said already; it waits
    // open for its device.
    for (const auto& [uid, aux] : m_auxSessions)
        if (!devices->isListed(uid) && !aux->followsSource && !aux->vanished)
            gone.insert(uid);
    for (const auto& [uid, capture] : m_coreAudioCaptures)
        if (!devices->isListed(uid))
            gone.insert(uid);
    for (const QString& uid : gone)
        lost(uid, QStringLiteral("it left the device list"));
    reopenReturnedCaptures();
}

// A device gone under its capture: the capture closes, its UID stays
// requested (a restart after it comes back reopens it), everything else
// records on.
void CameraAudioCapture::lost(const QString& uid, const QString& reason)
{
    const bool hadSession = m_auxSessions.count(uid) > 0;
    const auto core = m_coreAudioCaptures.find(uid);
    if (!hadSession && core == m_coreAudioCaptures.end())
        return;
    if (hadSession)
        closeAuxSession(uid, QStringLiteral("aux audio stop ") + uid);
    if (core != m_coreAudioCaptures.end()) {
        std::unique_ptr<CoreAudioCapture> capture = std::move(core->second);
        m_coreAudioCaptures.erase(core);
        letGoDirect(std::move(capture));
        // Opened again once its device is listed and opens
        // (reopenReturnedDirect), as a session's input whose read failed.
        m_directGone.insert(uid);
        m_gone->set(uid, true);
        if (m_env.sourcePresenceChanged)
            m_env.sourcePresenceChanged(uid, false);
    }
    const QString server = captureServerOf(uid);
    log(QStringLiteral("WARN"),
        QStringLiteral("%1 went away while capturing%2 (%3), it will be silent until it is back.")
            .arg(uid, server.isEmpty() ? QString() : QStringLiteral(" from ") + server, reason),
        true);
    publishStatus();
}

void CameraAudioCapture::reopenReturnedDirect()
{
    if (isLeftBehind())
        return;
    const QString primary = primaryAudioDeviceUID();
    const std::set<QString> gone = m_directGone;
    for (const QString& uid : gone) {
        const bool wanted = uid == primary ? m_primaryUsesCoreAudio : m_requestedAuxUIDs.count(uid) > 0;
        if (!wanted || m_coreAudioCaptures.count(uid) || m_auxSessions.count(uid)) {
            // No longer recorded here, or open again another way.
            m_directGone.erase(uid);
            if (!m_coreAudioCaptures.count(uid) && !m_auxSessions.count(uid))
                m_gone->set(uid, false);
            continue;
        }
        if (m_env.devices && m_env.devices->isKnown() && !m_env.devices->isListed(uid))
            continue;
        // Still gone while it does not start; nothing is said until it does.
        startDirect(uid, [uid](CameraAudioCapture& owner, const std::shared_ptr<DirectStarted>& made) {
            owner.directReturned(uid, made);
        });
    }
}

void CameraAudioCapture::directReturned(const QString& uid, const std::shared_ptr<DirectStarted>& made)
{
    const QString primary = primaryAudioDeviceUID();
    const bool wanted = uid == primary ? m_primaryUsesCoreAudio : m_requestedAuxUIDs.count(uid) > 0;
    if (!made->capture || !made->started || isLeftBehind() || !wanted || !m_directGone.count(uid)
        || m_coreAudioCaptures.count(uid) || m_auxSessions.count(uid)) {
        letGoDirect(std::move(made->capture));
        return;
    }
    m_coreAudioCaptures[uid] = std::move(made->capture);
    m_directGone.erase(uid);
    m_directStartAttempts.erase(uid);
    m_silentAttempts.erase(uid);
    m_gone->set(uid, false);
    sayBack(m_env.devices ? m_env.devices->name(uid) : uid, uid);
    publishStatus();
}

// ---- auxiliary inputs ----

void CameraAudioCapture::watchedCall(const QString& label, std::function<void()> call)
{
    // On the watch, and among the calls its owner waits for as it goes, from
    // the moment it is asked for, as a probe is.
    const QUuid token = QUuid::createUuid();
    if (m_env.stallWatch) {
        m_probeCalls->begin(token, label);
        m_env.stallWatch->registerCall(token, label,
                                       m_env.hostClock ? m_env.hostClock->nowSeconds() : m_env.stallWatch->now());
    }
    QThreadPool::globalInstance()->start([watch = m_env.stallWatch, calls = m_probeCalls, token, call = std::move(call)] {
        call();
        if (watch) {
            watch->complete(token);
            calls->end(token);
        }
    });
}

void CameraAudioCapture::letGoDirect(std::unique_ptr<CoreAudioCapture> capture)
{
    if (!capture)
        return;
    capture->endDelivery();
    // The device's next direct start waits for this close (startDirect).
    std::shared_ptr<void> closing = SoundServerCalls::closeUnderWay(capture->deviceUID());
    // The audio system outlives the stream it opened.
    SoundServerCalls().post(
        [capture = std::shared_ptr<CoreAudioCapture>(std::move(capture)), system = m_audioSystem,
         closing = std::move(closing)]() mutable {
            capture->stop();
            capture.reset();
            system.reset();
            closing.reset();
        },
        [] {});
}

void CameraAudioCapture::closeAuxSession(const QString& uid, const QString& stopLabel)
{
    const auto it = m_auxSessions.find(uid);
    if (it == m_auxSessions.end())
        return;
    std::shared_ptr<AuxSession> aux = std::move(it->second);
    m_auxSessions.erase(it);
    aux->dropped->store(true);
    m_gone->set(uid, false);
    watchedCall(stopLabel, [aux] {
        std::lock_guard guard(aux->callLock);
        aux->closed = true;
        aux->session.stopRunning();
    });
}

void CameraAudioCapture::configureAuxAudio(const std::set<QString>& requested)
{
    ensureListing();
    if (isLeftBehind())
        return;
    const QString primary = primaryAudioDeviceUID();
    std::set<QString> wanted;
    for (const QString& uid : requested)
        if (!uid.isEmpty() && uid != primary)
            wanted.insert(uid);
    m_requestedAuxUIDs = requested;

    std::vector<QString> closing;
    for (const auto& [uid, aux] : m_auxSessions)
        if (!wanted.count(uid))
            closing.push_back(uid);
    for (const QString& uid : closing) {
        if (uid == primary)
            log(QStringLiteral("INFO"), QStringLiteral("Closed the aux capture of %1: it is now the primary input, so it was being read twice.").arg(uid));
        closeAuxSession(uid, QStringLiteral("aux audio stop ") + uid);
    }
    for (auto it = m_coreAudioCaptures.begin(); it != m_coreAudioCaptures.end();) {
        const bool programme = it->first == primary && m_primaryUsesCoreAudio;
        if (!wanted.count(it->first) && !programme) {
            letGoDirect(std::move(it->second));
            it = m_coreAudioCaptures.erase(it);
        } else {
            ++it;
        }
    }
    // A device's input waits for the first listing, which tells whether the
    // session can take it; a generated source opens at once.
    // One whose direct start is under way is left to its answer.
    const bool listing = awaitsListing();
    m_auxAwaitListing = false;
    for (const QString& uid : wanted) {
        if (m_auxSessions.count(uid) || m_coreAudioCaptures.count(uid)
            || m_probing.count(QString::fromLatin1(kDirectProbe) + uid))
            continue;
        if (listing && !CameraAudioDeviceList::isGenerated(uid)) {
            m_auxAwaitListing = true;
            continue;
        }
        openAux(uid);
    }
    publishStatus();
}

void CameraAudioCapture::openAux(const QString& uid, std::shared_ptr<CaptureSession::OpenedInput> opened)
{
    if (isLeftBehind())
        return;
    // Read for every input opened, so a change of the environment counts.
    if (qgetenv(kForceVariable) == "1") {
        startCoreAudioCapture(uid, QStringLiteral("forced by CORVALLET_FORCE_COREAUDIO_INPUT"));
        return;
    }
    // Read as its probe opened it: the very device it opened.
    const CaptureDeviceRef device = opened ? opened->device() : m_env.captureDevice ? m_env.captureDevice(uid) : nullptr;
    if (!device) {
        log(QStringLiteral("INFO"), QStringLiteral("No capture-session device for %1, capturing it directly from the sound server.").arg(uid));
        startCoreAudioCapture(uid, QStringLiteral("no capture-session device"));
        return;
    }
    // A device's open waits on it (a PulseAudio or JACK server, an ALSA
    // card or plugin, up to its bound): it is opened on its probe worker as
    // a gone input's probe is, and the open ends on the session queue with
    // what it opened, read from then on without opening it again.
    const bool generated = CameraAudioDeviceList::isGenerated(uid);
    if (!opened && !generated && m_env.sessionQueue.lock()) {
        probeGone(QString::fromLatin1(kOpenProbe) + uid, device,
                  [uid, device](CameraAudioCapture& owner, const Opened& answer, std::chrono::nanoseconds took) {
                      // A server already found slow is said prompt again by an open's answer too.
                      if (owner.m_pulseProbesPaused && uid.startsWith(QStringLiteral("PulseAudio:")))
                          owner.notePulseProbe(took);
                      owner.openProbed(uid, device, answer);
                  });
        return;
    }
    const QString name = device->localizedName();
    if (!opened) {
        Opened here = CaptureSession::openInput(device);
        if (!here) {
            log(QStringLiteral("INFO"), QStringLiteral("%1 (%2) refused a capture-session input (%3), capturing it directly from the sound server instead.")
                                            .arg(name, uid, here.error().message));
            startCoreAudioCapture(uid, QStringLiteral("capture-session input refused"));
            return;
        }
        opened = *here;
    }
    auto aux = std::make_shared<AuxSession>();
    aux->device = device;
    aux->followsSource = device->inputFormat() == QStringLiteral("jack");
    aux->output = std::make_shared<CaptureAudioDataOutput>();
    aux->output->setSampleBufferDelegate(
        [delivery = m_env.delivery, uid, identity = static_cast<const void*>(&aux->session),
         offset = aux->session.hostClockOffset(), dropped = aux->dropped, resume = m_resume,
         log = m_logGate, silence = aux->silence, gone = m_gone, name](const AudioBuffer& buffer) {
            if (dropped->load())
                return;  // an output of a session already closed
            const std::optional<std::chrono::nanoseconds> quiet = silence->heardNow(buffer);
            if (const std::optional<QString> line = resume->take(uid))
                (*log)(QStringLiteral("INFO"), *line, false);
            else
                sayQuietEnded(*log, *gone, uid, name, quiet);
            if (const auto strong = delivery.lock())
                strong->deliverAudio(buffer, uid, false, identity, offset);
        },
        m_env.audioQueue);
    aux->session.beginConfiguration();
    aux->session.setSoundReadProgress(aux->silence->progress);
    followSourcePresence(aux->session, uid, aux->dropped);
    // A generated source has no device to go away; one that ends is silent.
    // A JACK input's read ends only with its server: it waits for server and
    // device as any read that failed.
    if (!CameraAudioDeviceList::isGenerated(uid))
        aux->session.setInputEndedHandler(
            [self = weak_from_this(), queue = m_env.sessionQueue, uid, dropped = aux->dropped,
             identity = static_cast<const AuxSession*>(aux.get())](const CaptureDeviceRef&, const QString& reason) {
                if (dropped->load())
                    return;
                if (const auto strong = queue.lock())
                    strong->async([self, uid, identity, reason] {
                        if (const auto owner = self.lock())
                            owner->auxReadEnded(uid, identity, reason);
                    });
            });
    if (!aux->session.addInput(device) || !aux->session.useOpenedInput(std::move(opened)))
        log(QStringLiteral("WARN"), QStringLiteral("%1 (%2) opened but the capture session refused it as an input, it will be silent.").arg(name, uid), true);
    if (!aux->session.addOutput(aux->output))
        log(QStringLiteral("WARN"), QStringLiteral("%1 (%2) accepted no audio output, it will be silent.").arg(name, uid), true);
    aux->session.commitConfiguration();
    m_auxSessions[uid] = aux;
    lookForSilence();
    const QString primary = primaryAudioDeviceUID();
    log(QStringLiteral("INFO"), QStringLiteral("Capturing %1 (%2) as an aux input (primary: %3)")
                                    .arg(name, uid, primary.isEmpty() ? QStringLiteral("not set yet") : primary));
    watchedCall(QStringLiteral("aux audio start ") + name,
                [aux, uid, self = weak_from_this(), queue = m_env.sessionQueue] {
                    std::lock_guard guard(aux->callLock);
                    if (aux->closed)
                        return;
                    const Expected<void> started = aux->session.startRunning();
                    aux->failed->store(!started);
                    if (started)
                        return;
                    if (const auto strong = queue.lock())
                        strong->async([self, uid, identity = static_cast<const AuxSession*>(aux.get()),
                                       error = started.error().message] {
                            if (const auto owner = self.lock())
                                owner->auxStartEnded(uid, identity, error);
                        });
                });
}

void CameraAudioCapture::auxStartEnded(const QString& uid, const AuxSession* identity,
                                       const std::optional<QString>& error)
{
    const auto it = m_auxSessions.find(uid);
    if (it != m_auxSessions.end() && it->second.get() == identity)
        it->second->startUnderWay = false;
    if (it == m_auxSessions.end() || it->second.get() != identity || it->second->vanished || isLeftBehind())
        return;  // closed or replaced meanwhile, or its device went away under it
    AuxSession& aux = *it->second;
    const QString name = aux.device ? aux.device->localizedName() : uid;
    if (!error) {
        aux.startWaits = false;
        if (aux.startAttempts > 0)
            log(QStringLiteral("INFO"), QStringLiteral("%1 (%2) started capturing when its start was tried again "
                                                       "(attempt %3).")
                                            .arg(name, uid)
                                            .arg(aux.startAttempts + 1));
        aux.startAttempts = 0;
        publishStatus();
        return;
    }
    if (aux.startAttempts == 0)
        log(QStringLiteral("WARN"),
            QStringLiteral("%1 (%2) did not start capturing (%3); it is silent while its start is tried again, %4 "
                           "times at most.")
                .arg(name, uid, *error)
                .arg(kStartRetries),
            true);
    if (aux.startAttempts >= kStartRetries) {
        if (aux.startWaits)
            return;
        aux.startWaits = true;
        log(QStringLiteral("ERROR"),
            QStringLiteral("%1 (%2) still did not start capturing after %3 attempts (%4); it is silent until it "
                           "starts, tried again at every check.")
                .arg(name, uid)
                .arg(aux.startAttempts + 1)
                .arg(*error),
            true);
        return;
    }
    const auto delay = kStartRetryDelay * (1 << aux.startAttempts);
    ++aux.startAttempts;
    // Judged by how its server stands then, not as the last look found it.
    afterRetryDelay(delay, [uid, identity](CameraAudioCapture& owner) {
        owner.m_standings = {};
        owner.startAuxAgain(uid, identity);
    });
}

void CameraAudioCapture::afterRetryDelay(std::chrono::nanoseconds delay, std::function<void(CameraAudioCapture&)> work)
{
    const auto queue = m_env.sessionQueue.lock();
    if (!queue)
        return;
    auto run = [self = weak_from_this(), work = std::move(work)] {
        if (const auto owner = self.lock())
            work(*owner);
    };
    if (!m_env.retryScheduler) {
        queue->asyncAfter(delay, std::move(run));
        return;
    }
    // Timed by the owner's scheduler, run on the session queue.
    m_env.retryScheduler->schedule(delay, [queue = m_env.sessionQueue, run = std::move(run)]() mutable {
        if (const auto strong = queue.lock())
            strong->async(std::move(run));
    });
}

void CameraAudioCapture::startAuxAgain(const QString& uid, const AuxSession* identity)
{
    const auto it = m_auxSessions.find(uid);
    if (it == m_auxSessions.end() || it->second.get() != identity || it->second->vanished || isLeftBehind())
        return;
    const std::shared_ptr<AuxSession> aux = it->second;
    if (aux->startUnderWay || !aux->device)
        return;
    if (const std::optional<QString> refused = auxStartRefused(uid)) {
        auxStartEnded(uid, identity, refused);
        return;
    }
    aux->startUnderWay = true;
    const QString name = aux->device->localizedName();
    m_resume->await(uid, QStringLiteral("buffers from %1 came once its capture started").arg(name));
    // The session runs with its input unread: the device is opened on its
    // probe worker, as a gone input's probe is, never on the shared pool.
    probeGone(QString::fromLatin1(kStartProbe) + uid, aux->device,
              [uid, identity](CameraAudioCapture& owner, const Opened& opened, std::chrono::nanoseconds) {
                  owner.auxStartProbed(uid, identity, opened);
              });
}

std::optional<QString> CameraAudioCapture::auxStartRefused(const QString& uid)
{
    // Not tried while it cannot answer: its device not listed, its server
    // standing stopped (an open there would wait for it) or a JACK server
    // not running.
    if (m_env.devices && m_env.devices->isKnown() && !m_env.devices->isListed(uid))
        return QStringLiteral("its device is not listed");
    if (uid.startsWith(QStringLiteral("PulseAudio:")) && m_standings.pulseStopped())
        return QStringLiteral("its PulseAudio server stands stopped");
    if (uid.startsWith(QStringLiteral("JACK:"))) {
        const JackProbeClient::Standing standing = m_standings.jack();
        if (standing == JackProbeClient::Standing::stopped)
            return QStringLiteral("its JACK server stands stopped");
        if (standing == JackProbeClient::Standing::gone)
            return QStringLiteral("its JACK server is gone");
    }
    return std::nullopt;
}

void CameraAudioCapture::auxStartProbed(const QString& uid, const AuxSession* identity, const Opened& opened)
{
    const auto it = m_auxSessions.find(uid);
    if (it == m_auxSessions.end() || it->second.get() != identity)
        return;  // closed or replaced meanwhile: what it opened closes
    if (!opened) {
        auxStartEnded(uid, identity, opened.error().message);
        return;
    }
    const std::shared_ptr<AuxSession> aux = it->second;
    if (aux->vanished || isLeftBehind()) {
        aux->startUnderWay = false;
        return;
    }
    // Handed to the session under its call lock (a stop may be under way):
    // the input is open, so nothing here waits on its device.
    watchedCall(QStringLiteral("aux audio start again ") + aux->device->localizedName(),
                [aux, uid, input = *opened, self = weak_from_this(), queue = m_env.sessionQueue]() mutable {
                    std::optional<QString> error;
                    {
                        std::lock_guard guard(aux->callLock);
                        if (aux->closed)
                            return;
                        aux->silence->restart();
                        if (!aux->session.useOpenedInput(std::move(input)))
                            error = QStringLiteral("the capture session refused it as an input");
                        aux->failed->store(error.has_value());
                    }
                    if (const auto strong = queue.lock())
                        strong->async([self, uid, identity = static_cast<const AuxSession*>(aux.get()), error] {
                            if (const auto owner = self.lock())
                                owner->auxStartEnded(uid, identity, error);
                        });
                });
}

void CameraAudioCapture::auxReadEnded(const QString& uid, const AuxSession* identity, const QString& reason)
{
    const auto it = m_auxSessions.find(uid);
    if (it == m_auxSessions.end() || it->second.get() != identity || it->second->vanished)
        return;  // closed or replaced meanwhile
    AuxSession& aux = *it->second;
    aux.vanished = true;
    aux.failed->store(true);
    sayGoneUnderRead(m_env.devices ? m_env.devices->name(uid) : uid, uid, reason);
}

void CameraAudioCapture::sayGoneUnderRead(const QString& name, const QString& uid, const QString& reason)
{
    m_gone->set(uid, true);
    const QString server = captureServerOf(uid);
    log(QStringLiteral("WARN"),
        QStringLiteral("%1 (%2) went away: its read%3 failed (%4); it records silence until it is back.")
            .arg(name, uid, server.isEmpty() ? QString() : QStringLiteral(" from ") + server, reason),
        true);
    if (m_env.sourcePresenceChanged)
        m_env.sourcePresenceChanged(uid, false);
    publishStatus();
}

void CameraAudioCapture::sayBack(const QString& name, const QString& uid)
{
    m_resume->await(uid, QStringLiteral("buffers resumed from %1 after it came back").arg(name));
    const QString server = captureServerOf(uid);
    log(QStringLiteral("INFO"), QStringLiteral("%1 (%2) is back: its capture%3 is open again.")
                                    .arg(name, uid, server.isEmpty() ? QString() : QStringLiteral(" on ") + server));
    if (m_env.sourcePresenceChanged)
        m_env.sourcePresenceChanged(uid, true);
}

void CameraAudioCapture::followProgrammeRead(CaptureSession& session, const CaptureDeviceRef& device)
{
    // A generated source has no device to go away; one that ends is silent.
    if (CameraAudioDeviceList::isGenerated(device->uniqueID())) {
        session.setInputEndedHandler(nullptr);
        return;
    }
    session.setInputEndedHandler([self = weak_from_this(), queue = m_env.sessionQueue, device,
                                  identity = static_cast<const void*>(&session)](const CaptureDeviceRef& ended,
                                                                                 const QString& reason) {
        if (ended != device)
            return;  // the picture's input, followed elsewhere
        if (const auto strong = queue.lock())
            strong->async([self, device, identity, reason] {
                if (const auto owner = self.lock())
                    owner->programmeReadEnded(device, identity, reason);
            });
    });
}

void CameraAudioCapture::programmeReadEnded(const CaptureDeviceRef& device, const void* session, const QString& reason)
{
    if (m_programmeSession != session || m_programmeInput != device || m_programmeVanished)
        return;  // configured anew meanwhile, or said already
    m_programmeVanished = true;
    sayGoneUnderRead(device->localizedName(), device->uniqueID(), reason);
}

QString CameraAudioCapture::probeWorkerFor(const QString& format, const QString& url)
{
    // A sound server's inputs wait on it together (PulseAudio's, JACK's);
    // every other device (each ALSA card, each plugin device) on its own,
    // at most kDeviceProbeWorkers at once, the rest on one worker beside.
    if (format == QStringLiteral("pulse") || format == QStringLiteral("jack"))
        return format;
    const QString own = QStringLiteral("device:") + format + QLatin1Char(':') + url;
    if (m_probeWorkers.count(own))
        return own;
    const auto devices = std::count_if(m_probeWorkers.begin(), m_probeWorkers.end(), [](const auto& worker) {
        return worker.first.startsWith(QStringLiteral("device:"));
    });
    return devices < kDeviceProbeWorkers ? own : QStringLiteral("more devices");
}

void CameraAudioCapture::probeGone(const QString& key, const CaptureDeviceRef& device, ProbeAnswer then)
{
    if (!device || isLeftBehind() || m_probing.count(key))
        return;
    if (!m_env.sessionQueue.lock()) {
        // No session queue to hand an answer to: nothing waits on this one.
        const std::chrono::nanoseconds began = monotonicNow();
        const Opened opened = CaptureSession::openInput(device);
        then(*this, opened, monotonicNow() - began);
        return;
    }
    // Each sound server's probes wait on it alone, and each device's on it
    // alone: a PulseAudio server that never answers, or an ALSA card whose
    // open hangs, holds up no other input's probe.
    onProbeWorker(key, probeWorkerFor(device->inputFormat(), device->url()),
                  QStringLiteral("audio probe ") + device->localizedName(),
                  [device, then = std::move(then)]() -> std::function<void(CameraAudioCapture&)> {
                      const std::chrono::nanoseconds began = monotonicNow();
                      Opened opened = CaptureSession::openInput(device);
                      const std::chrono::nanoseconds took = monotonicNow() - began;
                      return [opened = std::move(opened), took, then](CameraAudioCapture& owner) { then(owner, opened, took); };
                  });
}

void CameraAudioCapture::onProbeWorker(const QString& key, const QString& name, const QString& label, ProbeWork work)
{
    const auto session = m_env.sessionQueue.lock();
    if (!session)
        return;
    ProbeWorker& worker = m_probeWorkers[name];
    if (!worker.queue)
        worker.queue = std::make_shared<SerialQueue>(
            QStringLiteral("com.corvallet.camera.audio.probe.")
            + (name.startsWith(QStringLiteral("device:")) ? QStringLiteral("device")
               : name == QStringLiteral("more devices") ? QStringLiteral("more")
                                                         : name));
    ++worker.underWay;
    m_probing.insert(key);
    const bool direct = key.startsWith(QString::fromLatin1(kDirectProbe));
    if (direct)
        publishStatus();
    // Each probe is a call the capture stall watch follows under its label,
    // as the session queue's work is: one still under way after
    // kProbeSaidAfter is said once, naming its device.
    const QUuid token = QUuid::createUuid();
    if (m_env.stallWatch) {
        m_probeCalls->begin(token, label);
        m_env.stallWatch->registerCall(token, label,
                                       m_env.hostClock ? m_env.hostClock->nowSeconds() : m_env.stallWatch->now());
    }
    session->asyncAfter(kProbeSaidAfter, [self = weak_from_this(), watch = m_env.stallWatch, token, label] {
        const auto owner = self.lock();
        if (!owner || !watch || !watch->isPending(token))
            return;
        owner->log(QStringLiteral("ERROR"),
                   QStringLiteral("%1 has been waiting on its device for %2 s; only that device's inputs wait for it.")
                       .arg(label)
                       .arg(kProbeSaidAfter.count()),
                   true);
    });
    // The work holds its worker, so a probe under way as this object goes
    // ends on the worker's own thread and frees it there.
    worker.queue->async([queue = worker.queue, sessionQueue = m_env.sessionQueue, self = weak_from_this(), key, name,
                         watch = m_env.stallWatch, calls = m_probeCalls, token, direct, work = std::move(work)]() mutable {
        std::function<void(CameraAudioCapture&)> answer = work();
        if (watch) {
            watch->complete(token);
            calls->end(token);
        }
        if (const auto answers = sessionQueue.lock())
            answers->async([self, key, name, direct, answer = std::move(answer)] {
                const auto owner = self.lock();
                if (!owner)
                    return;
                owner->m_probing.erase(key);
                // A worker with no probe under way goes.
                if (const auto it = owner->m_probeWorkers.find(name);
                    it != owner->m_probeWorkers.end() && --it->second.underWay <= 0)
                    owner->m_probeWorkers.erase(it);
                if (!owner->isLeftBehind())
                    answer(*owner);
                if (direct)
                    owner->publishStatus();
            });
    });
}

void CameraAudioCapture::reopenReturnedProgramme(bool listed)
{
    if (!m_programmeVanished || !m_programmeSession || !m_programmeInput || !m_programmeSession->isRunning())
        return;
    const QString uid = m_programmeInput->uniqueID();
    if (!listed && m_env.devices && m_env.devices->isKnown() && !m_env.devices->isListed(uid))
        return;
    const bool pulse = uid.startsWith(QStringLiteral("PulseAudio:"));
    probeGone(QString::fromLatin1(kProgrammeProbe), m_programmeInput,
              [device = m_programmeInput, session = static_cast<const CaptureSession*>(m_programmeSession),
               pulse](CameraAudioCapture& owner, const Opened& opened, std::chrono::nanoseconds took) {
                  if (pulse)
                      owner.notePulseProbe(took);
                  owner.programmeProbed(device, session, opened);
              });
}

void CameraAudioCapture::probeProgrammeOpen()
{
    if (!m_programmeOpenPending || !m_programmeInput)
        return;
    // One under way for an earlier configuration: this one's follows its answer.
    probeGone(QString::fromLatin1(kProgrammeOpen), m_programmeInput,
              [device = m_programmeInput, configuration = m_programmeConfiguration](
                  CameraAudioCapture& owner, const Opened& opened, std::chrono::nanoseconds took) {
                  if (device->uniqueID().startsWith(QStringLiteral("PulseAudio:")) && owner.m_pulseProbesPaused)
                      owner.notePulseProbe(took);
                  owner.programmeOpenProbed(device, configuration, opened);
              });
}

void CameraAudioCapture::programmeOpenProbed(const CaptureDeviceRef& device, std::uint64_t configuration,
                                             const Opened& opened)
{
    if (configuration != m_programmeConfiguration) {
        probeProgrammeOpen();
        return;
    }
    if (!m_programmeOpenPending || m_programmeInput != device || !m_programmeSession)
        return;
    m_programmeOpenPending = false;
    CaptureSession& session = *m_programmeSession;
    if (!opened) {
        // As a probe at the rebuild found it: captured directly instead.
        session.removeInput(device);
        m_programmeInput = nullptr;
        m_gone->set(device->uniqueID(), false);
        log(QStringLiteral("INFO"), QStringLiteral("Could not open %1 for primary audio (%2), capturing it directly from the sound server instead.")
                                        .arg(device->localizedName(), opened.error().message));
        m_primaryUsesCoreAudio = true;
        startCoreAudioCapture(device->uniqueID(), QStringLiteral("primary input open failed"));
        publishStatus();
        return;
    }
    if (!session.isRunning()) {
        // Not read yet: its start reads it as it was opened here.
        (void)session.useOpenedInput(*opened);
        return;
    }
    m_programmeSilence->restart();
    (void)session.useOpenedInput(*opened);
}

void CameraAudioCapture::programmeProbed(const CaptureDeviceRef& device, const CaptureSession* session, const Opened& opened)
{
    // Still gone while it does not open; nothing is said until it does.
    if (!opened || !m_programmeVanished || m_programmeInput != device || m_programmeSession != session ||
        !m_programmeSession->isRunning())
        return;
    const QString uid = m_programmeInput->uniqueID();
    m_programmeSilence->restart();
    // Read as its probe opened it, not opened a second time here.
    if (!m_programmeSession->useOpenedInput(*opened))
        return;
    m_programmeVanished = false;
    m_silentAttempts.erase(uid);
    m_gone->set(uid, false);
    sayBack(m_programmeInput->localizedName(), uid);
    publishStatus();
}

void CameraAudioCapture::reopenReturnedCaptures()
{
    reopenReturnedProgramme();
    reopenReturnedDirect();
    std::vector<QString> vanished;
    std::vector<std::pair<QString, const AuxSession*>> waiting;
    for (const auto& [uid, aux] : m_auxSessions) {
        if (aux->vanished)
            vanished.push_back(uid);
        else if (aux->startWaits && !aux->startUnderWay && aux->failed->load())
            waiting.emplace_back(uid, aux.get());
    }
    for (const QString& uid : vanished)
        reopenReturned(uid);
    for (const auto& [uid, identity] : waiting)
        startAuxAgain(uid, identity);
}

void CameraAudioCapture::reopenReturnedPulseInputs()
{
    const auto isPulse = [](const QString& uid) { return uid.startsWith(QStringLiteral("PulseAudio:")); };
    const bool programme = m_programmeVanished && m_programmeInput && isPulse(m_programmeInput->uniqueID());
    std::vector<QString> vanished;
    for (const auto& [uid, aux] : m_auxSessions)
        if (aux->vanished && isPulse(uid))
            vanished.push_back(uid);
    if ((!programme && vanished.empty()) || monotonicNow().count() < m_pulseProbeAfterNs || m_standings.pulseStopped())
        return;
    if (programme)
        reopenReturnedProgramme(true);
    for (const QString& uid : vanished)
        reopenReturned(uid, true);
}

void CameraAudioCapture::notePulseProbe(std::chrono::nanoseconds took)
{
    if (took <= kSilenceLook) {
        if (m_pulseProbesPaused) {
            m_pulseProbesPaused = false;
            log(QStringLiteral("INFO"),
                QStringLiteral("The PulseAudio server answers its probes promptly again; its gone inputs are probed at "
                               "every look."));
        }
        return;
    }
    m_pulseProbeAfterNs = (monotonicNow() + kSlowProbePause).count();
    if (m_pulseProbesPaused)
        return;
    m_pulseProbesPaused = true;
    log(QStringLiteral("WARN"),
        QStringLiteral("The PulseAudio server took %1 ms to answer a probe of an input gone under its read; its gone "
                       "inputs are probed again %2 s after each slow answer while it answers slowly.")
            .arg(std::chrono::duration_cast<std::chrono::milliseconds>(took).count())
            .arg(kSlowProbePause.count()),
        true);
}

void CameraAudioCapture::reopenReturned(const QString& uid, bool listed)
{
    if (isLeftBehind())
        return;
    if (!listed && m_env.devices && m_env.devices->isKnown() && !m_env.devices->isListed(uid))
        return;
    const CaptureDeviceRef device = m_env.captureDevice ? m_env.captureDevice(uid) : nullptr;
    if (!device)
        return;
    const bool pulse = uid.startsWith(QStringLiteral("PulseAudio:"));
    probeGone(uid, device, [uid, device, pulse](CameraAudioCapture& owner, const Opened& opened, std::chrono::nanoseconds took) {
        if (pulse)
            owner.notePulseProbe(took);
        owner.auxProbed(uid, device, opened);
    });
}

void CameraAudioCapture::auxProbed(const QString& uid, const CaptureDeviceRef& device, const Opened& opened)
{
    // Still gone while it does not open; nothing is said until it does.
    // Closed, or opened again some other way, meanwhile: nothing to do.
    const auto it = m_auxSessions.find(uid);
    if (!opened || it == m_auxSessions.end() || !it->second->vanished || !m_requestedAuxUIDs.count(uid))
        return;
    const QString name = device->localizedName();
    closeAuxSession(uid, QStringLiteral("aux audio return stop ") + uid);
    // Back: the silence watch counts its attempts from nothing again.
    m_silentAttempts.erase(uid);
    openAux(uid, *opened);
    const bool open = m_auxSessions.count(uid) > 0 || m_coreAudioCaptures.count(uid) > 0;
    if (open)
        sayBack(name, uid);
    publishStatus();
}

void CameraAudioCapture::openProbed(const QString& uid, const CaptureDeviceRef& device, const Opened& opened)
{
    // Asked for no more, opened some other way, or the programme's meanwhile:
    // nothing to do.
    if (!m_requestedAuxUIDs.count(uid) || uid == primaryAudioDeviceUID() || m_auxSessions.count(uid) ||
        m_coreAudioCaptures.count(uid)) {
        m_reconnectOpens.erase(uid);
        return;
    }
    if (opened) {
        openAux(uid, *opened);
    } else {
        log(QStringLiteral("INFO"), QStringLiteral("%1 (%2) refused a capture-session input (%3), capturing it directly from the sound server instead.")
                                        .arg(device->localizedName(), uid, opened.error().message));
        startCoreAudioCapture(uid, QStringLiteral("capture-session input refused"));
    }
    if (m_reconnectOpens.erase(uid))
        sayRestarted(uid);
    publishStatus();
}

void CameraAudioCapture::restartAuxAudio(const QString& uid)
{
    if (uid.isEmpty() || uid == primaryAudioDeviceUID() || !m_requestedAuxUIDs.count(uid))
        return;
    // One whose device went away under its read opens again once the device
    // opens, as it would at the next poll.
    if (const auto it = m_auxSessions.find(uid); it != m_auxSessions.end() && it->second->vanished) {
        reopenReturned(uid);
        return;
    }
    // A capture that runs has its device back already (a JACK input connects
    // it again itself): closing and reopening it would only cut its sound.
    if (const auto it = m_auxSessions.find(uid); it != m_auxSessions.end() && !it->second->failed->load())
        return;
    if (m_coreAudioCaptures.count(uid))
        return;
    closeAuxSession(uid, QStringLiteral("aux audio restart stop ") + uid);
    if (const auto it = m_coreAudioCaptures.find(uid); it != m_coreAudioCaptures.end()) {
        letGoDirect(std::move(it->second));
        m_coreAudioCaptures.erase(it);
    }
    configureAuxAudio(m_requestedAuxUIDs);
    // Its open under way on its probe worker: said with its answer.
    if (m_probing.count(QString::fromLatin1(kOpenProbe) + uid)) {
        m_reconnectOpens.insert(uid);
        return;
    }
    sayRestarted(uid);
}

void CameraAudioCapture::sayRestarted(const QString& uid)
{
    const CaptureDeviceRef device = m_env.captureDevice ? m_env.captureDevice(uid) : nullptr;
    const QString name = device ? device->localizedName() : uid;
    const QString server = captureServerOf(uid);
    const QString to = server.isEmpty() ? QString() : QStringLiteral(" to ") + server;
    if (m_auxSessions.count(uid) || m_coreAudioCaptures.count(uid)) {
        m_resume->await(uid, QStringLiteral("buffers resumed from %1 after reconnect%2").arg(name, to));
        log(QStringLiteral("INFO"), QStringLiteral("restarted %1 after reconnect%2").arg(name, to));
    } else {
        log(QStringLiteral("WARN"), QStringLiteral("could not restart %1 after reconnect, it will be silent.").arg(name), true);
    }
    publishStatus();
}

void CameraAudioCapture::programmeSessionStarting(CaptureSession& session)
{
    if (m_programmeSession != &session || !m_programmeInput || m_programmeOpenPending
        || CameraAudioDeviceList::isGenerated(m_programmeInput->uniqueID()) || !m_env.sessionQueue.lock())
        return;
    if (!session.openLater(m_programmeInput))
        return;
    // One gone under its read waits for its device as before: the start
    // leaves it to the probe that opens it again once it opens
    // (programmeSessionStarted), so a server that stands still holds up
    // only that probe, not the picture's start.
    if (m_programmeVanished)
        return;
    m_programmeOpenPending = true;
    probeProgrammeOpen();
}

void CameraAudioCapture::programmeSessionStarted()
{
    ++m_programmeRuns;
    if (m_programmeSilence)
        m_programmeSilence->restart();
    reopenReturnedProgramme();
}

void CameraAudioCapture::reopenSilentCaptures()
{
    // A capture whose device went away under its read spends no attempt: it
    // opens again once its device is back.
    m_standings = {};
    reopenReturnedCaptures();
    watchSilence();
}

JackProbeClient::Standing CameraAudioCapture::ServerStandings::jack()
{
    if (!jackStanding)
        jackStanding = JackProbeClient::serverStanding();
    return *jackStanding;
}

bool CameraAudioCapture::ServerStandings::pulseStopped()
{
    if (!pulseStandsStopped)
        pulseStandsStopped = RtAudioSystem::pulseServerStandsStopped();
    return *pulseStandsStopped;
}

void CameraAudioCapture::lookForSilence()
{
    if (m_lookingForSilence || isLeftBehind())
        return;
    const auto queue = m_env.sessionQueue.lock();
    if (!queue)
        return;
    m_lookingForSilence = true;
    queue->asyncAfter(kSilenceLook, [self = weak_from_this()] {
        const auto owner = self.lock();
        if (!owner)
            return;
        owner->m_lookingForSilence = false;
        owner->m_standings = {};
        owner->reopenReturnedPulseInputs();
        owner->watchSilence();
        owner->lookForSilence();
    });
}

void CameraAudioCapture::watchSilence()
{
    if (isLeftBehind())
        return;
    // The captures watched: each auxiliary session, and the programme input
    // while it rides in the running capture session.
    struct Watched {
        QString uid;
        std::shared_ptr<SilenceWatch> silence;
        bool failed = false;
    };
    std::vector<Watched> watched;
    for (const auto& [uid, aux] : m_auxSessions)
        watched.push_back({uid, aux->silence, aux->failed->load()});
    const QString primary = primaryAudioDeviceUID();
    if (m_programmeSession && m_programmeInput && m_programmeSilence && !primary.isEmpty() &&
        m_programmeSession->isRunning())
        watched.push_back({primary, m_programmeSilence,
                           m_programmeVanished || !m_programmeSession->isReading(m_programmeInput)});

    const std::int64_t now = monotonicNow().count();
    const std::set<QString> gone = m_gone->copy();
    std::vector<QString> silent;
    for (const Watched& capture : watched) {
        // Sound its reader fell too far behind to take: said on its own, the
        // take holds silence there (the block after it says it lost).
        SilenceWatch& watch = *capture.silence;
        watch.droppedUnsaidNs += watch.progress->droppedNs.exchange(0);
        if (watch.droppedUnsaidNs > 0
            && (!watch.droppedSaidAt || now - *watch.droppedSaidAt >= std::chrono::nanoseconds(kDropSaidEvery).count())) {
            const CaptureDeviceRef device = m_env.captureDevice ? m_env.captureDevice(capture.uid) : nullptr;
            log(QStringLiteral("WARN"),
                QStringLiteral("%1 (%2): %3 ms of sound dropped: its reader fell behind by more than its capture holds "
                               "for it; a take recording then holds silence there.")
                    .arg(device ? device->localizedName() : capture.uid, capture.uid)
                    .arg(double(watch.droppedUnsaidNs) / 1e6, 0, 'f', 1),
                true);
            watch.droppedUnsaidNs = 0;
            watch.droppedSaidAt = now;
        }
        const std::int64_t quiet = capture.silence->quietNs(now);
        if (quiet < std::chrono::nanoseconds(kSilentReopen).count()) {
            // It gives sound (or has not had the time to): attempts start over.
            if (capture.silence->heard.load())
                m_silentAttempts.erase(capture.uid);
            continue;
        }
        // A start that failed is tried again on its own (auxStartEnded); a
        // source that went away records silence until it is back.
        if (capture.failed || gone.count(capture.uid))
            continue;
        if (m_env.devices && m_env.devices->isKnown() && !m_env.devices->isListed(capture.uid))
            continue;
        if (!capture.silence->claimSilence(kSilentReopen))
            continue;
        silent.push_back(capture.uid);
    }
    for (const QString& uid : silent) {
        const CaptureDeviceRef device = m_env.captureDevice ? m_env.captureDevice(uid) : nullptr;
        const QString name = device ? device->localizedName() : uid;
        // Silent while its device is listed: the sound server it is read
        // from, named, stalled or restarted under it.
        const QString server = captureServerOf(uid);
        // A JACK input whose server still stands (its request socket listens
        // in its process: stopped, or running without giving cycles) gets its
        // cycles again from that server as it goes on, the stall laid as
        // silence at its times; a client opened again would wait for the same
        // server and lose the sound while it closes and opens. It is said and
        // left open. A server gone tells its clients (their read ends) and is
        // waited for as a device gone.
        if (uid.startsWith(QStringLiteral("JACK:"))) {
            const JackProbeClient::Standing standing = m_standings.jack();
            if (standing != JackProbeClient::Standing::gone) {
                log(QStringLiteral("WARN"),
                    QStringLiteral("%1 (%2) has given no sound for %3 s while it is there: %4 stalled under it (%5); "
                                   "its capture waits for it.")
                        .arg(name, uid)
                        .arg(kSilentReopen.count())
                        .arg(server,
                             standing == JackProbeClient::Standing::stopped ? QStringLiteral("its process stands stopped")
                                                                            : QStringLiteral("it gives no cycles")),
                    true);
                m_resume->await(uid, QStringLiteral("buffers resumed from %1 by themselves: %2 goes on").arg(name, server));
                continue;
            }
        }
        // A PulseAudio input whose server stands stopped keeps its
        // connection, and its source's kept sound comes with its own times
        // once the server goes on; one opened again would wait for the same
        // server and lose the sound after it while its start is tried again.
        // A server gone, or its source, ends the read (waited for as a
        // device gone); one that runs but gives no sound is opened again.
        if (uid.startsWith(QStringLiteral("PulseAudio:")) && m_standings.pulseStopped()) {
            log(QStringLiteral("WARN"),
                QStringLiteral("%1 (%2) has given no sound for %3 s while it is there: %4 stalled under it (its "
                               "process stands stopped); its capture waits for it.")
                    .arg(name, uid)
                    .arg(kSilentReopen.count())
                    .arg(server),
                true);
            m_resume->await(uid, QStringLiteral("buffers resumed from %1 by themselves: %2 goes on").arg(name, server));
            continue;
        }
        int& attempts = m_silentAttempts[uid];
        if (attempts >= kSilentAttempts) {
            if (attempts == kSilentAttempts) {
                ++attempts;
                log(QStringLiteral("ERROR"),
                    QStringLiteral("%1 (%2) still gives no sound while it is there%3, after opening its capture %4 "
                                   "times; it is silent until it is back.")
                        .arg(name, uid, server.isEmpty() ? QString() : QStringLiteral(" on ") + server)
                        .arg(kSilentAttempts),
                    true);
            }
            continue;
        }
        ++attempts;
        log(QStringLiteral("WARN"),
            QStringLiteral("%1 (%2) has given no sound for %3 s while it is there%4; opening its capture again "
                           "(attempt %5 of %6).")
                .arg(name, uid)
                .arg(kSilentReopen.count())
                .arg(server.isEmpty() ? QString() : QStringLiteral(": ") + server + QStringLiteral(" stalled or restarted under it"))
                .arg(attempts)
                .arg(kSilentAttempts),
            true);
        if (!reopenSilent(uid))
            continue;
        m_resume->await(uid, QStringLiteral("buffers resumed from %1 after its capture was opened again%2")
                                 .arg(name, server.isEmpty() ? QString() : QStringLiteral(": ") + server + QStringLiteral(" is back")));
    }
    if (!silent.empty())
        publishStatus();
}

bool CameraAudioCapture::reopenSilent(const QString& uid)
{
    if (m_auxSessions.count(uid)) {
        closeAuxSession(uid, QStringLiteral("aux audio silent stop ") + uid);
        openAux(uid);
        // Open, or its open under way on its probe worker.
        return m_auxSessions.count(uid) > 0 || m_probing.count(QString::fromLatin1(kOpenProbe) + uid) > 0;
    }
    // The programme input: only its own reader, the picture reads on. Its
    // device opens on its probe worker, never here: a card or sound server
    // that stalls holds up no other source's work on the session queue.
    m_programmeSilence->restart();
    const QString key = QString::fromLatin1(kProgrammeReopen);
    if (m_probing.count(key))
        return true;
    m_programmeSession->closeInputRead(m_programmeInput);
    probeGone(key, m_programmeInput,
              [device = m_programmeInput, session = static_cast<const CaptureSession*>(m_programmeSession),
               run = m_programmeRuns](CameraAudioCapture& owner, const Opened& opened, std::chrono::nanoseconds) {
                  owner.programmeReopened(device, session, run, opened);
              });
    return true;
}

void CameraAudioCapture::programmeReopened(const CaptureDeviceRef& device, const CaptureSession* session,
                                           std::uint64_t run, const Opened& opened)
{
    // Another input, session or run meanwhile: what it opened closes.
    if (m_programmeInput != device || m_programmeSession != session || m_programmeRuns != run ||
        !m_programmeSession->isRunning() || m_programmeVanished)
        return;
    if (!opened) {
        // Its server or device not there yet: opened again once it opens.
        m_programmeVanished = true;
        m_gone->set(device->uniqueID(), true);
        log(QStringLiteral("WARN"),
            QStringLiteral("%1 (%2) could not be opened again (%3); it records silence until it opens.")
                .arg(device->localizedName(), device->uniqueID(), opened.error().message),
            true);
        publishStatus();
        return;
    }
    m_programmeSilence->restart();
    (void)m_programmeSession->useOpenedInput(*opened);
}

}  // namespace corvallet
