#include "CueTestSupport.h"

namespace {

// Registers the log baseline before any test of this program runs.
const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new corvallet::test::LogBaseline);
    return true;
}();

}  // namespace
