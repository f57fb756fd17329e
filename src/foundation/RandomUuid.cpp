#include "RandomUuid.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <pthread.h>
#include <sys/random.h>

namespace corvallet {

namespace {
constexpr std::size_t kUuidBytes = 16;
constexpr std::size_t kDrawnUuids = 256;

// Counts the forks: a child draws anew rather than hand out the bytes its
// parent still holds (and will hand out too).
std::atomic<unsigned> g_forks{0};
[[maybe_unused]] const int kForkWatch = ::pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1, std::memory_order_relaxed); });

struct DrawnBytes {
    std::array<unsigned char, kUuidBytes * kDrawnUuids> bytes{};
    std::size_t next = kDrawnUuids;  // none left: draw on first use
    unsigned forks = 0;

    bool draw()
    {
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            filled += std::size_t(got);
        }
        next = 0;
        forks = g_forks.load(std::memory_order_relaxed);
        return true;
    }
};
}  // namespace

QUuid randomUuid()
{
    thread_local DrawnBytes drawn;
    if ((drawn.next == kDrawnUuids || drawn.forks != g_forks.load(std::memory_order_relaxed)) && !drawn.draw())
        return QUuid::createUuid();
    std::array<unsigned char, kUuidBytes> raw{};
    std::memcpy(raw.data(), drawn.bytes.data() + drawn.next * kUuidBytes, kUuidBytes);
    ++drawn.next;
    raw[6] = static_cast<unsigned char>((raw[6] & 0x0f) | 0x40);  // version 4
    raw[8] = static_cast<unsigned char>((raw[8] & 0x3f) | 0x80);  // RFC 4122 variant
    return QUuid::fromRfc4122(QByteArrayView(raw.data(), qsizetype(raw.size())));
}

}  // namespace corvallet
