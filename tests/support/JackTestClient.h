#pragma once

#include "support/TestSupport.h"

#include <jack/jack.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvallet::test {

// A JACK client of the test with output ports "out_1" ... on the process's
// server: opened (under its exact name when asked, so it is the device
// "JACK:<name>"), its ports registered, the xruns the server reports counted
// and its server's going away noted. A derived client gives its process
// callback to start(), last in its constructor, and calls close() first in
// its destructor.
//
// libjack 1.9 keeps one "server runs" flag for the whole process: once a
// client's server went away, the next client the process opens (the test's
// or the application's, on whichever server) closes and frees every client
// still open. So a client whose server went away is never closed here (a
// close could come after libjack's and read freed memory): it is left to
// that sweep. A test that restarts its server runs its clients in a process
// of their own, so the sweep meets none of the application's.
//
// libjack's close waits for the server's answer on its socket with no bound
// of its own: a close while the server is stalled (stopped, or too busy to
// answer) would hold the test for as long as it stays so. The close runs on
// a thread of its own, waited for at most kCloseLimit; one that overruns ends
// once the server answers. No callback reaches the client's owner after
// close() returns: they pass through a gate of the client's, which close()
// shuts first and which stays allocated with the client.
class JackTestClient {
public:
    JackTestClient(const JackTestClient&) = delete;
    JackTestClient& operator=(const JackTestClient&) = delete;

    const std::string& failure() const { return m_failure; }
    QString name() const { return m_name; }
    QString uid() const { return QStringLiteral("JACK:") + m_name; }
    jack_client_t* client() const { return m_client; }
    long xruns() const { return m_gate->xruns.load(); }
    // The xruns the server found up to now, also those it has yet to tell:
    // it tells its clients of an xrun through its request thread and theirs
    // for notices, at normal scheduling, so on a loaded computer a notice
    // may come long after the xrun, after xruns() was read for a count of
    // later cycles. A port of the client's own, registered, goes through
    // the server's request thread after every xrun it found before, and its
    // notice comes after theirs: the count is read once the client was told
    // of the port (the port then goes again). Not from a callback; only once
    // the client started.
    long xrunsFound()
    {
        if (!m_client || !m_started)
            return xruns();
        const long told = m_gate->registrations.load();
        const std::string name = "count_" + std::to_string(++m_counts);
        jack_port_t* port = jack_port_register(m_client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (!port)
            return xruns();
        (void)waitUntil([&] { return m_gate->registrations.load() > told || serverWentAway(); }, std::chrono::minutes(2));
        const long found = xruns();
        (void)jack_port_unregister(m_client, port);
        return found;
    }
    // Its server shut down or died under it.
    bool serverWentAway() const { return m_gone->load(); }

protected:
    JackTestClient(const QString& name, int channels, bool exactName)
    {
        jack_status_t status{};
        const auto options = jack_options_t(JackNoStartServer | (exactName ? JackUseExactName : 0));
        m_client = jack_client_open(name.toUtf8().constData(), options, &status);
        if (!m_client) {
            m_failure = "no JACK client " + name.toStdString() + " opened (status " + std::to_string(int(status)) + ")";
            return;
        }
        m_name = QString::fromUtf8(jack_get_client_name(m_client));
        m_rate = double(jack_get_sample_rate(m_client));
        for (int c = 0; c < channels; ++c) {
            const std::string port = "out_" + std::to_string(c + 1);
            if (jack_port_t* registered =
                    jack_port_register(m_client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0))
                m_ports.push_back(registered);
        }
        if (int(m_ports.size()) != channels)
            m_failure = "the JACK client " + name.toStdString() + " has no " + std::to_string(channels) + " ports";
    }
    ~JackTestClient() { close(); }

    static constexpr std::chrono::seconds kCloseLimit{10};

    // Leaves the server (a derived client first thing in its destructor, so
    // no callback runs on what it already destroyed).
    void close()
    {
        if (!m_client)
            return;
        // A call already inside returns first.
        m_gate->shut.store(true);
        while (m_gate->inside.load() > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (!serverWentAway()) {
            std::promise<void> closed;
            std::future<void> done = closed.get_future();
            std::thread([client = m_client, closed = std::move(closed)]() mutable {
                jack_client_close(client);
                closed.set_value();
            }).detach();
            (void)done.wait_for(kCloseLimit);
        }
        m_client = nullptr;
    }

    // Sets the process callback and activates the client.
    void start(JackProcessCallback process, void* self)
    {
        if (!m_client || !m_failure.empty())
            return;
        m_gate->process = process;
        m_gate->self = self;
        m_gate->client = m_client;
        jack_set_process_callback(m_client, &JackTestClient::pass, m_gate);
        jack_set_xrun_callback(m_client, &JackTestClient::xrun, m_gate);
        jack_set_port_registration_callback(m_client, &JackTestClient::portRegistered, m_gate);
        // The flags outlive the client's owner: libjack's thread may give
        // its notice while the owner goes.
        jack_on_info_shutdown(m_client, &JackTestClient::shutDown, new Notice{m_gone});
        if (jack_activate(m_client) != 0)
            m_failure = "the JACK client " + m_name.toStdString() + " did not start";
        else
            m_started = true;
    }

    const std::vector<jack_port_t*>& ports() const { return m_ports; }
    double rate() const { return m_rate; }

private:
    struct Notice {
        std::shared_ptr<std::atomic<bool>> gone;
    };
    // What libjack's threads reach: never freed, as a close that overran
    // (or libjack's sweep) may leave them running after the owner has gone.
    struct Gate {
        JackProcessCallback process = nullptr;
        void* self = nullptr;
        std::atomic<bool> shut{false};
        std::atomic<int> inside{0};
        std::atomic<long> xruns{0};
        std::atomic<long> registrations{0};
        jack_client_t* client = nullptr;
    };
    static int pass(jack_nframes_t frames, void* arg)
    {
        auto* gate = static_cast<Gate*>(arg);
        gate->inside.fetch_add(1);
        const int result = gate->shut.load() || !gate->process ? 0 : gate->process(frames, gate->self);
        gate->inside.fetch_sub(1);
        return result;
    }
    static int xrun(void* arg)
    {
        static_cast<Gate*>(arg)->xruns.fetch_add(1);
        return 0;
    }
    // Counts the client's own ports registered (only xrunsFound() registers
    // any once it started).
    static void portRegistered(jack_port_id_t id, int registered, void* arg)
    {
        auto* gate = static_cast<Gate*>(arg);
        gate->inside.fetch_add(1);
        if (registered && !gate->shut.load()) {
            jack_port_t* port = jack_port_by_id(gate->client, id);
            if (port && jack_port_is_mine(gate->client, port))
                gate->registrations.fetch_add(1);
        }
        gate->inside.fetch_sub(1);
    }
    // On libjack's notification thread, once, as it ends: the flag only
    // (the notice itself is never freed, as libjack may still hold it).
    static void shutDown(jack_status_t, const char*, void* arg) { static_cast<Notice*>(arg)->gone->store(true); }

    jack_client_t* m_client = nullptr;
    std::vector<jack_port_t*> m_ports;
    QString m_name;
    double m_rate = 48000;
    bool m_started = false;
    unsigned m_counts = 0;
    Gate* m_gate = new Gate;
    std::shared_ptr<std::atomic<bool>> m_gone = std::make_shared<std::atomic<bool>>(false);
    std::string m_failure;
};

}  // namespace corvallet::test
