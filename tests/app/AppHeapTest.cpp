// The running application built in-process meets the allocator as main()
// leaves it: the test program's start applies the same heap settings, so the
// memory these tests see is the application's.
#include "WiredApp.h"

#include "foundation/HeapPolicy.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace AppHeapTest_cpp {

using namespace corvallet;

// With the allocator's defaults, the first freed picture raises its mapping
// threshold and the next pictures come out of the heap and stay there once
// freed; with the application's settings each goes back to the system.
TEST(AppHeap, PicturesFreedByTheInProcessApplicationGoBackToTheSystem)
{
    test::WiredApp app;
    constexpr size_t kPicture = 1920 * 1080 * 4;
    static_assert(kPicture >= HeapPolicy::kMappedBlockBytes);
    // Each picture is a mapping of its own, so its pages leave the process
    // when it is freed. glibc marks such a block in the size word before it
    // (IS_MMAPPED, 0x2); the process' mapped-bytes total would also move with
    // what the application's own threads allocate meanwhile.
    const auto mapped = [](const void* block) { return (static_cast<const size_t*>(block)[-1] & 0x2) != 0; };
    for (int round = 0; round < 3; ++round) {
        auto* block = static_cast<char*>(std::malloc(kPicture));
        ASSERT_NE(block, nullptr);
        std::memset(block, round, kPicture);
        EXPECT_TRUE(mapped(block)) << "picture " << round << " came from the heap";
        std::free(block);
    }
}

}  // namespace AppHeapTest_cpp
