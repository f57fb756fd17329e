#include "platform/audio/RtAudioSystem.h"

#include "foundation/BrokenPipes.h"
#include "foundation/Clock.h"
#include "foundation/LeftBehindWork.h"
#include "platform/crash/StartedThreadCancel.h"
#include "platform/media/JackProbeClient.h"
#include "platform/media/SoundServerCalls.h"

#include <jack/jack.h>
#include <rtaudio/RtAudio.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringList>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace corvallet {

namespace {

// RtAudio reports through a plain function pointer; open and start errors
// arrive on the calling thread, so the text is kept per thread.
thread_local std::string t_lastRtError;

class RtCallbackGate;
// The stream whose device thread this is (RtAudio gives each stream one of
// its own): what a warning raised there is about.
thread_local RtCallbackGate* t_streamOfThread = nullptr;
void streamFailed(RtCallbackGate& gate, const std::string& text);

// RtAudio says a read or write that failed on a stream's device thread
// (PulseAudio: its connection or stream gone; ALSA: its device gone, or left
// in a state it cannot record from) only as a warning, and calls back again
// at once with nothing new: the stream has failed.
bool failsTheStream(const std::string& text)
{
    return text.find("read error") != std::string::npos || text.find("write error") != std::string::npos
           || text.find("current state is") != std::string::npos;
}

void rememberRtError(RtAudioError::Type type, const std::string& text)
{
    if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) {
        if (t_streamOfThread && failsTheStream(text))
            streamFailed(*t_streamOfThread, text);
        return;
    }
    t_lastRtError = text;
}

QString takeRtError(const QString& fallback)
{
    QString text = t_lastRtError.empty() ? fallback : QString::fromStdString(t_lastRtError).trimmed();
    t_lastRtError.clear();
    return text;
}

RtAudio::Api apiOf(AudioBackend backend)
{
    switch (backend) {
    case AudioBackend::alsa:
        return RtAudio::LINUX_ALSA;
    case AudioBackend::pulse:
        return RtAudio::LINUX_PULSE;
    case AudioBackend::jack:
        return RtAudio::UNIX_JACK;
    case AudioBackend::none:
        break;
    }
    return RtAudio::RTAUDIO_DUMMY;
}

// libjack's client open and close take a lock its exit handlers free: a
// JACK stream's open or close is held as a call under way for its length
// (LeftBehindWork::enterCall), so an exit meanwhile ends the process without
// those handlers. Null, and the call is not to be made, once the process is
// ending; other backends' calls are never held.
std::shared_ptr<void> callUnderWay(RtAudio& audio, const QString& what)
{
    if (audio.getCurrentApi() != RtAudio::UNIX_JACK)
        return std::make_shared<int>(0);
    return LeftBehindWork::enterCall(what);
}

std::unique_ptr<RtAudio> makeRtAudio(AudioBackend backend)
{
    if (backend == AudioBackend::none)
        return nullptr;
    // A JACK listing or open as the process ends (a queue's last work, a
    // reopen's retry) makes no libjack call: its exit may be under way.
    if (backend == AudioBackend::jack && LeftBehindWork::isProcessEnding())
        return nullptr;
    // libjack writes to its server's socket from its own threads; a server
    // that went away (or dropped this client) is then reported as gone.
    if (backend == AudioBackend::jack)
        ignoreBrokenPipes();
    try {
        auto audio = std::make_unique<RtAudio>(apiOf(backend));
        audio->showWarnings(false);
        if (audio->getCurrentApi() != apiOf(backend))
            return nullptr;
        return audio;
    } catch (const std::exception&) {
        return nullptr;
    }
}

struct ListedDevice {
    unsigned int index = 0;
    AudioDeviceInfo info;
};

// Device ids are the backend's name with the device name ("JACK:system"),
// made unique in listing order where two devices share a name. RtAudio's own
// indices move whenever a device comes or goes, so they are never an id.
void giveIds(QList<ListedDevice>& devices, AudioBackend backend)
{
    QHash<QString, int> seen;
    for (ListedDevice& device : devices) {
        QString uid = RtAudioSystem::backendName(backend) + QLatin1Char(':') + device.info.name;
        const int repeat = seen.value(uid, 0);
        seen.insert(uid, repeat + 1);
        if (repeat > 0)
            uid += QLatin1Char('#') + QString::number(repeat + 1);
        device.info.uid = uid;
    }
}

// The JACK devices as RtAudio numbers them, read through the process' one
// probe client instead of RtAudio's listing (which opens and closes a JACK
// client for the count and another for every device). RtAudio's way,
// followed exactly so that its stream opening finds the same device at the
// same index: a device is each run of ports of one client in the server's
// port order; its output channels are the input ports its name matches (the
// server's own pattern match), its input channels the output ports; the
// first device is the default for what it has; the rate is the server's.
QList<ListedDevice> listJackDevices()
{
    QList<ListedDevice> out;
    JackProbeClient::withClient([&out](jack_client_t* client) {
        QStringList clients;
        for (const QString& port : JackProbeClient::audioPorts(client, nullptr, 0)) {
            const qsizetype colon = port.indexOf(QLatin1Char(':'));
            if (colon < 0)
                continue;
            const QString name = port.left(colon);
            if (clients.isEmpty() || clients.constLast() != name)
                clients << name;
        }
        const int rate = static_cast<int>(jack_get_sample_rate(client));
        for (qsizetype i = 0; i < clients.size(); ++i) {
            const QByteArray pattern = clients[i].toUtf8();
            ListedDevice device;
            device.index = static_cast<unsigned int>(i);
            device.info.name = clients[i];
            device.info.outputChannels = static_cast<int>(JackProbeClient::audioPorts(client, pattern.constData(), JackPortIsInput).size());
            device.info.inputChannels = static_cast<int>(JackProbeClient::audioPorts(client, pattern.constData(), JackPortIsOutput).size());
            if (device.info.outputChannels == 0 && device.info.inputChannels == 0)
                continue;
            device.info.isDefaultOutput = i == 0 && device.info.outputChannels > 0;
            device.info.isDefaultInput = i == 0 && device.info.inputChannels > 0;
            device.info.preferredSampleRate = rate;
            device.info.sampleRates = {rate};
            // Every JACK "device" is a client of the server, not hardware.
            device.info.transportType = AudioDeviceInfo::kTransportVirtual;
            out.append(device);
        }
    });
    giveIds(out, AudioBackend::jack);
    return out;
}

// RtAudio's PulseAudio backend lists a server's devices through state it
// keeps in globals of its library (the main loop it runs among them): two
// listings at once, on two threads, meet there, and one calls into the
// other's main loop after it is gone (seen: a crash in the enumerator's
// listing while a capture looked for its device). So every RtAudio call that
// lists a PulseAudio server's devices (a listing, a stream's open) is made
// one at a time; never on the main thread.
std::unique_lock<std::mutex> pulseListingTurn(RtAudio& audio)
{
    static std::mutex turn;
    if (audio.getCurrentApi() != RtAudio::LINUX_PULSE)
        return {};
    return std::unique_lock<std::mutex>(turn);
}

QList<ListedDevice> readDevices(RtAudio& audio, AudioBackend backend)
{
    QList<ListedDevice> out;
    const std::unique_lock<std::mutex> turn = pulseListingTurn(audio);
    try {
        const unsigned int count = audio.getDeviceCount();
        for (unsigned int i = 0; i < count; ++i) {
            const RtAudio::DeviceInfo raw = audio.getDeviceInfo(i);
            if (!raw.probed)
                continue;
            ListedDevice device;
            device.index = i;
            device.info.name = QString::fromStdString(raw.name);
            device.info.inputChannels = static_cast<int>(raw.inputChannels);
            device.info.outputChannels = static_cast<int>(raw.outputChannels);
            device.info.isDefaultInput = raw.isDefaultInput;
            device.info.isDefaultOutput = raw.isDefaultOutput;
            device.info.preferredSampleRate = static_cast<int>(raw.preferredSampleRate);
            for (unsigned int rate : raw.sampleRates)
                device.info.sampleRates.append(static_cast<int>(rate));
            out.append(device);
        }
    } catch (const std::exception&) {
        // A device that cannot be probed ends the listing; what was read stays.
    }
    giveIds(out, backend);
    return out;
}

// RtAudio's PulseAudio backend waits on its server with no bound of its own
// (its listing runs a main loop until the server has answered; a stream's
// open waits for the server's reply): a server that takes the connection and
// never answers (stopped, or hung) would hold its caller, and every PulseAudio
// call after it, for as long as it stays so. So each such call is made on one
// thread of its own, one at a time (as pulseListingTurn needs), and its
// caller waits for it at most SoundServerCalls::kLimit; while a call is under
// way past that bound the next is refused at once, never queued behind it,
// and the server reads as not answering until that call returns. What a
// call uses it holds itself, so it may end after its caller has gone.
SoundServerCalls& pulseCalls()
{
    // Never destroyed: a call that overran may still be under way at exit.
    static SoundServerCalls* const calls = new SoundServerCalls;
    return *calls;
}

// PulseAudio calls whose caller gave up on them and that have not returned.
std::atomic<int> g_pulseCallsOverdue{0};

bool runPulseCall(std::function<void()> call)
{
    SoundServerCalls& calls = pulseCalls();
    if (g_pulseCallsOverdue.load() > 0 || calls.stalled())
        return false;
    struct Done {
        std::mutex lock;
        std::condition_variable wake;
        bool done = false;
        bool overdue = false;
    };
    const auto done = std::make_shared<Done>();
    calls.post([call = std::move(call), done]() mutable {
        call();
        call = nullptr;
        std::lock_guard guard(done->lock);
        done->done = true;
        if (done->overdue)
            g_pulseCallsOverdue.fetch_sub(1);
        done->wake.notify_all();
    });
    std::unique_lock guard(done->lock);
    if (done->wake.wait_for(guard, SoundServerCalls::kLimit, [&] { return done->done; }))
        return true;
    done->overdue = true;
    g_pulseCallsOverdue.fetch_add(1);
    return false;
}

QString pulseUnansweredText()
{
    return QStringLiteral("the PulseAudio server did not answer within %1 s; it is unreachable until it answers")
        .arg(SoundServerCalls::kLimit.count());
}

// A PulseAudio server's devices as last listed, kept for a listing the
// server does not answer: what it has is not known to have changed.
struct LastPulseListing {
    std::mutex lock;
    std::optional<QList<ListedDevice>> devices;
};
LastPulseListing& lastPulseListing()
{
    static LastPulseListing* const last = new LastPulseListing;
    return *last;
}

// The backend's devices. A PulseAudio server's are read on the PulseAudio
// calls' thread, with an RtAudio of the call's own; one that does not answer
// within the bound gives its last listing (none before the first) and sets
// `unanswered`.
QList<ListedDevice> listDevices(RtAudio& audio, AudioBackend backend, bool* unanswered = nullptr)
{
    if (backend == AudioBackend::jack)
        return listJackDevices();
    if (audio.getCurrentApi() != RtAudio::LINUX_PULSE)
        return readDevices(audio, backend);
    const auto listed = std::make_shared<std::optional<QList<ListedDevice>>>();
    const bool answered = runPulseCall([listed, backend] {
        if (auto own = makeRtAudio(backend))
            *listed = readDevices(*own, backend);
        else
            *listed = QList<ListedDevice>{};
    });
    LastPulseListing& last = lastPulseListing();
    std::lock_guard guard(last.lock);
    if (answered && *listed) {
        last.devices = **listed;
        return **listed;
    }
    if (unanswered)
        *unanswered = true;
    return last.devices.value_or(QList<ListedDevice>{});
}

// The device a stream asks for: by id, or the default for the direction.
std::optional<ListedDevice> findDevice(const QList<ListedDevice>& devices, const QString& uid, bool output)
{
    const auto channels = [output](const ListedDevice& d) {
        return output ? d.info.outputChannels : d.info.inputChannels;
    };
    if (!uid.isEmpty()) {
        for (const ListedDevice& d : devices)
            if (d.info.uid == uid && channels(d) > 0)
                return d;
        return std::nullopt;
    }
    for (const ListedDevice& d : devices)
        if ((output ? d.info.isDefaultOutput : d.info.isDefaultInput) && channels(d) > 0)
            return d;
    for (const ListedDevice& d : devices)
        if (channels(d) > 0)
            return d;
    return std::nullopt;
}

Error audioError(AudioSystem::ErrorCode code, const QString& message)
{
    return makeError(QString::fromLatin1(AudioSystem::kErrorDomain), code, message);
}

// RtAudio keeps a stream's JACK client to itself. Version 5.2 holds it as the
// first member of the stream's API handle; these reach it through RtAudio's
// protected members (other versions: none, and RtAudio handles the server's
// death its own way).
struct RtAudioReach : RtAudio {
    static RtApi* api(RtAudio& audio) { return audio.*(&RtAudioReach::rtapi_); }
};
struct RtApiReach : RtApi {
    static void* streamHandle(RtApi& api) { return (api.*(&RtApiReach::stream_)).apiHandle; }
};

jack_client_t* jackClientOf(RtAudio& audio)
{
    if (audio.getCurrentApi() != RtAudio::UNIX_JACK || RtAudio::getVersion() != "5.2.0")
        return nullptr;
    RtApi* api = RtAudioReach::api(audio);
    void* handle = api ? RtApiReach::streamHandle(*api) : nullptr;
    return handle ? *static_cast<jack_client_t**>(handle) : nullptr;
}

// What both stream directions do with RtAudio alike: one RtAudio object whose
// stream is opened once, started, stopped (at once, not drained) and closed.
// RtAudio may throw from any of these; a throw reads as the step failing.
//
// A JACK server that goes away under a stream: RtAudio's own handling closes
// the client from a thread it starts inside libjack's shutdown notice, while
// libjack's threads are still reporting the failure. Closing a client cancels
// those threads asynchronously (pthread_cancel), so one caught inside the C
// library (printing its error, translating an errno) leaves a library lock
// taken for good, and the process later hangs on it (seen: at exit, in
// freelocale). So the driver takes the notice itself (jack_on_info_shutdown
// replaces RtAudio's), reads it as "not running", and never closes a client
// whose server shut it down: libjack's threads end by themselves, and what is
// left of the client stays allocated until the process ends.
//
// Such a client's process thread may still be inside the stream's callback
// when the notice comes (a server drops a client that overran its cycle, so
// it is often there), and nothing stops it from calling once more. What
// libjack's threads reach is therefore a gate of its own, left allocated with
// the client: once the driver closes, the gate lets no call through to the
// stream, and the close waits for a call already inside to return before the
// stream (and whatever its callback writes to) may go.
//
// A stream whose read or write failed (failsTheStream) passes no call on
// from then on: it stops itself from its own thread (a JACK stream never
// fails so), and reads as stopped.
class RtCallbackGate {
public:
    static constexpr std::size_t kFailureLength = 160;

    RtCallbackGate(RtAudioCallback callback, void* user, bool stopsOnFailure)
        : m_callback(callback), m_user(user), m_stopsOnFailure(stopsOnFailure)
    {
    }

    static int pass(void* output, void* input, unsigned int frames, double time, RtAudioStreamStatus status,
                    void* self)
    {
        auto* gate = static_cast<RtCallbackGate*>(self);
        t_streamOfThread = gate;
        gate->m_inside.fetch_add(1);
        int result = 0;
        if (gate->failed()) {
            // RtAudio's abort, from the stream's own thread: the thread then
            // waits for a start that never comes.
            result = 2;
            if (output && gate->m_outputBytes > 0)
                std::memset(output, 0, std::size_t(frames) * gate->m_outputBytes);
        } else if (!gate->m_shut.load()) {
            t_insideGate = gate;
            result = gate->m_callback(output, input, frames, time, status, gate->m_user);
            t_insideGate = nullptr;
        }
        gate->m_inside.fetch_sub(1);
        return result;
    }

    // The stream failed: said once (the first words kept), nothing passed
    // on from then on. Device thread; no allocation, no lock.
    void fail(const char* text)
    {
        if (!m_stopsOnFailure || m_failing.exchange(true))
            return;
        std::strncpy(m_failure, text, kFailureLength - 1);
        m_failure[kFailureLength - 1] = '\0';
        m_failed.store(true, std::memory_order_release);
    }
    bool failed() const { return m_failed.load(std::memory_order_acquire); }
    // What it failed with; empty while it has not.
    QString failure() const { return failed() ? QString::fromUtf8(m_failure).trimmed() : QString(); }
    // An output's frame in bytes: silence is written over what a failed
    // output's last call leaves.
    void setOutputFrameBytes(std::size_t bytes) { m_outputBytes = bytes; }

    // No call reaches the stream after this returns. A call already inside
    // finishes first: the same wait a client's close makes for its cycle
    // (not the call that closes its own stream, if one does).
    void shut()
    {
        m_shut.store(true);
        settle();
    }

    // A call already inside (not the caller's own) has returned.
    void settle() const
    {
        const int own = t_insideGate == this ? 1 : 0;
        while (m_inside.load() > own)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    std::atomic<bool> serverGone{false};

private:
    RtAudioCallback m_callback;
    void* m_user;
    const bool m_stopsOnFailure;
    std::size_t m_outputBytes = 0;
    std::atomic<int> m_inside{0};
    std::atomic<bool> m_shut{false};
    std::atomic<bool> m_failing{false};
    std::atomic<bool> m_failed{false};
    char m_failure[kFailureLength] = {};
    static thread_local RtCallbackGate* t_insideGate;
};

thread_local RtCallbackGate* RtCallbackGate::t_insideGate = nullptr;

void streamFailed(RtCallbackGate& gate, const std::string& text)
{
    gate.fail(text.c_str());
}

class RtStreamDriver {
public:
    explicit RtStreamDriver(std::unique_ptr<RtAudio> audio) : m_held(std::make_shared<Held>())
    {
        m_held->audio = std::move(audio);
    }
    ~RtStreamDriver() { close(); }

    RtStreamDriver(const RtStreamDriver&) = delete;
    RtStreamDriver& operator=(const RtStreamDriver&) = delete;

    // One of `output` and `input` is null.
    Expected<void> open(RtAudio::StreamParameters* output, RtAudio::StreamParameters* input, int sampleRate,
                        unsigned int bufferFrames, RtAudioCallback callback, void* user, const QString& clientName,
                        const QString& failure)
    {
        RtAudio& audio = *m_held->audio;
        RtAudio::StreamOptions options;
        options.streamName = clientName.toStdString();
        t_lastRtError.clear();
        m_held->gate = std::make_unique<RtCallbackGate>(callback, user, audio.getCurrentApi() != RtAudio::UNIX_JACK);
        if (output)
            m_held->gate->setOutputFrameBytes(std::size_t(output->nChannels) * sizeof(float));
        JackProbeClient::watchLibjackSweeps();
        const std::shared_ptr<void> underWay =
            callUnderWay(audio, QStringLiteral("a JACK stream's open (%1)").arg(clientName));
        if (!underWay)
            return audioError(AudioSystem::openFailed, failure + QStringLiteral(": the application is quitting"));
        if (audio.getCurrentApi() == RtAudio::LINUX_PULSE) {
            // On the PulseAudio calls' thread, bounded (see pulseCalls): a
            // server that does not answer leaves the open there, holding the
            // stream's RtAudio; this driver touches it no more, and it is
            // closed there once the open returns.
            struct Opening {
                std::optional<RtAudio::StreamParameters> output;
                std::optional<RtAudio::StreamParameters> input;
                RtAudio::StreamOptions options;
                unsigned int bufferFrames = 0;
                std::string error;
            };
            const auto opening = std::make_shared<Opening>();
            if (output)
                opening->output = *output;
            if (input)
                opening->input = *input;
            opening->options = options;
            opening->bufferFrames = bufferFrames;
            const bool answered = runPulseCall([held = m_held, opening, sampleRate] {
                t_lastRtError.clear();
                try {
                    const std::unique_lock<std::mutex> turn = pulseListingTurn(*held->audio);
                    held->audio->openStream(opening->output ? &*opening->output : nullptr,
                                            opening->input ? &*opening->input : nullptr, RTAUDIO_FLOAT32,
                                            static_cast<unsigned int>(sampleRate), &opening->bufferFrames,
                                            &RtCallbackGate::pass, held->gate.get(), &opening->options,
                                            &rememberRtError);
                } catch (const std::exception& e) {
                    t_lastRtError = e.what();
                }
                opening->error = std::move(t_lastRtError);
                t_lastRtError.clear();
            });
            if (!answered) {
                m_held->gate->shut();
                m_held.reset();
                return audioError(AudioSystem::openFailed, failure + QStringLiteral(": ") + pulseUnansweredText());
            }
            t_lastRtError = opening->error;
        } else {
            try {
                // The open starts the client's notification thread: it keeps
                // deferred cancellation (the client's activation, at the
                // stream's start, starts the process thread, which keeps
                // libjack's own).
                const DeferCancelOfStartedThreads deferred;
                const std::unique_lock<std::mutex> turn = pulseListingTurn(audio);
                audio.openStream(output, input, RTAUDIO_FLOAT32, static_cast<unsigned int>(sampleRate), &bufferFrames,
                                 &RtCallbackGate::pass, m_held->gate.get(), &options, &rememberRtError);
            } catch (const std::exception& e) {
                t_lastRtError = e.what();
            }
        }
        if (!audio.isStreamOpen())
            return audioError(AudioSystem::openFailed, takeRtError(failure));
        // Before the client is activated, as libjack asks. Both notices:
        // libjack may give a client the plain one too (seen when the server
        // goes away while the process thread is inside its callback), and
        // RtAudio's, left in place, would close the client from its own
        // thread, cancelling the process thread wherever it is.
        if (jack_client_t* client = jackClientOf(audio)) {
            jack_on_info_shutdown(client, &RtStreamDriver::serverShutDown, m_held->gate.get());
            jack_on_shutdown(client, &RtStreamDriver::serverShutDownPlain, m_held->gate.get());
            m_held->watchesServer = true;
            m_held->sweepsAtOpen = JackProbeClient::libjackSweeps();
        }
        return {};
    }

    Expected<void> start(const QString& failure)
    {
        if (!m_held || !m_held->audio)
            return audioError(AudioSystem::startFailed, failure + QStringLiteral(": the stream is not open"));
        // A stop still under way holds the stream's RtAudio: waited for
        // where a wait is allowed (never on the main thread), else refused.
        if (!m_calls.idle() && !m_calls.run([] {}))
            return audioError(AudioSystem::startFailed,
                              failure + QStringLiteral(": the sound server has not answered the stream's last stop"));
        RtAudio& audio = *m_held->audio;
        t_lastRtError.clear();
        noteCycle();
        // Its first cycle may come before startStream returns.
        m_running.store(true);
        try {
            if (!audio.isStreamRunning())
                audio.startStream();
        } catch (const std::exception& e) {
            t_lastRtError = e.what();
        }
        if (!audio.isStreamRunning()) {
            m_running.store(false);
            return audioError(AudioSystem::startFailed, takeRtError(failure));
        }
        return {};
    }

    void stop()
    {
        const bool wasStarted = m_running.load();
        const bool quiet = wasStarted && quietForLong();
        m_running.store(false);
        if (!m_held || m_held->gone() || !m_held->audio)
            return;
        // The stop's server call may only be queued (on the main thread):
        // a cycle already at work has ended when this returns, and those
        // after it see the stream stopped.
        if (m_held->gate)
            m_held->gate->settle();
        const std::shared_ptr<Held> held = m_held;
        m_calls.run([held, wasStarted, quiet] {
            if (quiet)
                awaitServerNotice(*held);
            try {
                // A failed stream stops itself from its own thread: an abort
                // from here as well would meet it there, and RtAudio's error
                // words are not made for two threads at once.
                if (held->gone() || (held->gate && held->gate->failed()))
                    return;
                if (held->audio->isStreamRunning())
                    held->audio->abortStream();
                else if (wasStarted && held->audio->getCurrentApi() == RtAudio::UNIX_JACK)
                    held->closingElsewhere.store(true);
            } catch (const std::exception&) {
            }
        });
    }

    void close()
    {
        if (!m_held)
            return;
        if (m_held->gate)
            m_held->gate->shut();
        const std::shared_ptr<Held> held = std::move(m_held);
        // Left unclosed on purpose when its server went away (see above):
        // the last holder lets go of it without a close.
        if (held->gone() || !held->audio)
            return;
        m_calls.run([held] {
            try {
                // RtAudio's JACK backend closes a stream from a thread of
                // its own when the server goes away under it (where the
                // driver cannot take that notice itself); closing it here at
                // the same time would close the JACK client twice. Give that
                // thread a moment to finish first.
                for (int waited = 0; held->closingElsewhere.load() && held->audio->isStreamOpen() && waited < 200;
                     ++waited)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // A failed stream's own stop first: RtAudio's close wakes a
                // device thread that stopped, not one still stopping.
                for (int waited = 0; held->gate && held->gate->failed() && held->audio->isStreamRunning() && waited < 200;
                     ++waited)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (!held->gone() && held->audio->isStreamOpen()) {
                    // Once the process is ending the client is let go unclosed
                    // (below).
                    const std::shared_ptr<void> underWay =
                        callUnderWay(*held->audio, QStringLiteral("a JACK stream's close"));
                    if (underWay)
                        held->audio->closeStream();
                }
            } catch (const std::exception&) {
            }
        });
    }

    // Started and not stopped since; read on the device thread too.
    bool started() const { return m_running.load(); }

    bool isRunning() const
    {
        if (!m_running.load() || !m_held || m_held->gone() || failed())
            return false;
        try {
            return m_held->audio->isStreamRunning();
        } catch (const std::exception&) {
            return false;
        }
    }

    // Each cycle of the device thread.
    void noteCycle() { m_lastCycleNanos.store(monotonicNow().count(), std::memory_order_relaxed); }

    // Its read or write failed, or its device thread found it failed: it
    // passes nothing on from then on and reads as stopped.
    bool failed() const { return m_held && m_held->gate && m_held->gate->failed(); }
    void fail(const char* text)
    {
        if (m_held && m_held->gate)
            m_held->gate->fail(text);
    }
    QString failure() const { return m_held && m_held->gate ? m_held->gate->failure() : QString(); }

private:
    // The stream's RtAudio and gate, held by the driver and by each of its
    // server calls until the last of them lets go.
    struct Held {
        std::unique_ptr<RtAudio> audio;
        std::unique_ptr<RtCallbackGate> gate;
        bool watchesServer = false;
        unsigned sweepsAtOpen = 0;
        std::atomic<bool> closingElsewhere{false};

        // Also when libjack swept the client away (closed and freed it at
        // an open after some server went): it is as gone, and never touched
        // again.
        bool gone() const
        {
            return (gate && gate->serverGone.load())
                || (watchesServer && JackProbeClient::libjackSweeps() != sweepsAtOpen);
        }

        ~Held()
        {
            // A client whose server went away, even during its close, is
            // never closed, and its threads keep the gate.
            if (gone()) {
                (void)audio.release();
                (void)gate.release();
                return;
            }
            // RtAudio closes a stream still open as it goes; as the process
            // ends, its client is let go unclosed instead.
            if (audio && audio->isStreamOpen()) {
                const std::shared_ptr<void> underWay = callUnderWay(*audio, QStringLiteral("a JACK stream's close"));
                if (!underWay) {
                    (void)audio.release();
                    (void)gate.release();
                    return;
                }
                audio.reset();
            }
        }
    };

    // libjack's threads, once for each notice: only the flag (a notice runs like
    // a signal handler).
    static void serverShutDown(jack_status_t, const char*, void* gate) { serverShutDownPlain(gate); }
    static void serverShutDownPlain(void* gate) { static_cast<RtCallbackGate*>(gate)->serverGone.store(true); }

    // A stream that has gone quiet may be one whose server is going away and
    // has not said so yet: stopping or closing its client now could meet
    // libjack's threads still at work on the failure. A server that went away
    // says so at once; one that is only late costs this wait once, made with
    // the stop's server call.
    bool quietForLong() const
    {
        if (!m_held || !m_held->watchesServer || m_held->gone())
            return false;
        const auto quietFor = monotonicNow() - std::chrono::nanoseconds(m_lastCycleNanos.load());
        return quietFor >= std::chrono::seconds(1);
    }
    static void awaitServerNotice(const Held& held)
    {
        for (int waited = 0; waited < 300 && !held.gone(); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::shared_ptr<Held> m_held;
    SoundServerCalls m_calls;
    std::atomic<bool> m_running{false};
    std::atomic<std::int64_t> m_lastCycleNanos{0};
};

class RtOutputStream final : public AudioOutputStream {
public:
    RtOutputStream(std::unique_ptr<RtAudio> audio, const QString& uid, const AudioOutputConfig& config)
        : AudioOutputStream(uid, config.channelCount, config.sampleRate, config.queueCapacityFrames)
        , m_driver(std::move(audio))
    {
    }

    ~RtOutputStream() override
    {
        stop();
        // Closed before the queue goes: the device thread reads it.
        m_driver.close();
    }

    Expected<void> open(unsigned int deviceIndex, int deviceChannels, const QString& clientName)
    {
        m_deviceChannels = std::max(1, std::min(channelCount(), deviceChannels));
        RtAudio::StreamParameters parameters;
        parameters.deviceId = deviceIndex;
        parameters.nChannels = static_cast<unsigned int>(m_deviceChannels);
        parameters.firstChannel = 0;
        return m_driver.open(&parameters, nullptr, sampleRate(), 256, &RtOutputStream::callback, this, clientName,
                             QStringLiteral("The output stream did not open"));
    }

    Expected<void> start() override { return m_driver.start(QStringLiteral("The output stream did not start")); }

    void stop() override
    {
        m_driver.stop();
        clearQueue();
    }

    bool isRunning() const override { return m_driver.isRunning(); }

private:
    static int callback(void* output, void*, unsigned int frames, double, RtAudioStreamStatus, void* user)
    {
        auto* self = static_cast<RtOutputStream*>(user);
        self->m_driver.noteCycle();
        // Stopped, its server call still to come: silence, and the queue
        // left to the stop.
        if (!self->m_driver.started()) {
            auto* out = static_cast<float*>(output);
            std::fill(out, out + std::size_t(frames) * std::size_t(self->m_deviceChannels), 0.0f);
            return 0;
        }
        self->render(static_cast<float*>(output), frames, self->m_deviceChannels);
        return 0;
    }

    RtStreamDriver m_driver;
    int m_deviceChannels = 1;
};

class RtInputStream final : public AudioInputStream {
public:
    RtInputStream(std::unique_ptr<RtAudio> audio, const QString& uid, int channels, const AudioInputConfig& config,
                  AudioInputHandler handler)
        : AudioInputStream(uid, channels, config.sampleRate)
        , m_driver(std::move(audio))
        , m_handler(std::move(handler))
        , m_realtimeHandler(config.realtimeHandler)
    {
    }

    ~RtInputStream() override
    {
        stop();
        m_driver.close();
    }

    Expected<void> open(unsigned int deviceIndex, const AudioInputConfig& config)
    {
        RtAudio::StreamParameters parameters;
        parameters.deviceId = deviceIndex;
        parameters.nChannels = static_cast<unsigned int>(channelCount());
        parameters.firstChannel = 0;
        const auto bufferFrames = static_cast<unsigned int>(std::max(config.framesPerBuffer, 16));
        return m_driver.open(nullptr, &parameters, sampleRate(), bufferFrames, &RtInputStream::callback, this,
                             config.clientName, QStringLiteral("The input stream did not open"));
    }

    Expected<void> start() override
    {
        m_firstCallNanos.store(0);
        return m_driver.start(QStringLiteral("The input stream did not start"));
    }

    void stop() override { m_driver.stop(); }

    bool isRunning() const override { return m_driver.isRunning(); }
    QString failure() const override { return m_driver.failure(); }

    // A device thread that calls back with more sound than the time it took
    // (a sound library reading nothing, at once, again and again) has
    // failed: more than kAheadLimit, and a thousandth of the time since its
    // first call (a device clock a little fast is no such thing), ahead of
    // the host clock. What lies behind (a server that stood still, its sound
    // caught up later) counts only as far as kBehindLimit.
    static constexpr std::int64_t kAheadLimitNanos = 1'000'000'000;
    static constexpr std::int64_t kBehindLimitNanos = 30'000'000'000;

private:
    // The device thread's: true when the stream is ahead of its time.
    bool aheadOfItsTime(std::int64_t now, unsigned int frames)
    {
        const std::int64_t first = m_firstCallNanos.load(std::memory_order_relaxed);
        if (first == 0) {
            m_firstCallNanos.store(now, std::memory_order_relaxed);
            m_lastCallNanos = now;
            m_aheadNanos = 0;
        }
        const std::int64_t sound = std::int64_t(frames) * 1'000'000'000 / std::max(sampleRate(), 1);
        m_aheadNanos = std::max(m_aheadNanos + sound - (now - m_lastCallNanos), -kBehindLimitNanos);
        m_lastCallNanos = now;
        const std::int64_t since = first == 0 ? 0 : now - first;
        return m_aheadNanos > kAheadLimitNanos + since / 1000;
    }

    static int callback(void*, void* input, unsigned int frames, double, RtAudioStreamStatus, void* user)
    {
        auto* self = static_cast<RtInputStream*>(user);
        self->m_driver.noteCycle();
        if (!input || !self->m_driver.started() || (!self->m_handler && !self->m_realtimeHandler))
            return 0;
        const std::int64_t now = monotonicNow().count();
        if (self->aheadOfItsTime(now, frames)) {
            self->m_driver.fail("its device thread called back with more sound than the time it took");
            return 0;
        }
        const int channels = self->channelCount();
        const auto* samples = static_cast<const float*>(input);
        // The first frame was captured one buffer before this call.
        const std::int64_t bufferNanos =
            static_cast<std::int64_t>(frames) * 1'000'000'000 / std::max(self->sampleRate(), 1);
        const MediaTime time{now - bufferNanos, MediaTime::kNanosecondScale};
        if (self->m_realtimeHandler) {
            self->m_realtimeHandler(
                std::span<const float>(samples, static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels)),
                channels, static_cast<std::int64_t>(frames), time);
            return 0;
        }
        self->m_handler(AudioBuffer::fromSamples(
            AudioBuffer::Layout::interleaved, channels,
            std::vector<float>(samples, samples + static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels)),
            self->sampleRate(), time));
        return 0;
    }

    RtStreamDriver m_driver;
    AudioInputHandler m_handler;
    AudioInputRealtimeHandler m_realtimeHandler;
    // Set by start, then the device thread's alone.
    std::atomic<std::int64_t> m_firstCallNanos{0};
    std::int64_t m_lastCallNanos = 0;
    std::int64_t m_aheadNanos = 0;
};

}  // namespace

struct RtAudioSystem::Impl {
    AudioBackend backend = AudioBackend::none;
};

RtAudioSystem::RtAudioSystem(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

RtAudioSystem::~RtAudioSystem() = default;

AudioBackend RtAudioSystem::chooseBackend(const Probe& probe)
{
    if (probe.hasSoundDevices)
        return AudioBackend::alsa;
    if (probe.pulseAnswers)
        return AudioBackend::pulse;
    if (probe.jackRuns)
        return AudioBackend::jack;
    return AudioBackend::none;
}

AudioBackend RtAudioSystem::detectBackend()
{
    Probe probe;
    probe.hasSoundDevices = hasSoundDevices();
    if (!probe.hasSoundDevices)
        probe.pulseAnswers = pulseServerAnswers();
    if (!probe.hasSoundDevices && !probe.pulseAnswers)
        probe.jackRuns = jackServerRuns();
    return chooseBackend(probe);
}

QString RtAudioSystem::backendName(AudioBackend backend)
{
    switch (backend) {
    case AudioBackend::alsa:
        return QStringLiteral("ALSA");
    case AudioBackend::pulse:
        return QStringLiteral("PulseAudio");
    case AudioBackend::jack:
        return QStringLiteral("JACK");
    case AudioBackend::none:
        break;
    }
    return unavailableText();
}

bool RtAudioSystem::hasSoundDevices(const QString& soundDeviceFolder)
{
    const QDir folder(soundDeviceFolder);
    return folder.exists() && !folder.entryList({QStringLiteral("pcmC*")}, QDir::System | QDir::Files).isEmpty();
}

namespace {

// Where a PulseAudio server's local socket may be, in the order clients look.
QList<QByteArray> pulseSocketPaths()
{
    QList<QByteArray> candidates;
    const QByteArray server = qgetenv("PULSE_SERVER");
    for (const QByteArray& entry : server.split(' ')) {
        if (entry.startsWith("unix:"))
            candidates.append(entry.mid(5));
        else if (entry.startsWith('/'))
            candidates.append(entry);
    }
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        candidates.append(runtime + "/pulse/native");
    candidates.append("/run/user/" + QByteArray::number(::getuid()) + "/pulse/native");
    candidates.append("/var/run/pulse/native");
    return candidates;
}

}  // namespace

bool RtAudioSystem::pulseServerStandsStopped()
{
    return JackProbeClient::listenerStanding(pulseSocketPaths(),
                                             {QByteArrayLiteral("pulseaudio"), QByteArrayLiteral("pipewire-pulse"),
                                              QByteArrayLiteral("pipewire")})
           == JackProbeClient::Standing::stopped;
}

bool RtAudioSystem::pulseServerAnswers()
{
    const QList<QByteArray> candidates = pulseSocketPaths();
    for (const QByteArray& path : candidates)
        if (QFile::exists(QFile::decodeName(path)) && JackProbeClient::localSocketAnswers(path))
            return true;
    return false;
}

bool RtAudioSystem::jackServerRuns()
{
    // The server's socket, not a client: this runs on the main thread at
    // start-up, and a JACK client opened and closed costs more than its time
    // (see JackProbeClient). Only jackd2 has that socket, so a PipeWire or
    // JACK1 server reads as not running here and the backend is chosen
    // without it (PipeWire also answers as PulseAudio); the JACK capture
    // ports and client names, which open the shared client on a worker, still
    // find such a server.
    return JackProbeClient::serverAnswers();
}

std::unique_ptr<RtAudioSystem> RtAudioSystem::create()
{
    return create(detectBackend());
}

std::unique_ptr<RtAudioSystem> RtAudioSystem::create(AudioBackend backend)
{
    bool reachable = false;
    switch (backend) {
    case AudioBackend::alsa:
        reachable = hasSoundDevices();
        break;
    case AudioBackend::pulse:
        reachable = pulseServerAnswers();
        break;
    case AudioBackend::jack:
        reachable = jackServerRuns();
        break;
    case AudioBackend::none:
        break;
    }
    auto impl = std::make_unique<Impl>();
    impl->backend = reachable && makeRtAudio(backend) ? backend : AudioBackend::none;
    return std::unique_ptr<RtAudioSystem>(new RtAudioSystem(std::move(impl)));
}

AudioBackend RtAudioSystem::backend() const
{
    return m_impl->backend;
}

QString RtAudioSystem::backendName() const
{
    return backendName(m_impl->backend);
}

bool RtAudioSystem::isAvailable() const
{
    return m_impl->backend != AudioBackend::none;
}

QList<AudioDeviceInfo> RtAudioSystem::devices()
{
    auto audio = makeRtAudio(m_impl->backend);
    if (!audio)
        return {};
    QList<AudioDeviceInfo> out;
    for (const ListedDevice& device : listDevices(*audio, m_impl->backend))
        out.append(device.info);
    return out;
}

Expected<std::shared_ptr<AudioOutputStream>> RtAudioSystem::openOutput(const AudioOutputConfig& config)
{
    if (config.channelCount < 1 || config.sampleRate <= 0 || config.queueCapacityFrames < 1)
        return audioError(badFormat, QStringLiteral("Unusable output format"));
    auto audio = makeRtAudio(m_impl->backend);
    if (!audio)
        return audioError(unavailable, unavailableText());
    bool unanswered = false;
    const auto device = findDevice(listDevices(*audio, m_impl->backend, &unanswered), config.deviceUid, true);
    if (unanswered)
        return audioError(openFailed, QStringLiteral("The output stream did not open: ") + pulseUnansweredText());
    if (!device)
        return audioError(noSuchDevice, QStringLiteral("No output device \"%1\"").arg(config.deviceUid));
    auto stream = std::make_shared<RtOutputStream>(std::move(audio), device->info.uid, config);
    if (auto opened = stream->open(device->index, device->info.outputChannels, config.clientName); !opened)
        return opened.error();
    return std::shared_ptr<AudioOutputStream>(std::move(stream));
}

Expected<std::shared_ptr<AudioInputStream>> RtAudioSystem::openInput(const AudioInputConfig& config,
                                                                     AudioInputHandler handler)
{
    if (config.sampleRate <= 0 || config.channelCount < 0)
        return audioError(badFormat, QStringLiteral("Unusable input format"));
    auto audio = makeRtAudio(m_impl->backend);
    if (!audio)
        return audioError(unavailable, unavailableText());
    bool unanswered = false;
    const auto device = findDevice(listDevices(*audio, m_impl->backend, &unanswered), config.deviceUid, false);
    if (unanswered)
        return audioError(openFailed, QStringLiteral("The input stream did not open: ") + pulseUnansweredText());
    if (!device)
        return audioError(noSuchDevice, QStringLiteral("No input device \"%1\"").arg(config.deviceUid));
    const int channels = config.channelCount > 0 ? std::min(config.channelCount, device->info.inputChannels)
                                                 : device->info.inputChannels;
    auto stream = std::make_shared<RtInputStream>(std::move(audio), device->info.uid, channels, config,
                                                  std::move(handler));
    if (auto opened = stream->open(device->index, config); !opened)
        return opened.error();
    return std::shared_ptr<AudioInputStream>(std::move(stream));
}

}  // namespace corvallet
