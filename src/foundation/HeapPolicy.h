#pragma once

#include <cstddef>

namespace corvallet {

// How the process' heap hands memory back to the system.
//
// glibc's allocator gives each new thread an arena of its own, up to eight
// per core, and keeps what a thread frees in its arena for the next request.
// It also raises its mapping threshold each time a mapped block is freed, so
// after the first frame-sized block goes, the next ones come out of an arena
// and stay there once freed. During a take well over a hundred threads
// (capture, encoders, decoders, servers) each churn frame-sized blocks: the
// freed frames stay resident in dozens of arenas, and the process held three
// times the memory it used.
//
// applyAtStart bounds the arenas and fixes the mapping threshold, so a block
// of kMappedBlockBytes or more is mapped on its own and unmapped when freed.
// releaseFreedMemory hands the free pages every arena still holds back to
// the system; it is asked for when a take, an export or a report ends.
namespace HeapPolicy {

// Arenas shared by every thread of the process.
inline constexpr int kArenaLimit = 4;
// Blocks this size or larger are mapped on their own (a 1080p picture is
// 3 to 8 MB) and go back to the system when freed.
inline constexpr std::size_t kMappedBlockBytes = std::size_t(1) << 20;

// First thing in main(), before any thread starts. False when the
// allocator refused a setting (another allocator preloaded, say).
bool applyAtStart();

// Hands the free pages of every arena back to the system, on a thread of
// its own (a large heap takes a while to walk); returns at once. Requests
// that arrive while one is still waiting are answered by it.
void releaseFreedMemory();

// Asks for a release as it goes out of scope: the first local of a
// function whose work (an export, a report) leaves much freed memory, so the
// release comes after every other local has gone.
class ReleaseOnExit {
public:
    ReleaseOnExit() = default;
    ~ReleaseOnExit() { releaseFreedMemory(); }
    ReleaseOnExit(const ReleaseOnExit&) = delete;
    ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;
};

// How many releases were asked for, and how many have run (tests wait on
// the second).
int releasesRequested();
int releasesDone();

}  // namespace HeapPolicy

}  // namespace corvallet
