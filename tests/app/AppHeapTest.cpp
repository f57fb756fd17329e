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
    // Each picture is a mapping of its own (the process' mapped bytes grow by
    // it and shrink again once it is freed), whatever the application's own
    // threads allocate meanwhile from the shared heap.
    for (int round = 0; round < 3; ++round) {
        const size_t before = mallinfo2().hblkhd;
        auto* block = static_cast<char*>(std::malloc(kPicture));
        ASSERT_NE(block, nullptr);
        std::memset(block, round, kPicture);
        const size_t held = mallinfo2().hblkhd;
        std::free(block);
        const size_t after = mallinfo2().hblkhd;
        EXPECT_GE(held, before + kPicture) << "picture " << round << " came from the heap";
        EXPECT_LE(after + kPicture, held) << "picture " << round << " stayed mapped";
    }
}

}  // namespace AppHeapTest_cpp
