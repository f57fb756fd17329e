#pragma once

#include "platform/media/JackProbeClient.h"
#include "support/JackDummyServer.h"
#include "support/TestSupport.h"
#include "support/ThreadReadingASocket.h"

#include <QByteArray>

#include <chrono>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvallet::test {

// Holds the process' JACK probe client busy from its making to release()
// (or its end): every look at the JACK server through it (a MIDI input's
// look for sources, a device listing) waits until then, so a test can make
// a change the next look must see before that look is made.
class JackProbeHold {
public:
    JackProbeHold()
        : m_holder([this] {
            JackProbeClient::withClient([this](jack_client_t*) {
                std::unique_lock lock(m_mutex);
                m_holding = true;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_released; });
            });
            // No client opened: the look did not wait.
            std::lock_guard lock(m_mutex);
            m_holding = true;
            m_changed.notify_all();
        })
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_holding; });
    }
    ~JackProbeHold() { release(); }
    JackProbeHold(const JackProbeHold&) = delete;
    JackProbeHold& operator=(const JackProbeHold&) = delete;

    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
        if (m_holder.joinable())
            m_holder.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_released = false;
    std::thread m_holder;
};

// Stops `server` and lets the held look go, then waits until `thread` waits
// on the stopped server for it (reading the server's socket): true once it
// does; the server goes on again when it never comes to.
inline bool stopServerForTheNextLook(JackDummyServer& server, JackProbeHold& hold, const QByteArray& thread)
{
    server.pauseServer();
    hold.release();
    if (waitUntil([&] { return threadReadsASocket(thread); }, std::chrono::seconds(60)))
        return true;
    server.resumeServer();
    return false;
}

}  // namespace corvallet::test
