#include "CueTestSupport.h"

namespace LogBaselineRegistration_cpp {

namespace {

// Registers the log baseline before any test of this program runs.
const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new corvallet::test::LogBaseline);
    return true;
}();

}  // namespace

}  // namespace LogBaselineRegistration_cpp
