#include "audio/AudioMeterRing.h"

#include <pthread.h>

namespace corvallet {

// A bounded multi-producer queue after Dmitry Vyukov's: each cell carries a
// sequence number telling producers and the consumer whose turn it is, so
// neither side ever takes a lock.

AudioMeterRing::AudioMeterRing(std::function<void(const AudioMeterRecord&)> deliver)
    : m_deliver(std::move(deliver))
    , m_cells(new Cell[kCapacity])
{
    for (std::size_t i = 0; i < kCapacity; ++i)
        m_cells[i].sequence.store(i, std::memory_order_relaxed);
    m_thread = std::thread([this] { run(); });
}

AudioMeterRing::~AudioMeterRing()
{
    m_stopping.store(true);
    m_wake.release();
    m_thread.join();
}

bool AudioMeterRing::push(const AudioMeterRecord& record)
{
    std::size_t position = m_enqueue.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = m_cells[position & (kCapacity - 1)];
        const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
        const auto difference = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
        if (difference == 0) {
            if (m_enqueue.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                cell.record = record;
                cell.sequence.store(position + 1, std::memory_order_release);
                m_pushed.fetch_add(1);
                m_wake.release();
                return true;
            }
        } else if (difference < 0) {
            m_dropped.fetch_add(1);
            return false;
        } else {
            position = m_enqueue.load(std::memory_order_relaxed);
        }
    }
}

bool AudioMeterRing::pop(AudioMeterRecord& out)
{
    const std::size_t position = m_dequeue.load(std::memory_order_relaxed);
    Cell& cell = m_cells[position & (kCapacity - 1)];
    const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
    if (static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position + 1) < 0)
        return false;  // empty, or a producer is still writing this cell
    out = cell.record;
    cell.sequence.store(position + kCapacity, std::memory_order_release);
    m_dequeue.store(position + 1, std::memory_order_relaxed);
    return true;
}

void AudioMeterRing::run()
{
    pthread_setname_np(pthread_self(), "audio.meters");
    AudioMeterRecord record;
    for (;;) {
        m_wake.acquire();
        while (pop(record)) {
            auto& last = m_lastSequence[record.kind == AudioMeterRecord::Kind::trackLevels ? 0 : 1];
            // Two capture threads may push in the other order than they
            // decided; the older decision is stale by now.
            if (record.sequence >= last) {
                last = record.sequence;
                if (m_deliver)
                    m_deliver(record);
            }
            m_delivered.fetch_add(1);
        }
        if (m_stopping.load() && m_delivered.load() >= m_pushed.load())
            return;
    }
}

void AudioMeterRing::flush()
{
    const std::uint64_t target = m_pushed.load();
    while (m_delivered.load() < target)
        std::this_thread::yield();
}

}  // namespace corvallet
