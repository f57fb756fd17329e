#include "foundation/HeapPolicy.h"

#include "support/TestProgramRerun.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace HeapPolicyTest_cpp {

using namespace corvallet;

namespace {

// The arenas the allocator has made so far ("<heap nr=" in its report).
int arenaCount()
{
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    malloc_info(0, stream);
    std::fclose(stream);
    const std::string report(text, size);
    std::free(text);
    int count = 0;
    for (size_t at = report.find("<heap nr="); at != std::string::npos; at = report.find("<heap nr=", at + 1))
        ++count;
    return count;
}

// The pages of [begin, begin + bytes) that are in memory.
int residentPages(const char* begin, size_t bytes)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<uintptr_t>(begin + page - 1) / page * page;
    const auto end = reinterpret_cast<uintptr_t>(begin + bytes) / page * page;
    if (end <= first)
        return 0;
    std::vector<unsigned char> states((end - first) / page);
    if (mincore(reinterpret_cast<void*>(first), end - first, states.data()) != 0)
        return -1;
    return int(std::count_if(states.begin(), states.end(), [](unsigned char state) { return state & 1; }));
}

bool isChild()
{
    return !qEnvironmentVariableIsEmpty("CORVALLET_HEAP_POLICY_CHILD");
}

}  // namespace

// The cases below run in a fresh process of their own (the test after them
// starts it and asks for them by name), so the policy meets the allocator as
// main() does, before other tests' threads made their arenas.
class HeapPolicyChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(isChild()) << "runs only as the child of HeapPolicy.HoldsInAFreshProcess, in a fresh process";
        ASSERT_TRUE(HeapPolicy::applyAtStart());
    }
};

// Before: every new thread got an arena of its own (up to eight per core),
// each keeping what its thread freed.
TEST_F(HeapPolicyChild, DISABLED_ThreadsStartedAfterwardsShareTheBoundedArenas)
{
    const int before = arenaCount();
    constexpr int kThreads = 24;
    std::barrier allocated(kThreads + 1);
    std::barrier counted(kThreads + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            void* block = std::malloc(4096);
            std::memset(block, 1, 4096);
            allocated.arrive_and_wait();
            counted.arrive_and_wait();
            std::free(block);
        });
    allocated.arrive_and_wait();
    const int during = arenaCount();
    counted.arrive_and_wait();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_LE(during, std::max(before, HeapPolicy::kArenaLimit)) << "arenas before: " << before;
}

// Before: the first freed picture raised the mapping threshold, so the next
// came out of the heap and stayed there, resident, once freed.
TEST_F(HeapPolicyChild, DISABLED_AFreedPictureSizedBlockGoesBackToTheSystem)
{
    constexpr size_t kPicture = 1920 * 1080 * 4;
    const struct mallinfo2 start = mallinfo2();
    for (int round = 0; round < 3; ++round) {
        auto* block = static_cast<char*>(std::malloc(kPicture));
        ASSERT_NE(block, nullptr);
        std::memset(block, round, kPicture);
        std::free(block);
    }
    const struct mallinfo2 end = mallinfo2();
    EXPECT_EQ(end.hblkhd, start.hblkhd) << "mapped bytes still held";
    EXPECT_LT(end.fordblks, start.fordblks + kPicture / 2) << "free bytes the heap keeps: " << end.fordblks;
    EXPECT_LT(end.arena, start.arena + kPicture / 2) << "heap bytes: " << end.arena;
}

// Memory freed in the middle of the heap stays resident until released;
// before, nothing released it.
TEST_F(HeapPolicyChild, DISABLED_AReleaseHandsTheFreedPagesInsideTheHeapBack)
{
    constexpr size_t kBlock = HeapPolicy::kMappedBlockBytes / 2;
    // The second keeps the first off the heap's top, which the allocator
    // trims itself: no free chunk that large lies in the heap yet, so both
    // come off its top, one after the other.
    auto* block = static_cast<char*>(std::malloc(kBlock));
    void* after = std::malloc(kBlock);
    ASSERT_NE(block, nullptr);
    ASSERT_NE(after, nullptr);
    ASSERT_GT(static_cast<char*>(after), block);
    std::memset(block, 7, kBlock);
    std::free(block);
    const int residentAfterFree = residentPages(block, kBlock);
    ASSERT_GT(residentAfterFree, 100);

    const int asked = HeapPolicy::releasesRequested();
    HeapPolicy::releaseFreedMemory();
    EXPECT_GT(HeapPolicy::releasesRequested(), asked);
    ASSERT_TRUE(test::waitUntil([&] { return HeapPolicy::releasesDone() > asked; }));
    // The allocator's own bookkeeping sits in the first and last pages.
    EXPECT_LE(residentPages(block, kBlock), 2) << "resident after the free: " << residentAfterFree;
    std::free(after);
}

// The child's filter names only the cases above, so this test never runs
// inside it.
TEST(HeapPolicy, HoldsInAFreshProcess)
{
    const test::TestProgramRun child = test::rerunTestProgram(QStringLiteral("HeapPolicyChild.DISABLED_*"),
                                                              QStringLiteral("CORVALLET_HEAP_POLICY_CHILD"),
                                                              QStringLiteral("1"));
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.ended) << child.output.toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 3 tests"))) << child.output.toStdString();
}

}  // namespace HeapPolicyTest_cpp
