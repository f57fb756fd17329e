#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <semaphore>
#include <thread>

namespace corvallet {

// One hand-over of meter values from a capture thread: the track levels of
// one buffer set, or the LTC input level.
struct AudioMeterRecord {
    static constexpr int kMaxTracks = 64;
    enum class Kind : std::uint8_t { trackLevels, ltcLevel };

    Kind kind = Kind::trackLevels;
    // Order of the publishing decisions; the ring never delivers a record
    // of a kind after a newer one of that kind.
    std::uint64_t sequence = 0;

    // trackLevels
    int trackCount = 0;
    std::array<float, kMaxTracks> levels{};
    // Milliseconds since the epoch (UTC) when each track's meter last
    // exceeded 0.02; 0 for never. Meaningful when anySignal is set.
    std::array<std::int64_t, kMaxTracks> signalStampsMs{};
    bool anySignal = false;
    bool hasMeasurement = false;
    float reductionDB = 0;
    bool gateClosed = false;

    // ltcLevel
    float ltcLevel = 0;
    bool ltcSignal = false;
    std::int64_t ltcStampMs = 0;
};

// The road from capture threads to whoever publishes meter values: capture
// threads push records into a bounded lock-free ring (never waiting, never
// allocating; a full ring drops the record and counts it), and a delivery
// thread of the ring's own takes them out in order and hands each to
// `deliver`. So a capture callback costs a copy and a wake-up, and the main
// thread sees one task per published record, not one per captured buffer.
class AudioMeterRing {
public:
    static constexpr std::size_t kCapacity = 64;  // a power of two

    // `deliver` runs on the delivery thread, one record at a time.
    explicit AudioMeterRing(std::function<void(const AudioMeterRecord&)> deliver);
    // Delivers what was pushed before, then joins the delivery thread.
    ~AudioMeterRing();

    AudioMeterRing(const AudioMeterRing&) = delete;
    AudioMeterRing& operator=(const AudioMeterRing&) = delete;

    // Any thread, lock-free. False (and counted) when the ring is full.
    bool push(const AudioMeterRecord& record);
    // Blocks until everything pushed so far has been delivered (tests, teardown).
    void flush();

    std::uint64_t droppedRecords() const { return m_dropped.load(); }
    std::uint64_t deliveredRecords() const { return m_delivered.load(); }

private:
    struct Cell {
        std::atomic<std::size_t> sequence;
        AudioMeterRecord record;
    };

    bool pop(AudioMeterRecord& out);
    void run();

    std::function<void(const AudioMeterRecord&)> m_deliver;
    std::unique_ptr<Cell[]> m_cells;
    alignas(64) std::atomic<std::size_t> m_enqueue{0};
    alignas(64) std::atomic<std::size_t> m_dequeue{0};
    std::atomic<std::uint64_t> m_dropped{0};
    std::atomic<std::uint64_t> m_delivered{0};
    std::atomic<std::uint64_t> m_pushed{0};
    std::uint64_t m_lastSequence[2] = {0, 0};  // delivery thread
    std::atomic<bool> m_stopping{false};
    std::counting_semaphore<> m_wake{0};
    std::thread m_thread;
};

}  // namespace corvallet
