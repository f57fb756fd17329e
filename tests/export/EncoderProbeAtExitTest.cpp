// A process that ends while the export sheet's encoder probe is under way (the
// sheet's folder work still running as the application closes): the probe's
// encoder starts threads of its own, which must not run on while the exit
// handlers tear their libraries down (libnuma's, which the HEVC encoder's
// threads read as they start). The process ends with main's status, never by
// a signal.

#include "export/ExportEncoderChoice.h"
#include "foundation/LeftBehindWork.h"

#include "support/TestProgramRerun.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace EncoderProbeAtExitTest_cpp {

using namespace corvallet;

namespace {

constexpr const char* kChildVariable = "CORVALLET_ENCODER_PROBE_AT_EXIT_CHILD";

}  // namespace

// The child of the test below: threads probe the encoder over and over,
// and the test returns once a few probes have ended, so the process ends
// with probes under way. It runs only when that test asks for it by name.
TEST(EncoderProbeAtExitChild, DISABLED_ReturnsWhileProbesAreUnderWay)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty(kChildVariable)) << "runs only as the child of EncoderProbeAtExit";
    const QString folder = test::makeTempDir(QStringLiteral("probeatexit"));
    static std::atomic<int> ended{0};
    for (int i = 0; i < 4; ++i) {
        std::thread([folder] {
            for (;;) {
                (void)ExportEncoderChoice::probeExportCodec(folder);
                ++ended;
            }
        }).detach();
    }
    ASSERT_TRUE(test::waitUntil([] { return ended.load() >= 8; }, std::chrono::seconds(120)))
        << "the probes never ended";
}

// Forty children, each ending with probes under way. Before, the exit
// handlers ran under the probes' encoder threads: a test
// program that had opened the export sheet ended by a segmentation fault
// now and then, after all its tests had passed.
TEST(EncoderProbeAtExit, AProcessEndingWhileTheEncoderIsProbedEndsWithItsStatus)
{
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const test::TestProgramRun child = test::rerunTestProgram(
            QStringLiteral("EncoderProbeAtExitChild.DISABLED_ReturnsWhileProbesAreUnderWay"),
            QString::fromLatin1(kChildVariable), QStringLiteral("1"), std::chrono::seconds(240));
        ASSERT_TRUE(child.started);
        ASSERT_TRUE(child.ended) << "the child hung at exit:\n" << child.output.toStdString();
        EXPECT_EQ(child.exitStatus, QProcess::NormalExit) << child.output.toStdString();
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
    }
}

}  // namespace EncoderProbeAtExitTest_cpp
