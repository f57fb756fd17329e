#include "platform/media/JackPortFollower.h"

#include "foundation/LeftBehindWork.h"
#include "platform/media/JackCapturePorts.h"
#include "platform/media/JackProbeClient.h"

#include <jack/jack.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace corvallet {

struct JackPortFollower::State {
    QString device;
    QString capture;
    Presence onChange;
    jack_client_t* client = nullptr;
    unsigned sweepsAtOpen = 0;

    std::mutex lock;
    std::condition_variable wake;
    bool changed = false;   // under lock: a notice came since the last look
    bool stopping = false;  // under lock
    std::atomic<bool> serverGone{false};
    std::thread thread;

    // JACK's notification thread: only the flag and a wake-up.
    void noteChange()
    {
        {
            std::lock_guard guard(lock);
            changed = true;
        }
        wake.notify_one();
    }
    static void clientRegistered(const char*, int, void* arg) { static_cast<State*>(arg)->noteChange(); }
    static void portRegistered(jack_port_id_t, int, void* arg) { static_cast<State*>(arg)->noteChange(); }
    static void shutDown(jack_status_t, const char*, void* arg)
    {
        auto* state = static_cast<State*>(arg);
        state->serverGone.store(true);
        state->noteChange();
    }

    void run()
    {
        bool present = true;
        bool first = true;  // the capture connected the device as it started
        bool retrySoon = false;
        std::unique_lock guard(lock);
        while (!stopping) {
            wake.wait_for(guard, retrySoon ? kRetryInterval : kNetInterval, [this] { return changed || stopping; });
            if (stopping || serverGone.load())
                break;
            changed = false;
            guard.unlock();
            retrySoon = false;
            // No server answers the look, or libjack freed this follower's
            // client at an open since (a server went away): the capture's
            // server is gone, not its device, and may be back before the
            // notice of it comes. The capture's read ends with its server,
            // and the capture is opened again once server and device are
            // back; nothing is said here.
            const std::optional<QStringList> ports = JackCapturePorts::answeredCapturePorts(device);
            if (!ports || JackProbeClient::libjackSweeps() != sweepsAtOpen) {
                serverGone.store(true);
                break;
            }
            const bool there = !ports->isEmpty();
            if (!there) {
                if (present) {
                    present = false;
                    onChange(false);
                }
            } else {
                bool connected = JackCapturePorts::isConnected(device, capture);
                if (!connected) {
                    if (present && !first) {
                        // Back between two looks: it went all the same.
                        present = false;
                        onChange(false);
                    }
                    connected = JackCapturePorts::connect(device, capture).hasValue()
                                && JackCapturePorts::isConnected(device, capture);
                }
                if (connected && !present) {
                    present = true;
                    onChange(true);
                }
                retrySoon = !connected;
            }
            first = false;
            guard.lock();
        }
    }
};

JackPortFollower::JackPortFollower(std::shared_ptr<State> state) : m_state(std::move(state)) {}

std::unique_ptr<JackPortFollower> JackPortFollower::start(const QString& deviceClient, const QString& captureClient,
                                                          Presence onChange)
{
    // None as the process ends: its exit may be under way.
    if (LeftBehindWork::isProcessEnding())
        return nullptr;
    jack_status_t status{};
    JackProbeClient::watchLibjackSweeps();
    jack_client_t* client = JackProbeClient::openClient("Corvallet watch", JackNoStartServer, &status);
    if (!client)
        return nullptr;
    auto state = std::make_shared<State>();
    state->device = deviceClient;
    state->capture = captureClient;
    state->onChange = std::move(onChange);
    state->client = client;
    state->sweepsAtOpen = JackProbeClient::libjackSweeps();
    // All before activation, as libjack asks; the callbacks get the state,
    // which outlives the client (it is freed only after the client closed).
    jack_on_info_shutdown(client, &State::shutDown, state.get());
    jack_set_client_registration_callback(client, &State::clientRegistered, state.get());
    jack_set_port_registration_callback(client, &State::portRegistered, state.get());
    if (jack_activate(client) != 0) {
        JackProbeClient::closeClient(client);
        return nullptr;
    }
    state->thread = std::thread([raw = state.get()] { raw->run(); });
    return std::unique_ptr<JackPortFollower>(new JackPortFollower(std::move(state)));
}

JackPortFollower::~JackPortFollower()
{
    {
        std::lock_guard guard(m_state->lock);
        m_state->stopping = true;
    }
    m_state->wake.notify_one();
    if (m_state->thread.joinable())
        m_state->thread.join();
    // A client libjack swept away (see JackProbeClient) is freed already; it
    // is left as a gone server's is.
    // A close not made (the process is ending) leaves the client open.
    if (!m_state->serverGone.load() && JackProbeClient::libjackSweeps() == m_state->sweepsAtOpen
        && JackProbeClient::closeClient(m_state->client))
        return;
    // The server went away, or the process is ending: the client is left
    // open, as the capture's own client is, and so is its state, which
    // libjack's threads may still read.
    static std::mutex leftLock;
    static std::vector<std::shared_ptr<State>>* left = new std::vector<std::shared_ptr<State>>;
    std::lock_guard guard(leftLock);
    left->push_back(std::move(m_state));
}

}  // namespace corvallet
